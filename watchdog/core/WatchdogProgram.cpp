#include "watchdog/core/WatchdogProgram.h"

#include "common/BuConsts.h"
#include "common/KeldraUtils.h"
#include "common/PathUtils.h"
#include "common/SettingsLocation.h"
#include "common/WinShell.h"

TWatchdogPaths SetUpWatchdogPaths()
{
  TWatchdogPaths Paths;
  GetSettingsAndDocFolders(Paths.DefaultFolder, Paths.DocumentsFolder);
  const TSettingsFiles Files =
      LocateProgramSettings({QStringLiteral("KeldraWatchdog.ini")}, QString(), SystemSettingsPlaces());
  SettingsFolder = Files.Folder;
  Paths.KeldraIni = MainSettingsFile = JoinPath(SettingsFolder, QStringLiteral("Keldra.ini"));
  Paths.IniName = Files.IniName;
  return Paths;
}

QString StartupLinkName()
{
  return CompleteFileName(SpecialFolderPath(CSIDL_STARTUP), QStringLiteral("KeldraWatchdog"),
                          QStringLiteral("desktop"));
}

int WriteStartupLink(const QString& ProgramFile, const QString& Description)
{
  return CreateShellLinkWithTargetIcon(StartupLinkName(), ProgramFile,
                                       CmdLineOption(QStringLiteral("hide")) +
                                           CmdLineOption(QStringLiteral("force")),
                                       QString(), Description, false);
}

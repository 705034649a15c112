#include "watchdog/core/WatchdogProgram.h"

#include "common/BuConsts.h"
#include "common/InitProg.h"
#include "common/KeldraUtils.h"
#include "common/PathUtils.h"
#include "common/WinShell.h"

TWatchdogPaths SetUpWatchdogPaths()
{
  TWatchdogPaths Paths;
  GetSettingsAndDocFolders(Paths.DefaultFolder, Paths.DocumentsFolder);
  SettingsFolder = WithTrailingDelimiter(SettingsFolderFromRegistry(Paths.DefaultFolder));
  if (!CreateSettingsFolder(SettingsFolder))
    SettingsFolder = Paths.DefaultFolder;
  Paths.KeldraIni = MainSettingsFile = JoinPath(SettingsFolder, QStringLiteral("Keldra.ini"));
  Paths.IniName = CompleteFileName(SettingsFolder, QStringLiteral("KeldraWatchdog"), QStringLiteral("ini"));
  if (!CopySettingsFromDefaultFolder(Paths.IniName))
    CopySettingsFromOldVersion(AppDataPath(), Paths.IniName);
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

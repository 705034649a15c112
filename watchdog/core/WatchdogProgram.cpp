/*
 * Names where the watchdog keeps its settings and data files, and writes the logon entry that
 * starts it.
 */
#include "watchdog/core/WatchdogProgram.h"

#include "common/BuConsts.h"
#include "common/KeldraUtils.h"
#include "common/PathUtils.h"
#include "common/SettingsLocation.h"
#include "common/WinShell.h"

TSettingsRules WatchdogSettingsRules()
{
  return {QStringLiteral("KeldraWatchdog.ini")};
}

TWatchdogPaths WatchdogPathsOf(const TSettingsFiles& Files)
{
  TWatchdogPaths Paths;
  GetSettingsAndDocFolders(Paths.DefaultFolder, Paths.DocumentsFolder);
  Paths.KeldraIni = MainSettingsFile;
  Paths.IniName = Files.IniName;
  // Both data files go in the folder of the located settings file, not the default one, so they
  // follow the settings wherever they were found.
  Paths.CopyRecords = JoinPath(ParentFolder(Files.IniName), QStringLiteral("KeldraWatchdogCopies.dat"));
  Paths.PendingChanges = JoinPath(ParentFolder(Files.IniName), QStringLiteral("KeldraWatchdogPending.dat"));
  return Paths;
}

QString StartupLinkName()
{
  return CompleteFileName(SpecialFolderPath(CSIDL_STARTUP), QStringLiteral("KeldraWatchdog"),
                          QStringLiteral("desktop"));
}

int WriteStartupLink(const QString& ProgramFile, const QString& Description)
{
  // The hide and force options make a logon start run in the background and monitor at once.
  return CreateShellLinkWithTargetIcon(StartupLinkName(), ProgramFile,
                                       CmdLineOption(QStringLiteral("hide")) +
                                           CmdLineOption(QStringLiteral("force")),
                                       QString(), Description, false);
}

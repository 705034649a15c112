/*
 * Gives the device program its start rules and, once the settings files are located, the folders
 * and the parsed command line a run starts from. The settings rules are embedded in the program
 * rules, so the window and the unattended start locate the same settings file.
 */
#include "device/core/DevicePaths.h"

#include "common/BuConsts.h"
#include "common/InitProg.h"
#include "common/PathUtils.h"
#include "device/core/DeviceRules.h"
#include "device/core/DeviceTask.h"

TSettingsRules DeviceSettingsRules()
{
  return {DeviceProgramName + QStringLiteral(".ini"), true, irCurrentFolder};
}

TProgramRules DeviceProgramRules()
{
  TProgramRules Rules;
  Rules.Name = DeviceProgramName;
  Rules.DesktopName = QStringLiteral("keldra-device");
  Rules.Domains = {QStringLiteral("KeldraDevice"), QStringLiteral("dialogs"), QStringLiteral("Units")};
  Rules.FallbackVersion = QStringLiteral(" - Vers. 1.2");
  Rules.Settings = DeviceSettingsRules();
  // The unattended test parses with an empty job folder, since only the Force flag ("-f") is read
  // from the result here.
  Rules.Unattended = [](const QStringList& Arguments) {
    return ParseDeviceCommandLine(Arguments, QString()).Force;
  };
  Rules.UnattendedShowsWindow = true;
  return Rules;
}

TDeviceStart ReadDeviceStart(const TSettingsFiles& Files, const QStringList& Arguments)
{
  TDeviceStart Start;
  TDevicePaths& Paths = Start.Paths;
  Paths.UserPath = WithTrailingDelimiter(DocumentsPath());
  Paths.SettingsFolder = Files.Folder;
  Paths.IniName = Files.IniName;
  // The job folder is taken before the arguments are parsed, because a task named on the command
  // line is looked for in it.
  Paths.JobFolder = DeviceJobFolder(MainSettingsFile, Paths.UserPath);
  Start.CommandLine = ParseDeviceCommandLine(Arguments, Paths.JobFolder);
  return Start;
}

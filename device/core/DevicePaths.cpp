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

TDeviceStart ReadDeviceStart(const TSettingsFiles& Files, const QStringList& Arguments)
{
  TDeviceStart Start;
  TDevicePaths& Paths = Start.Paths;
  Paths.UserPath = WithTrailingDelimiter(DocumentsPath());
  Paths.SettingsFolder = Files.Folder;
  Paths.IniName = Files.IniName;
  Paths.JobFolder = DeviceJobFolder(MainSettingsFile, Paths.UserPath);
  Start.CommandLine = ParseDeviceCommandLine(Arguments, Paths.JobFolder);
  return Start;
}

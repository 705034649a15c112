#include "device/core/DevicePaths.h"

#include "common/BuConsts.h"
#include "common/InitProg.h"
#include "common/KeldraUtils.h"
#include "common/PathUtils.h"
#include "common/WinDevUtils.h"
#include "device/core/DeviceRules.h"
#include "device/core/DeviceTask.h"

TDevicePaths SetUpDevicePaths()
{
  TDevicePaths Paths;
  GetSettingsAndDocFolders(Paths.AppPath, Paths.UserPath);
  QString Folder = Paths.AppPath.isEmpty() || IsUsbDrive(ProgramPath)
                       ? ProgramPath
                       : SettingsFolderFromRegistry(Paths.AppPath);
  if (Folder.isEmpty() || !CreateSettingsFolder(Folder))
    Folder = Paths.AppPath;
  Paths.SettingsFolder = WithTrailingDelimiter(Folder);
  SettingsFolder = Paths.SettingsFolder;
  MainSettingsFile = JoinPath(Paths.SettingsFolder, QStringLiteral("Keldra.ini"));
  Paths.IniName = JoinPath(Paths.SettingsFolder, DeviceProgramName + QStringLiteral(".ini"));
  Paths.JobFolder = DeviceJobFolder(MainSettingsFile, Paths.UserPath);
  return Paths;
}

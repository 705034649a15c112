#include "device/core/DevicePaths.h"

#include "common/BuConsts.h"
#include "common/InitProg.h"
#include "common/PathUtils.h"
#include "common/SettingsLocation.h"
#include "device/core/DeviceRules.h"
#include "device/core/DeviceTask.h"

TDevicePaths SetUpDevicePaths()
{
  TDevicePaths Paths;
  Paths.UserPath = WithTrailingDelimiter(DocumentsPath());
  const TSettingsFiles Files = LocateProgramSettings(
      {DeviceProgramName + QStringLiteral(".ini"), true, irCurrentFolder}, QString(), SystemSettingsPlaces());
  Paths.SettingsFolder = Files.Folder;
  SettingsFolder = Paths.SettingsFolder;
  MainSettingsFile = JoinPath(Paths.SettingsFolder, QStringLiteral("Keldra.ini"));
  Paths.IniName = Files.IniName;
  Paths.JobFolder = DeviceJobFolder(MainSettingsFile, Paths.UserPath);
  return Paths;
}

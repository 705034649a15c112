#pragma once

// One backup of a folder device through the runner on the calling thread,
// for the tests that run a backup more than once or at its edges.

#include "device/core/DeviceRunner.h"
#include "tests/device/core/DeviceTestSupport.h"

#include <QDate>

#include <vector>

// The settings of a backup into Destination, the rest as new settings are.
inline TDeviceSettings BackupSettingsInto(const QString& Destination)
{
  TDeviceSettings S = DefaultDeviceSettings(QDate::currentDate());
  S.Destination = Destination;
  return S;
}

// The folder device Folder opened and read anew for each backup, so that
// files added since are seen.
class TBackupRun
{
public:
  explicit TBackupRun(const QString& Folder) : FRunner(Ui, Control)
  {
    TDeviceProviders Providers;
    Providers.push_back(CreateFolderDeviceProvider(QStringList{Folder}));
    FManager = std::make_unique<TPortableDeviceManager>(std::move(Providers));
  }

  // The folders Paths (device paths) backed up with Settings; the lines in
  // Ui.Lines.
  TDeviceRunResult Backup(const TDeviceSettings& Settings, const QStringList& Paths)
  {
    Ui.Lines.clear();
    TPortableDevice* Device = FManager->GetDevice(0);
    EXPECT_TRUE(Device);
    if (!Device)
      return {};
    Device->Content().Refresh();
    std::vector<int> Selected;
    for (const QString& Path : Paths)
      Selected.push_back(Device->Content().GetObjectIndexByPath(Path));
    return FRunner.RunSelectedBackups(*Device, Settings, Selected);
  }

  TRecordingUi Ui;
  TRunControl Control;

private:
  std::unique_ptr<TPortableDeviceManager> FManager;
  TDeviceRunner FRunner;
};

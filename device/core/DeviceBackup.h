#pragma once

#include "device/core/DeviceDestination.h"
#include "device/core/DeviceFileCopies.h"
#include "device/core/DeviceTally.h"
#include "device/core/FolderMaker.h"
#include "engine/OrderedPool.h"
#include "engine/TextFilter.h"

#include <QDate>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class TDeviceUi;
class TPortableDevice;
class TPortableDeviceObject;
class TRunControl;
struct TDeviceSettings;

// One backup of a device's folders: the walk through them, subfolders
// first, and for each file the rules that choose it and its target, over
// the run's lines and counts (TDeviceTally), its destination
// (TDeviceDestination) and its copies (TDeviceFileCopies). Lines and counts
// keep the order of the files, those of the files on the pool's workers too
// (TOrderedPool).
class TDeviceBackup
{
public:
  // Listed: Device's listing was read just before the run, so that its
  // sizes and times are as good as a look at each file.
  TDeviceBackup(TDeviceUi& Ui, TRunControl& Control, TPortableDevice& Device, const TDeviceSettings& Settings,
                bool Listed);
  TDeviceBackup(const TDeviceBackup&) = delete;
  TDeviceBackup& operator=(const TDeviceBackup&) = delete;

  // See TDeviceRunner::RunSelectedBackups.
  TDeviceRunResult Run(const std::vector<int>& Selected, const QStringList& Missing);

private:
  // Expands the destination and opens it as the run's tree, once the
  // descriptors are shared out; false, the error counted, where it cannot
  // be used.
  bool OpenDestination();
  // Starts making the folders of the backups of Selected ahead of the run,
  // where that pays (see TFolderMaker).
  void MakeFoldersAhead(const std::vector<int>& Selected);
  // Backs up each folder of Selected with the lines around it.
  void BackupSelected(const std::vector<int>& Selected);
  void BackupDeviceFolder(const TPortableDeviceObject& Object, const QStringList& SubDir);
  // Enters the destination folder Relative as Folder; false, with one error
  // in order for all of it, where nothing of it can be written.
  bool EnterFolder(const QString& Relative, TDestFolder& Folder);
  // Path: the file's device path (TPortableDeviceObject::Path).
  void BackupFile(const TPortableDeviceObject& File, const QString& Target, TDestFolder& Folder,
                  const QString& Path);
  bool PassesFileFilter(const QString& Name, TFileTime Time) const;
  // Runs Step now, or once the files handed to the pool before it are done,
  // so that lines and counts keep the order of the files; dropped when the
  // run was stopped meanwhile.
  void InOrder(std::function<void()> Step);

  TDeviceUi& FUi;
  TRunControl& FControl;
  TPortableDevice& FDevice;
  const TDeviceSettings& FSettings;
  TTextFilter FFilter;
  QDate FToday;
  // The device's listing was read by this run just now: its sizes and times
  // are as good as a look at each file.
  bool FListed = false;
  // The device's files are local files, opened and read on the workers.
  bool FLocalFiles = false;
  QHash<QString, QString> FListErrors; // why folders could not be read, by id in lower case
  TDeviceTally FTally;
  TDeviceDestination FDestination;
  TOrderedPool FOrder;
  TDeviceFileCopies FCopies;
  std::unique_ptr<TFolderMaker> FMaker; // for a tree the run makes anew
};

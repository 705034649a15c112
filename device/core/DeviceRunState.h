#pragma once

// The state of a backup in hand, shared by the parts of TDeviceRunner: the
// walk through the device's folders (DeviceBackup.cpp) and the copies of its
// files (DeviceFileCopies.cpp). Nothing outside the runner includes it.

#include "device/core/DeviceRunner.h"
#include "device/core/FolderMaker.h"
#include "device/core/StoredNames.h"
#include "engine/DestNames.h"
#include "engine/DestinationTree.h"
#include "engine/ExtFileTools.h"
#include "engine/FileErrors.h"
#include "engine/FileWorkPool.h"
#include "engine/TextFilter.h"
#include "engine/WorkerThread.h"
#include "engine/WriteFileStream.h"

#include <QDate>
#include <QHash>
#include <QString>

#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include <sys/types.h>

// A source that could not be opened.
inline constexpr int DeviceOpenErrorCode = coCopy | CopyErrorCode(ckError, ceOpenFile);

// The line of a device file whose data could not be opened.
QString DeviceOpenErrorMessage(const QString& Name, int Error);

// A file's device and inode.
using TFileIdentity = std::pair<dev_t, ino_t>;

// Whether Folder's entry Name exists, its last-write time and, where asked,
// its identity. The entry is not followed: a link there is what a copy would
// replace.
bool DeviceTargetTime(int Folder, const QString& Name, TFileTime& Time, TFileIdentity* Identity = nullptr);

// The state of the backup in hand.
struct TDeviceRunner::TRun
{
  TRun(TPortableDevice& ADevice, const TDeviceSettings& ASettings)
      : Device(ADevice), Settings(ASettings), Filter(true, true)
  {
  }

  TPortableDevice& Device;
  const TDeviceSettings& Settings;
  TTextFilter Filter;
  QDate Today;
  QString Base;
  TDestinationTree Tree;
  // The thread of the copies of a device read as streams, made for the
  // first of them: a folder device's run has none.
  std::optional<TWorkerHost> Host;
  TDestNameRules Rules; // of the destination's file system
  // The device's listing was read by this run just now: its sizes and times
  // are as good as a look at each file.
  bool Listed = false;
  // The device's files are local files, opened and read on the workers.
  bool LocalFiles = false;
  QHash<QString, QString> ListErrors;                  // why folders could not be read, by id in lower case
  std::unordered_map<int, std::vector<QString>> Names; // LocalNamesOf, by parent index
  Device::TStoredNames Record;                                 // the names stored in Base
  int FileCount = 0;
  TDeviceRunResult Result;
  // Made for the first file a worker can read, with Workers; ends before
  // the tree.
  std::unique_ptr<TFileWorkPool> Pool;
  int Workers = 0;
  std::set<QString> OnItsWay;          // files handed to the pool and not yet in place (FoldedPath)
  std::unique_ptr<TFolderMaker> Maker; // for a tree the run makes anew
};

// One file on its way from the device to its target.
struct TDeviceRunner::TFileCopy
{
  QString Name;     // the device's name, as logged
  QString Stored;   // the name on the computer, without the suffix of a container
  QString Path;     // the device path, noted for the file written
  QString SafeName; // the name a container keeps
  TDestFolder Folder;
  QString Target;
  TCopyOptions Options = 0;
  bool Exists = false;
  std::optional<TFileIdentity> Found; // what stood at Target when the rule weighed it
  bool Absent = false; // nothing stood at Target when the run looked
  // Target was taken to be free without a look: a folder the run made holds
  // only what it put there. The copy then takes the name only where it is
  // free, and a name taken after all is looked at in the file's turn.
  bool Presumed = false;
  TLocalName Local;                // the local name, Target before it is numbered
  TFileTime Time = ZeroFileTime(); // the device's, as the overwrite rule weighed it
  // A local file's copy only: the result of its work, read once the work is
  // done (on a worker, or on the run's thread for a small file).
  bool Ran = false;
  bool Named = false; // the run waited for it before any stop: it is told
  int Code = 0;
  int Error = 0;                               // the errno behind Code
  int Operation = coCopy;                      // the copy's ErrorType
  const TPortableDeviceObject* File = nullptr; // opened again for a copy tried again
  QString Detail;
  std::unique_ptr<TWriteFileStream> Held;
  // Put in place by its worker (a presumed name found free); a file whose
  // turn never comes is taken out again with the copy.
  bool Placed = false;
  // The held file's identity, looked up where it was written: the file the
  // target names once it is in place.
  std::optional<TFileIdentity> Identity;

  ~TFileCopy()
  {
    if (Placed && Held)
      Held->Withdraw();
  }
};

#pragma once

#include "engine/DestNames.h"
#include "engine/DestinationTree.h"
#include "engine/ExtFileTools.h"
#include "engine/FileErrors.h"
#include "engine/FilesOnTheirWay.h"
#include "engine/WorkerThread.h"
#include "engine/WriteFileStream.h"

#include <QString>

#include <memory>
#include <optional>
#include <utility>

#include <sys/types.h>

class TDeviceDestination;
class TDeviceTally;
class TFileWorkPool;
class TOrderedPool;
class TPortableDeviceObject;
class TRunControl;
class TWinCopyThread;
struct TDeviceSettings;
struct TFileData;
struct TTargetKind;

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

// One file on its way from the device to its target.
struct TDeviceFileCopy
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
  bool Absent = false;                // nothing stood at Target when the run looked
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

  ~TDeviceFileCopy()
  {
    if (Placed && Held)
      Held->Withdraw();
  }
};

// The copies of a backup's files and their placing: the overwrite rule that
// weighs each target, the copy written beside it (one device stream at a
// time on the run's own thread, or a folder device's local files on a pool
// of workers) and put in place, the copy made again where a name was taken
// meanwhile or the space ran out, and the line and count of each file, in
// the order of the files (Order, which makes the pool).
class TDeviceFileCopies
{
public:
  TDeviceFileCopies(TRunControl& Control, TOrderedPool& Order, const TDeviceSettings& Settings,
                    TDeviceTally& Tally, TDeviceDestination& Destination);
  ~TDeviceFileCopies();
  TDeviceFileCopies(const TDeviceFileCopies&) = delete;
  TDeviceFileCopies& operator=(const TDeviceFileCopies&) = delete;

  // The workers of the run, as many as the descriptors the process may
  // still open leave room for; false, the error counted, for none.
  bool ShareDescriptors();
  // The run's pool of workers; nullptr until a file went to one.
  TFileWorkPool* Pool() const { return FPool.get(); }
  // The pool goes, once its work has ended (TOrderedPool::End).
  void DropPool();
  // Whether a file copied to Folder's entry Name (or one that differs in
  // case only) is on its way: handed to the pool and not yet in place.
  bool OnItsWay(const TDestFolder& Folder, const QString& Name) const
  {
    return FOnItsWay.Holds(Folder, Name);
  }

  // The target of Copy (its Local name in its Folder, unless Presumed) and
  // what stands there, weighed by the overwrite rule: false for a file the
  // rule skips. Sets Target, Stored, Exists and Absent.
  bool WeighTarget(TDeviceFileCopy& Copy);
  void SetCopyOptions(TDeviceFileCopy& Copy, const TTargetKind& Kind) const;
  // The copy of a file that a worker of the pool can read itself (a folder
  // device's): written beside its target on a worker (a small one on the
  // run's own thread), put in place and told in the order of the files.
  void CopyOnWorker(std::shared_ptr<TDeviceFileCopy> Copy, const TFileData& Data);
  // The copy of a device stream, one at a time on the run's own thread.
  void CopyHere(TDeviceFileCopy& Copy, TFileData& Data);

private:
  // The run's pool of workers, made for the first file that goes to one.
  TFileWorkPool& WorkPool();
  // The part of CopyOnWorker on the worker: Copy written and held, its
  // source opened first where Open says so.
  static void WriteOnWorker(TDeviceFileCopy& Copy, TFileData& Data, bool Open, TFileWorkPool& Pool, int Slot);
  // The part of CopyOnWorker in the file's turn: the copy put in place,
  // tried again or told. Key: the file's key in OnItsWay, if any.
  void PlaceWritten(const std::shared_ptr<TDeviceFileCopy>& Copy, const QString& Key);
  // The copy Thread wrote and holds, and its identity, into Copy.
  static void TakeHeld(TDeviceFileCopy& Copy, TWinCopyThread& Thread);
  // The held copy of a file that ended with Code put in place as the
  // overwrite rule decided (over the very file the rule weighed, or where
  // nothing stood, on a free name only) or dropped: false for a name that
  // something else took meanwhile, which the file went
  // through the rule again for (PlaceTaken); Code and Detail otherwise say
  // how the file ended.
  bool PutInPlace(TDeviceFileCopy& Copy, int& Code, QString& Detail);
  // A copy that failed for want of space while others were written, made
  // again on the run's own thread once they are in place
  // (TOrderedPool::TryAgainForSpace).
  void CopyAgain(TDeviceFileCopy& Copy);
  // The copy made again on the run's own thread, its source opened anew.
  void CopyAgainHere(TDeviceFileCopy& Copy);
  // A copy whose name, presumed free, was taken after all (a file system
  // that takes two names for one file, another writer): the name is looked
  // at as for any file, and the file skipped or copied again on the run's
  // own thread, in its turn.
  void PlaceTaken(TDeviceFileCopy& Copy);
  // The lines and counts of a copy that ended with Code.
  void FinishCopy(const TDeviceFileCopy& Copy, int Code, const QString& Detail);

  TRunControl& FControl;
  TOrderedPool& FOrder;
  const TDeviceSettings& FSettings;
  TDeviceTally& FTally;
  TDeviceDestination& FDestination;
  // The thread of the copies of a device read as streams, made for the
  // first of them: a folder device's run has none.
  std::optional<TWorkerHost> FHost;
  TFilesOnTheirWay FOnItsWay; // through the pool (OnItsWay)
  // Made for the first file a worker can read, with FWorkers; ends before
  // the tree.
  std::unique_ptr<TFileWorkPool> FPool;
  int FWorkers = 0;
};

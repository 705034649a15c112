// The copies of a backup's files: on the run's own thread one device stream
// at a time, or on the pool's workers for a device whose files are local
// files; each put in place, logged and counted in the order of the files.

#include "device/core/DeviceFileCopies.h"

#include "common/ExtSysUtils.h"
#include "common/FileUtils.h"
#include "common/TextEncoding.h"
#include "common/UniqueFd.h"
#include "device/core/DeviceDescriptors.h"
#include "device/core/DeviceDestination.h"
#include "device/core/DeviceNames.h"
#include "device/core/DeviceRules.h"
#include "device/core/DeviceSettings.h"
#include "device/core/DeviceTally.h"
#include "device/core/PortableDeviceUtils.h"
#include "engine/FileWorkPool.h"
#include "engine/GZipThread.h"
#include "engine/OrderedPool.h"
#include "engine/RunControl.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <utility>

namespace {

using namespace Qt::StringLiterals;

// Files up to this size go to the workers in batches (see CopyOnWorker).
constexpr std::int64_t SmallFileSize = 64 * 1024;

// Where a copy writes; a name found free a moment ago is not looked up again.
// The copy replaces the very file the overwrite rule weighed there and no
// other: a file that came at the name, or took the place of the one
// weighed, stays (TWriteFileStream::Commit).
TDestEntry TargetOf(const TDestFolder& Folder, const QString& Name, bool Absent,
                    std::optional<TFileIdentity> Weighed)
{
  TDestEntry Entry = Folder.Entry(Name);
  if (Absent)
    Entry.SetFoundAbsent();
  Entry.SetJudge([Weighed](const struct stat& Found) {
    return Weighed && TFileIdentity(Found.st_dev, Found.st_ino) == *Weighed;
  });
  return Entry;
}

} // namespace

QString DeviceOpenErrorMessage(const QString& Name, int Error)
{
  return CopyErrorMessage(DeviceOpenErrorCode, Name, SystemErrorText(Error));
}

bool DeviceTargetTime(int Folder, const QString& Name, TFileTime& Time, TFileIdentity* Identity)
{
  struct statx Info;
  if (::statx(Folder, EncodeFileName(Name).constData(), AT_SYMLINK_NOFOLLOW, STATX_MTIME | STATX_INO,
              &Info) != 0)
    return false;
  Time = FileTimeOfTimespec({time_t(Info.stx_mtime.tv_sec), long(Info.stx_mtime.tv_nsec)});
  if (Identity)
    *Identity = TFileIdentity(makedev(Info.stx_dev_major, Info.stx_dev_minor), ino_t(Info.stx_ino));
  return true;
}

TDeviceFileCopies::TDeviceFileCopies(TRunControl& Control, TOrderedPool& Order,
                                     const TDeviceSettings& Settings, TDeviceTally& Tally,
                                     TDeviceDestination& Destination)
    : FControl(Control), FOrder(Order), FSettings(Settings), FTally(Tally), FDestination(Destination)
{
}

TDeviceFileCopies::~TDeviceFileCopies() = default;

bool TDeviceFileCopies::ShareDescriptors()
{
  const std::size_t Limit = DescriptorLimit();
  const std::size_t Free = FreeDescriptors();
  FWorkers = BackupWorkers(Free, Limit, TFileWorkPool::WorkerCount(0));
  if (FWorkers > 0)
    return true;
  // Not even one file could be copied beside what the run holds: nothing
  // is tried, and nothing made, rather than every file failing on its own.
  FTally.CountError(
      FormatSafe(DeviceText("The program may open too few files at once (ulimit -n %u, %u of them free) "
                            "for a backup"),
                 {Limit, Free}));
  return false;
}

void TDeviceFileCopies::DropPool()
{
  FPool.reset();
}

bool TDeviceFileCopies::WeighTarget(TDeviceFileCopy& Copy)
{
  // A file system that takes two of the names for one file (one that
  // ignores case without saying so): the later file gets a name of its own,
  // the same one in every run.
  QString Target = Copy.Local.Base + Copy.Local.Suffix;
  bool Absent = Copy.Presumed;
  if (!Copy.Presumed)
    for (int N = 2; !FDestination.Tree().WrittenBy(Copy.Folder, Target, &Absent).isEmpty(); ++N)
      Target = NumberedLocalName(Copy.Local, N);
  // A name the tree has just found free needs no second look.
  TFileTime Existing = ZeroFileTime();
  TFileIdentity Found;
  Copy.Target = Target;
  Copy.Absent = Absent;
  Copy.Exists = !Absent && DeviceTargetTime(Copy.Folder.Handle(), Target, Existing, &Found);
  Copy.Found = Copy.Exists ? std::optional(Found) : std::nullopt;
  Copy.Stored = Target.chopped(Copy.Local.Suffix.size());
  return ShouldCopy(FSettings.Overwrite, Copy.Exists, Existing, Copy.Time, FDestination.Rules().CoarseTimes);
}

void TDeviceFileCopies::SetCopyOptions(TDeviceFileCopy& Copy, const TTargetKind& Kind) const
{
  Copy.Options = TCopyOptions(1u << coOverwriteReadOnly | 1u << coTimeStamp);
  if (!Copy.Presumed)
    Copy.Options |= TCopyOptions(1u << coOverwrite);
  if (!Kind.Suffix.isEmpty() && FSettings.AsZip)
    Copy.Options |= TCopyOptions(1u << coZipCompress);
  if (Kind.Deflate)
    Copy.Options |= TCopyOptions(1u << coCompress);
  // A container keeps one plain name, which no reader can take for a path.
  if (Copy.Options & TCopyOptions(1u << coZipCompress | 1u << coCompress))
    Copy.SafeName =
        SanitizeDeviceName(Copy.Name, Copy.File->ObjectID(), {.FatNames = true, .Utf8Only = true});
}

void TDeviceFileCopies::CopyHere(TDeviceFileCopy& Copy, TFileData& Data)
{
  TWinCopyThread Thread(
      Data, TargetOf(Copy.Folder, Copy.Target, Copy.Absent, Copy.Exists ? Copy.Found : std::nullopt), nullptr,
      Copy.Options);
  Thread.SetFilename(Copy.SafeName);
  // Written and closed, not yet in place: it takes its name as the rule
  // decided (PutInPlace).
  Thread.SetHoldAll(true);
  TCopyThreadRun How;
  if (!FHost)
    FHost.emplace();
  How.Host = &*FHost;
  // A read that waits on the device returns only when its stream is
  // cancelled too.
  How.OnStop = [&Data] {
    if (auto* Source = dynamic_cast<TDeviceFileStream*>(Data.StreamData.FileStream.get()))
      Source->Cancel();
  };
  int Code = RunCopyThread(Thread, FControl, How);
  Data.StreamData.Reset();
  Copy.Error = Thread.SysError();
  Copy.Operation = Thread.ErrorType();
  TakeHeld(Copy, Thread);
  QString Detail = Thread.SysErrorMsg();
  if (PutInPlace(Copy, Code, Detail))
    FinishCopy(Copy, Code, Detail);
}

void TDeviceFileCopies::TakeHeld(TDeviceFileCopy& Copy, TWinCopyThread& Thread)
{
  Copy.Held = Thread.TakeHeld();
  struct stat Info;
  if (Copy.Held && Copy.Held->Status(Info) == 0)
    Copy.Identity = {Info.st_dev, Info.st_ino};
}

bool TDeviceFileCopies::PutInPlace(TDeviceFileCopy& Copy, int& Code, QString& Detail)
{
  const std::unique_ptr<TWriteFileStream> Held = std::move(Copy.Held);
  if (!Held)
    return true;
  if (Code != 0) {
    Held->Discard();
    return true;
  }
  // A presumed name its worker found free is in place already. Else the
  // copy's judge (TargetOf) takes a free name without replacing, and
  // replaces only the file the rule weighed, should that still be there.
  if (const int Error = Copy.Placed ? 0 : Held->Commit()) {
    Held->Discard();
    if (Error == EEXIST) {
      PlaceTaken(Copy);
      return false;
    }
    Code = WithOperation(Copy.Operation, CopyErrorCode(ckError, ceRenameTemporary));
    Detail = SystemErrorText(Error);
    Copy.Error = Error;
  }
  return true;
}

TFileWorkPool& TDeviceFileCopies::WorkPool()
{
  // One worker has a pool too: every local file goes through it.
  if (!FPool)
    FPool = FOrder.Make(FWorkers, true);
  return *FPool;
}

void TDeviceFileCopies::CopyOnWorker(std::shared_ptr<TDeviceFileCopy> Copy, const TFileData& Data)
{
  // A small file costs less than handing it to a worker on its own: it goes
  // with the small files after it, in a batch.
  const bool Small = Data.FileSize >= 0 && Data.FileSize <= SmallFileSize;
  TFileWorkPool* Pool = &WorkPool();
  // A presumed name is in a folder the run made, which no other folder of
  // the run's can be taken for: nobody asks whether it is on its way.
  const QString Key = Copy->Presumed ? QString() : Copy->Folder.FoldedPath(Copy->Target);
  if (!Key.isEmpty())
    FOnItsWay.Add(Key);
  auto Work = [Copy, Data = TFileData(Data), Pool, Open = !Data.StreamData.FileStream](int Slot) mutable {
    WriteOnWorker(*Copy, Data, Open, *Pool, Slot);
  };
  auto Done = [this, Copy, Key] {
    if (!Key.isEmpty())
      FOnItsWay.Leave(Key);
    PlaceWritten(Copy, Key);
  };
  auto Begin = [this, Copy] { Copy->Named = !FControl.Stopped(); };
  if (Small)
    Pool->SubmitSmall(std::move(Work), std::move(Done), std::move(Begin));
  else
    Pool->Submit(std::move(Work), std::move(Done), std::move(Begin));
}

void TDeviceFileCopies::WriteOnWorker(TDeviceFileCopy& Copy, TFileData& Data, bool Open, TFileWorkPool& Pool,
                                      int Slot)
{
  Copy.Ran = true;
  // The file as it is now: its size and times are those of the data read,
  // should it have changed since it was listed.
  if (Open)
    if (const int Error = Copy.File->GetFileData(Data, true)) {
      Copy.Code = DeviceOpenErrorCode;
      Copy.Error = Error;
      return;
    }
  TWinCopyThread Thread(
      Data, TargetOf(Copy.Folder, Copy.Target, Copy.Absent, Copy.Exists ? Copy.Found : std::nullopt), nullptr,
      Copy.Options);
  Thread.SetFilename(Copy.SafeName);
  // Written and closed, not yet in place: the run's thread puts it there
  // in the order of the files.
  Thread.SetHoldAll(true);
  Pool.Attach(Slot, &Thread);
  Thread.RunHere();
  Pool.Attach(Slot, nullptr);
  Copy.Code = Thread.ErrorCode();
  Copy.Error = Thread.SysError();
  Copy.Operation = Thread.ErrorType();
  Copy.Detail = Thread.SysErrorMsg();
  TakeHeld(Copy, Thread);
  // A presumed name goes to its file here, off the run's thread, where it
  // is free; one taken after all is looked at in the file's turn.
  if (Copy.Presumed && Copy.Code == 0 && Copy.Held && Copy.Held->CommitNew() == 0)
    Copy.Placed = true;
  Data.StreamData.Reset();
}

void TDeviceFileCopies::PlaceWritten(const std::shared_ptr<TDeviceFileCopy>& Copy, const QString& Key)
{
  // After a stop only the file the run was waiting for is told; the
  // others never go in place (their temporary files go with them).
  if (FControl.Stopped() && !Copy->Named)
    return;
  int Code = Copy->Ran ? Copy->Code : coCopy | CopyErrorCode(ckNone, ceUserBreak);
  QString Detail = Code == DeviceOpenErrorCode ? SystemErrorText(Copy->Error) : Copy->Detail;
  if (!PutInPlace(*Copy, Code, Detail))
    return;
  // A file copied again is on its way until then.
  if (FPool && FOrder.TryAgainForSpace(*FPool, Code, Copy->Error, nullptr, [this, Copy, Key] {
        if (!Key.isEmpty())
          FOnItsWay.Leave(Key);
        CopyAgain(*Copy);
      })) {
    if (!Key.isEmpty())
      FOnItsWay.Add(Key);
    return;
  }
  FinishCopy(*Copy, Code, Detail);
}

void TDeviceFileCopies::CopyAgain(TDeviceFileCopy& Copy)
{
  if (Copy.Presumed)
    PlaceTaken(Copy);
  else
    CopyAgainHere(Copy);
}

void TDeviceFileCopies::CopyAgainHere(TDeviceFileCopy& Copy)
{
  TFileData Data;
  if (const int Error = Copy.File->GetFileData(Data, true)) {
    FTally.CountError(DeviceOpenErrorMessage(Copy.Name, Error));
    return;
  }
  Copy.Identity.reset();
  CopyHere(Copy, Data);
}

void TDeviceFileCopies::PlaceTaken(TDeviceFileCopy& Copy)
{
  // As BackupFile looks at a name, now that every file before this one is
  // in place.
  Copy.Presumed = false;
  if (!WeighTarget(Copy)) {
    FTally.CountSkipped(Copy.Name, Copy.Stored);
    return;
  }
  Copy.Options |= TCopyOptions(1u << coOverwrite);
  CopyAgainHere(Copy);
}

void TDeviceFileCopies::FinishCopy(const TDeviceFileCopy& Copy, int Code, const QString& Detail)
{
  // A file is said to be copied only once it is in place.
  if (Code == 0) {
    if (Copy.Identity)
      FDestination.Tree().NoteWritten(Copy.Identity->first, Copy.Identity->second, Copy.Path);
    else
      FDestination.Tree().NoteWritten(Copy.Folder, Copy.Target, Copy.Path);
    FTally.CountCopied(u"+ "_s + (Copy.Exists ? DeviceText("Updated") : DeviceText("Copied")) + u": "_s +
                       StoredNameText(Copy.Name, Copy.Stored));
    // "Set archive bit": the copy has the attributes of a device file, the
    // archive bit alone, already; on this system that leaves it writable.
  } else if (CopyErrorNumber(Code) == ceUserBreak) {
    FTally.CountCancelled(ErrorLineMarker + CopyErrorMessage(Code, Copy.Name));
  } else {
    FTally.CountError(CopyErrorMessage(Code, Copy.Name, Detail));
  }
}

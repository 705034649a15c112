// The copies of a backup's files: on the run's own thread one device stream
// at a time, or on the pool's workers for a device whose files are local
// files; each put in place, logged and counted in the order of the files.

#include "device/core/DeviceRunner.h"

#include "common/ExtSysUtils.h"
#include "common/FileUtils.h"
#include "common/TextEncoding.h"
#include "device/core/DeviceRunState.h"
#include "engine/GZipThread.h"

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

void TDeviceRunner::CopyHere(TFileCopy& Copy, TFileData& Data)
{
  TWinCopyThread Thread(
      Data, TargetOf(Copy.Folder, Copy.Target, Copy.Absent, Copy.Exists ? Copy.Found : std::nullopt), nullptr,
      Copy.Options);
  Thread.SetFilename(Copy.SafeName);
  // Written and closed, not yet in place: it takes its name as the rule
  // decided (PutInPlace).
  Thread.SetHoldAll(true);
  TCopyThreadRun How;
  if (!FRun->Host)
    FRun->Host.emplace();
  How.Host = &*FRun->Host;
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

void TDeviceRunner::TakeHeld(TFileCopy& Copy, TWinCopyThread& Thread)
{
  Copy.Held = Thread.TakeHeld();
  struct stat Info;
  if (Copy.Held && Copy.Held->Status(Info) == 0)
    Copy.Identity = {Info.st_dev, Info.st_ino};
}

bool TDeviceRunner::PutInPlace(TFileCopy& Copy, int& Code, QString& Detail)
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

TFileWorkPool& TDeviceRunner::WorkPool()
{
  if (!FRun->Pool) {
    FRun->Pool = std::make_unique<TFileWorkPool>(FRun->Workers);
    TFileWorkPool* Pool = FRun->Pool.get();
    // Called while the run waits for the next file in order.
    Pool->SetPoll([this, Pool] {
      if (FControl.Stopped())
        Pool->Cancel();
    });
  }
  return *FRun->Pool;
}

void TDeviceRunner::CopyOnWorker(std::shared_ptr<TFileCopy> Copy, const TFileData& Data)
{
  // A small file costs less than handing it to a worker on its own: it goes
  // with the small files after it, in a batch.
  const bool Small = Data.FileSize >= 0 && Data.FileSize <= SmallFileSize;
  TFileWorkPool* Pool = &WorkPool();
  // A presumed name is in a folder the run made, which no other folder of
  // the run's can be taken for: nobody asks whether it is on its way.
  const QString Key = Copy->Presumed ? QString() : Copy->Folder.FoldedPath(Copy->Target);
  if (!Key.isEmpty())
    FRun->OnItsWay.insert(Key);
  auto Work = [Copy, Data = TFileData(Data), Pool, Open = !Data.StreamData.FileStream](int Slot) mutable {
    WriteOnWorker(*Copy, Data, Open, *Pool, Slot);
  };
  auto Done = [this, Copy, Key] {
    if (!Key.isEmpty())
      FRun->OnItsWay.erase(Key);
    PlaceWritten(Copy, Key);
  };
  auto Begin = [this, Copy] { Copy->Named = !FControl.Stopped(); };
  if (Small)
    Pool->SubmitSmall(std::move(Work), std::move(Done), std::move(Begin));
  else
    Pool->Submit(std::move(Work), std::move(Done), std::move(Begin));
}

void TDeviceRunner::WriteOnWorker(TFileCopy& Copy, TFileData& Data, bool Open, TFileWorkPool& Pool, int Slot)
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

void TDeviceRunner::PlaceWritten(const std::shared_ptr<TFileCopy>& Copy, const QString& Key)
{
  // After a stop only the file the run was waiting for is told; the
  // others never go in place (their temporary files go with them).
  if (FControl.Stopped() && !Copy->Named)
    return;
  int Code = Copy->Ran ? Copy->Code : coCopy | CopyErrorCode(ckNone, ceUserBreak);
  QString Detail = Code == DeviceOpenErrorCode ? SystemErrorText(Copy->Error) : Copy->Detail;
  if (!PutInPlace(*Copy, Code, Detail))
    return;
  if (FRun->Pool && FailedForSpace(Code, Copy->Error)) {
    // The files written beside it may be what took the space, for a
    // moment: it is copied again, on this thread, once they are in place,
    // before any file after them.
    if (!Key.isEmpty())
      FRun->OnItsWay.insert(Key);
    FRun->Pool->AfterInHand([this, Copy, Key] {
      if (!Key.isEmpty())
        FRun->OnItsWay.erase(Key);
      CopyAgain(*Copy);
    });
    return;
  }
  FinishCopy(*Copy, Code, Detail);
}

void TDeviceRunner::CopyAgain(TFileCopy& Copy)
{
  if (FControl.Stopped())
    return;
  if (Copy.Presumed)
    PlaceTaken(Copy);
  else
    CopyAgainHere(Copy);
}

void TDeviceRunner::CopyAgainHere(TFileCopy& Copy)
{
  TFileData Data;
  if (const int Error = Copy.File->GetFileData(Data, true)) {
    CountError(DeviceOpenErrorMessage(Copy.Name, Error));
    return;
  }
  Copy.Identity.reset();
  CopyHere(Copy, Data);
}

void TDeviceRunner::PlaceTaken(TFileCopy& Copy)
{
  // As BackupFile looks at a name, now that every file before this one is
  // in place.
  Copy.Presumed = false;
  if (!WeighTarget(Copy)) {
    LogSkipped(Copy.Name, Copy.Stored);
    return;
  }
  Copy.Options |= TCopyOptions(1u << coOverwrite);
  CopyAgainHere(Copy);
}

void TDeviceRunner::FinishCopy(const TFileCopy& Copy, int Code, const QString& Detail)
{
  // A file is said to be copied only once it is in place.
  if (Code == 0) {
    ++FRun->FileCount;
    ++FRun->Result.Copied;
    if (Copy.Identity)
      FRun->Tree.NoteWritten(Copy.Identity->first, Copy.Identity->second, Copy.Path);
    else
      FRun->Tree.NoteWritten(Copy.Folder, Copy.Target, Copy.Path);
    AddProgressLine(u"+ "_s + (Copy.Exists ? DeviceText("Updated") : DeviceText("Copied")) + u": "_s +
                        StoredNameText(Copy.Name, Copy.Stored),
                    4);
    // "Set archive bit": the copy has the attributes of a device file, the
    // archive bit alone, already; on this system that leaves it writable.
  } else if (CopyErrorNumber(Code) == ceUserBreak) {
    FRun->Result.Cancelled = true;
    AddProgressLine(ErrorLineMarker + CopyErrorMessage(Code, Copy.Name), 0);
  } else {
    CountError(CopyErrorMessage(Code, Copy.Name, Detail));
  }
}

// The archives the restore runs read and their entries: opening an archive
// with the run's password, the overwrite rule for an entry and its
// extraction, on the run's thread or on a worker of its pool.
//
// Every entry is written by the reader beneath a destination tree, which
// confines its name (ExtractToFolder, or PrepareExtract for an entry written
// on a worker of the run's pool); names are confined here only to look at
// what stands at the destination before, never to write.
#include "restore/core/ArchiveEntries.h"

#include "common/AesLib.h"
#include "common/ExtSysUtils.h"
#include "common/KeldraUtils.h"
#include "common/PathUtils.h"
#include "common/StringUtils.h"
#include "engine/ReplaceBatch.h"
#include "engine/StoredNamesApart.h"
#include "engine/DestinationTree.h"
#include "engine/FileErrors.h"
#include "engine/FileWorkPool.h"
#include "engine/ZipRead.h"
#include "engine/ZipReadNames.h"
#include "restore/core/RestoreRunnerParts.h"

#include <chrono>
#include <exception>
#include <functional>
#include <utility>

using namespace RestoreParts;

namespace {

// A failure other than EZipError while an archive is read.
constexpr int ArchiveFailure = WithOperation(coZip, CopyErrorCode(ckError, ceReadFile));

// The entry being read goes to the status window at most this often.
constexpr std::chrono::milliseconds StatusInterval(50);

// An entry of at most this many bytes is written on the run's own thread in
// its turn (see RestoreEntry).
constexpr std::int64_t SmallEntrySize = 0x4000;

// Runs Step, a step of an entry's extraction, and answers 0, or the copy
// error code of its failure with the detail for the log in Detail.
template <class TStep> int ExtractStep(TStep&& Step, QString& Detail)
{
  try {
    Step();
    return 0;
  } catch (const EZipError& E) {
    Detail = ZipFailureDetail(E);
    return E.ZipError();
  } catch (const std::exception& E) {
    Detail = QString::fromUtf8(E.what());
    return ArchiveFailure;
  }
}

} // namespace

TArchiveEntries::TArchiveEntries(TRunContext& Run) : FRun(Run) {}

int TArchiveEntries::OpenArchive(const QString& Path, const QString& Name, std::unique_ptr<TZipRead>& Zip,
                                 QString& Detail, std::shared_ptr<const TZipDirectory> Directory)
{
  Zip.reset();
  for (;;) {
    int Code = 0;
    try {
      if (!Zip) {
        Zip = std::make_unique<TZipRead>(Path, FRun.Keys().ZipPassword(), FRun.Keys().ZipKeyMode(),
                                         RestoreBufferSize);
        TZipRead* Reader = Zip.get();
        Reader->SetOverwriteReadOnly(FRun.Settings().OverwriteReadOnly);
        Reader->SetReplaceJudge([this](TFileTime EntryTime) { return FRun.Placing().JudgeFor(EntryTime); });
        Reader->SetOnProgress([this](TFileAction, std::int64_t Count, bool) { FRun.CopyProgress(Count); });
        // Asked while an entry's worker runs: stop cancels it, pause holds it.
        Reader->SetOnTimeout([this, Reader] {
          if (TWorkerThread* Worker = Reader->ZipThread())
            Worker->SetPaused(FRun.Control().Paused());
          return FRun.Control().Stopped();
        });
        if (FRun.Request().Kind == rkZipLoad)
          Reader->SetOnReadDirStatus(
              [this, Last = std::chrono::steady_clock::time_point()](int, const QString& Entry) mutable {
                const auto Now = std::chrono::steady_clock::now();
                if (Now - Last >= StatusInterval) {
                  Last = Now;
                  FRun.Ui().Status(FRun.StatusLine(), ShownName(Entry));
                }
              });
      } else {
        Zip->InitEncryption(FRun.Keys().ZipPassword(), FRun.Keys().ZipKeyMode());
      }
      // The directory the zip page lists serves while the archive is the
      // file it was read from: a second one would double what a large
      // archive takes.
      if (!Zip->ReuseDirectory(std::exchange(Directory, nullptr)))
        Zip->ReadDirectory();
      return 0;
    } catch (const EZipError& E) {
      Code = E.ZipError();
      Detail = E.SysErrorMsg();
    } catch (const std::exception& E) {
      Code = ArchiveFailure;
      Detail = QString::fromUtf8(E.what());
    }
    // Only enciphered names fail this way: they did not fit the password.
    if (!Zip || (Code & 0xFF) != ceDecryption)
      return Code;
    Wipe(FRun.Keys().ZipPassword());
    if (FRun.Keys().AskZipPassword(
            FormatSafe(RestoreText("The password entered for\n%s\nis invalid! Please try again!"), {Name}),
            false) != paOk)
      return Code;
  }
}

int TArchiveEntries::EntryIndex(const TZipRead& Zip, const TFileTransferInfo& Info)
{
  return Zip.Filename(Info.DirIndex) == Info.FSource ? Info.DirIndex : Zip.IndexOf(Info.FSource);
}

bool TArchiveEntries::EntryMayReplace(const TZipRead& Zip, int Index, const TEntryDest& Dest)
{
  if (FRun.Settings().Overwrite.Mode == omAlways)
    return true;
  QString Relative;
  if (!ConfineToFolder(QString(), Zip.Filename(Index), Relative))
    return true; // the extraction refuses it
  // The rule weighs what stands where the entry goes: the name it is stored
  // under, where the destination stores names apart.
  Relative = Dest.Names.StoredPath(Relative);
  const qsizetype Cut = Relative.lastIndexOf(u'/');
  TDestFolder Folder;
  // A folder that is missing holds nothing to keep; one that cannot be
  // entered fails the extraction, which says why.
  if (Dest.Tree.Enter(Cut < 0 ? QString() : Relative.left(Cut), false, Folder) != 0)
    return true;
  return FRun.Placing().OverwriteAllowedIn(Folder, Relative.mid(Cut + 1),
                                           EntryWriteTime(*Zip.Directory()[std::size_t(Index)].Header));
}

int TArchiveEntries::ExtractEntry(TZipRead& Zip, int Index, TDestinationTree& Dest, TReplaceBatch* Batch,
                                  bool ShowSkip, QString& Detail)
{
  const bool Enciphered = Zip.IsEncrypted(Index);
  bool Again = false;
  for (;;) {
    if (Enciphered && (Again || FRun.Keys().ZipPassword().isEmpty())) {
      const QString Prompt =
          FormatSafe(Again ? RestoreText("The password entered for\n%s\nis invalid! Please try again!")
                           : RestoreText("To restore encrypted file:\n%s\nrequires a password!"),
                     {ShortenPathText(ShownName(Zip.Filename(Index)), 50)});
      switch (FRun.Keys().AskZipPassword(Prompt, ShowSkip)) {
      case paCancel:
        return rsCancelled;
      case paSkip:
        return rsSkipped;
      case paOk:
        Zip.InitEncryption(FRun.Keys().ZipPassword(), FRun.Keys().ZipKeyMode());
        break;
      }
    }
    const int Code =
        ExtractStep([&] { (void)Zip.ExtractToFolder(Index, Dest, FRun.Settings().ResetArchiveBit); }, Detail);
    // On a full disk the old files of the batch may hold the space this one
    // needs: they go once their new files are in place, and it is tried
    // again.
    if (FailedForSpace(Code) && Batch && Batch->MakeRoom())
      continue;
    if (Code == 0 || !Enciphered || (Code & 0xFF) != ceDecryption || FRun.Control().Stopped())
      return Code;
    Wipe(FRun.Keys().ZipPassword());
    Again = true;
  }
}

bool TArchiveEntries::RestoreEntry(TFileWorkPool* Pool, TZipRead& Zip, int Index, const TEntryDest& Dest,
                                   bool ShowSkip, const QString& Shown, const std::function<void()>& Head,
                                   const std::function<bool(int, const QString&)>& Outcome)
{
  // An entry that may ask for its password goes one by one, after every
  // entry before it.
  if (Pool && (!Zip.OnWorker(Index) || Zip.Busy(Index, Dest.Tree)))
    Pool->Drain();
  if (!Pool || !Zip.OnWorker(Index)) {
    FRun.Ui().CurrentFile(Shown);
    Head();
    if (!EntryMayReplace(Zip, Index, Dest)) {
      FRun.Tally().LogNotReplaced();
      return true;
    }
    QString Detail;
    const int Code = ExtractEntry(Zip, Index, Dest.Tree, &Dest.Batch, ShowSkip, Detail);
    return EntryOutcome(Outcome, Code, Detail);
  }
  // The rule looks at the destination now: no entry still on its way
  // writes there (Busy).
  if (!EntryMayReplace(Zip, Index, Dest)) {
    FRun.Order().InOrder(Pool, [this, Shown, Head] {
      FRun.Ui().CurrentFile(Shown);
      Head();
      FRun.Tally().LogNotReplaced();
    });
    return true;
  }
  auto Job = std::make_shared<TZipExtractJob>();
  Job->OnProgress = [this](TFileAction, std::int64_t Count, bool) { FRun.CopyProgress(Count); };
  QString Detail;
  bool Ready = false;
  const int Code = ExtractStep(
      [&] { Ready = Zip.PrepareExtract(Index, Dest.Tree, FRun.Settings().ResetArchiveBit, *Job); }, Detail);
  if (!Ready) {
    FRun.Order().InOrder(Pool, [this, Shown, Head, Outcome, Code, Detail] {
      FRun.Ui().CurrentFile(Shown);
      Head();
      Outcome(Code, Detail);
    });
    return true;
  }
  SubmitEntry(*Pool, Zip, Index, Dest, ShowSkip, std::move(Job), Shown, Head, Outcome);
  return true;
}

void TArchiveEntries::SubmitEntry(TFileWorkPool& Pool, TZipRead& Zip, int Index, const TEntryDest& Dest,
                                  bool ShowSkip, std::shared_ptr<TZipExtractJob> Job, const QString& Shown,
                                  const std::function<void()>& Head,
                                  const std::function<bool(int, const QString&)>& Outcome)
{
  const std::int64_t Size = Zip.Directory().Header(std::size_t(Index)).USize;
  // A new file in a folder the run made goes in place on its worker; a
  // small one goes there with the small entries after it, in a batch, where
  // more than one worker shares them.
  Job->PlaceEarly = Job->Absent && Job->Folder.Made();
  // Any other small entry is written on this thread in its turn: inflating
  // it costs less than handing it over, even in a batch, and a file that
  // replaces one waits for the flush of the batch, which files written
  // beside it would only make longer.
  const bool Small = Size <= SmallEntrySize;
  const bool Here = Small && !(Job->PlaceEarly && Pool.Workers() > 1);
  std::function<void(int)> Work;
  if (!Here)
    Work = [&Zip, Pool = &Pool, Job](int Slot) { Zip.RunExtract(*Job, Slot, Pool); };
  auto Done = [this, Pool = &Pool, &Zip, Index, Dest, ShowSkip, Job, Shown, Head, Outcome, Size, Here] {
    // A paused run holds before the next entry; a stopped one ends after
    // the entry it reported last, or waited for: the rest never go in place
    // (their files remove themselves).
    if (!FRun.Order().FileGoesOn(Pool))
      return;
    if (Here)
      Zip.RunExtract(*Job, Pool->Workers());
    QString Detail;
    const int Code = ExtractStep(
        [&] {
          (void)Zip.FinishExtract(*Job, Dest.Tree);
          FRun.CopyProgress(-Size);
          FRun.CopyProgress(Size);
        },
        Detail);
    if (FRun.Order().TryAgainForSpace(*Pool, Code, 0, &Dest.Batch,
                                      [this, &Zip, Index, Dest, ShowSkip, Shown, Head, Outcome] {
                                        RetryEntry(Zip, Index, Dest, ShowSkip, Shown, Head, Outcome);
                                      }))
      return;
    Head();
    (void)EntryOutcome(Outcome, Code, Detail);
    FRun.Order().NoteStopBetweenFiles();
  };
  auto Begin = [this, Shown] { FRun.NameFileWaitedFor(Shown); };
  if (Small && !Here)
    Pool.SubmitSmall(std::move(Work), std::move(Done), std::move(Begin));
  else
    Pool.Submit(std::move(Work), std::move(Done), std::move(Begin));
}

void TArchiveEntries::RetryEntry(TZipRead& Zip, int Index, const TEntryDest& Dest, bool ShowSkip,
                                 const QString& Shown, const std::function<void()>& Head,
                                 const std::function<bool(int, const QString&)>& Outcome)
{
  FRun.Ui().CurrentFile(Shown);
  Head();
  QString Detail;
  const int Code = ExtractEntry(Zip, Index, Dest.Tree, &Dest.Batch, ShowSkip, Detail);
  (void)EntryOutcome(Outcome, Code, Detail);
}

bool TArchiveEntries::EntryOutcome(const std::function<bool(int, const QString&)>& Outcome, int Code,
                                   const QString& Detail)
{
  // A file that came at the entry's name meanwhile, which the rule keeps.
  if (KeptTaken(Code)) {
    FRun.Tally().LogNotReplaced();
    return true;
  }
  if (SourceKept(Code)) {
    FRun.Tally().LogSourceKept();
    return true;
  }
  return Outcome(Code, Detail);
}

std::unique_ptr<TFileWorkPool> TArchiveEntries::MakeZipPool(TZipRead& Zip)
{
  std::unique_ptr<TFileWorkPool> Pool = FRun.Order().Make(FRun.FileWorkers());
  // A reader for each worker and one more for the small entries the run's
  // own thread writes.
  if (Pool)
    Zip.PrepareWorkers(Pool->Workers() + 1);
  return Pool;
}

QString TArchiveEntries::EntryHead(const TEntryDest& Dest, const QString& EntryName, const QString& Shown)
{
  const QString Line = EntryMarker + FRun.Tally().RestoreLine(Shown);
  QString Relative;
  if (!Dest.Names.StoresNamesApart() || !ConfineToFolder(QString(), EntryName, Relative))
    return Line;
  const QString Stored = Dest.Names.StoredPath(Relative);
  return Stored == Relative ? Line : StoredAsLine(Line, JoinPath(Dest.Tree.Root(), Stored));
}

void TArchiveEntries::LogArchiveStart(const QString& Archive)
{
  FRun.Tally().AddLog(RestoreText("Restore files from zip archive") + QStringLiteral(": ") +
                      LogName(Archive));
}

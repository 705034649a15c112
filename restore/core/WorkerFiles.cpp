// The files of a whole-folder restore on the workers of the run's pool:
// each written on a worker, the small ones in batches, their lines, counts
// and placing on the run's thread in the order of the files.
#include "restore/core/WorkerFiles.h"

#include "common/ExtSysUtils.h"
#include "common/PathUtils.h"
#include "engine/Containers.h"
#include "engine/DestinationTree.h"
#include "engine/ReplaceBatch.h"
#include "engine/ExtFileTools.h"
#include "engine/FileErrors.h"
#include "engine/FileWorkPool.h"
#include "engine/OpenedSource.h"
#include "restore/core/RestoreRunnerParts.h"

#include <exception>

using namespace RestoreParts;

namespace {

// A backup file of at most this many bytes costs less than handing it to a
// worker on its own: it goes with the small files after it, in a batch.
constexpr std::int64_t SmallBatchFileSize = 0x4000;

// Opens the gzip member Name of the backup folder Folder (Path, its whole
// path, where the folder is not open) for its copy thread, which reads a
// small one from what was read here: OpenSourceFile's answer.
int OpenGzMember(const TUniqueFd& Folder, const QString& Name, const QString& Path, TOpenedSource& Opened)
{
  return Folder.IsValid() ? OpenSourceFileAt(Folder.Get(), Name, GzKindHead, WholeSourceSize, Opened)
                          : OpenSourceFile(Path, GzKindHead, WholeSourceSize, Opened);
}

} // namespace

TWorkerFiles::TWorkerFiles(TRunContext& Run) : FRun(Run) {}

bool TWorkerFiles::LookAtGzMember(const TUniqueFd& Folder, const QString& Source, TFileCopyInfo& Kind,
                                  QString& DestName, QStringList& Lines,
                                  std::unique_ptr<TOpenedSource>& Opened)
{
  Opened = std::make_unique<TOpenedSource>();
  const int Error = OpenGzMember(Folder, Kind.Source, Source, *Opened);
  const TGzKind GzKind = Error < 0 ? gkNotRegular : Error > 0 ? gkUnknown : GzFileKind(*Opened);
  if (Error != 0)
    Opened.reset();
  if (GzKind == gkForeign) {
    Kind.Compressed = Kind.Encrypted = false;
    DestName += u'.' + ExtensionOf(Kind.Source);
    Lines << TRunTally::NotPackedLine(Source);
  }
  return GzKind != gkNotRegular;
}

bool TWorkerFiles::OnItsWay(const TDestFolder& Folder, const QString& Name) const
{
  return FOnItsWay.Holds(Folder, Name);
}

// A file on its way through the pool: what its worker needs and hands back,
// which the run's thread reads once the worker is done with it, and what the
// run's thread does with it then.
struct TWorkerFiles::TFileJob
{
  // The worker's part.
  TFileCopyInfo Kind;
  QString Source;
  TDestEntry Dest;
  TFileWorkPool* Pool = nullptr;
  TFileProgressEvent Progress;             // handed on by the run's thread while it waits for this file
  std::shared_ptr<const TUniqueFd> Member; // the .gz's backup folder: the worker opens it
  bool PlaceEarly = false;
  bool CreationTime = false;
  bool OverwriteReadOnly = false;
  bool ResetArchiveBit = false;
  TDestFolder Own;
  bool Batch = false;
  // What the worker hands back.
  bool Ran = false;
  bool Again = false; // the member was not what it was taken for: nothing written
  int Code = 0;
  int Error = 0; // the errno behind Code
  int Operation = coCopy;
  QString Detail;
  std::unique_ptr<TOpenedSource> Opened; // until the worker's thread takes it
  std::unique_ptr<TWriteFileStream> Held;
  // Put in place by its worker; a file whose turn never comes is taken
  // out again with the job.
  bool Placed = false;
  // The run's thread's part.
  TDestFolder Folder;
  QString DestName;
  QString Shown;
  QString Key; // in OnItsWay while the file is on its way
  std::function<void()> Head;
  std::function<void(int, const QString&)> Outcome;
  std::function<void()> LookAgain;

  ~TFileJob()
  {
    if (Placed && Held)
      Held->Withdraw();
  }
};

void TWorkerFiles::RestoreOnWorker(const TFileCopyInfo& Kind, const QString& Source,
                                   const TDestFolder& Folder, const QString& DestName,
                                   std::function<void()> Head,
                                   std::function<void(int, const QString&)> Outcome,
                                   std::unique_ptr<TOpenedSource> Opened,
                                   std::shared_ptr<const TUniqueFd> Member, std::function<void()> Again)
{
  auto Job = std::make_shared<TFileJob>();
  Job->Kind = Kind;
  Job->Source = Source;
  Job->Opened = std::move(Opened);
  Job->Member = std::move(Member);
  Job->Pool = Pool;
  Job->CreationTime = FRun.Settings().CreationTime;
  Job->OverwriteReadOnly = FRun.Settings().OverwriteReadOnly;
  Job->ResetArchiveBit = FRun.Settings().ResetArchiveBit;
  Job->Progress = [this](TFileAction, std::int64_t Count, bool) { FRun.CopyProgress(Count); };
  // In a folder the run made a new file goes in place on its worker, off the
  // run's thread: nothing there is replaced, and no other file of the run is
  // on its way to the same name.
  Job->PlaceEarly = Folder.Made();
  // As RestoreWithThread: the file is written through a copy of the folder,
  // which goes to the batch with it (or serves the file tried again).
  Job->Batch = FRun.Placing().Batch() && Folder.Duplicate(Job->Own) == 0;
  // A name the tree knows to be free needs no look on the worker.
  const bool Free = FRun.Placing().Tree() && FRun.Placing().Tree()->TakeFree(Folder, DestName);
  Job->Dest = (Job->Batch ? Job->Own : Folder).Entry(DestName);
  if (Free)
    Job->Dest.SetFoundAbsent();
  Job->Dest.SetJudge(FRun.Placing().JudgeFor(Kind.FTimeStamp));
  Job->Folder = Folder;
  Job->DestName = DestName;
  Job->Shown = Folder.DisplayPath(DestName);
  Job->Key = Job->Shown.toCaseFolded(); // as Folder.FoldedPath(DestName) makes it
  Job->Head = std::move(Head);
  Job->Outcome = std::move(Outcome);
  Job->LookAgain = std::move(Again);
  FOnItsWay.Add(Job->Key);
  auto Write = [Job](int Slot) { WriteOnWorker(*Job, Slot); };
  auto Done = [this, Job] { WorkerDone(Job); };
  auto Begin = [this, Shown = Job->Shown] { FRun.NameFileWaitedFor(Shown); };
  if (Kind.FSize <= SmallBatchFileSize)
    Pool->SubmitSmall(std::move(Write), std::move(Done), std::move(Begin));
  else
    Pool->Submit(std::move(Write), std::move(Done), std::move(Begin));
}

void TWorkerFiles::WriteOnWorker(TFileJob& Job, int Slot)
{
  Job.Ran = true;
  if (Job.Member) {
    auto Opened = std::make_unique<TOpenedSource>();
    if (OpenGzMember(*Job.Member, Job.Kind.Source, Job.Source, *Opened) != 0 ||
        GzFileKind(*Opened) == gkForeign) {
      Job.Again = true;
      return;
    }
    Job.Opened = std::move(Opened);
  }
  std::unique_ptr<TCopyThread> Thread = MakeCopyThread(Job.Kind, Job.Source, Job.Dest, nullptr);
  Thread->SetCopyCreationTime(Job.CreationTime);
  Thread->SetOverwrite(true);
  Thread->SetOverwriteReadOnly(Job.OverwriteReadOnly);
  Thread->SetResetArchiveBit(Job.ResetArchiveBit);
  Thread->SetHoldReplaced(Job.Batch);
  Thread->SetHoldAll(true);
  Thread->SetOnProgress(Job.Progress);
  Thread->SetOpenedSource(std::move(Job.Opened));
  Job.Pool->Attach(Slot, Thread.get());
  Thread->RunHere();
  Job.Pool->Attach(Slot, nullptr);
  Job.Code = Thread->ErrorCode();
  Job.Error = Thread->SysError();
  Job.Detail = Thread->SysErrorMsg();
  Job.Operation = Thread->ErrorType();
  Job.Held = Thread->TakeHeld();
  if (Job.PlaceEarly && Job.Code == 0 && Job.Held && !Job.Held->Replacing() && Job.Held->CommitNew() == 0)
    Job.Placed = true;
}

void TWorkerFiles::WorkerDone(const std::shared_ptr<TFileJob>& Job)
{
  // A paused run holds before the next file; a stopped one ends after the
  // file it reported last, or waited for: the rest never go in place.
  if (!FRun.Order().FileGoesOn(Pool)) {
    FOnItsWay.Leave(Job->Key);
    return;
  }
  if (Job->Again) {
    FOnItsWay.Leave(Job->Key);
    Job->LookAgain();
    FRun.Order().NoteStopBetweenFiles();
    return;
  }
  int Code = Job->Ran ? Job->Code : WithOperation(Job->Operation, CopyErrorCode(ckError, UserBreakCode));
  if (SourceKept(Code))
    Code = rsSourceKept;
  QString Detail = Job->Detail;
  if (std::unique_ptr<TWriteFileStream> Held = std::move(Job->Held)) {
    if (Job->Batch && Held->Replacing()) {
      FRun.Placing().HoldOrKeep(Code, std::move(Job->Own), Job->DestName, std::move(Held), Job->Source);
    } else if (const int Error = Held->Commit()) {
      Held->Discard();
      Code = Held->KeptTaken() ? rsNotReplaced
                               : WithOperation(Job->Operation, CopyErrorCode(ckError, ceRenameTemporary));
      Detail = SystemErrorMessage(Error);
      Job->Error = Error;
    }
  }
  FRun.CopyProgress(-Job->Kind.FSize);
  FRun.CopyProgress(Job->Kind.FSize);
  if (FRun.Order().TryAgainForSpace(*Pool, Code, Job->Error, FRun.Placing().Batch(),
                                    [this, Job] { RetryForSpace(*Job); }))
    return;
  if (Code == 0 && FRun.Placing().Tree())
    FRun.Placing().Tree()->NoteFilled(Job->Folder);
  FOnItsWay.Leave(Job->Key);
  Job->Head();
  Job->Outcome(Code, Detail);
  FRun.Order().NoteStopBetweenFiles();
}

void TWorkerFiles::RetryForSpace(const TFileJob& Job)
{
  FRun.Ui().CurrentFile(Job.Shown);
  int Code = 0;
  QString Detail, Failure;
  try {
    Code = FRun.RestoreWithThread(Job.Kind, Job.Source, Job.Folder, Job.DestName, false, Detail);
  } catch (const std::exception& E) {
    Failure = QString::fromUtf8(E.what());
  }
  FOnItsWay.Leave(Job.Key);
  Job.Head();
  if (Failure.isEmpty())
    Job.Outcome(Code, Detail);
  else
    FRun.Tally().CountError(RestoreText("Error restoring file: "), Job.Source, Failure);
}

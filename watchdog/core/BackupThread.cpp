#include "watchdog/core/BackupThread.h"

#include "common/ExtSysUtils.h"
#include "common/PathUtils.h"
#include "engine/DestinationTree.h"
#include "engine/FileErrors.h"
#include "engine/GZipThread.h"
#include "watchdog/core/MatchList.h"
#include "watchdog/core/WatchdogRules.h"

#include <QDateTime>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

using namespace Qt::StringLiterals;

bool LStat(const QString& Path, struct stat& Info)
{
  return lstat(QFile::encodeName(Path).constData(), &Info) == 0;
}

// Whether Folder holds an entry Name, of any kind; a link is not followed.
bool EntryExists(const TDestFolder& Folder, const QString& Name)
{
  struct stat Info;
  return fstatat(Folder.Handle(), QFile::encodeName(Name).constData(), &Info, AT_SYMLINK_NOFOLLOW) == 0;
}

// Renames the entry From of Folder to To, over what To holds; a link under
// either name is renamed or replaced itself, never followed.
int RenameEntry(const TDestFolder& Folder, const QString& From, const QString& To)
{
  return renameat(Folder.Handle(), QFile::encodeName(From).constData(), Folder.Handle(),
                  QFile::encodeName(To).constData()) == 0
             ? 0
             : errno;
}

// The same size and last-write time: the file did not change in between.
bool SameState(const struct stat& A, const struct stat& B)
{
  return A.st_size == B.st_size && A.st_mtim.tv_sec == B.st_mtim.tv_sec &&
         A.st_mtim.tv_nsec == B.st_mtim.tv_nsec;
}

// A failure that may not happen again: reading or writing failed, the disk
// was full, the destination could not be made or was gone.
bool IsPassing(int Code)
{
  switch (CopyErrorNumber(Code)) {
  case ceCreateFile:
  case ceCloseFile:
  case ceReadFile:
  case ceWriteFile:
  case ceLowDiskSpace:
  case ceSizeMismatch:
  case ceCreateDirectory:
  case ceRenameTemporary:
    return true;
  default:
    return false;
  }
}

// Moves the older copies of the copy Name + Suffix in Folder up by one, the
// oldest one dropping out as it is renamed over, and the current copy to the
// first older copy: each step renames over the next name, so a copy is only
// ever replaced by the one before it. Stops at the first failure and answers
// its errno, with the path of the copy that could not be moved in
// FailedName. CurrentMoved tells whether the current copy has become the
// first older copy.
int RotateOlderCopies(const TDestFolder& Folder, const QString& Name, const QString& Suffix, int Retain,
                      int& Rotated, bool& CurrentMoved, QString& FailedName)
{
  CurrentMoved = false;
  for (int K = Retain; K >= 2; --K) {
    const QString From = OlderCopyName(Name, K - 1, Suffix);
    if (!EntryExists(Folder, From))
      continue;
    if (const int Error = RenameEntry(Folder, From, OlderCopyName(Name, K, Suffix))) {
      FailedName = Folder.DisplayPath(From);
      return Error;
    }
    ++Rotated;
  }
  const QString Current = Name + Suffix;
  if (const int Error = RenameEntry(Folder, Current, OlderCopyName(Name, 1, Suffix))) {
    FailedName = Folder.DisplayPath(Current);
    return Error;
  }
  ++Rotated;
  CurrentMoved = true;
  return 0;
}

} // namespace

bool TTargetClaims::Claim(const QString& Target)
{
  const std::lock_guard Lock(FLock);
  if (FTargets.contains(Target))
    return false;
  FTargets.insert(Target);
  return true;
}

void TTargetClaims::Release(const QString& Target)
{
  const std::lock_guard Lock(FLock);
  FTargets.remove(Target);
}

TFileOutcome BackupFile(const TBackupJob& Job, const QString& Name, TTargetClaims& Claims,
                        TDestinationTree& Tree, QString& Line,
                        const std::function<void(TWinCopyThread*)>& Running)
{
  Line.clear();
  if (!IsSafePendingName(Name))
    return foVanished;
  const QString Source = JoinPath(Job.Base, Name);
  struct stat Before;
  // Only regular files are copied: a link is never followed and a fifo
  // never waited on.
  if (!LStat(Source, Before) || !S_ISREG(Before.st_mode))
    return foVanished;

  TMatchList NoComp;
  NoComp.SetCommaText(Job.NoCompCommaText);
  const TCopyChoice Choice = CopyChoiceFor(Source, Job.Compress, NoComp);
  // The copy beneath the destination: its folder and its name there.
  const QString Relative = TargetPathFor(QString(), Job.DrvId, Source);
  const qsizetype Slash = Relative.lastIndexOf(u'/');
  const QString SubFolder = Slash < 0 ? QString() : Relative.left(Slash);
  const QString FileName = Relative.mid(Slash + 1);
  const QString Final = TargetPathFor(Job.Dest, Job.DrvId, Source) + Choice.Suffix;
  if (!Claims.Claim(Final))
    return foBusy;
  struct TRelease
  {
    TTargetClaims& Claims;
    const QString& Final;
    ~TRelease() { Claims.Release(Final); }
  } Release{Claims, Final};

  int Code = 0;
  int Rotated = 0;
  QString ErrorName = Final;
  QString Detail;
  bool Changed = false;
  // The pass's tree is opened by its first copy (the destination is made
  // when it is missing); the folders beneath are entered without following
  // a link, and the copy, the older copies and the current one are reached
  // through the folder's descriptor from then on.
  TDestFolder Folder;
  int FolderError = Tree.IsOpen() ? 0 : Tree.Open(Job.Dest, true);
  if (FolderError == 0)
    FolderError = Tree.Enter(SubFolder, true, Folder);
  if (FolderError != 0) {
    Code = WithOperation(coCopy, CopyErrorCode(ckError, ceCreateDirectory));
    ErrorName = ParentFolder(Final);
    Detail = SystemErrorMessage(FolderError);
  } else {
    const QString FinalName = FileName + Choice.Suffix;
    TWinCopyThread Copy(Source, Folder.Entry(FinalName), nullptr, Choice.Options, WatchdogBufferSize);
    // A copy that replaces the current one waits until the older copies
    // have moved up.
    Copy.SetHoldReplaced(true);
    if (Running)
      Running(&Copy);
    Copy.RunHere();
    if (Running)
      Running(nullptr);
    Code = Copy.ErrorCode();
    Detail = Copy.SysErrorMsg();
    const std::unique_ptr<TWriteFileStream> Held = Copy.TakeHeld();
    struct stat After;
    Changed = Code == 0 && (!LStat(Source, After) || !SameState(Before, After));
    if (Changed) {
      // A new copy is in place already and is replaced at the next pass; a
      // copy that would replace the current one is dropped.
      if (Held)
        Held->Discard();
    } else if (Code == 0 && Held) {
      bool CurrentMoved = false;
      int Error = Job.Retain > 0 ? RotateOlderCopies(Folder, FileName, Choice.Suffix, Job.Retain, Rotated,
                                                     CurrentMoved, ErrorName)
                                 : 0;
      if (Error == 0) {
        Error = Held->CheckWriteBack(false);
        if (Error == 0)
          Error = Held->Commit();
        ErrorName = Final;
        if (Error != 0 && CurrentMoved && !EntryExists(Folder, FinalName))
          (void)RenameEntry(Folder, OlderCopyName(FileName, 1, Choice.Suffix),
                            FinalName); // back where it was
      }
      if (Error != 0) {
        Held->Discard();
        Code = WithOperation(Copy.ErrorType(), CopyErrorCode(ckError, ceRenameTemporary));
        Detail = SystemErrorMessage(Error);
      }
    }
  }

  if (CopyErrorNumber(Code) == ceUserBreak && CopyErrorKind(Code) == ckNone && Code != 0)
    return foCancelled;
  if (CopyErrorNumber(Code) == ceFileNotFound)
    return foVanished;
  Line = CopyLogLine(QDateTime::currentDateTime(), Job.Id, Source, Job.Dest, Rotated);
  if (Changed) {
    Line += u"\r\n  *** "_s +
            FormatSafe(WatchdogText("\"%s\" changed while it was copied and will be copied again"), {Source});
    return foRetry;
  }
  if (Code == 0)
    return foCopied;
  Line += u"\r\n  *** "_s + CopyErrorMessage(Code, ErrorName, Detail);
  return IsPassing(Code) ? foRetry : foFailed;
}

// --- TBackupThread ---

TBackupThread::TBackupThread(TBackupJob Job, std::shared_ptr<TTargetClaims> Claims, TBackupLine OnLine,
                             bool Start)
    : FJob(std::move(Job)), FClaims(std::move(Claims)), FOnLine(std::move(OnLine))
{
  if (Start)
    FThread = std::jthread([this](std::stop_token) { Run(FStopSource.get_token()); });
}

TBackupThread::~TBackupThread()
{
  Cancel();
  if (FThread.joinable())
    FThread.join();
}

void TBackupThread::RunHere()
{
  if (!FThread.joinable() && !Done())
    Run(FStopSource.get_token());
}

void TBackupThread::Cancel()
{
  FStopSource.request_stop();
  const std::lock_guard Lock(FLock);
  if (FCurrent)
    FCurrent->CancelThread();
}

void TBackupThread::Run(std::stop_token Stop)
{
  // One tree for the pass: a folder is entered, and swept of dead writers'
  // temporary files, once for all its files.
  TDestinationTree Tree;
  for (const QString& Name : FJob.Files) {
    TFileOutcome Outcome = foCancelled;
    QString Line;
    if (!Stop.stop_requested()) {
      try {
        Outcome = BackupFile(FJob, Name, *FClaims, Tree, Line, [this, &Stop](TWinCopyThread* Copy) {
          const std::lock_guard Lock(FLock);
          FCurrent = Copy;
          if (Copy && Stop.stop_requested())
            Copy->CancelThread();
        });
      } catch (const std::exception& E) {
        // Memory running out, or a failure the engine let through: this file
        // is tried again at the next pass.
        Outcome = foRetry;
        Line = FormatSafe(u" *** %s - %s"_s, {Name, QString::fromUtf8(E.what())});
      }
    }
    {
      const std::lock_guard Lock(FLock);
      FResults.push_back({Name, Outcome});
    }
    if (!Line.isEmpty() && FOnLine)
      FOnLine(Line);
  }
  FDone.store(true, std::memory_order_release);
}

QStringList TBackupThread::Unfinished() const
{
  const std::lock_guard Lock(FLock);
  QStringList Names;
  for (const TFileResult& Result : FResults)
    if (Result.Outcome == foRetry || Result.Outcome == foBusy || Result.Outcome == foCancelled)
      Names.append(Result.Name);
  for (qsizetype Index = qsizetype(FResults.size()); Index < FJob.Files.size(); ++Index)
    Names.append(FJob.Files[Index]);
  return Names;
}

std::vector<TFileResult> TBackupThread::Results() const
{
  const std::lock_guard Lock(FLock);
  return FResults;
}

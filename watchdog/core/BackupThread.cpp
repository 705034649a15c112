#include "watchdog/core/BackupThread.h"

#include "common/ExtSysUtils.h"
#include "common/PathUtils.h"
#include "engine/ExtFileUtils.h"
#include "engine/FileErrors.h"
#include "engine/GZipThread.h"
#include "watchdog/core/MatchList.h"
#include "watchdog/core/WatchdogRules.h"

#include <QDateTime>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

namespace {

using namespace Qt::StringLiterals;

bool LStat(const QString& Path, struct stat& Info)
{
  return lstat(QFile::encodeName(Path).constData(), &Info) == 0;
}

bool Exists(const QString& Path)
{
  struct stat Info;
  return LStat(Path, Info);
}

int RenameFile(const QString& From, const QString& To)
{
  return std::rename(QFile::encodeName(From).constData(), QFile::encodeName(To).constData()) == 0 ? 0 : errno;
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

// Moves the older copies of Final up by one, the oldest one dropping out as
// it is renamed over, and the current copy to the first older copy: each
// step renames over the next name, so a copy is only ever replaced by the
// one before it. Stops at the first failure and answers its errno, with the
// name that could not be moved in FailedName. CurrentMoved tells whether
// Final has become the first older copy.
int RotateOlderCopies(const QString& Target, const QString& Suffix, int Retain, int& Rotated,
                      bool& CurrentMoved, QString& FailedName)
{
  CurrentMoved = false;
  for (int K = Retain; K >= 2; --K) {
    const QString From = OlderCopyName(Target, K - 1, Suffix);
    if (!Exists(From))
      continue;
    if (const int Error = RenameFile(From, OlderCopyName(Target, K, Suffix))) {
      FailedName = From;
      return Error;
    }
    ++Rotated;
  }
  const QString Final = Target + Suffix;
  if (const int Error = RenameFile(Final, OlderCopyName(Target, 1, Suffix))) {
    FailedName = Final;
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

TFileOutcome BackupFile(const TBackupJob& Job, const QString& Name, TTargetClaims& Claims, QString& Line,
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
  const QString Target = TargetPathFor(Job.Dest, Job.DrvId, Source);
  const QString Final = Target + Choice.Suffix;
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
  if (!ForceDirectoriesXL(ParentFolder(Final))) {
    Code = WithOperation(coCopy, CopyErrorCode(ckError, ceCreateDirectory));
    ErrorName = ParentFolder(Final);
    Detail = SystemErrorMessage(errno);
  } else {
    TWinCopyThread Copy(Source, Final, nullptr, Choice.Options, WatchdogBufferSize);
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
      int Error = Job.Retain > 0
                      ? RotateOlderCopies(Target, Choice.Suffix, Job.Retain, Rotated, CurrentMoved, ErrorName)
                      : 0;
      if (Error == 0) {
        Error = Held->CheckWriteBack(false);
        if (Error == 0)
          Error = Held->Commit();
        ErrorName = Final;
        if (Error != 0 && CurrentMoved && !Exists(Final))
          RenameFile(OlderCopyName(Target, 1, Choice.Suffix), Final); // back where it was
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
  for (const QString& Name : FJob.Files) {
    TFileOutcome Outcome = foCancelled;
    QString Line;
    if (!Stop.stop_requested()) {
      try {
        Outcome = BackupFile(FJob, Name, *FClaims, Line, [this, &Stop](TWinCopyThread* Copy) {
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

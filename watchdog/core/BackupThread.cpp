#include "watchdog/core/BackupThread.h"

#include "common/StringUtils.h"
#include "engine/DestinationTree.h"
#include "engine/FileWorkPool.h"
#include "watchdog/core/BackupPass.h"
#include "watchdog/core/CopyRecords.h"

#include <chrono>
#include <deque>
#include <sys/stat.h>

namespace {

using namespace Qt::StringLiterals;

// A pass hands its lines to the owner at most this often.
constexpr std::chrono::milliseconds LinesEvery(50);
// A worker takes at least this many files of a pass.
constexpr qsizetype FilesPerWorker = 16;
// A worker takes files in runs of at most this many or this many bytes, so
// that handing over costs little per file and the workers still share the
// work of a pass evenly.
constexpr qsizetype RunFiles = 64;
constexpr std::int64_t RunBytes = std::int64_t(8) << 20;

} // namespace

TFileOutcome BackupFile(const TBackupJob& Job, const QString& Name, TTargetClaims& Claims,
                        TDestinationTree& Tree, QString& Line, const TRunning& Running, TKnownState* Seen)
{
  TPass Pass(Job, Claims, Tree);
  TPassFile File;
  File.Name = Name;
  if (Pass.Prepare(File))
    Pass.Copy(File, Running);
  Pass.Finish(File);
  if (File.Outcome == foCopied && IsRemoved(File.Folder))
    Pass.MarkLost(File);
  Line = File.Line;
  if (Seen)
    *Seen = File.Seen;
  return File.Outcome;
}

// --- TBackupThread ---

TBackupThread::TBackupThread(TBackupJob Job, std::shared_ptr<TTargetClaims> Claims, TBackupLines OnLines,
                             std::function<void()> OnEnd, bool Start)
    : FJob(std::move(Job)), FClaims(std::move(Claims)), FOnLines(std::move(OnLines)), FOnEnd(std::move(OnEnd))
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
  for (TWinCopyThread* Copy : FRunning)
    Copy->CancelThread();
}

int TBackupThread::WorkersFor(qsizetype FileCount)
{
  // Making a file waits on the file system (its journal, its folder) about
  // as long as it computes: twice as many workers as processors keep the
  // processors busy.
  const int Most = std::min(2 * TFileWorkPool::WorkerCount(0), TFileWorkPool::MaxWorkers);
  const qsizetype Wanted = (FileCount + FilesPerWorker - 1) / FilesPerWorker;
  return int(std::clamp<qsizetype>(Wanted, 1, Most));
}

void TBackupThread::Run(std::stop_token Stop)
{
  // One tree for the pass: a folder is entered, and swept of dead writers'
  // temporary files, once for all its files.
  TDestinationTree Tree;
  TPass Pass(FJob, *FClaims, Tree);
  const TRunning Running = [this, &Stop](TWinCopyThread* Copy) {
    {
      const std::lock_guard Lock(FLock);
      thread_local TWinCopyThread* Mine = nullptr;
      if (Copy) {
        FRunning.insert(Copy);
        if (Stop.stop_requested())
          Copy->CancelThread();
      } else
        FRunning.remove(Mine);
      Mine = Copy;
    }
    if (FTestRunning)
      FTestRunning(Copy);
  };

  QStringList Lines;
  auto LastSent = std::chrono::steady_clock::now();
  const auto Send = [&](bool Now) {
    const auto Time = std::chrono::steady_clock::now();
    if (Lines.isEmpty() || (!Now && Time - LastSent < LinesEvery))
      return;
    LastSent = Time;
    if (FOnLines)
      FOnLines(std::exchange(Lines, {}));
  };
  // The files that have ended, in order; those put in place wait until their
  // folder is known to be there still, which is asked once for all the files
  // of a folder.
  std::deque<std::shared_ptr<TPassFile>> Ended;
  const TDestFolder* Placed = nullptr; // the folder of the placed files in Ended
  const auto Settle = [&] {
    if (Placed && IsRemoved(*Placed))
      for (const auto& File : Ended)
        if (File->Outcome == foCopied)
          Pass.MarkLost(*File);
    Placed = nullptr;
    for (const auto& File : Ended) {
      {
        const std::lock_guard Lock(FLock);
        FResults.push_back(
            {File->Name, File->Outcome, File->Seen, File->Final, File->TakenOpen, File->Failure});
      }
      if (!File->Line.isEmpty())
        Lines.append(File->Line);
    }
    Ended.clear();
    Send(false);
  };
  const auto End = [&](const std::shared_ptr<TPassFile>& File) {
    try {
      Pass.Finish(*File);
    } catch (const std::exception& E) {
      // Memory running out, or a failure the engine let through: this file
      // is tried again at the next pass.
      File->Outcome = foRetry;
      File->Line = FormatSafe(u" *** %s - %s"_s, {LogName(File->Name), QString::fromUtf8(E.what())});
    }
    File->Held.reset();
    if (File->Outcome == foCopied) {
      if (Placed && Placed->Handle() != File->Folder.Handle())
        Settle();
      Placed = &File->Folder;
    }
    Ended.push_back(File);
    if (!Placed)
      Settle();
  };

  // A run of files for one worker: copied there one after the other, ended
  // here in their order. A file that ends in its preparation goes with the
  // run, so that the order holds.
  using TRun = std::vector<std::shared_ptr<TPassFile>>;
  const auto CopyRun = [&Pass, &Stop, &Running](const TRun& Files) {
    for (const auto& File : Files) {
      if (!File->Prepared || File->Copied)
        continue;
      if (Stop.stop_requested())
        return; // the rest are cancelled before they began
      try {
        Pass.Copy(*File, Running);
      } catch (const std::exception& E) {
        File->Held.reset();
        File->Copied = false;
        File->Outcome = foRetry;
        File->Line = FormatSafe(u" *** %s - %s"_s, {LogName(File->Name), QString::fromUtf8(E.what())});
      }
    }
  };
  const int Workers = WorkersFor(FJob.Files.size());
  std::unique_ptr<TFileWorkPool> Pool = Workers > 1 ? std::make_unique<TFileWorkPool>(Workers) : nullptr;
  const qsizetype RunLimit = std::clamp<qsizetype>(FJob.Files.size() / (qsizetype(Workers) * 8), 1, RunFiles);
  auto Files = std::make_shared<TRun>();
  std::int64_t Bytes = 0;
  const auto HandOver = [&] {
    if (Files->empty())
      return;
    if (!Pool) {
      CopyRun(*Files);
      for (const auto& File : *Files)
        End(File);
    } else {
      Pool->Submit([&CopyRun, Files](int) { CopyRun(*Files); },
                   [&End, Files] {
                     for (const auto& File : *Files)
                       End(File);
                   });
    }
    Files = std::make_shared<TRun>();
    Bytes = 0;
  };
  for (const QString& Name : FJob.Files) {
    auto File = std::make_shared<TPassFile>();
    File->Name = Name;
    if (!Stop.stop_requested()) {
      try {
        // The size the file was opened with, else the one the monitoring
        // saw: most files of a run are opened by their worker.
        if (Pass.Prepare(*File)) {
          const auto Known = FJob.Known.constFind(Name);
          Bytes += File->Seen.State.Size > 0 || Known == FJob.Known.cend() ? File->Seen.State.Size
                                                                           : Known->State.Size;
        }
      } catch (const std::exception& E) {
        File->Outcome = foRetry;
        File->Line = FormatSafe(u" *** %s - %s"_s, {LogName(Name), QString::fromUtf8(E.what())});
      }
    }
    Files->push_back(std::move(File));
    if (!Pool || qsizetype(Files->size()) >= RunLimit || Bytes >= RunBytes)
      HandOver();
  }
  HandOver();
  if (Pool) {
    Pool->Drain();
    Pool.reset();
  }
  Settle();
  Send(true);
  if (FJob.Records)
    FJob.Records->Flush();
  {
    const std::lock_guard Lock(FLock);
    FGiven = Pass.GivenNames();
  }
  FDone.store(true, std::memory_order_release);
  if (FOnEnd)
    FOnEnd();
}

QStringList TBackupThread::Unfinished() const
{
  const std::lock_guard Lock(FLock);
  QStringList Names;
  for (const TFileResult& Result : FResults)
    if (Result.Outcome == foRetry || Result.Outcome == foWriting || Result.Outcome == foBusy ||
        Result.Outcome == foCancelled)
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

TGivenNames TBackupThread::GivenNames() const
{
  const std::lock_guard Lock(FLock);
  return FGiven;
}

// The pool of workers of a run over many files, and the order in which
// the files' lines and outcomes come from it: stop, pause and the file
// the status line names.
#include "restore/core/RestoreRunner.h"

#include "engine/FileWorkPool.h"
#include "engine/ZipRead.h"
#include "restore/core/RestoreRunnerParts.h"

#include <utility>

using namespace RestoreParts;

// --- Entries side by side ---

std::unique_ptr<TFileWorkPool> TRestoreRunner::MakePool()
{
  if (TFileWorkPool::WorkerCount(FFileWorkers) <= 1)
    return nullptr;
  auto Pool = std::make_unique<TFileWorkPool>(FFileWorkers);
  TFileWorkPool* Workers = Pool.get();
  // Called while the run waits for the next file in order.
  Pool->SetPoll([this, Workers] {
    if (FControl.Stopped()) {
      if (!FRun->StopSeen)
        FRun->StopSeen = FRun->ReportNext = true;
      Workers->Cancel();
    } else {
      Workers->SetPaused(FControl.Paused());
      Workers->DeliverHeadProgress();
    }
  });
  return Pool;
}

std::unique_ptr<TFileWorkPool> TRestoreRunner::MakeZipPool(TZipRead& Zip)
{
  std::unique_ptr<TFileWorkPool> Pool = MakePool();
  // A reader for each worker and one more for the small entries the run's
  // own thread writes.
  if (Pool)
    Zip.PrepareWorkers(Pool->Workers() + 1);
  return Pool;
}

void TRestoreRunner::NoteStopBetweenFiles()
{
  if (FControl.Stopped())
    FRun->StopSeen = true;
}

bool TRestoreRunner::FileGoesOn(TFileWorkPool* Pool)
{
  const bool Waited = std::exchange(FRun->ReportNext, false);
  return GoOn(Pool) || Waited;
}

void TRestoreRunner::NameFileWaitedFor(const QString& Shown)
{
  // After a stop the files still in hand are dropped: none is named. A file
  // named is the run's current one: a stop from now on ends the run after
  // it, and it ends as on one worker.
  if (FControl.Stopped())
    return;
  FUi.CurrentFile(Shown);
  FRun->ReportNext = true;
}

void TRestoreRunner::InOrder(TFileWorkPool* Pool, std::function<void()> Lines)
{
  if (!Pool) {
    Lines();
    return;
  }
  // Whatever comes after a stop is dropped, as the run ends there.
  Pool->Submit(nullptr, [this, Pool, Lines = std::move(Lines)] {
    if (GoOn(Pool))
      Lines();
    NoteStopBetweenFiles();
  });
}

bool TRestoreRunner::GoOn(TFileWorkPool* Pool)
{
  if (Pool)
    Pool->SetPaused(FControl.Paused());
  const bool Go = !FControl.Stopped() && FControl.WaitWhilePaused();
  if (!Go)
    FRun->StopSeen = true;
  if (Pool) {
    if (Go) {
      Pool->SetPaused(false);
      // A file tried again once the files before it are in place goes
      // before the next file looks at the destination.
      Pool->Settle();
    } else {
      Pool->Cancel();
    }
  }
  return Go;
}

void TRestoreRunner::EndPool(TFileWorkPool* Pool)
{
  if (!Pool)
    return;
  Pool->Drain();
  if (FControl.Stopped())
    Pool->Discard();
}

// The pool of workers of a run over many files, and the order in which
// the files' lines and outcomes come from it: stop, pause, the file the
// status line names and the file tried again for want of space.
#include "engine/OrderedPool.h"

#include "engine/FileErrors.h"
#include "engine/FileWorkPool.h"
#include "engine/ReplaceBatch.h"
#include "engine/RunControl.h"

#include <utility>

std::unique_ptr<TFileWorkPool> TOrderedPool::Make(int Workers, bool OneToo)
{
  if (!OneToo && TFileWorkPool::WorkerCount(Workers) <= 1)
    return nullptr;
  auto Pool = std::make_unique<TFileWorkPool>(Workers);
  TFileWorkPool* Made = Pool.get();
  // Called while the run waits for the next file in order.
  Pool->SetPoll([this, Made] {
    if (FControl.Stopped()) {
      if (!FStopSeen)
        FStopSeen = FReportNext = true;
      Made->Cancel();
    } else {
      Made->SetPaused(FControl.Paused());
      Made->DeliverHeadProgress();
    }
  });
  return Pool;
}

void TOrderedPool::NoteStopBetweenFiles()
{
  if (FControl.Stopped())
    FStopSeen = true;
}

bool TOrderedPool::FileGoesOn(TFileWorkPool* Pool)
{
  const bool Waited = std::exchange(FReportNext, false);
  return GoOn(Pool) || Waited;
}

void TOrderedPool::NameFileWaitedFor(const QString& Shown, const std::function<void(const QString&)>& Name)
{
  // After a stop the files still in hand are dropped: none is named. A file
  // named is the run's current one: a stop from now on ends the run after
  // it, and it ends as on one worker.
  if (FControl.Stopped())
    return;
  Name(Shown);
  FReportNext = true;
}

void TOrderedPool::InOrder(TFileWorkPool* Pool, std::function<void()> Lines)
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

bool TOrderedPool::GoOn(TFileWorkPool* Pool)
{
  if (Pool)
    Pool->SetPaused(FControl.Paused());
  const bool Go = !FControl.Stopped() && FControl.WaitWhilePaused();
  if (!Go)
    FStopSeen = true;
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

void TOrderedPool::End(TFileWorkPool* Pool)
{
  if (!Pool)
    return;
  Pool->Drain();
  if (FControl.Stopped())
    Pool->Discard();
}

bool TOrderedPool::TryAgainForSpace(TFileWorkPool& Pool, int Code, int Error, TReplaceBatch* Batch,
                                    std::function<void()> Again)
{
  if (!FailedForSpace(Code, Error))
    return false;
  if (Batch)
    (void)Batch->MakeRoom();
  Pool.AfterInHand([this, Again = std::move(Again)] {
    if (FControl.Stopped() || !FControl.WaitWhilePaused())
      return;
    Again();
    NoteStopBetweenFiles();
  });
  return true;
}

#pragma once

#include <QString>

#include <functional>
#include <memory>

class TFileWorkPool;
class TReplaceBatch;
class TRunControl;

// The pools of workers of a run over many files, and the order in which the
// files' lines and outcomes come from them: stop, pause and the progress of
// the file waited for passed on from the run's control, which file the
// status line names, and when a file that failed for want of space is tried
// again. A run keeps one for its whole length; the pools it makes (one per
// archive, or one for a folder's walk) share what it saw of a stop. Every
// call is made on the run's own thread. A pool of nullptr stands for one
// worker: the files go one after another on the run's thread, and whatever
// would be ordered runs at once.
class TOrderedPool
{
public:
  explicit TOrderedPool(TRunControl& Control) : FControl(Control) {}

  // A pool of Workers workers (TFileWorkPool::WorkerCount) that passes
  // stop, pause and the progress of the file waited for on; nullptr for one
  // worker, unless OneToo: a run that hands every file to its pool, so that
  // the run's thread goes on to the next file while the one worker writes.
  std::unique_ptr<TFileWorkPool> Make(int Workers, bool OneToo = false);
  // At the start of a file's lines from the pool: waits while paused; false
  // when the run stopped, unless the stop came once the run had named this
  // file or while it waited for it: the file then ends as on one worker
  // (cancelled, or done).
  bool FileGoesOn(TFileWorkPool* Pool);
  // The file the run waits for next (the one whose progress the bar shows)
  // is named, whether or not its worker has finished it, and stays named
  // until the next one: whether Shown goes to the status line (Name);
  // nothing once the run has stopped. A stop after it ends the run after
  // this file, which ends as on one worker (FileGoesOn).
  void NameFileWaitedFor(const QString& Shown, const std::function<void(const QString&)>& Name);
  // At the end of a file's lines from the pool: a stop asked meanwhile (by
  // whatever the lines called) came between files, so that no file after
  // this one is reported.
  void NoteStopBetweenFiles();
  // Runs Lines now without a pool, else in order after the items before.
  void InOrder(TFileWorkPool* Pool, std::function<void()> Lines);
  // The top of a run's loop: passes pause on to Pool and waits while paused;
  // false when the run stops (Pool cancelled).
  bool GoOn(TFileWorkPool* Pool);
  // Ends Pool's work: every item in place, or dropped when the run stopped.
  void End(TFileWorkPool* Pool);
  // From a file's Done on Pool: whether the file failed for want of space
  // (Code, with Error its errno). The files written beside it may be what
  // took the space, for a moment: the old files of Batch (where the run has
  // one) go, and Again tries the file once more on the run's thread once
  // every file in hand is in place, before any file after them; not once
  // the run has stopped, and after a pause. A stop that Again asks comes
  // between files.
  bool TryAgainForSpace(TFileWorkPool& Pool, int Code, int Error, TReplaceBatch* Batch,
                        std::function<void()> Again);

private:
  TRunControl& FControl;
  bool FStopSeen = false;   // the run's thread saw the stop
  bool FReportNext = false; // it named the file it waits for, or saw the stop while it waited
};

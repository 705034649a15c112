#pragma once

#include "watchdog/core/BackupJob.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

class TDestinationTree;
class TWinCopyThread;

// The backup thread of one monitor and pass: it copies the monitor's pending
// files into the task's destination, each through a temporary file that
// takes the copy's place only when it is complete, and turns the copy it
// replaces into the first older copy (name.bak-1.ext), the older ones moving
// up by renaming over each other; nothing is deleted before its successor is
// in place. The destination is opened as a TDestinationTree once a pass: the
// folders beneath it are entered without following a link, and each copy,
// its rotation and its rename into place go through its folder's
// descriptor, so that a link swapped into the destination path leads no copy
// elsewhere.
//
// A pass of many files writes them on a small pool of workers
// (TFileWorkPool): the pass's thread enters the folders and claims each
// copy, a worker writes it, rotates the older copies and puts it in place,
// and the pass's thread takes the outcomes in the order of the files. The
// lines of the log go to the owner in batches, and the end of the pass once.
//
// A copy counts only when it is whole and reachable. A file that some
// process holds open for writing (FileWriterState; where the system cannot
// tell, one whose last change the watcher saw was a write without its
// close), whose size or last-write time is not what the monitoring saw last
// (at its change, at its close after writing, or at the pass before), or
// that changes while it is copied, is still being written: it stays pending,
// and the older copies stay as they are. Where the system cannot tell (a
// file another user owns, which this one may not lease), the close the
// watcher saw may be that of another descriptor than the writer's: such a
// file counts as whole only once it has stayed as it is for a while
// (TBackupJob::Settle). Only a file that has waited for its backup too long
// (TBackupJob::Overdue) is copied all the same, as it is; such a copy is no
// version to keep: the next copy of the file takes its place without moving
// the older copies up, so that a version known to be whole never leaves them
// for it. A copy put into a folder that has been removed meanwhile is lost
// with the folder: the file stays pending too.
//
// A file that is as its last copy took it whole (TCopyRecords: size, time,
// identity and change time; the watcher may report a file again that has
// not changed, as the scan after its change queue overflowed does, and a
// run may end before it has taken the outcome of a copy) is no new version:
// while that copy is in place it is not copied again, whatever ended the
// run that made it. A copy that holds the same bytes as the current one (a
// file changed in its metadata only) replaces it without moving the older
// copies up; one of the same size and time but other bytes (a rewrite that
// set the time back) moves them up as any new version.

// Receives a batch of the thread's log lines, on the thread: it must not
// block.
using TBackupLines = std::function<void(const QStringList& Lines)>;

// Copies one file of Job through Tree, the pass's tree of Job.Dest, as a
// pass of its own: the first copy opens the tree (a destination that is not
// there is not made), and while it cannot be opened each copy tries again.
// Answers the outcome and the log line (empty when there is nothing to
// say); Seen, when given, gets the file's state and what the log said of it.
// Running gets the copy while it runs, and nullptr afterwards.
TFileOutcome BackupFile(const TBackupJob& Job, const QString& Name, TTargetClaims& Claims,
                        TDestinationTree& Tree, QString& Line,
                        const std::function<void(TWinCopyThread*)>& Running = {},
                        TKnownState* Seen = nullptr);

class TBackupThread
{
public:
  // Starts at once unless Start is false (RunHere then runs the work).
  // OnLines gets the log lines, OnEnd is called once on the thread when the
  // work has ended (Done holds); either may be empty.
  TBackupThread(TBackupJob Job, std::shared_ptr<TTargetClaims> Claims, TBackupLines OnLines,
                std::function<void()> OnEnd = {}, bool Start = true);
  // Cancels the work and waits for the thread.
  ~TBackupThread();

  TBackupThread(const TBackupThread&) = delete;
  TBackupThread& operator=(const TBackupThread&) = delete;

  // Runs the work on the calling thread; for tests.
  void RunHere();
  // Running gets each copy while it runs, and nullptr afterwards, on the
  // thread that runs it; for tests. Set before the work runs.
  void SetRunning(std::function<void(TWinCopyThread*)> Running) { FTestRunning = std::move(Running); }
  bool Done() const { return FDone.load(std::memory_order_acquire); }
  // Stops before the next file and cancels the copies under way.
  void Cancel();
  // The workers a pass of FileCount files takes: one for a few files, up to
  // twice the processors this process may use (TFileWorkPool), at most
  // TFileWorkPool::MaxWorkers.
  static int WorkersFor(qsizetype FileCount);

  // The names not finished yet, in the order of the job: what must stay
  // pending should the program end now.
  QStringList Unfinished() const;
  // The outcome of every file; complete once Done.
  std::vector<TFileResult> Results() const;
  // The names the pass gave to copies (TStoredNames); complete once Done.
  TGivenNames GivenNames() const;
  const TBackupJob& Job() const { return FJob; }

private:
  void Run(std::stop_token Stop);

  const TBackupJob FJob;
  const std::shared_ptr<TTargetClaims> FClaims;
  const TBackupLines FOnLines;
  const std::function<void()> FOnEnd;
  std::function<void(TWinCopyThread*)> FTestRunning;
  mutable std::mutex FLock; // FResults, FRunning, FGiven
  std::vector<TFileResult> FResults;
  TGivenNames FGiven;
  QSet<TWinCopyThread*> FRunning; // the copies under way
  std::stop_source FStopSource;
  std::atomic<bool> FDone = false;
  std::jthread FThread;
};

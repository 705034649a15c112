#pragma once

#include "engine/DestNames.h"
#include "watchdog/core/StoredNames.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

class TDestinationTree;
class TWinCopyThread;
struct stat;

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
// A file that is as it was at its last copy (size, time and identity: the
// watcher may report a file again that has not changed, as the scan after
// its change queue overflowed does) is no new version: while that copy is
// in place it is not copied again, and where it has changed only in its
// metadata its copy replaces the current one without moving the older
// copies up.

// A file's size and last-write time, which tell whether it changed.
struct TFileState
{
  std::int64_t Size = 0;
  std::uint64_t WriteTime = 0; // a file time (100 ns since 1601)

  friend bool operator==(const TFileState&, const TFileState&) = default;
};
TFileState FileStateOf(const struct stat& Info);

// What the monitoring knows of a pending file: its state when it last saw
// it, whether the log has said already that the file is being written,
// whether the last change the watcher saw was a write that its writer has
// not closed yet, and the monitoring's second (TWatchdog::Seconds) of the
// last change it saw (what counts where the system cannot tell whether the
// file is open for writing).
struct TKnownState
{
  TFileState State;
  bool Told = false;
  bool Open = false;
  std::int64_t Changed = 0;
};

// A file as its last copy took it: its state, its identity (device and
// inode) and the time of its last change of any kind (ctime, in
// nanoseconds), with the monitoring's second of the copy.
struct TCopiedState
{
  TFileState State;
  std::uint64_t Device = 0;
  std::uint64_t Inode = 0;
  std::int64_t ChangeTime = 0;
  std::int64_t Second = 0;

  // The same file with the same contents: no new version.
  bool SameVersion(const TCopiedState& Other) const
  {
    return State == Other.State && Device == Other.Device && Inode == Other.Inode;
  }
};
TCopiedState CopiedStateOf(const struct stat& Info);

// The names each destination takes (DestNameRulesOf), judged once for the
// file system it is on: the probe files are made once a run, and again only
// when another file system is found under the destination's path.
class TDestRulesCache
{
public:
  // The rules of the destination Path, open as Folder.
  TDestNameRules RulesOf(const QString& Path, int Folder);

private:
  struct TJudged
  {
    std::uint64_t Device = 0;
    TDestNameRules Rules;
  };
  std::mutex FLock;
  QHash<QString, TJudged> FJudged;
};

// What one pass of a monitor copies.
struct TBackupJob
{
  int Id = 0;              // the monitor's number in the log (list position + 1)
  QString Dest;            // the destination, volume label resolved
  QString Base;            // the monitored folder
  QString DrvId;           // drive folder pattern; empty for the full structure
  QString NoCompCommaText; // types copied without compression
  int Compress = 0;        // 0 none, 1 gz, 2 zip
  int Retain = 0;          // older copies to keep
  QStringList Files;       // names relative to Base
  // The state of each file when the monitoring last saw it; a file without
  // one (pending from the settings file) is copied as it is found.
  QHash<QString, TKnownState> Known;
  // The files that have waited WaitLimit seconds or more: copied as they
  // are, even while they are being written.
  QSet<QString> Overdue;
  int WaitLimit = 0;
  // The copies (their paths) that were taken while their files were being
  // written: the next copy replaces such a one and moves no older copy up.
  QSet<QString> TakenOpen;
  // Files given up before and tried again, with the error they failed with:
  // failing the same way again, they are not logged again.
  QHash<QString, QString> GivenUp;
  // The monitoring's second at the pass, and how long a file whose writers
  // the system cannot tell must have stayed as it is before its copy counts
  // as a version (0: it counts at its close).
  std::int64_t Now = 0;
  int Settle = 0;
  // The files as their last copies took them.
  QHash<QString, TCopiedState> Copied;
  // The names given to copies where the destination does not take the
  // source names as they are (TStoredNames).
  TGivenNames Given;
  // Where the destination's rules are judged once; null: at each pass.
  std::shared_ptr<TDestRulesCache> NameRules;
};

// What became of one file.
enum TFileOutcome
{
  foCopied,    // the copy is in place
  foFailed,    // failed for good; the log says why
  foRetry,     // failed for a passing reason: stays pending, up to a number of passes
  foWriting,   // still being written: stays pending, the older copies untouched
  foBusy,      // another monitor's thread writes the same copy now: stays pending
  foVanished,  // the file is gone or no longer a regular file: nothing to copy
  foCancelled, // the thread was told to stop before or while copying it
  foUnchanged  // as at its last copy, which is in place: nothing to copy
};

struct TFileResult
{
  QString Name;
  TFileOutcome Outcome;
  TKnownState Seen;       // foWriting: the state it was found in
  QString Target;         // the copy's path, once it is known
  bool TakenOpen = false; // foCopied: the copy was taken while the file was being written
  QString Error;          // foRetry, foFailed: why, as the log says it
  TCopiedState Copied;    // foCopied: the file as the copy took it
};

// The copies being written by any backup thread, so that no two threads
// write the same one (two monitors may share a folder and a destination).
class TTargetClaims
{
public:
  // False when Target is being written already.
  bool Claim(const QString& Target);
  void Release(const QString& Target);

private:
  std::mutex FLock;
  QSet<QString> FTargets;
};

// Receives a batch of the thread's log lines, on the thread: it must not
// block.
using TBackupLines = std::function<void(const QStringList& Lines)>;

// Copies one file of Job through Tree, the pass's tree of Job.Dest, as a
// pass of its own: the first copy opens the tree (the destination is made
// when it is missing), and while it cannot be opened each copy tries again.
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

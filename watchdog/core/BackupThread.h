#pragma once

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
// files one after the other into the task's destination, each through a
// temporary file that takes the copy's place only when it is complete, and
// turns the copy it replaces into the first older copy (name.bak-1.ext),
// the older ones moving up by renaming over each other; nothing is deleted
// before its successor is in place. The destination is opened as a
// TDestinationTree once a pass: the folders beneath it are entered without
// following a link, and each copy, its rotation and its rename into place
// go through its folder's descriptor, so that a link swapped into the
// destination path leads no copy elsewhere.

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
};

// What became of one file.
enum TFileOutcome
{
  foCopied,   // the copy is in place
  foFailed,   // failed for good; the log says why
  foRetry,    // failed for a passing reason, or the file changed meanwhile: stays pending
  foBusy,     // another monitor's thread writes the same copy now: stays pending
  foVanished, // the file is gone or no longer a regular file: nothing to copy
  foCancelled // the thread was told to stop before or while copying it
};

struct TFileResult
{
  QString Name;
  TFileOutcome Outcome;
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

// Receives the thread's log lines, on the thread: it must not block.
using TBackupLine = std::function<void(const QString& Line)>;

// Copies one file of Job through Tree, the pass's tree of Job.Dest: the
// first copy opens it, and while it cannot be opened each copy tries again.
// Answers the outcome and the log line (empty when there is nothing to say).
// Running gets the copy while it runs, and nullptr afterwards.
TFileOutcome BackupFile(const TBackupJob& Job, const QString& Name, TTargetClaims& Claims,
                        TDestinationTree& Tree, QString& Line,
                        const std::function<void(TWinCopyThread*)>& Running = {});

class TBackupThread
{
public:
  // Starts at once unless Start is false (RunHere then runs the work).
  TBackupThread(TBackupJob Job, std::shared_ptr<TTargetClaims> Claims, TBackupLine OnLine, bool Start = true);
  // Cancels the work and waits for the thread.
  ~TBackupThread();

  TBackupThread(const TBackupThread&) = delete;
  TBackupThread& operator=(const TBackupThread&) = delete;

  // Runs the work on the calling thread; for tests.
  void RunHere();
  bool Done() const { return FDone.load(std::memory_order_acquire); }
  // Stops before the next file and cancels the copy under way.
  void Cancel();

  // The names not finished yet, in the order of the job: what must stay
  // pending should the program end now.
  QStringList Unfinished() const;
  // The outcome of every file; complete once Done.
  std::vector<TFileResult> Results() const;
  const TBackupJob& Job() const { return FJob; }

private:
  void Run(std::stop_token Stop);

  const TBackupJob FJob;
  const std::shared_ptr<TTargetClaims> FClaims;
  const TBackupLine FOnLine;
  mutable std::mutex FLock; // FResults, FCurrent
  std::vector<TFileResult> FResults;
  TWinCopyThread* FCurrent = nullptr;
  std::stop_source FStopSource;
  std::atomic<bool> FDone = false;
  std::jthread FThread;
};

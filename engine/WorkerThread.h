#pragma once

#include "common/CBFunctions.h"
#include "common/PauseGate.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

// The thread machinery of the engine's workers: one std::jthread that runs
// Execute once, a pause gate, cancelling, progress and the end of the work.
//
// Life: construct (nothing runs yet), set options and OnProgress, Start, then
// watch Done (or WaitFor, or a TCopyThreadWatcher), read ErrorCode and
// SysErrorMsg, destroy. The creator may use Paused, CancelThread, Done and
// ErrorCode while the worker runs; everything else before Start or once Done.
//
// Progress: the worker publishes each report through atomics and never waits
// for anyone. Whoever polls (the watcher, at most every 50 ms) calls
// DeliverProgress, which runs the OnProgress handler on the polling thread
// with the newest state: an announced step total (a count of zero or less)
// when a step has started since the last delivery, then the newest running
// count. Reports between two polls are merged, so a handler sees the first
// and last reports of a step only when the polls catch them; counts never go
// down within a step.
//
// Cancel releases a pause: a paused worker that is cancelled ends at once.
//
// A descendant whose worker uses members of the descendant calls StopWorker
// first in its destructor: the worker must have ended before any of them go.
class TWorkerHost;

// The threads that Threads asks for, from 1 to Most: 0 or less for as many
// as the processors this process may run on (its affinity counted).
int ThreadsToUse(int Threads, int Most);

class TWorkerThread
{
public:
  explicit TWorkerThread(TThreadPriority APriority = tpNormal);
  // Cancels a worker still running and waits for it to end.
  virtual ~TWorkerThread();

  TWorkerThread(const TWorkerThread&) = delete;
  TWorkerThread& operator=(const TWorkerThread&) = delete;

  // Launches the worker; a second call does nothing.
  void Start();
  // Does the work on the calling thread instead, where that thread would
  // only wait for it (or for work so small that starting a thread would cost
  // more than the work). The caller's priority stays as it is. Returns when
  // it is done; a second call, or one after Start, does nothing. With
  // DeliverEvery above zero the work hands its progress on itself, at most
  // that often (DeliverProgress on the calling thread, which is then the
  // polling thread); pause and cancel reach it from other threads as ever.
  void RunHere(std::chrono::milliseconds DeliverEvery = std::chrono::milliseconds(0));
  // Launches the worker on Host's thread instead of a thread of its own;
  // Host must outlive this object. A second call, or one after Start, does
  // nothing.
  void StartOn(TWorkerHost& Host);
  // Returns once the worker has ended; at once when it was never started.
  void WaitFor();

  // True once the worker has finished its work; ErrorCode and SysErrorMsg
  // are final then.
  bool Done() const { return FDone.load(std::memory_order_acquire); }
  // The copy error code; 0 for success.
  [[nodiscard]] int ErrorCode() const { return FError.load(std::memory_order_acquire); }
  // The text of the failure's system error or exception; empty before Done.
  QString SysErrorMsg() const { return Done() ? FSysErrMsg : QString(); }

  bool Paused() const { return FEvent.IsPaused(); }
  // True holds the worker before its next buffer, false lets it go on;
  // ignored once Done.
  void SetPaused(bool Value);
  // Asks the worker to stop: it ends with the "terminated by user" code
  // after its current buffer, at once when it is paused.
  virtual void CancelThread();

  const TFileProgressEvent& OnProgress() const { return FOnProgress; }
  // Set before Start.
  void SetOnProgress(TFileProgressEvent Value) { FOnProgress = std::move(Value); }
  // Runs OnProgress with what was reported since the last call; false when
  // nothing new was reported or no handler is set. One polling thread.
  bool DeliverProgress();

  // Value runs on the worker thread once Done is true, as the worker's last
  // action, or at once when the worker has already finished. It must not
  // block; it serves to wake a waiting event loop. nullptr removes it; once
  // that returns, the previous one is not running and will not run.
  void SetOnFinished(std::function<void()> Value);

protected:
  // The work, run once on the worker thread.
  virtual void Execute() = 0;
  // An exception left Execute: ends the work with a failure code.
  virtual void HandleException(const QString& Message) = 0;

  // Publishes a progress report: a negative ACount announces the total of
  // the step that starts (-1: unknown), a positive one is its running count.
  // Runs on the worker thread and must not block.
  virtual void DoProgress(TFileAction AAction, std::int64_t ACount, bool ASpeedLimit);

  bool Cancelled() const { return FStop.stop_requested(); }
  std::stop_token StopToken() const { return FStop.get_token(); }
  // Cancels and waits for the worker: for the destructors of descendants.
  void StopWorker();

  // The gate the worker passes before every buffer (Wait false: cancelled).
  TPauseGate FEvent;
  // The final code, set by the worker.
  std::atomic<int> FError = 0;
  // Written by the worker; read by others only once Done.
  QString FSysErrMsg;

private:
  friend class TWorkerHost;
  // ApplyPriority: the thread is the worker's own, and takes its priority.
  void Run(bool ApplyPriority);

  TThreadPriority FPriority;
  // RunHere's delivery: how often, and when it delivered last (the running
  // thread only).
  std::chrono::milliseconds FDeliverEvery{0};
  std::chrono::steady_clock::time_point FDelivered;
  std::stop_source FStop;
  std::jthread FThread;
  TWorkerHost* FHost = nullptr;
  std::atomic<bool> FStarted = false;
  std::atomic<bool> FDone = false;
  std::mutex FFinishMutex;
  std::function<void()> FOnFinished;
  TFileProgressEvent FOnProgress;

  // The newest report, written by the worker alone under a sequence lock:
  // FSeq is odd while a report is being written.
  std::atomic<std::uint32_t> FSeq = 0;
  std::atomic<std::uint32_t> FStepNo = 0;
  std::atomic<int> FAction = acNone;
  std::atomic<std::int64_t> FStepCount = 1; // the announcement; 1 when the step had none
  std::atomic<std::int64_t> FCount = -1;    // the running count; -1 before the first
  std::atomic<bool> FEnableSpLimit = false;
  std::atomic<std::uint32_t> FReportNo = 0;
  // What DeliverProgress has handed on.
  std::uint32_t FDeliveredStep = 0;
  std::uint32_t FDeliveredReport = 0;
};

// One thread that runs the work of worker objects one after another, so that
// a run of many pieces of work starts a thread once instead of once a piece.
// The thread has the priority given here, whatever its workers ask for. A
// worker started on it (TWorkerThread::StartOn) is watched, paused, cancelled
// and waited for as one with a thread of its own.
class TWorkerHost
{
public:
  explicit TWorkerHost(TThreadPriority APriority = tpNormal);
  // Lets the work in hand end, then ends the thread.
  ~TWorkerHost();

  TWorkerHost(const TWorkerHost&) = delete;
  TWorkerHost& operator=(const TWorkerHost&) = delete;

  TThreadPriority Priority() const { return FPriority; }

private:
  friend class TWorkerThread;
  // Hands Worker to the thread; waits while another one is handed over.
  void Post(TWorkerThread& Worker);
  // Returns once the thread is done with Worker and touches it no more.
  void WaitFor(const TWorkerThread& Worker);
  void Loop();

  TThreadPriority FPriority;
  std::mutex FMutex;
  std::condition_variable FChanged;
  TWorkerThread* FPending = nullptr;
  TWorkerThread* FCurrent = nullptr;
  bool FQuit = false;
  std::jthread FThread;
};

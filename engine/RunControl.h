#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

class TWorkerHost;
class TWorkerThread;

// Stop, pause and progress of a run, shared between the thread that shows
// the window and the run's own thread. The window calls Stop, SetPaused and
// reads Progress; the run waits and publishes. A run that cannot pause
// (KeldraDevice's backup) never sees a pause: nobody sets one.
class TRunControl
{
public:
  // Ends the run after its current file (that file ends as "Terminated by
  // user"); also releases a pause. For good: a stopped control stays stopped.
  void Stop();
  bool Stopped() const { return FStopped.load(std::memory_order_acquire); }
  // Holds the run before its next buffer or file; ignored once stopped.
  void SetPaused(bool Value);
  bool Paused() const { return FPaused.load(std::memory_order_acquire); }

  // The position of the progress bar, 0 to 100.
  int Progress() const { return FProgress.load(std::memory_order_relaxed); }
  void SetProgress(int Percent) { FProgress.store(Percent, std::memory_order_relaxed); }

  // Run side. Returns once not paused: true, or false when stopped.
  bool WaitWhilePaused();
  // Waits until Done answers true, the control is stopped (at once when it
  // is already) or its pause changes, or Timeout passes. Done is asked under the control's lock, so a
  // Wake after Done turns true is never missed.
  void WaitFor(std::chrono::milliseconds Timeout, const std::function<bool()>& Done);
  // Wakes a WaitFor, from any thread.
  void Wake();
  // Run side: the copy thread that works on the run's own thread (nullptr
  // when none does), so that a stop cancels it and runs OnStop, and a pause
  // holds it before its next buffer, from the thread that stops or pauses.
  // A thread attached to a stopped control is cancelled at once (OnStop
  // runs), to a paused one paused.
  void Attach(TWorkerThread* Thread, std::function<void()> OnStop = nullptr);

private:
  mutable std::mutex FMutex;
  std::condition_variable FChanged;
  TWorkerThread* FAttached = nullptr; // under FMutex
  std::function<void()> FOnStop;      // under FMutex
  std::atomic<bool> FStopped = false;
  std::atomic<bool> FPaused = false;
  std::atomic<int> FProgress = 0;
  std::uint64_t FChanges = 0; // under FMutex: stop and pause changes
};

// How RunCopyThread runs its thread.
struct TCopyThreadRun
{
  // On the calling thread (TWorkerThread::RunHere): for a file so small that
  // starting a thread and waiting for it would cost more than the copy. Stop
  // and pause then take effect at the next file.
  bool Here = false;
  // With Here, attached to the control (TRunControl::Attach): for a copy
  // that the calling thread would only wait for, so that no thread is
  // started and nothing handed over. Stop (with OnStop) and pause reach it
  // before its next buffer, as on a thread of its own, and it hands its
  // progress on itself.
  bool Attached = false;
  // On Host's thread instead of a thread of its own (TWorkerThread::StartOn).
  TWorkerHost* Host = nullptr;
  // Called once, after the thread was cancelled, when the run is stopped: to
  // cancel what the thread may wait on besides its own buffers (a device
  // stream).
  std::function<void()> OnStop;
};

// Runs Thread to its end while its run waits on Control: a stop cancels the
// thread, a pause holds it and the end of the pause lets it go on, and its
// progress (its OnProgress handler) is handed on on the calling thread at
// most every 50 ms and once at the end. Answers the thread's ErrorCode; its
// SysErrorMsg is final then.
[[nodiscard]] int RunCopyThread(TWorkerThread& Thread, TRunControl& Control, const TCopyThreadRun& How = {});

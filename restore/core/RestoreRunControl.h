#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

// Stop, pause and progress of the running run, shared between the thread of
// the window and the runner's thread. The window calls Stop, SetPaused and
// reads Progress; the runner waits and publishes.
class TRestoreRunControl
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

  // Runner side. Returns once not paused: true, or false when stopped.
  bool WaitWhilePaused();
  // Waits until Done answers true, the control is stopped or its pause
  // changes, or Timeout passes. Done is asked under the control's lock, so a
  // Wake after Done turns true is never missed.
  void WaitFor(std::chrono::milliseconds Timeout, const std::function<bool()>& Done);
  // Wakes a WaitFor, from any thread.
  void Wake();

private:
  mutable std::mutex FMutex;
  std::condition_variable FChanged;
  std::atomic<bool> FStopped = false;
  std::atomic<bool> FPaused = false;
  std::atomic<int> FProgress = 0;
  std::uint64_t FChanges = 0; // under FMutex: stop and pause changes
};

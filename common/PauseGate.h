#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

// The gate a worker passes before each buffer: open (the initial state) lets
// it run, closed holds it until the gate opens again. Cancel opens the gate
// for good and tells every waiter to stop, so a cancelled worker is never
// left waiting at a closed gate. The owner controls it from any thread; the
// worker only waits.
class TPauseGate
{
public:
  void Pause()
  {
    std::lock_guard Lock(FMutex);
    FPaused = true;
  }

  void Resume()
  {
    {
      std::lock_guard Lock(FMutex);
      FPaused = false;
    }
    FChanged.notify_all();
  }

  void Cancel()
  {
    {
      std::lock_guard Lock(FMutex);
      FCancelled = true;
    }
    FChanged.notify_all();
  }

  bool IsPaused() const
  {
    std::lock_guard Lock(FMutex);
    return FPaused;
  }

  bool IsCancelled() const { return FCancelled; }

  // Returns once the gate is open or cancelled: true to go on, false to stop.
  [[nodiscard]] bool Wait()
  {
    std::unique_lock Lock(FMutex);
    FChanged.wait(Lock, [this] { return !FPaused || FCancelled; });
    return !FCancelled;
  }

private:
  mutable std::mutex FMutex;
  std::condition_variable FChanged;
  bool FPaused = false;
  // Written under FMutex so that no waiter misses it; read without it.
  std::atomic<bool> FCancelled = false;
};

#include "restore/core/RestoreRunControl.h"

void TRestoreRunControl::Stop()
{
  {
    std::lock_guard Lock(FMutex);
    FStopped.store(true, std::memory_order_release);
    FPaused.store(false, std::memory_order_release);
    ++FChanges;
  }
  FChanged.notify_all();
}

void TRestoreRunControl::SetPaused(bool Value)
{
  {
    std::lock_guard Lock(FMutex);
    if (Stopped() || Paused() == Value)
      return;
    FPaused.store(Value, std::memory_order_release);
    ++FChanges;
  }
  FChanged.notify_all();
}

bool TRestoreRunControl::WaitWhilePaused()
{
  std::unique_lock Lock(FMutex);
  FChanged.wait(Lock, [this] { return !Paused() || Stopped(); });
  return !Stopped();
}

void TRestoreRunControl::WaitFor(std::chrono::milliseconds Timeout, const std::function<bool()>& Done)
{
  std::unique_lock Lock(FMutex);
  const std::uint64_t Seen = FChanges;
  FChanged.wait_for(Lock, Timeout, [&] { return FChanges != Seen || Done(); });
}

void TRestoreRunControl::Wake()
{
  {
    // A waiter asks Done under the lock: taking it here orders this wake
    // after that question, so it cannot fall between the question and the wait.
    std::lock_guard Lock(FMutex);
  }
  FChanged.notify_all();
}

#include "engine/RunControl.h"

#include "engine/WorkerThread.h"

#include <utility>

namespace {

// How often a running copy thread hands on its progress.
constexpr std::chrono::milliseconds CopyProgressInterval(50);

} // namespace

void TRunControl::Stop()
{
  {
    std::lock_guard Lock(FMutex);
    FStopped.store(true, std::memory_order_release);
    FPaused.store(false, std::memory_order_release);
    ++FChanges;
    // Under the lock: the thread stays attached, and alive, until this ends.
    if (FAttached)
      FAttached->CancelThread();
    if (FOnStop)
      std::exchange(FOnStop, nullptr)();
  }
  FChanged.notify_all();
}

void TRunControl::SetPaused(bool Value)
{
  {
    std::lock_guard Lock(FMutex);
    if (Stopped() || Paused() == Value)
      return;
    FPaused.store(Value, std::memory_order_release);
    ++FChanges;
    if (FAttached)
      FAttached->SetPaused(Value);
  }
  FChanged.notify_all();
}

bool TRunControl::WaitWhilePaused()
{
  std::unique_lock Lock(FMutex);
  FChanged.wait(Lock, [this] { return !Paused() || Stopped(); });
  return !Stopped();
}

void TRunControl::WaitFor(std::chrono::milliseconds Timeout, const std::function<bool()>& Done)
{
  std::unique_lock Lock(FMutex);
  const std::uint64_t Seen = FChanges;
  FChanged.wait_for(Lock, Timeout, [&] { return Stopped() || FChanges != Seen || Done(); });
}

void TRunControl::Wake()
{
  {
    // A waiter asks Done under the lock: taking it here orders this wake
    // after that question, so it cannot fall between the question and the wait.
    std::lock_guard Lock(FMutex);
  }
  FChanged.notify_all();
}

void TRunControl::Attach(TWorkerThread* Thread, std::function<void()> OnStop)
{
  std::lock_guard Lock(FMutex);
  FAttached = Thread;
  FOnStop = Thread ? std::move(OnStop) : nullptr;
  if (!Thread)
    return;
  if (Stopped()) {
    Thread->CancelThread();
    if (FOnStop)
      std::exchange(FOnStop, nullptr)();
  } else if (Paused()) {
    Thread->SetPaused(true);
  }
}

int RunCopyThread(TWorkerThread& Thread, TRunControl& Control, const TCopyThreadRun& How)
{
  if (How.Here && How.Attached) {
    Control.Attach(&Thread, How.OnStop);
    Thread.RunHere(CopyProgressInterval);
    Control.Attach(nullptr);
    Thread.DeliverProgress();
    return Thread.ErrorCode();
  }
  if (How.Here) {
    Thread.RunHere();
    Thread.DeliverProgress();
    return Thread.ErrorCode();
  }
  Thread.SetOnFinished([&Control] { Control.Wake(); });
  if (How.Host)
    Thread.StartOn(*How.Host);
  else
    Thread.Start();
  bool Paused = false;
  while (!Thread.Done()) {
    Control.WaitFor(CopyProgressInterval, [&Thread] { return Thread.Done(); });
    if (Control.Stopped()) {
      // The thread ends after its current buffer; a pause it was held by
      // ends with the cancel.
      Thread.CancelThread();
      if (How.OnStop)
        How.OnStop();
      break;
    }
    if (Control.Paused() != Paused) {
      Paused = !Paused;
      Thread.SetPaused(Paused);
    }
    Thread.DeliverProgress();
  }
  Thread.SetOnFinished(nullptr);
  Thread.WaitFor();
  Thread.DeliverProgress();
  return Thread.ErrorCode();
}

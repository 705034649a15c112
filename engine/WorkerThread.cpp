/*
 * Runs a worker's Execute once, on a jthread of its own, on the calling thread, or on a shared
 * host thread, and marks its end under a mutex shared with the finish handler. Progress passes
 * from the worker to one polling thread through a sequence lock: DoProgress makes FSeq odd, writes
 * the report atomics, then makes it even, and DeliverProgress rereads until it sees an even,
 * unchanged FSeq. A host holds one handed-over worker in FPending and the running one in FCurrent,
 * so WaitFor returns once it holds neither.
 */
#include "engine/WorkerThread.h"

#include <algorithm>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>
#include <utility>

// Example: Threads 0 with an affinity of 8 processors and Most 4 gives 4.
int ThreadsToUse(int Threads, int Most)
{
  if (Threads <= 0) {
    cpu_set_t Set;
    CPU_ZERO(&Set);
    Threads = sched_getaffinity(0, sizeof(Set), &Set) == 0 ? CPU_COUNT(&Set)
                                                           : int(std::thread::hardware_concurrency());
  }
  // Raises a hardware_concurrency of 0 to 1; std::clamp needs Most to be at least 1.
  return std::clamp(Threads, 1, Most);
}

namespace {

// Gives the calling thread the nice value of a lower priority; a thread's own
// nice value is set through its thread id.
void LowerThisThread(TThreadPriority Priority)
{
  // Only priorities below tpNormal index this table.
  static const int Nice[] = {19, 10, 5};
  if (Priority < tpNormal)
    setpriority(PRIO_PROCESS, id_t(gettid()), Nice[Priority]);
}

} // namespace

TWorkerThread::TWorkerThread(TThreadPriority APriority) : FPriority(APriority) {}

TWorkerThread::~TWorkerThread()
{
  StopWorker();
}

void TWorkerThread::Start()
{
  // The first of Start, StartOn and RunHere sets FStarted; any later call returns here.
  if (FStarted.exchange(true))
    return;
  FThread = std::jthread([this] { Run(true); });
}

void TWorkerThread::StartOn(TWorkerHost& Host)
{
  if (FStarted.exchange(true))
    return;
  FHost = &Host;
  Host.Post(*this);
}

void TWorkerThread::RunHere(std::chrono::milliseconds DeliverEvery)
{
  if (FStarted.exchange(true))
    return;
  FDeliverEvery = DeliverEvery;
  FDelivered = std::chrono::steady_clock::now();
  Run(false);
  FDeliverEvery = std::chrono::milliseconds(0);
}

void TWorkerThread::WaitFor()
{
  if (FHost)
    FHost->WaitFor(*this);
  // A worker thread that reaches this (its own destructor) skips join, which would deadlock on
  // itself.
  if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id())
    FThread.join();
}

void TWorkerThread::StopWorker()
{
  // Cancelling first releases a paused worker, which WaitFor alone would wait on forever.
  CancelThread();
  WaitFor();
}

void TWorkerThread::SetPaused(bool Value)
{
  if (Done())
    return;
  if (Value)
    FEvent.Pause();
  else
    FEvent.Resume();
}

void TWorkerThread::CancelThread()
{
  FStop.request_stop();
  FEvent.Cancel();
}

void TWorkerThread::SetOnFinished(std::function<void()> Value)
{
  std::lock_guard Lock(FFinishMutex);
  FOnFinished = std::move(Value);
  // Run sets FDone and calls the handler under the same mutex, so the handler runs either here or
  // there, not in both.
  if (FOnFinished && Done())
    FOnFinished();
}

void TWorkerThread::Run(bool ApplyPriority)
{
  // A caller's thread keeps its own priority: a raised nice value could not
  // be lowered again without privileges.
  if (ApplyPriority)
    LowerThisThread(FPriority);

  try {
    Execute();
  } catch (const std::exception& E) {
    HandleException(QString::fromUtf8(E.what()));
  } catch (...) {
    HandleException(QString());
  }
  // The mutex makes Done and the handler one step for SetOnFinished.
  std::lock_guard Lock(FFinishMutex);
  FDone.store(true, std::memory_order_release);
  if (FOnFinished)
    FOnFinished();
}

void TWorkerThread::DoProgress(TFileAction AAction, std::int64_t ACount, bool ASpeedLimit)
{
  // Example: FSeq 4 becomes 5 while the fields are written and 6 once they are complete.
  const std::uint32_t Seq = FSeq.load(std::memory_order_relaxed);
  FSeq.store(Seq + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  // A negative count or a changed action starts a step: StepNo rises, the announcement (or 1 when
  // none) is kept and the running count goes back to -1.
  if (ACount < 0 || AAction != FAction.load(std::memory_order_relaxed)) {
    FStepNo.store(FStepNo.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    FAction.store(AAction, std::memory_order_relaxed);
    FStepCount.store(ACount < 0 ? ACount : 1, std::memory_order_relaxed);
    FCount.store(-1, std::memory_order_relaxed);
  }
  if (ACount >= 0)
    FCount.store(ACount, std::memory_order_relaxed);
  FEnableSpLimit.store(ASpeedLimit, std::memory_order_relaxed);
  FReportNo.store(FReportNo.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  FSeq.store(Seq + 2, std::memory_order_release);
  // Worked on the thread that would poll: it hands the report on itself.
  if (FDeliverEvery.count() > 0) {
    const auto Now = std::chrono::steady_clock::now();
    if (Now - FDelivered >= FDeliverEvery) {
      FDelivered = Now;
      (void)DeliverProgress();
    }
  }
}

bool TWorkerThread::DeliverProgress()
{
  if (!FOnProgress)
    return false;
  std::uint32_t StepNo, ReportNo;
  TFileAction Action;
  std::int64_t StepCount, Count;
  bool SpeedLimit;
  for (;;) {
    const std::uint32_t Before = FSeq.load(std::memory_order_acquire);
    StepNo = FStepNo.load(std::memory_order_relaxed);
    Action = TFileAction(FAction.load(std::memory_order_relaxed));
    StepCount = FStepCount.load(std::memory_order_relaxed);
    Count = FCount.load(std::memory_order_relaxed);
    SpeedLimit = FEnableSpLimit.load(std::memory_order_relaxed);
    ReportNo = FReportNo.load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    // An even value unchanged across the reads means no write overlapped them.
    if (Before % 2 == 0 && FSeq.load(std::memory_order_relaxed) == Before)
      break;
    std::this_thread::yield();
  }
  if (ReportNo == FDeliveredReport)
    return false;
  // A step started by an action change keeps StepCount 1 and is not announced.
  if (StepNo != FDeliveredStep && StepCount <= 0)
    FOnProgress(Action, StepCount, SpeedLimit);
  // A count of -1 means the step has no running count yet.
  if (Count >= 0)
    FOnProgress(Action, Count, SpeedLimit);
  FDeliveredStep = StepNo;
  FDeliveredReport = ReportNo;
  return true;
}

// TWorkerHost
// -----------

TWorkerHost::TWorkerHost(TThreadPriority APriority) : FPriority(APriority)
{
  FThread = std::jthread([this] { Loop(); });
}

TWorkerHost::~TWorkerHost()
{
  {
    std::lock_guard Lock(FMutex);
    FQuit = true;
  }
  FChanged.notify_all();
  FThread.join();
}

void TWorkerHost::Post(TWorkerThread& Worker)
{
  std::unique_lock Lock(FMutex);
  // One slot: a second poster waits until Loop has taken the first.
  FChanged.wait(Lock, [this] { return FPending == nullptr; });
  FPending = &Worker;
  Lock.unlock();
  FChanged.notify_all();
}

void TWorkerHost::WaitFor(const TWorkerThread& Worker)
{
  std::unique_lock Lock(FMutex);
  FChanged.wait(Lock, [&] { return FPending != &Worker && FCurrent != &Worker; });
}

void TWorkerHost::Loop()
{
  LowerThisThread(FPriority);
  std::unique_lock Lock(FMutex);
  for (;;) {
    FChanged.wait(Lock, [this] { return FPending != nullptr || FQuit; });
    // Quitting waits for the slot to empty, so a posted worker still runs.
    if (!FPending)
      return;
    FCurrent = std::exchange(FPending, nullptr);
    // Unlocked while the work runs so Post and WaitFor can proceed.
    Lock.unlock();
    FChanged.notify_all();
    FCurrent->Run(false);
    Lock.lock();
    FCurrent = nullptr;
    FChanged.notify_all();
  }
}

#include "engine/FileWorkPool.h"

#include "common/UniqueFd.h"
#include "engine/WorkerThread.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace {

// How often a waiting coordinator polls.
constexpr std::chrono::milliseconds PollInterval(10);

// Items without Work in hand at most, per item of the window (and within
// the share of the descriptor limit): such an item may hold a small file
// written already and still open (KeldraDevice's), or its source.
constexpr std::size_t PlainItemsPerWindowItem = 8;

// Sets Flag for as long as it lives, then puts its value back.
class TFlagSet
{
public:
  explicit TFlagSet(bool& Flag) : FFlag(Flag), FOld(std::exchange(Flag, true)) {}
  ~TFlagSet() { FFlag = FOld; }
  TFlagSet(const TFlagSet&) = delete;
  TFlagSet& operator=(const TFlagSet&) = delete;

private:
  bool& FFlag;
  bool FOld;
};

} // namespace

int TFileWorkPool::WorkerCount(int Threads)
{
  return ThreadsToUse(Threads, MaxWorkers);
}

TFileWorkPool::TFileWorkPool(int Threads)
{
  const int Count = WorkerCount(Threads);
  const auto Workers = std::size_t(Count);
  FInHandLimit = std::max(Workers, std::min(Workers * 4 * PlainItemsPerWindowItem, DescriptorLimit() / 8));
  FWindow = std::min(Workers * 4, FInHandLimit);
  FAttached.assign(std::size_t(Count), nullptr);
  FThreads.reserve(std::size_t(Count));
  for (int Slot = 0; Slot < Count; ++Slot)
    FThreads.emplace_back([this, Slot] { Loop(Slot); });
}

TFileWorkPool::~TFileWorkPool()
{
  Discard();
  {
    const std::lock_guard Lock(FMutex);
    FQuit = true;
  }
  FWork.notify_all();
  FThreads.clear(); // joins
}

void TFileWorkPool::Loop(int Slot)
{
  std::unique_lock Lock(FMutex);
  for (;;) {
    FWork.wait(Lock, [this] { return FQuit || (!FQueue.empty() && (!FPaused || FCancelled)); });
    if (FQuit)
      return;
    std::shared_ptr<TItem> Item = std::move(FQueue.front());
    FQueue.pop_front();
    if (!FCancelled) {
      Item->Slot = Slot;
      ++FRunning;
      Lock.unlock();
      Item->Work(Slot);
      Lock.lock();
      --FRunning;
    }
    Item->Finished = true;
    FFinished.notify_all();
  }
}

void TFileWorkPool::BeginHead()
{
  std::shared_ptr<TItem> Head;
  {
    const std::lock_guard Lock(FMutex);
    if (FItems.empty() || FItems.front()->Begun)
      return;
    Head = FItems.front();
    Head->Begun = true;
  }
  if (Head->Begin)
    Head->Begin();
}

void TFileWorkPool::RunFinished(bool Wait)
{
  for (;;) {
    BeginHead();
    std::shared_ptr<TItem> Head;
    {
      std::unique_lock Lock(FMutex);
      if (FItems.empty())
        return;
      if (!FItems.front()->Finished) {
        if (!Wait)
          return;
        if (!FFinished.wait_for(Lock, PollInterval, [this] { return FItems.front()->Finished; })) {
          Lock.unlock();
          if (FPoll)
            FPoll();
          continue;
        }
      }
      Head = std::move(FItems.front());
      FItems.pop_front();
      if (Head->HasWork)
        --FWorkInHand;
    }
    if (Head->Done) {
      const TFlagSet InDone(FInStep);
      Head->Done();
    }
    if (Wait) {
      // The next one is waited for from now on, even when the caller goes
      // on with something else first.
      BeginHead();
      return;
    }
  }
}

void TFileWorkPool::Submit(std::function<void(int Slot)> Work, std::function<void()> Done,
                           std::function<void()> Begin)
{
  RunFinished(false);
  while (WindowFull())
    RunFinished(true);
  // Steps the Dones run so far left go before this item.
  Settle();
  auto Item = std::make_shared<TItem>();
  Item->Done = std::move(Done);
  Item->Begin = std::move(Begin);
  const bool HasWork = bool(Work);
  Item->Work = std::move(Work);
  Item->HasWork = HasWork;
  {
    const std::lock_guard Lock(FMutex);
    Item->Finished = !HasWork;
    FItems.push_back(Item);
    if (HasWork) {
      ++FWorkInHand;
      FQueue.push_back(std::move(Item));
    }
  }
  if (HasWork) {
    FWork.notify_one();
    // The first item in hand is the one waited for next at once.
    BeginHead();
  } else {
    RunFinished(false);
  }
}

void TFileWorkPool::Drain()
{
  while (InHand() > 0)
    RunFinished(true);
  Settle();
}

void TFileWorkPool::AfterInHand(std::function<void()> Step)
{
  FSteps.push_back(std::move(Step));
}

void TFileWorkPool::Settle()
{
  if (!FSteps.empty() && !FInStep)
    RunSteps();
}

void TFileWorkPool::RunSteps()
{
  const TFlagSet InStep(FInStep);
  // The Done of an item waited for may leave more steps.
  while (!FSteps.empty()) {
    while (InHand() > 0)
      RunFinished(true);
    std::function<void()> Step = std::move(FSteps.front());
    FSteps.pop_front();
    Step();
  }
}

void TFileWorkPool::Discard()
{
  Cancel();
  std::deque<std::shared_ptr<TItem>> Dropped;
  {
    std::unique_lock Lock(FMutex);
    // Work not started is not started any more; the running one ends soon,
    // cancelled.
    FQueue.clear();
    FFinished.wait(Lock, [this] { return FRunning == 0; });
    Dropped.swap(FItems);
    FWorkInHand = 0;
  }
  FSteps.clear();
  // The items go outside the lock: what they hold (an unfinished file)
  // removes itself.
  Dropped.clear();
}

bool TFileWorkPool::WindowFull() const
{
  const std::lock_guard Lock(FMutex);
  return FWorkInHand >= FWindow || FItems.size() >= FInHandLimit;
}

std::size_t TFileWorkPool::InHand() const
{
  const std::lock_guard Lock(FMutex);
  return FItems.size();
}

void TFileWorkPool::SetPaused(bool Value)
{
  {
    const std::lock_guard Lock(FMutex);
    if (FPaused == Value || FCancelled)
      return;
    FPaused = Value;
    for (TWorkerThread* Thread : FAttached)
      if (Thread)
        Thread->SetPaused(Value);
  }
  FWork.notify_all();
}

void TFileWorkPool::Cancel()
{
  {
    const std::lock_guard Lock(FMutex);
    if (FCancelled)
      return;
    FCancelled = true;
    for (TWorkerThread* Thread : FAttached)
      if (Thread)
        Thread->CancelThread();
  }
  FWork.notify_all();
}

bool TFileWorkPool::Cancelled() const
{
  const std::lock_guard Lock(FMutex);
  return FCancelled;
}

void TFileWorkPool::DeliverHeadProgress()
{
  // Under the lock: the worker detaches its thread before the thread goes.
  const std::lock_guard Lock(FMutex);
  if (FItems.empty() || FItems.front()->Finished || FItems.front()->Slot < 0)
    return;
  if (TWorkerThread* Thread = FAttached[std::size_t(FItems.front()->Slot)])
    (void)Thread->DeliverProgress();
}

void TFileWorkPool::Attach(int Slot, TWorkerThread* Thread)
{
  const std::lock_guard Lock(FMutex);
  FAttached[std::size_t(Slot)] = Thread;
  if (!Thread)
    return;
  if (FCancelled)
    Thread->CancelThread();
  else if (FPaused)
    Thread->SetPaused(true);
}

#include "engine/FileWorkPool.h"

#include "common/UniqueFd.h"
#include "engine/WorkerThread.h"

#include <algorithm>
#include <chrono>
#include <system_error>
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
  // Each worker holds a source and a file at a time, and the items in hand
  // keep an eighth of the descriptors the process may open at most: more
  // workers than that leaves room for would have them fail for want of one.
  const int ByDescriptors = int(std::min<std::size_t>(DescriptorShare(DescriptorLimit()), MaxWorkers));
  return std::min(ThreadsToUse(Threads, MaxWorkers), std::max(1, ByDescriptors));
}

TFileWorkPool::TFileWorkPool(int Threads)
{
  const int Count = WorkerCount(Threads);
  const auto Workers = std::size_t(Count);
  FInHandLimit =
      std::max(Workers, std::min(Workers * 4 * PlainItemsPerWindowItem, DescriptorShare(DescriptorLimit())));
  FWindow = std::min(Workers * 4, FInHandLimit);
  FBatch = std::clamp<std::size_t>(FInHandLimit / (Workers * 4), 1, MaxBatch);
  // Two workers have none to spare: a worker kept free would halve the
  // rate of a run of small files.
  FBatchWorkers = Count > 2 ? std::min(Count - 1, MaxBatchWorkers) : Count;
  FAttached = std::make_unique<TAttached[]>(std::size_t(Count));
  FWorkers = Count;
  // The threads after the first start as the items come (Enqueue): a run of
  // a few files starts no more of them than it has files for.
  FThreads.reserve(std::size_t(Count));
  StartWorker();
}

void TFileWorkPool::StartWorker()
{
  const int Slot = int(FThreads.size());
  try {
    FThreads.emplace_back([this, Slot] { Loop(Slot); });
  } catch (const std::system_error&) {
    // No thread to be had: the workers there are do the work (the first one
    // starts with the pool, or the pool is not made).
    if (FThreads.empty())
      throw;
  }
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
    auto Next = FQueue.end();
    FWork.wait(Lock, [this, &Next] {
      if (FQuit)
        return true;
      if (FPaused && !FCancelled)
        return false;
      Next = NextToRun();
      return Next != FQueue.end();
    });
    if (FQuit)
      return;
    std::shared_ptr<TItem> Item = std::move(*Next);
    FQueue.erase(Next);
    const bool Batch = Item->Small;
    if (!FCancelled) {
      Item->Slot = Slot;
      ++FRunning;
      FBatchesRunning += Batch ? 1 : 0;
      Lock.unlock();
      Item->Work(Slot);
      Lock.lock();
      --FRunning;
      FBatchesRunning -= Batch ? 1 : 0;
    }
    Item->Finished = true;
    // The coordinator waits for the head, or for the last Work to end.
    if (FRunning == 0 || FItems.empty() || FItems.front() == Item)
      FFinished.notify_all();
    // A batch held back may start now.
    if (Batch && !FQueue.empty())
      FWork.notify_one();
  }
}

std::deque<std::shared_ptr<TFileWorkPool::TItem>>::iterator TFileWorkPool::NextToRun()
{
  if (FBatchesRunning < FBatchWorkers)
    return FQueue.begin();
  return std::find_if(FQueue.begin(), FQueue.end(),
                      [](const std::shared_ptr<TItem>& Item) { return !Item->Small; });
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
      FCountInHand -= Head->Count;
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
  // An item without Work (a log line between files) goes with the small
  // items gathered before it, after them: their batch is not cut short.
  // Steps left for later go first, and hand those items in themselves.
  if (!Work && !FGathered.empty()) {
    Settle();
    if (!FGathered.empty()) {
      FGathered.push_back({nullptr, std::move(Done), std::move(Begin)});
      return;
    }
  }
  // The small items handed in before go before it.
  SubmitGathered();
  auto Item = std::make_shared<TItem>();
  Item->Done = std::move(Done);
  Item->Begin = std::move(Begin);
  Item->HasWork = bool(Work);
  Item->Work = std::move(Work);
  Enqueue(std::move(Item));
}

void TFileWorkPool::SubmitSmall(std::function<void(int Slot)> Work, std::function<void()> Done,
                                std::function<void()> Begin)
{
  RunFinished(false);
  // Steps the Dones run so far left go before this item.
  Settle();
  // What is gathered counts against the share of the descriptors too.
  for (std::size_t Held; (Held = InHand()) > 0 && FGathered.size() + Held >= FInHandLimit;) {
    if (FGathered.empty())
      RunFinished(true);
    else
      SubmitGathered();
  }
  FGathered.push_back({std::move(Work), std::move(Done), std::move(Begin)});
  if (++FGatheredWork >= FBatch)
    SubmitGathered();
}

void TFileWorkPool::SubmitGathered()
{
  if (FGathered.empty())
    return;
  auto Parts = std::make_shared<std::vector<TSmall>>(std::move(FGathered));
  FGathered.clear();
  FGatheredWork = 0;
  auto Item = std::make_shared<TItem>();
  Item->Count = Parts->size();
  Item->Small = true;
  Item->HasWork = true;
  Item->Begin = std::move(Parts->front().Begin);
  Item->Work = [this, Parts](int Slot) {
    for (TSmall& Part : *Parts) {
      // A cancel starts no more Work; each Done sees that its own did not run.
      if (Cancelled())
        return;
      if (Part.Work)
        Part.Work(Slot);
    }
  };
  Item->Done = [Parts] {
    bool First = true;
    for (TSmall& Part : *Parts) {
      // Each part is the one waited for in its turn.
      if (!std::exchange(First, false) && Part.Begin)
        Part.Begin();
      if (Part.Done)
        Part.Done();
    }
  };
  Enqueue(std::move(Item));
}

void TFileWorkPool::Enqueue(std::shared_ptr<TItem> Item)
{
  RunFinished(false);
  while (WindowFull(Item->Count))
    RunFinished(true);
  // Steps the Dones run so far left go before this item.
  Settle();
  const bool HasWork = Item->HasWork;
  bool Start = false;
  {
    const std::lock_guard Lock(FMutex);
    Item->Finished = !HasWork;
    FCountInHand += Item->Count;
    FItems.push_back(Item);
    if (HasWork) {
      ++FWorkInHand;
      FQueue.push_back(std::move(Item));
      // One more worker while the items waiting outnumber the workers free.
      const std::size_t Started = FThreads.size();
      Start = Started < std::size_t(FWorkers) && FQueue.size() > Started - std::size_t(FRunning);
    }
  }
  if (Start)
    StartWorker();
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
  SubmitGathered();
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
  // The small items handed in before are in hand too.
  SubmitGathered();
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
    FCountInHand = 0;
  }
  FSteps.clear();
  std::vector<TSmall> Gathered = std::move(FGathered);
  FGathered.clear();
  FGatheredWork = 0;
  // The items go outside the lock: what they hold (an unfinished file)
  // removes itself.
  Dropped.clear();
}

bool TFileWorkPool::WindowFull(std::size_t Count) const
{
  const std::lock_guard Lock(FMutex);
  return !FItems.empty() && (FWorkInHand >= FWindow || FCountInHand + Count > FInHandLimit);
}

std::size_t TFileWorkPool::InHand() const
{
  const std::lock_guard Lock(FMutex);
  return FCountInHand;
}

void TFileWorkPool::SetPaused(bool Value)
{
  // Only the coordinator changes it: asked for every file, mostly unchanged.
  if (FPaused == Value || FCancelled)
    return;
  {
    const std::lock_guard Lock(FMutex);
    if (FCancelled)
      return;
    FPaused = Value;
  }
  FWork.notify_all();
  // A thread attached from now on sees the new value itself.
  ForAttached([Value](TWorkerThread& Thread) { Thread.SetPaused(Value); });
}

void TFileWorkPool::Cancel()
{
  if (FCancelled)
    return;
  {
    const std::lock_guard Lock(FMutex);
    FCancelled = true;
  }
  FWork.notify_all();
  ForAttached([](TWorkerThread& Thread) { Thread.CancelThread(); });
}

bool TFileWorkPool::Cancelled() const
{
  return FCancelled;
}

void TFileWorkPool::ForAttached(const std::function<void(TWorkerThread&)>& Apply)
{
  for (int Slot = 0; Slot < FWorkers; ++Slot) {
    TAttached& Attached = FAttached[std::size_t(Slot)];
    const std::lock_guard Lock(Attached.Lock);
    if (Attached.Thread)
      Apply(*Attached.Thread);
  }
}

void TFileWorkPool::DeliverHeadProgress()
{
  // Under the pool's lock the head's worker takes no other item; under its
  // slot's, it does not detach the head's thread before the thread goes.
  const std::lock_guard Lock(FMutex);
  if (FItems.empty() || FItems.front()->Finished || FItems.front()->Slot < 0)
    return;
  TAttached& Attached = FAttached[std::size_t(FItems.front()->Slot)];
  const std::lock_guard SlotLock(Attached.Lock);
  if (Attached.Thread)
    (void)Attached.Thread->DeliverProgress();
}

void TFileWorkPool::Attach(int Slot, TWorkerThread* Thread)
{
  TAttached& Attached = FAttached[std::size_t(Slot)];
  const std::lock_guard Lock(Attached.Lock);
  Attached.Thread = Thread;
  // Cancel and SetPaused change the flag before they go through the slots:
  // one of the two reaches the thread.
  if (!Thread)
    return;
  if (FCancelled)
    Thread->CancelThread();
  else if (FPaused)
    Thread->SetPaused(true);
}

// The pool of workers for runs over many files: results in the order handed
// in whatever order the work ends in, pause, cancel and discard.
#include "engine/FileWorkPool.h"
#include "engine/WorkerThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// A latch the work of one item waits on until the coordinator opens it.
struct TGate
{
  std::mutex Mutex;
  std::condition_variable Changed;
  bool Open = false;
  void Release()
  {
    const std::lock_guard Lock(Mutex);
    Open = true;
    Changed.notify_all();
  }
  void Wait()
  {
    std::unique_lock Lock(Mutex);
    Changed.wait(Lock, [this] { return Open; });
  }
};

// Passes its gate until it is cancelled, as a copy passes it before every
// buffer.
class TGateWorker : public TWorkerThread
{
public:
  ~TGateWorker() override { StopWorker(); }

protected:
  void Execute() override
  {
    while (FEvent.Wait())
      std::this_thread::yield();
    FError = 128;
  }
  void HandleException(const QString&) override { FError = -1; }
};

// Waits (up to 10 s) until every other thread of the process sleeps: the
// workers have taken what they will take and marked what they finished.
void WaitUntilTheOtherThreadsSleep()
{
  const std::string Self = std::to_string(gettid());
  for (int Tries = 0; Tries < 10000; ++Tries) {
    bool Asleep = true;
    for (const auto& Task : std::filesystem::directory_iterator("/proc/self/task")) {
      if (Task.path().filename() == Self)
        continue;
      std::ifstream Stat(Task.path() / "stat");
      std::string Line;
      std::getline(Stat, Line);
      // The state follows the name, which ends with the last ')'.
      const std::size_t End = Line.rfind(')');
      if (End != std::string::npos && End + 2 < Line.size() && Line[End + 2] == 'R')
        Asleep = false;
    }
    if (Asleep)
      return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

} // namespace

TEST(FileWorkPool, WorkerCountIsCappedAndAtLeastOne)
{
  EXPECT_EQ(TFileWorkPool::WorkerCount(1), 1);
  EXPECT_EQ(TFileWorkPool::WorkerCount(3), 3);
  EXPECT_EQ(TFileWorkPool::WorkerCount(64), TFileWorkPool::MaxWorkers);
  EXPECT_GE(TFileWorkPool::WorkerCount(0), 1);
  EXPECT_LE(TFileWorkPool::WorkerCount(0), TFileWorkPool::MaxWorkers);
}

// A pool starts a worker's thread only when an item waits for one: one for
// items that come one after another, as many as wait at once, never more
// than its workers.
TEST(FileWorkPool, StartsTheWorkersTheItemsNeed)
{
  const auto Threads = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                         std::filesystem::directory_iterator());
  };
  const auto Before = Threads();
  TFileWorkPool Pool(4);
  EXPECT_EQ(Pool.Workers(), 4);
  EXPECT_EQ(Threads(), Before + 1);
  for (int I = 0; I < 5; ++I) {
    Pool.Submit([](int) {}, nullptr);
    Pool.Drain();
  }
  EXPECT_EQ(Threads(), Before + 1);
  TGate Gate;
  std::atomic<int> Waiting = 0;
  for (int I = 0; I < 6; ++I)
    Pool.Submit(
        [&](int) {
          ++Waiting;
          Gate.Wait();
        },
        nullptr);
  for (int Tries = 0; Waiting < 4 && Tries < 5000; ++Tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(Waiting, 4);
  EXPECT_EQ(Threads(), Before + 4);
  Gate.Release();
  Pool.Drain();
  EXPECT_EQ(Waiting, 6);
}

// The first item's work ends last, items without work come between: Done
// still runs in the order handed in, on the coordinator's thread.
TEST(FileWorkPool, DoneRunsInOrderWhateverOrderTheWorkEnds)
{
  TFileWorkPool Pool(4);
  TGate First;
  std::atomic<int> Ended = 0;
  std::vector<int> Order;
  const auto Coordinator = std::this_thread::get_id();
  bool OnCoordinator = true;
  for (int I = 0; I < 12; ++I) {
    const auto Done = [&, I] {
      OnCoordinator = OnCoordinator && std::this_thread::get_id() == Coordinator;
      Order.push_back(I);
    };
    if (I % 3 == 2) {
      Pool.Submit(nullptr, Done);
      continue;
    }
    Pool.Submit(
        [&, I](int Slot) {
          EXPECT_GE(Slot, 0);
          EXPECT_LT(Slot, 4);
          if (I == 0)
            First.Wait();
          ++Ended;
        },
        Done);
  }
  // Everything but the first item may end; nothing is done before it.
  EXPECT_TRUE(Order.empty());
  First.Release();
  Pool.Drain();
  EXPECT_EQ(Ended, 8);
  EXPECT_EQ(Order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  EXPECT_TRUE(OnCoordinator);
  EXPECT_EQ(Pool.InHand(), 0u);
}

// A paused pool starts no work; resumed, it does all. A cancelled one
// starts no more work and its items keep their Done; Discard drops them.
TEST(FileWorkPool, PauseCancelAndDiscard)
{
  {
    TFileWorkPool Pool(2);
    Pool.SetPaused(true);
    std::atomic<int> Ran = 0;
    int Done = 0;
    for (int I = 0; I < 5; ++I)
      Pool.Submit([&](int) { ++Ran; }, [&] { ++Done; });
    EXPECT_EQ(Ran, 0);
    EXPECT_EQ(Done, 0);
    Pool.SetPaused(false);
    Pool.Drain();
    EXPECT_EQ(Ran, 5);
    EXPECT_EQ(Done, 5);
  }
  {
    TFileWorkPool Pool(2);
    Pool.SetPaused(true);
    std::atomic<int> Ran = 0;
    int Done = 0;
    for (int I = 0; I < 5; ++I)
      Pool.Submit([&](int) { ++Ran; }, [&] { ++Done; });
    Pool.Cancel();
    Pool.Drain();
    EXPECT_EQ(Ran, 0);
    EXPECT_EQ(Done, 5);
  }
  {
    TFileWorkPool Pool(2);
    TGate Gate;
    std::atomic<int> Ran = 0;
    int Done = 0;
    Pool.Submit(
        [&](int) {
          Gate.Wait();
          ++Ran;
        },
        [&] { ++Done; });
    for (int I = 0; I < 5; ++I)
      Pool.Submit([&](int) { ++Ran; }, [&] { ++Done; });
    std::thread Opener([&] {
      // Discard waits for the work that runs.
      while (!Pool.Cancelled())
        std::this_thread::yield();
      Gate.Release();
    });
    Pool.Discard();
    Opener.join();
    EXPECT_EQ(Done, 0);
    EXPECT_EQ(Pool.InHand(), 0u);
    EXPECT_LE(Ran, 6);
  }
}

// Pause and cancel reach the thread an item runs on its worker, whether it
// was attached before they came or after: else that thread would run on.
TEST(FileWorkPool, PauseAndCancelReachTheThreadsAttached)
{
  for (const bool AttachFirst : {true, false}) {
    TFileWorkPool Pool(2);
    TGate Gate;
    std::atomic<bool> Started = false;
    std::atomic<bool> Attached = false;
    std::atomic<bool> Paused = false;
    int Code = 0;
    Pool.Submit(
        [&](int Slot) {
          Started = true;
          if (!AttachFirst)
            Gate.Wait();
          TGateWorker Thread;
          Pool.Attach(Slot, &Thread);
          Paused = Thread.Paused();
          Attached = true;
          Thread.RunHere();
          Pool.Attach(Slot, nullptr);
          Code = Thread.ErrorCode();
        },
        nullptr);
    while (!Started || (AttachFirst && !Attached))
      std::this_thread::yield();
    // Paused, and cancelled while paused: the thread ends at once.
    Pool.SetPaused(true);
    if (!AttachFirst) {
      Gate.Release();
      while (!Attached)
        std::this_thread::yield();
    }
    Pool.Cancel();
    Pool.Drain();
    EXPECT_EQ(Code, 128) << AttachFirst;
    EXPECT_TRUE(Attached) << AttachFirst;
    if (!AttachFirst) {
      EXPECT_TRUE(Paused);
    }
  }
}

// An item's Begin runs on the coordinator as soon as the item is the one it
// waits for next: the first one at once, each later one right after the
// Done before it, whether its work has ended or not, and for items without
// work too. A work's gate opens only once its item has begun, so that a
// Begin that waited for its work would wait for ever.
TEST(FileWorkPool, BeginNamesTheItemWaitedForBeforeItsWorkEnds)
{
  TFileWorkPool Pool(2);
  constexpr int Items = 4;
  TGate Gates[Items];
  std::atomic<bool> Begun[Items] = {};
  std::vector<std::string> Events;
  const auto Coordinator = std::this_thread::get_id();
  bool OnCoordinator = true;
  // The coordinator waits for the head: the gate of every item begun opens.
  Pool.SetPoll([&] {
    for (int I = 0; I < Items; ++I)
      if (Begun[I])
        Gates[I].Release();
  });
  for (int I = 0; I < Items; ++I) {
    const auto Begin = [&, I] {
      OnCoordinator = OnCoordinator && std::this_thread::get_id() == Coordinator;
      Begun[I] = true;
      Events.push_back("begin " + std::to_string(I));
    };
    const auto Done = [&, I] { Events.push_back("done " + std::to_string(I)); };
    if (I == 2) {
      Pool.Submit(nullptr, Done, Begin);
      continue;
    }
    Pool.Submit([&, I](int) { Gates[I].Wait(); }, Done, Begin);
    if (I == 0) {
      EXPECT_EQ(Events, (std::vector<std::string>{"begin 0"}));
    }
  }
  Pool.Drain();
  EXPECT_TRUE(OnCoordinator);
  EXPECT_EQ(Events, (std::vector<std::string>{"begin 0", "done 0", "begin 1", "done 1", "begin 2", "done 2",
                                              "begin 3", "done 3"}));
}

// A long file at the head with many items without work behind it (tiny
// files the coordinator writes itself in their turn): the files with work
// after them still go to the workers at once, while the long one runs, and
// everything is done in the order handed in.
TEST(FileWorkPool, ItemsWithoutWorkDoNotHoldTheWorkersBack)
{
  TFileWorkPool Pool(2);
  TGate Long;
  bool Waited = false;
  Pool.SetPoll([&] {
    Waited = true;
    Long.Release();
  });
  std::atomic<int> Ran = 0;
  std::vector<int> Order;
  int Count = 0;
  Pool.Submit([&](int) { Long.Wait(); }, [&, I = Count++] { Order.push_back(I); });
  for (int Plain = 0; Plain < 40; ++Plain)
    Pool.Submit(nullptr, [&, I = Count++] { Order.push_back(I); });
  for (int Worked = 0; Worked < 4; ++Worked)
    Pool.Submit([&](int) { ++Ran; }, [&, I = Count++] { Order.push_back(I); });
  EXPECT_FALSE(Waited);
  for (int Tries = 0; Ran < 4 && Tries < 5000; ++Tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(Ran, 4);
  EXPECT_TRUE(Order.empty());
  Long.Release();
  Pool.Drain();
  std::vector<int> HandedIn(static_cast<std::size_t>(Count));
  std::iota(HandedIn.begin(), HandedIn.end(), 0);
  EXPECT_EQ(Order, HandedIn);
}

// A step a Done leaves for later runs on the coordinator once every item in
// hand then is done, before any item handed in after it: Submit and Drain
// run it, and a step left by a step runs too.
TEST(FileWorkPool, AStepLeftForLaterRunsOnceTheItemsInHandAreDone)
{
  TFileWorkPool Pool(2);
  TGate Gate;
  std::atomic<int> Ended = 0;
  std::vector<std::string> Events;
  const auto Coordinator = std::this_thread::get_id();
  bool OnCoordinator = true;
  const auto Step = [&](std::string Name, bool Again = false) {
    return [&, Name, Again] {
      OnCoordinator = OnCoordinator && std::this_thread::get_id() == Coordinator;
      Events.push_back(Name);
      if (Again)
        Pool.AfterInHand([&] { Events.push_back("step left by a step"); });
    };
  };
  const auto Item = [&](int I, std::function<void()> Then = nullptr) {
    Pool.Submit(
        [&](int) {
          Gate.Wait();
          ++Ended;
        },
        [&, I, Then] {
          Events.push_back("done " + std::to_string(I));
          if (Then)
            Then();
        });
  };
  for (int I = 0; I < 4; ++I)
    Item(I, I == 1 ? std::function<void()>([&] { Pool.AfterInHand(Step("step of 1", true)); }) : nullptr);
  Gate.Release();
  while (Ended < 4)
    std::this_thread::yield();
  // A worker marks its item finished just after the work returns.
  WaitUntilTheOtherThreadsSleep();
  Item(4, [&] { Pool.AfterInHand(Step("step of 4")); });
  EXPECT_EQ(Events, (std::vector<std::string>{"done 0", "done 1", "done 2", "done 3", "step of 1",
                                              "step left by a step"}));
  Pool.Drain();
  EXPECT_EQ(Events.back(), "step of 4");
  EXPECT_TRUE(OnCoordinator);
}

// The items in hand are a share of the descriptors the process may open:
// under a low limit the window shrinks, never below one item a worker, and
// the workers are no more than that share either.
TEST(FileWorkPool, ItemsInHandStayWithinAShareOfTheDescriptorLimit)
{
  struct rlimit Old;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &Old), 0);
  if (Old.rlim_max < 2048)
    GTEST_SKIP() << "the descriptor limit cannot be raised to 2,048";
  const struct
  {
    rlim_t Limit;
    int Workers;
    std::size_t InHand, Window, Batch;
  } Cases[] = {{2048, 8, 256, 32, 8}, {1024, 8, 128, 32, 4}, {64, 8, 8, 8, 1}, {16, 2, 2, 2, 1}};
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Limit);
    struct rlimit Low = Old;
    Low.rlim_cur = Case.Limit;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &Low), 0);
    const TFileWorkPool Pool(8);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &Old), 0);
    EXPECT_EQ(Pool.Workers(), Case.Workers);
    EXPECT_EQ(Pool.InHandLimit(), Case.InHand);
    EXPECT_EQ(Pool.Window(), Case.Window);
    EXPECT_EQ(Pool.Batch(), Case.Batch);
  }
}

// Small items go to the workers in batches, never on the coordinator, while
// each keeps its Begin and Done in the order handed in, among items of
// either other kind; a step left by a small item's Done runs once the items
// in hand are done, before the items handed in after it.
TEST(FileWorkPool, SmallItemsGoToTheWorkersInBatchesInTheirOrder)
{
  TFileWorkPool Pool(2);
  ASSERT_GT(Pool.Batch(), 1u);
  const auto Coordinator = std::this_thread::get_id();
  std::atomic<int> OnCoordinatorWork = 0;
  std::atomic<int> Ran = 0;
  std::vector<std::string> Events;
  std::vector<std::string> Expected;
  for (int I = 0; I < 40; ++I) {
    const std::string Name = std::to_string(I);
    const auto Work = [&](int) {
      if (std::this_thread::get_id() == Coordinator)
        ++OnCoordinatorWork;
      ++Ran;
    };
    const auto Begin = [&, Name] { Events.push_back("begin " + Name); };
    auto Done = [&, Name, I] {
      Events.push_back("done " + Name);
      if (I == 17)
        Pool.AfterInHand([&] { Events.push_back("step of 17"); });
    };
    if (I % 10 == 9) {
      Pool.Submit(I % 20 == 9 ? std::function<void(int)>(Work) : nullptr, Done, Begin);
    } else {
      Pool.SubmitSmall(Work, Done, Begin);
    }
    Expected.push_back("begin " + Name);
    Expected.push_back("done " + Name);
  }
  Pool.Drain();
  EXPECT_EQ(Ran, 38);
  EXPECT_EQ(OnCoordinatorWork, 0);
  EXPECT_EQ(Pool.InHand(), 0u);
  // The step comes after the items in hand when it was left (a batch's).
  const auto Step = std::find(Events.begin(), Events.end(), "step of 17");
  ASSERT_NE(Step, Events.end());
  EXPECT_GE(Step - Events.begin(), 2 * 18);
  Events.erase(Step);
  EXPECT_EQ(Events, Expected);
}

// The small items handed in and not done, gathered ones too, stay within
// the share of the descriptors; a cancel runs the Done of every small item,
// whose own Work did not run, and Discard drops the gathered ones as well.
TEST(FileWorkPool, SmallItemsStayWithinTheShareAndStopAsTheOthers)
{
  struct rlimit Old;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &Old), 0);
  if (Old.rlim_max < 256)
    GTEST_SKIP() << "the descriptor limit cannot be raised to 256";
  {
    struct rlimit Low = Old;
    Low.rlim_cur = 256;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &Low), 0);
    TFileWorkPool Pool(2);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &Old), 0);
    ASSERT_EQ(Pool.InHandLimit(), 32u);
    ASSERT_EQ(Pool.Batch(), 4u);
    TGate Gate;
    Pool.SetPoll([&] { Gate.Release(); });
    std::size_t Outstanding = 0, Most = 0;
    for (int I = 0; I < 200; ++I) {
      Pool.SubmitSmall([&](int) { Gate.Wait(); }, [&] { --Outstanding; });
      Most = std::max(Most, ++Outstanding);
    }
    Pool.Drain();
    EXPECT_EQ(Outstanding, 0u);
    EXPECT_LE(Most, Pool.InHandLimit());
    EXPECT_GE(Most, Pool.InHandLimit() - Pool.Batch());
  }
  {
    TFileWorkPool Pool(2);
    Pool.SetPaused(true);
    std::atomic<int> Ran = 0;
    int Done = 0;
    for (int I = 0; I < 11; ++I)
      Pool.SubmitSmall([&](int) { ++Ran; }, [&] { ++Done; });
    Pool.Cancel();
    Pool.Drain();
    EXPECT_EQ(Ran, 0);
    EXPECT_EQ(Done, 11);
  }
  {
    int Done = 0;
    {
      TFileWorkPool Pool(2);
      Pool.SetPaused(true);
      for (int I = 0; I < 11; ++I)
        Pool.SubmitSmall([](int) {}, [&] { ++Done; });
      Pool.Discard();
      EXPECT_EQ(Pool.InHand(), 0u);
    }
    EXPECT_EQ(Done, 0);
  }
}

// Batches of small items run on one worker less than the pool has: the
// worker left takes the larger items handed in after them at once.
TEST(FileWorkPool, BatchesLeaveWorkersFreeForLargerItems)
{
  TFileWorkPool Pool(4);
  ASSERT_GE(TFileWorkPool::MaxBatchWorkers, 3);
  TGate Gate;
  std::atomic<int> Running = 0, Most = 0, LargeRan = 0;
  const auto Small = [&](int) {
    const int Now = ++Running;
    for (int Seen = Most; Now > Seen && !Most.compare_exchange_weak(Seen, Now);) {
    }
    Gate.Wait();
    --Running;
  };
  for (std::size_t I = 0; I < 4 * Pool.Batch(); ++I)
    Pool.SubmitSmall(Small, nullptr);
  for (int I = 0; I < 2; ++I)
    Pool.Submit([&](int) { ++LargeRan; }, nullptr);
  // The larger items end while every batch waits.
  for (int Tries = 0; (LargeRan < 2 || Running < 3) && Tries < 5000; ++Tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(LargeRan, 2);
  EXPECT_EQ(Running, 3);
  Gate.Release();
  Pool.Drain();
  EXPECT_EQ(Most, 3);
}

// A line handed in between small items (a folder's, in a run of small
// folders) goes with their batch in its place and does not cut it short.
TEST(FileWorkPool, LinesBetweenSmallItemsKeepTheirBatchWhole)
{
  TFileWorkPool Pool(2);
  ASSERT_GE(Pool.Batch(), 3u);
  TGate Gate;
  // Should the coordinator wait for room, the items go on.
  Pool.SetPoll([&] { Gate.Release(); });
  std::atomic<int> Running = 0;
  std::vector<std::string> Events, Expected;
  for (std::size_t I = 0; I < Pool.Batch(); ++I) {
    const std::string Name = std::to_string(I);
    Pool.SubmitSmall(
        [&](int) {
          ++Running;
          Gate.Wait();
        },
        [&, Name] { Events.push_back("file " + Name); });
    Pool.Submit(nullptr, [&, Name] { Events.push_back("line " + Name); });
    Expected.push_back("file " + Name);
    Expected.push_back("line " + Name);
  }
  // One batch: while its first item waits, the other worker has none.
  for (int Tries = 0; Running < 1 && Tries < 5000; ++Tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  WaitUntilTheOtherThreadsSleep();
  EXPECT_EQ(Running, 1);
  Gate.Release();
  Pool.Drain();
  EXPECT_EQ(Events, Expected);
}

// Two workers have none to spare: both write batches.
TEST(FileWorkPool, TwoWorkersBothRunBatches)
{
  TFileWorkPool Pool(2);
  TGate Gate;
  std::atomic<int> Running = 0;
  for (std::size_t I = 0; I < 2 * Pool.Batch(); ++I)
    Pool.SubmitSmall(
        [&](int) {
          ++Running;
          Gate.Wait();
        },
        nullptr);
  for (int Tries = 0; Running < 2 && Tries < 5000; ++Tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(Running, 2);
  Gate.Release();
  Pool.Drain();
}

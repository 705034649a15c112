// The control a run shares with its window (stop, pause, the wait of the
// run's thread) and the copy thread run under it: stop and pause reach the
// thread, its progress comes through, a stop is for good.

#include "engine/RunControl.h"

#include "engine/FileErrors.h"
#include "engine/WorkerThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace {

// A missed wake would leave a wait hanging: the tests wait that long, so
// that such a fault hangs them instead of passing.
constexpr std::chrono::hours Forever(1);

// Runs Action on a thread of its own once Waiting turns true.
std::jthread WhenWaiting(const std::atomic<bool>& Waiting, std::function<void()> Action)
{
  return std::jthread([&Waiting, Action = std::move(Action)] {
    while (!Waiting.load())
      std::this_thread::yield();
    Action();
  });
}

// WaitFor ends on each of the changes a run waits for; the change comes
// from another thread once the wait has begun (Done is first asked under
// the control's lock, which the change then takes).
TEST(RunControl, WaitForWakesOnEveryChange)
{
  const struct
  {
    const char* Name;
    bool PausedBefore;
    std::function<void(TRunControl&, std::atomic<bool>& Done)> Change;
    bool Stopped, Paused;
  } Cases[] = {
      {"done, then a wake", false,
       [](TRunControl& C, std::atomic<bool>& Done) {
         Done = true;
         C.Wake();
       },
       false, false},
      {"stop", false, [](TRunControl& C, std::atomic<bool>&) { C.Stop(); }, true, false},
      {"pause", false, [](TRunControl& C, std::atomic<bool>&) { C.SetPaused(true); }, false, true},
      {"end of a pause", true, [](TRunControl& C, std::atomic<bool>&) { C.SetPaused(false); }, false, false},
      {"stop of a pause", true, [](TRunControl& C, std::atomic<bool>&) { C.Stop(); }, true, false},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TRunControl Control;
    Control.SetPaused(Case.PausedBefore);
    std::atomic<bool> Waiting = false;
    std::atomic<bool> Done = false;
    {
      const std::jthread Changer = WhenWaiting(Waiting, [&] { Case.Change(Control, Done); });
      Control.WaitFor(Forever, [&] {
        Waiting = true;
        return Done.load();
      });
    }
    EXPECT_EQ(Control.Stopped(), Case.Stopped);
    EXPECT_EQ(Control.Paused(), Case.Paused);
  }
}

// A stop releases a pause (a run held by it goes on, to its end), and is for
// good: a stopped control stays stopped, ignores a pause, and neither of its
// waits waits.
TEST(RunControl, StopReleasesAPauseAndIsForGood)
{
  TRunControl Control;
  Control.SetPaused(true);
  bool GoesOn = true;
  {
    const std::jthread Held([&] { GoesOn = Control.WaitWhilePaused(); });
    Control.Stop();
  }
  EXPECT_FALSE(GoesOn);
  EXPECT_TRUE(Control.Stopped());
  EXPECT_FALSE(Control.Paused());

  Control.SetPaused(true);
  EXPECT_FALSE(Control.Paused());
  EXPECT_FALSE(Control.WaitWhilePaused());
  Control.WaitFor(Forever, [] { return false; });
  EXPECT_TRUE(Control.Stopped());
}

// A copy thread of N steps: each passes the pause gate (a cancel ends it
// with the user's break), reports its progress and, with Hold, waits until
// released; then it ends with 0.
class TStepWorker : public TWorkerThread
{
public:
  explicit TStepWorker(int ASteps) : Steps(ASteps) {}
  ~TStepWorker() override { StopWorker(); }

  const int Steps;
  std::atomic<bool> Hold = false;
  std::atomic<bool> Started = false;
  std::thread::id Thread;

protected:
  void Execute() override
  {
    Thread = std::this_thread::get_id();
    DoProgress(acCopy, -Steps, false);
    Started = true;
    for (int Step = 1; Step <= Steps; ++Step) {
      do {
        if (!FEvent.Wait()) {
          FError = CopyErrorCode(ckError, ceUserBreak);
          return;
        }
        std::this_thread::yield();
      } while (Hold.load());
      DoProgress(acCopy, Step, false);
    }
    FError = 0;
  }
  void HandleException(const QString&) override { FError = -1; }
};

// The thread runs where it is asked to, hands its progress on, and ends as
// its run asks: to its end, stopped (cancelled, OnStop once), or held by a
// pause until it ends.
TEST(RunControl, RunCopyThreadPassesStopPauseAndProgressOn)
{
  enum TWhat
  {
    wtRun,
    wtStop,
    wtPause
  };
  const struct
  {
    const char* Name;
    bool Here, Attached, OnHost;
    TWhat What;
    int Code;
  } Cases[] = {
      {"here", true, false, false, wtRun, 0},
      {"here, attached", true, true, false, wtRun, 0},
      {"own thread", false, false, false, wtRun, 0},
      {"on a host", false, false, true, wtRun, 0},
      {"stopped", false, false, false, wtStop, CopyErrorCode(ckError, ceUserBreak)},
      {"stopped on a host", false, false, true, wtStop, CopyErrorCode(ckError, ceUserBreak)},
      {"stopped here, attached", true, true, false, wtStop, CopyErrorCode(ckError, ceUserBreak)},
      {"paused", false, false, false, wtPause, 0},
      {"paused here, attached", true, true, false, wtPause, 0},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TRunControl Control;
    TWorkerHost Host;
    TStepWorker Worker(3);
    std::vector<std::int64_t> Reports;
    Worker.SetOnProgress([&](TFileAction, std::int64_t Count, bool) { Reports.push_back(Count); });
    Worker.Hold = Case.What != wtRun;
    int Stops = 0;
    TCopyThreadRun How;
    How.Here = Case.Here;
    How.Attached = Case.Attached;
    How.Host = Case.OnHost ? &Host : nullptr;
    How.OnStop = [&] { ++Stops; };
    bool PausedSeen = false;
    int Code = -1;
    {
      const std::jthread Window([&] {
        if (Case.What == wtRun)
          return;
        while (!Worker.Started.load())
          std::this_thread::yield();
        if (Case.What == wtStop) {
          Control.Stop();
          return;
        }
        Control.SetPaused(true);
        while (!Worker.Paused())
          std::this_thread::yield();
        PausedSeen = true;
        Worker.Hold = false;
        Control.SetPaused(false);
      });
      Code = RunCopyThread(Worker, Control, How);
    }
    EXPECT_EQ(Code, Case.Code);
    EXPECT_TRUE(Worker.Done());
    EXPECT_EQ(Worker.Thread == std::this_thread::get_id(), Case.Here);
    EXPECT_EQ(Stops, Case.What == wtStop ? 1 : 0);
    EXPECT_EQ(PausedSeen, Case.What == wtPause);
    EXPECT_FALSE(Worker.Paused());
    // The announcement first; the last step of a thread that ran to its end
    // last.
    ASSERT_FALSE(Reports.empty());
    EXPECT_EQ(Reports.front(), -3);
    if (Case.Code == 0) {
      EXPECT_EQ(Reports.back(), 3);
    }
  }
}

} // namespace

// A step run apart from the window's thread: the caller's events keep coming
// while it works, its ticks show on the caller's thread what it publishes,
// the last one after it ended, and its result comes back.

#include "common/RunApart.h"

#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(RunApart, TheCallersEventsComeWhileTheStepWorks)
{
  EnsureApp();
  std::atomic<bool> EventCame = false;
  std::atomic<int> Published = 0;
  QTimer::singleShot(0, QCoreApplication::instance(), [&EventCame] { EventCame = true; });
  int Ticks = 0;
  int LastShown = -1;
  bool TicksOnCaller = true;
  QThread* const Caller = QThread::currentThread();
  const int Result = RunApart(
      [&] {
        // The step ends once the caller's event came through, or fails
        // after a bound far beyond any machine's pace.
        const auto Deadline = std::chrono::steady_clock::now() + 60s;
        while (!EventCame && std::chrono::steady_clock::now() < Deadline)
          std::this_thread::sleep_for(1ms);
        Published = 42;
        return EventCame ? 7 : -1;
      },
      [&] {
        ++Ticks;
        LastShown = Published;
        TicksOnCaller = TicksOnCaller && QThread::currentThread() == Caller;
      });
  EXPECT_EQ(Result, 7) << "the caller's events came while the step worked";
  EXPECT_GE(Ticks, 1);
  EXPECT_EQ(LastShown, 42) << "the last tick comes once the step has ended";
  EXPECT_TRUE(TicksOnCaller);
  // Without a tick, only the result.
  EXPECT_EQ(RunApart([] { return 3; }), 3);
}

} // namespace

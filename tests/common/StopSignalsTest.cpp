// A stop from outside: each signal named reaches the target's RequestStop,
// a later target takes the place of the earlier one, and a signal not named
// keeps its own handling.

#include "common/StopSignals.h"

#include "tests/support/TestSupport.h"

#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

struct TStopTarget
{
  std::atomic<int> Stops = 0;
  void RequestStop() { ++Stops; }
};

std::atomic<int> Caught = 0;

TEST(StopSignals, EachSignalNamedRequestsTheStopOfTheLatestTarget)
{
  // SIGUSR2 keeps a handler of its own, which counts what it sees.
  CatchSignals({SIGUSR2}, [](int) { ++Caught; });
  TStopTarget First, Second;
  RequestStopOnSignals(First, {SIGUSR1, SIGURG});
  raise(SIGUSR1);
  EXPECT_EQ(First.Stops, 1);
  RequestStopOnSignals(Second, {SIGUSR1, SIGURG});
  raise(SIGUSR1);
  raise(SIGURG);
  raise(SIGUSR2);
  EXPECT_EQ(First.Stops, 1);
  EXPECT_EQ(Second.Stops, 2);
  EXPECT_EQ(Caught, 1);
}

// The end of the session: the signal ends nothing at once; it waits until
// the program has told its end, which then runs in a local event loop with
// the first signal's number, once: a later signal runs nothing, and an end
// told afterwards (the program's own, after the start's) runs too.
TEST(SessionEnd, TheEndToldRunsOnceForTheFirstSignal)
{
  EnsureApp();
  CatchSessionEnd();
  raise(SIGHUP);
  std::vector<int> First, Second;
  QEventLoop Loop;
  QTimer Guard;
  Guard.setSingleShot(true);
  QObject::connect(&Guard, &QTimer::timeout, &Loop, &QEventLoop::quit);
  OnSessionEnd([&](int Signal) {
    First.push_back(Signal);
    Loop.quit();
  });
  // A hang guard only: the end comes at the loop's first turn.
  Guard.start(30000);
  Loop.exec();
  EXPECT_EQ(First, std::vector<int>{SIGHUP});
  EXPECT_EQ(SessionEndSignal(), SIGHUP);

  raise(SIGTERM);
  OnSessionEnd([&](int Signal) {
    Second.push_back(Signal);
    Loop.quit();
  });
  Guard.start(30000);
  Loop.exec();
  EXPECT_EQ(First, std::vector<int>{SIGHUP});
  EXPECT_EQ(Second, std::vector<int>{SIGHUP});
  EXPECT_EQ(SessionEndSignal(), SIGHUP);
  OnSessionEnd({});
}

// A start that hands the program on to a part with a copy of its own of the
// signals' pipe holds the signals until that part catches them, and the one
// caught already reaches it then, not the default action. In a child
// process of its own, whose signal state it may change.
TEST(SessionEnd, ASignalHandedOverWaitsForTheNextCatch)
{
  const pid_t Child = fork();
  ASSERT_GE(Child, 0);
  if (Child == 0) {
    CatchSessionEnd();
    raise(SIGTERM);
    HandOverSessionEnd();
    sigset_t Pending;
    sigpending(&Pending);
    const bool Held = sigismember(&Pending, SIGTERM) == 1;
    // Caught again (here by the same copy): delivered to the handler.
    CatchSessionEnd();
    sigpending(&Pending);
    _exit(Held && sigismember(&Pending, SIGTERM) == 0 ? 0 : 3);
  }
  int Status = 0;
  ASSERT_EQ(waitpid(Child, &Status, 0), Child);
  ASSERT_TRUE(WIFEXITED(Status)) << "ended by signal " << WTERMSIG(Status);
  EXPECT_EQ(WEXITSTATUS(Status), 0);
}

} // namespace

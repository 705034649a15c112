// A stop from outside: each signal named reaches the target's RequestStop,
// a later target takes the place of the earlier one, and a signal not named
// keeps its own handling.

#include "common/StopSignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>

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

} // namespace

// Workers run on a shared host thread: one thread for many workers, in the
// order they were started, with pause, cancel and the host's priority.

#include "engine/WorkerThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Notes the thread and nice value it ran with, and ends with Code; or, with
// WaitAtGate, passes the gate until it is cancelled and ends with 128.
class TProbeWorker : public TWorkerThread
{
public:
  TProbeWorker(int ACode, bool AWaitAtGate, TThreadPriority APriority = tpNormal)
      : TWorkerThread(APriority), Code(ACode), WaitAtGate(AWaitAtGate)
  {
  }
  ~TProbeWorker() override { StopWorker(); }

  int Code;
  bool WaitAtGate;
  std::thread::id Thread;
  int Nice = -100;
  int Order = -1;
  static inline std::atomic<int> Started = 0;

protected:
  void Execute() override
  {
    Thread = std::this_thread::get_id();
    Nice = getpriority(PRIO_PROCESS, id_t(gettid()));
    Order = Started++;
    if (WaitAtGate) {
      while (FEvent.Wait())
        std::this_thread::yield();
      FError = 128;
      return;
    }
    FError = Code;
  }
  void HandleException(const QString&) override { FError = -1; }
};

TEST(WorkerHost, WorkersRunInTurnOnOneThreadOfTheHostsPriority)
{
  const int CallerNice = getpriority(PRIO_PROCESS, id_t(gettid()));
  const struct
  {
    const char* Name;
    TThreadPriority Host;
    int Nice;
  } Cases[] = {{"normal", tpNormal, CallerNice}, {"idle", tpIdle, 19}};
  for (const auto& Case : Cases) {
    TWorkerHost Host(Case.Host);
    std::vector<std::unique_ptr<TProbeWorker>> Workers;
    TProbeWorker::Started = 0;
    // A worker's own priority does not change the host's thread.
    for (int Code : {0, 260, 7})
      Workers.push_back(std::make_unique<TProbeWorker>(Code, false, tpLowest));
    for (auto& W : Workers)
      W->StartOn(Host);
    for (std::size_t i = 0; i < Workers.size(); ++i) {
      TProbeWorker& W = *Workers[i];
      W.WaitFor();
      EXPECT_TRUE(W.Done()) << Case.Name;
      EXPECT_EQ(W.Code, W.ErrorCode()) << Case.Name;
      EXPECT_EQ(int(i), W.Order) << Case.Name;
      EXPECT_EQ(Workers[0]->Thread, W.Thread) << Case.Name;
      EXPECT_NE(std::this_thread::get_id(), W.Thread) << Case.Name;
      EXPECT_EQ(std::max(Case.Nice, CallerNice), W.Nice) << Case.Name;
    }
  }
  EXPECT_EQ(CallerNice, getpriority(PRIO_PROCESS, id_t(gettid())));
}

TEST(WorkerHost, PausedWorkerIsCancelledAndTheNextOneStillRuns)
{
  TWorkerHost Host;
  TProbeWorker Stuck(0, true);
  TProbeWorker Next(5, false);
  bool Finished = false;
  Stuck.SetOnFinished([&] { Finished = true; });
  Stuck.StartOn(Host);
  Next.StartOn(Host); // waits until the host has taken the first one
  Stuck.SetPaused(true);
  EXPECT_FALSE(Stuck.Done());
  Stuck.CancelThread();
  Stuck.WaitFor();
  EXPECT_TRUE(Finished);
  EXPECT_EQ(128, Stuck.ErrorCode());
  Next.WaitFor();
  EXPECT_EQ(5, Next.ErrorCode());
  EXPECT_EQ(Stuck.Thread, Next.Thread);
}

} // namespace

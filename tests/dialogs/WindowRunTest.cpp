// A window's run on its own thread (TWindowRun), with a plain object as the
// window: how the run ends by itself, by the close's Yes and by the window
// going while it works, what its notifications and questions meet, and that
// what the work leaves is there once the run is joined.

#include "dialogs/WindowRun.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QObject>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

class TTestBridge : public TQuestionBridge
{
public:
  using TQuestionBridge::TQuestionBridge;
  bool AskWindow(std::function<void()> Call) { return Ask(std::move(Call)); }
  void TellWindow(std::function<void()> Call) { Post(std::move(Call)); }
};

struct TTestRun : TWindowRun
{
  using TWindowRun::TWindowRun;
  int Result = 0;
};

enum TRunEnd
{
  reByItself,  // the window waits for the end the run queues
  reCloseYes,  // the close's question, answered Yes, stops the run
  reWindowGoes // the window's destructor stops the run and waits for it
};

TEST(WindowRun, EachEndOfARun)
{
  EnsureApp();

  const struct
  {
    const char* Name;
    TRunEnd End;
    bool Asks;     // the work asks the window a question after its notification
    bool Stopped;  // the work saw its control stopped
    bool Answered; // the question reached the window
  } Cases[] = {
      {"by itself", reByItself, false, false, false},
      {"by itself, asking", reByItself, true, false, true},
      {"close: Yes", reCloseYes, true, true, false},
      {"window goes", reWindowGoes, false, true, false},
      {"window goes while asking", reWindowGoes, true, true, false},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    auto Window = std::make_unique<QObject>();
    auto Bridge = std::make_unique<TTestBridge>(Window.get());
    TTestBridge& Ui = *Bridge;
    auto Run = std::make_unique<TTestRun>(std::move(Bridge));
    EXPECT_EQ(&Run->Bridge(), &Ui);

    int Told = 0;
    int Asked = 0;
    int Ends = 0;
    int Result = 0;
    std::atomic<bool> Posted = false;
    std::atomic<bool> Answered = false;
    std::atomic<bool> Stopped = false;
    const bool WaitsForStop = Case.End != reByItself;
    Run->Start(
        Window.get(),
        [&, R = Run.get()] {
          Ui.TellWindow([&] { ++Told; });
          Posted.store(true);
          if (Case.Asks)
            Answered.store(Ui.AskWindow([&] { ++Asked; }));
          if (WaitsForStop)
            R->Control.WaitFor(std::chrono::seconds(30), [R] { return R->Control.Stopped(); });
          Stopped.store(R->Control.Stopped());
          R->Result = 42;
        },
        [&] {
          ++Ends;
          // The end may come after the window took the run with it.
          if (!Run)
            return;
          Run->Join();
          Result = Run->Result;
          Run.reset();
        });

    // The notification is queued before the window does anything.
    while (!Posted.load())
      std::this_thread::yield();
    switch (Case.End) {
    case reByItself:
      break;
    case reCloseYes: {
      const TRunClosing::TQuestion Question = Run->CloseQuestion(QStringLiteral("Stop it?"));
      EXPECT_EQ(Question.Text, QStringLiteral("Stop it?"));
      EXPECT_EQ(Question.Bridge, &Ui);
      Question.Bridge->CancelQuestions();
      Question.Stop();
      break;
    }
    case reWindowGoes:
      TWindowRun::StopAndWait(Run);
      // Joined, whether the end came through or not.
      if (Run) {
        Result = Run->Result;
        Run.reset();
      }
      break;
    }
    while (Run)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents();

    EXPECT_EQ(Result, 42);
    EXPECT_EQ(Stopped.load(), Case.Stopped);
    EXPECT_EQ(Answered.load(), Case.Answered);
    EXPECT_EQ(Asked, Case.Answered ? 1 : 0);
    // A notification made before the questions were cancelled arrives.
    EXPECT_EQ(Told, 1);
    EXPECT_EQ(Ends, 1);
  }
}

} // namespace

// The close of a window while its run is under way (TRunClosing), on a
// plain window: what each answer does to the run, its questions and the
// window, also when the run ends while the question is open.

#include "dialogs/QuestionBridge.h"
#include "dialogs/TKeldraDialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

class TRunWindow : public QWidget
{
public:
  TRunClosing Closing{this};
  TRunClosing::TQuestion Question;
  bool Running = true;
  int Closed = 0;

protected:
  void closeEvent(QCloseEvent* Event) override
  {
    if (Running) {
      Closing.CloseDuringRun(Event, Question);
      return;
    }
    ++Closed;
    Event->accept();
  }
};

class TRunBridge : public TQuestionBridge
{
public:
  using TQuestionBridge::TQuestionBridge;
};

TEST(RunClosing, EachAnswerToTheRunAndTheWindow)
{
  // Windows shown need their application to go before the program ends.
  static int Argc = 1;
  static char Name[] = "keldra_dialogs_logic_tests";
  static char* Argv[] = {Name, nullptr};
  std::unique_ptr<QApplication> App;
  if (!QCoreApplication::instance())
    App = std::make_unique<QApplication>(Argc, Argv);

  const struct
  {
    const char* Name;
    bool CanStop;
    const char* Question; // empty: not asked
    int Answer;
    bool EndsWhileAsked; // the run ends while the question is open
    bool Stopped;        // the run was stopped, its questions cancelled
    bool ClosesAtItsEnd; // the end of the run closes the window
    bool ClosesAtOnce;   // the window closes without waiting for an end
  } Cases[] = {
      {"stop: No", true, "A run is under way. Stop it and close?", mrNo, false, false, false, false},
      {"stop: Yes", true, "A run is under way. Stop it and close?", mrYes, false, true, true, false},
      {"stop without a question", true, "", mrNone, false, true, true, false},
      {"wait: No", false, "A run is under way. Close when it has ended?", mrNo, false, false, false, false},
      {"wait: Yes", false, "A run is under way. Close when it has ended?", mrYes, false, false, true, false},
      {"ended meanwhile: Yes", true, "A run is under way. Stop it and close?", mrYes, true, false, false,
       true},
      {"ended meanwhile: No", true, "A run is under way. Stop it and close?", mrNo, true, false, false,
       false},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TRunWindow Window;
    Window.show();
    TRunBridge Bridge(&Window);
    int Stops = 0;
    Window.Question.Text = QString::fromUtf8(Case.Question);
    if (Case.CanStop)
      Window.Question.Stop = [&] { ++Stops; };
    Window.Question.Bridge = &Bridge;
    QStringList Asked;
    bool EndedWhileAsked = true;
    SetQueuedAnswerLog([&](const QString& Text) {
      Asked << Text;
      if (Case.EndsWhileAsked) {
        Window.Running = false;
        EndedWhileAsked = !Window.Closing.RunEnded();
      }
    });
    if (Case.Answer != mrNone)
      SetNextAnswer(Case.Answer);

    EXPECT_FALSE(Window.close());
    SetQueuedAnswerLog(nullptr);
    EXPECT_EQ(PendingAnswers(), 0);
    EXPECT_EQ(Asked.size(), Case.Answer != mrNone ? 1 : 0);
    EXPECT_EQ(Stops, Case.Stopped ? 1 : 0);
    EXPECT_EQ(Bridge.QuestionsCancelled(), Case.Stopped);
    EXPECT_EQ(Window.Closing.CloseRequested(), Case.ClosesAtItsEnd);
    EXPECT_TRUE(Window.isVisible());
    if (Case.EndsWhileAsked) {
      EXPECT_TRUE(EndedWhileAsked);
      QCoreApplication::processEvents();
    } else {
      Window.Running = false;
      if (Window.Closing.RunEnded())
        Window.close();
    }
    EXPECT_EQ(Window.Closed, Case.ClosesAtItsEnd || Case.ClosesAtOnce ? 1 : 0);
    EXPECT_EQ(Window.isVisible(), !(Case.ClosesAtItsEnd || Case.ClosesAtOnce));
    ClearAnswers();
  }
}

} // namespace

// The bridge between a restore run on its own thread and the window: the
// run's questions wait for the window's answer, its notifications arrive in
// order without waiting, and once the window closes its questions are
// answered Cancel without reaching it.
#include "restore/ui/RestoreUiBridge.h"

#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// The window's side: records what reaches it, on which thread.
class TRecordingUi : public TRestoreUi
{
public:
  TPasswordAnswer AskPassword(const QString& Prompt, bool, QString& Password) override
  {
    Calls << u"password "_s + Prompt;
    Password = u"secret"_s;
    return paOk;
  }
  bool Confirm(const QString& Text) override
  {
    Calls << u"confirm "_s + Text;
    OnGuiThread = OnGuiThread && QThread::currentThread() == qApp->thread();
    return true;
  }
  void ShowError(const QString& Text) override { Calls << u"error "_s + Text; }
  void ShowPreview(const TRestorePreview&) override { Calls << u"preview"_s; }
  void ShowSummary(const TRestoreSummary& Summary) override { Calls << u"summary "_s + Summary.Text; }
  void CurrentFile(const QString& Text) override
  {
    Calls << u"file "_s + Text;
    OnGuiThread = OnGuiThread && QThread::currentThread() == qApp->thread();
  }
  void RestoredCount(const QString& Text) override { Calls << u"count "_s + Text; }
  void Status(const QString& Line, const QString&) override { Calls << u"status "_s + Line; }
  void LogLine(const QString&) override {}

  QStringList Calls;
  bool OnGuiThread = true;
};

void ProcessUntil(const std::function<bool()>& Done)
{
  while (!Done())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Calls Action when the window's thread is about to deliver the Nth call
// queued for Watched, before that call runs.
class TBeforeQueuedCall : public QObject
{
public:
  TBeforeQueuedCall(QObject* Watched, int N, std::function<void()> Action) : FN(N), FAction(std::move(Action))
  {
    Watched->installEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* Event) override
  {
    if (Event->type() == QEvent::MetaCall && ++FSeen == FN)
      FAction();
    return false;
  }

private:
  int FN;
  int FSeen = 0;
  std::function<void()> FAction;
};

TEST(RestoreUiBridge, QuestionsWaitNotificationsQueueAndCancelAnswers)
{
  EnsureApp();
  QObject Window;
  TRecordingUi Ui;
  TRestoreUiBridge Bridge(&Window, Ui);
  // The window closes while the second question waits in its queue (the
  // fourth call: "a", the first question, "b", the second question).
  TBeforeQueuedCall Closing(&Window, 4, [&Bridge] { Bridge.CancelQuestions(); });
  std::atomic<bool> Done = false;
  bool First = false, Second = true;
  TPasswordAnswer Pass = paOk;
  QString Password;
  std::thread Runner([&] {
    Bridge.CurrentFile(u"a"_s);
    First = Bridge.Confirm(u"create?"_s);
    Bridge.CurrentFile(u"b"_s);
    Second = Bridge.Confirm(u"not empty?"_s);
    // Asked once the window has closed: answered at once.
    Pass = Bridge.AskPassword(u"pw"_s, false, Password);
    Bridge.ShowSummary({});
    Bridge.CurrentFile(u"c"_s);
    Done = true;
  });
  ProcessUntil([&] { return Done.load(); });
  Runner.join();
  QCoreApplication::processEvents();

  EXPECT_TRUE(First);
  EXPECT_FALSE(Second);
  EXPECT_EQ(Pass, paCancel);
  EXPECT_TRUE(Password.isEmpty());
  // "b" was queued before the window closed; nothing asked or told after it
  // came.
  EXPECT_EQ(Ui.Calls, (QStringList{u"file a"_s, u"confirm create?"_s, u"file b"_s}));
  EXPECT_TRUE(Ui.OnGuiThread);
}

// Called on the window's own thread, the bridge calls straight through.
TEST(RestoreUiBridge, OnTheWindowsThreadCallsGoStraightThrough)
{
  EnsureApp();
  QObject Window;
  TRecordingUi Ui;
  TRestoreUiBridge Bridge(&Window, Ui);
  QString Password;
  EXPECT_EQ(Bridge.AskPassword(u"pw"_s, true, Password), paOk);
  EXPECT_EQ(Password, u"secret"_s);
  Bridge.RestoredCount(u"1 file restored"_s);
  EXPECT_EQ(Ui.Calls, (QStringList{u"password pw"_s, u"count 1 file restored"_s}));
}

} // namespace

#pragma once

#include "dialogs/WinUtils.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <utility>

class QCloseEvent;
class QWidget;

// The window's side of a run: the run calls its program's UI interface,
// and the bridge, implementing that interface, carries each call to the
// window, which lives on the thread of Context. Questions (Ask) block the
// run until the window has answered; notifications (Post) are queued and
// return at once, in the order made. Called on Context's own thread, every
// call goes to the window directly. A bridge made without a context (an
// unattended run, nobody at a window) makes every call where it is asked.
//
// Each program's bridge derives from this one and keeps only the methods
// of its interface, each an Ask or a Post of the window's own method.
class TQuestionBridge
{
public:
  explicit TQuestionBridge(QObject* Context = nullptr);
  virtual ~TQuestionBridge();

  TQuestionBridge(const TQuestionBridge&) = delete;
  TQuestionBridge& operator=(const TQuestionBridge&) = delete;

  // From now on questions are answered without reaching the window (as
  // Cancel or No) and notifications are dropped, so that a run can end while
  // the window closes; also a question already on its way is answered so
  // when it arrives. Thread-safe; for good.
  void CancelQuestions();
  bool QuestionsCancelled() const { return FCancelled.load(std::memory_order_acquire); }
  // A question of the run is open on the window now. On Context's thread.
  bool Asking() const { return FAsking > 0; }

protected:
  // Runs Call on Context's thread and waits for it; false when it did not
  // run there (the questions were cancelled or the window is gone).
  template <class TCall> bool Ask(TCall&& Call);
  // Queues Call for Context's thread. Call must hold no pointer to the
  // bridge: it may arrive after the run and its bridge are gone; what it
  // calls belongs to Context, which outlives its queue.
  template <class TCall> void Post(TCall&& Call);

private:
  // Context's thread: none for a bridge without a context; a context given
  // and gone since is nullptr.
  QObject* ContextNow() const { return FContext.data(); }

  QPointer<QObject> FContext;
  const bool FCarried; // made with a context
  std::atomic<bool> FCancelled = false;
  int FAsking = 0; // questions open on Context's thread
};

template <class TCall> bool TQuestionBridge::Ask(TCall&& Call)
{
  QObject* Context = ContextNow();
  if ((FCarried && !Context) || QuestionsCancelled())
    return false;
  bool Ran = false;
  const auto Run = [this, &Call, &Ran] {
    // The window may have started to close while this call waited in its
    // queue.
    if (QuestionsCancelled())
      return;
    ++FAsking;
    Call();
    --FAsking;
    Ran = true;
  };
  if (!Context || QThread::currentThread() == Context->thread())
    Run();
  else
    // A context deleted meanwhile drops the call and releases the wait.
    QMetaObject::invokeMethod(Context, Run, Qt::BlockingQueuedConnection);
  return Ran;
}

template <class TCall> void TQuestionBridge::Post(TCall&& Call)
{
  QObject* Context = ContextNow();
  if ((FCarried && !Context) || QuestionsCancelled())
    return;
  if (!Context || QThread::currentThread() == Context->thread())
    Call();
  else
    QMetaObject::invokeMethod(Context, std::forward<TCall>(Call), Qt::QueuedConnection);
}

// What a main form does when it is closed while its run is under way, the
// same in every program: it asks whether to end the run and close; No (the
// default where the run's work would be lost) keeps the window and the run;
// Yes stops the run, answers its questions with Cancel (closing the one
// open), and closes the window once the run has ended. A run that cannot be
// stopped is waited for (what would start another run stays disabled, as
// while every run; the window itself stays enabled, so that the run's own
// dialogs can be answered). Nobody at the screen: the message box wrappers
// answer, with the default button. The end of the session (SessionEndSignal)
// asks nothing and goes on as with Yes.
class TRunClosing
{
public:
  // The question of one close.
  struct TQuestion
  {
    QString Text;          // asked; empty: not asked, the close goes on as with Yes
    QPoint At = CenterPos; // where the question opens
    // Stops the run, throwing its work away (No is then the default
    // answer); empty: the run cannot be stopped, and the close waits for it
    // (Yes is the default).
    std::function<void()> Stop;
    // The run's bridge, whose questions a stop cancels; none for a run
    // without one.
    TQuestionBridge* Bridge = nullptr;
  };

  explicit TRunClosing(QWidget* Window);

  // From the window's closeEvent while its run is under way: Event is
  // ignored, and Question asked (once: a close while the question is open,
  // or while a close waits for the run, asks nothing). True when the close
  // now waits for the run.
  bool CloseDuringRun(QCloseEvent* Event, const TQuestion& Question);
  // A close waits for the run.
  bool CloseRequested() const { return FRequested; }
  // The question of a close is open now.
  bool Asking() const { return FAsking; }
  // From the end of every run: true when a close waited for it, which the
  // window then makes (close()). A run that ended while the question was
  // open leaves nothing to stop: Yes then closes the window at once.
  bool RunEnded();
  // The run the open question asks about has done its work (it shows its
  // summary, or has ended): the question goes, as answered No.
  void WithdrawQuestion();

private:
  QPointer<QWidget> FWindow;
  bool FRequested = false;
  bool FAsking = false;
  bool FEndedWhileAsking = false;
};

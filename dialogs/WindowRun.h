#pragma once

#include "dialogs/QuestionBridge.h"
#include "engine/RunControl.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class QObject;

// A window's run on a thread of its own: its control (stop, pause,
// progress), the bridge by which it asks and tells the window, and its
// thread. A window holds at most one run, in a std::unique_ptr, from its
// start to the end the run queues to the window; what the window keeps of a
// run besides (its kind, its request, its result) it adds by deriving from
// this.
class TWindowRun
{
public:
  // Bridge: the run's way to the window.
  explicit TWindowRun(std::unique_ptr<TQuestionBridge> Bridge);
  // The thread has been joined (Join, StopAndWait).
  virtual ~TWindowRun();

  TWindowRun(const TWindowRun&) = delete;
  TWindowRun& operator=(const TWindowRun&) = delete;

  TRunControl Control;
  TQuestionBridge& Bridge() const { return *FBridge; }

  // Runs Work on the run's own thread; once Work has returned, Ended is
  // queued to Window's thread (dropped when Window is gone). Work catches
  // what it throws: no exception leaves the thread.
  void Start(QObject* Window, std::function<void()> Work, std::function<void()> Ended);
  // From Ended: waits for the thread, which has ended; what Work left in
  // the run may be read from now on.
  void Join();

  // The question of a close of the window during this run (TRunClosing):
  // Text asked, none when empty; Yes stops the run and answers its
  // questions with Cancel.
  TRunClosing::TQuestion CloseQuestion(const QString& Text);

  // From the window's destructor while Run works: the run is stopped, its
  // questions answered with Cancel, and it is waited for, letting its calls
  // to the window come through meanwhile. Its end may come through as well
  // and take the run with it.
  template <class TRun> static void StopAndWait(std::unique_ptr<TRun>& Run);

private:
  bool Done() const { return FDone.load(std::memory_order_acquire); }

  std::unique_ptr<TQuestionBridge> FBridge;
  std::atomic<bool> FDone = false;
  std::thread FThread;
};

template <class TRun> void TWindowRun::StopAndWait(std::unique_ptr<TRun>& Run)
{
  if (!Run)
    return;
  Run->Bridge().CancelQuestions();
  Run->Control.Stop();
  while (Run && !Run->Done())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  if (Run)
    Run->Join();
}

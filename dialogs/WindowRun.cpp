/*
 * Runs a window's work on a thread of its own, flags the run done and queues the end callback to
 * the window's thread. Join and the destructor wait for that thread, and CloseQuestion builds the
 * close prompt whose Stop stops this run.
 */
#include "dialogs/WindowRun.h"

#include <QMetaObject>
#include <QObject>

TWindowRun::TWindowRun(std::unique_ptr<TQuestionBridge> Bridge) : FBridge(std::move(Bridge)) {}

TWindowRun::~TWindowRun()
{
  // The window joins first; a thread left running here would end the
  // program.
  if (FThread.joinable())
    FThread.join();
}

void TWindowRun::Start(QObject* Window, std::function<void()> Work, std::function<void()> Ended)
{
  FThread = std::thread([this, Window, Work = std::move(Work), Ended = std::move(Ended)]() mutable {
    Work();
    // The release store lets a waiter that reads the flag with acquire see what Work wrote.
    FDone.store(true, std::memory_order_release);
    QMetaObject::invokeMethod(Window, std::move(Ended), Qt::QueuedConnection);
  });
}

void TWindowRun::Join()
{
  if (FThread.joinable())
    FThread.join();
}

TRunClosing::TQuestion TWindowRun::CloseQuestion(const QString& Text)
{
  TRunClosing::TQuestion Question;
  Question.Text = Text;
  // Captures this, so the question must not be used after the run is destroyed.
  Question.Stop = [this] { Control.Stop(); };
  Question.Bridge = FBridge.get();
  return Question;
}

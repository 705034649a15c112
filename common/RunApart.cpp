/*
 * Runs Work on a separate thread while the caller's thread spins a local event loop (ticking every
 * 50 ms when Tick is given), then joins the thread and returns Work's result.
 */
#include "common/RunApart.h"

#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <thread>

int RunApart(const std::function<int()>& Work, const std::function<void()>& Tick)
{
  QEventLoop Loop;
  QTimer Ticks;
  if (Tick) {
    QObject::connect(&Ticks, &QTimer::timeout, &Loop, Tick);
    Ticks.start(50);
  }
  std::atomic<int> Result = 0;
  std::thread Worker([&] {
    Result = Work();
    QMetaObject::invokeMethod(
        &Loop, [&Loop] { Loop.quit(); }, Qt::QueuedConnection);
  });
  // The quit is posted to this thread's queue, so it still ends the loop when Work finishes before
  // exec starts.
  Loop.exec();
  Worker.join();
  Ticks.stop();
  if (Tick)
    Tick();
  return Result;
}

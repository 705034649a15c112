#include "engine/CopyThreadWatcher.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QtDebug>

#include <exception>

namespace {

constexpr int ProgressInterval = 50; // ms

// The handler runs inside the event loop, which no exception may cross.
void DeliverProgress(TWorkerThread& Thread)
{
  try {
    Thread.DeliverProgress();
  } catch (const std::exception& E) {
    qWarning("Progress handler failed: %s", E.what());
  } catch (...) {
    qWarning("Progress handler failed");
  }
}

} // namespace

TCopyThreadWatcher::TCopyThreadWatcher(TWorkerThread& Thread, QObject* Parent)
    : QObject(Parent), FThread(Thread)
{
  FTimer.setInterval(ProgressInterval);
  connect(&FTimer, &QTimer::timeout, this, [this] { DeliverProgress(FThread); });
  // Runs on the worker thread; the queued call brings the news to this
  // object's thread. Removing the hook in the destructor waits for a call in
  // progress, and a call still queued goes with this object.
  FThread.SetOnFinished([this] {
    QMetaObject::invokeMethod(
        this, [this] { ThreadFinished(); }, Qt::QueuedConnection);
  });
}

TCopyThreadWatcher::~TCopyThreadWatcher()
{
  FThread.SetOnFinished(nullptr);
}

void TCopyThreadWatcher::Start()
{
  if (!FFinished)
    FTimer.start();
  FThread.Start();
}

int TCopyThreadWatcher::WaitFor()
{
  if (FFinished)
    return FThread.ErrorCode();
  if (QCoreApplication::instance()) {
    QEventLoop Loop;
    connect(this, &TCopyThreadWatcher::Finished, &Loop, &QEventLoop::quit);
    Loop.exec();
  } else {
    // No event loop can run: wait in place.
    FThread.WaitFor();
    ThreadFinished();
  }
  return FThread.ErrorCode();
}

void TCopyThreadWatcher::ThreadFinished()
{
  if (FFinished)
    return;
  FTimer.stop();
  DeliverProgress(FThread);
  FFinished = true;
  Q_EMIT Finished();
}

int RunWorkerThread(TWorkerThread& Thread)
{
  TCopyThreadWatcher Watcher(Thread);
  Watcher.Start();
  return Watcher.WaitFor();
}

#include "moc_CopyThreadWatcher.cpp"

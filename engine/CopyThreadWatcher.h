#pragma once

#include "engine/WorkerThread.h"

#include <QObject>
#include <QTimer>

// Lets a thread with an event loop (the GUI) wait for a worker without
// blocking: the worker's OnProgress handler runs on this object's thread at
// most every 50 ms and once more at the end, and Finished is emitted on it
// once the worker is done. The worker must outlive the watcher.
class TCopyThreadWatcher : public QObject
{
  Q_OBJECT

public:
  explicit TCopyThreadWatcher(TWorkerThread& Thread, QObject* Parent = nullptr);
  ~TCopyThreadWatcher() override;

  // Starts the worker (unless it runs already) and the progress deliveries.
  void Start();
  // Runs a local event loop until the worker is done and answers its
  // ErrorCode; at once when it is done already. Start first. Without a
  // QCoreApplication it blocks until the worker has ended.
  [[nodiscard]] int WaitFor();
  // Finished has been emitted.
  bool IsFinished() const { return FFinished; }

Q_SIGNALS:
  void Finished();

private:
  void ThreadFinished();

  TWorkerThread& FThread;
  QTimer FTimer;
  bool FFinished = false;
};

// Starts Thread and waits for it with a local event loop, delivering its
// progress as TCopyThreadWatcher does; answers its ErrorCode.
[[nodiscard]] int RunWorkerThread(TWorkerThread& Thread);

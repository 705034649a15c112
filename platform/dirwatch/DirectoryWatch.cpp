/*
 * Runs one folder watch on the thread that owns it. Each start asks the backend for a worker and
 * gives it a TQueuedSink tagged with a new generation. The worker's reports come back as queued
 * calls to Deliver and DeliverError, which filter them and pass them to the handlers. A setter
 * that changes the folder or an option restarts a running worker, and DoChange reports each start
 * and stop.
 */
#include "platform/dirwatch/DirectoryWatch.h"

#include "common/ExtSysUtils.h"
#include "common/Translate.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QPointer>
#include <QtDebug>

#include <cerrno>
#include <exception>
#include <mutex>

// Turns an error code from a worker into text for the owner; a code not listed here falls back to
// the generic message with the system's own text for it.
QString DirWatchErrorText(int Code, const QString& Folder)
{
  switch (Code) {
  case ENOSPC:
    return FormatSafe(
        UnitsText("Cannot watch every folder below \"%s\": the system's limit of watched folders is "
                  "reached. Raise fs.inotify.max_user_watches"),
        {Folder});
  case EMFILE:
    return FormatSafe(
        UnitsText("Cannot watch \"%s\": the system's limit of folder watchers is reached. Raise "
                  "fs.inotify.max_user_instances"),
        {Folder});
  case ENOENT:
    return FormatSafe(UnitsText("The watched folder \"%s\" no longer exists"), {Folder});
  case ErrorNotifyEnumDir:
    return FormatSafe(
        UnitsText("Too many changes at once in \"%s\": changes were lost, and the folder was scanned "
                  "for changed files instead"),
        {Folder});
  default:
    return FormatSafe(UnitsText("Error watching \"%s\": %s"), {Folder, SystemErrorText(Code)});
  }
}

// Hands a worker's reports to the watch's thread as queued calls carrying
// values. Cut off when the worker is stopped, so a worker left behind cannot
// reach a watch that is gone; calls already queued go with the watch.
class TDirectoryWatch::TQueuedSink final : public TDirWatchSink
{
public:
  // The generation is fixed per sink and travels in every queued call, so DeliverError can tell a
  // fatal error of an earlier worker from one of the current worker.
  TQueuedSink(TDirectoryWatch* AWatch, std::uint64_t AGeneration) : FWatch(AWatch), FGeneration(AGeneration)
  {
  }

  void Changes(std::vector<TDirChange> Changes) override
  {
    const std::lock_guard Lock(FLock);
    // The lock is held while the call is posted, so CutOff cannot clear FWatch between this check
    // and the post.
    if (FWatch)
      QMetaObject::invokeMethod(
          FWatch,
          [Watch = FWatch, Generation = FGeneration, Changes = std::move(Changes)] {
            Watch->Deliver(Generation, Changes);
          },
          Qt::QueuedConnection);
  }

  void Error(int Code, const QString& Text, bool Fatal) override
  {
    const std::lock_guard Lock(FLock);
    if (FWatch)
      QMetaObject::invokeMethod(
          FWatch,
          [Watch = FWatch, Generation = FGeneration, Code, Text, Fatal] {
            Watch->DeliverError(Generation, Code, Text, Fatal);
          },
          Qt::QueuedConnection);
  }

  void CutOff()
  {
    const std::lock_guard Lock(FLock);
    FWatch = nullptr;
  }

private:
  std::mutex FLock;
  TDirectoryWatch* FWatch;
  const std::uint64_t FGeneration;
};

TDirectoryWatch::TDirectoryWatch(int AId, QObject* Parent)
    : QObject(Parent), FId(AId), FBackend(CreateInotifyDirWatchThread)
{
}

// Stops without OnChange: the owner may be half gone already.
TDirectoryWatch::~TDirectoryWatch()
{
  if (Running())
    StopWatch();
}

void TDirectoryWatch::Start()
{
  if (FDirectory.isEmpty())
    throw EDirWatchError(UnitsText("Please specify a directory to watch"), 0);
  if (Running())
    return;
  StartWatch();
  DoChange();
}

void TDirectoryWatch::Stop()
{
  if (!Running())
    return;
  StopWatch();
  DoChange();
}

void TDirectoryWatch::DeliverHandedOver()
{
  QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void TDirectoryWatch::StartWatch()
{
  const TDirWatchSettings Settings{FDirectory, FWatchSubTree, FWatchOptions, FBufferSize};
  // The generation counts up even when the backend then throws.
  auto Sink = std::make_shared<TQueuedSink>(this, ++FGeneration);
  try {
    FWatchThread = FBackend(Settings, Sink);
  } catch (...) {
    // FWatchThread and FSink stay untouched, so Running() stays false after a failed start.
    Sink->CutOff();
    throw;
  }
  FSink = std::move(Sink);
}

void TDirectoryWatch::StopWatch()
{
  // The worker ends before the sink is cut off, so whatever it reports while stopping is still
  // queued. If it does not end in time, the cut-off keeps its later reports from reaching this
  // watch.
  FWatchThread->Stop();
  FSink->CutOff();
  FWatchThread.reset();
  FSink.reset();
}

void TDirectoryWatch::Restart()
{
  if (Running()) {
    Stop();
    Start();
  }
  // For a running watch, Stop and Start each call DoChange as well, so OnChange runs three times;
  // for a stopped one it runs once. If Start throws, for example because Directory is now empty,
  // the watch stays stopped and this line is not reached.
  DoChange();
}

void TDirectoryWatch::SetWatchSubTree(bool Value)
{
  if (Value == FWatchSubTree)
    return;
  FWatchSubTree = Value;
  Restart();
}

void TDirectoryWatch::SetWatchOptions(TWatchOptions Value)
{
  if (Value == FWatchOptions)
    return;
  FWatchOptions = Value;
  Restart();
}

void TDirectoryWatch::SetWatchActions(TWatchActions Value)
{
  if (Value == FWatchActions)
    return;
  FWatchActions = Value;
  Restart();
}

void TDirectoryWatch::SetDirectory(const QString& Value)
{
  const QString Trimmed = Value.trimmed();
  if (Trimmed == FDirectory)
    return;
  FDirectory = Trimmed;
  Restart();
}

void TDirectoryWatch::DoChange()
{
  if (FOnChange)
    FOnChange(this);
}

void TDirectoryWatch::DoNotify(TWatchAction Action, const QString& FileName)
{
  if (FOnNotify && (FWatchActions & WatchActionBit(Action)))
    FOnNotify(this, FId, Action, FileName);
}

// Runs from the event loop, which no exception may cross. A handler may stop,
// restart or delete the watch; what is left of the portion then goes too.
void TDirectoryWatch::Deliver(std::uint64_t, const std::vector<TDirChange>& Changes)
{
  // Self becomes null if a handler deletes the watch, and the loop then returns without touching
  // members.
  const QPointer<TDirectoryWatch> Self(this);
  for (const TDirChange& Change : Changes) {
    try {
      DoNotify(Change.Action, Change.FileName);
    } catch (const std::exception& E) {
      qWarning("Change handler failed: %s", E.what());
    }
    if (!Self)
      return;
  }
}

// Example: a restart makes generation 2 while a fatal error of worker 1 is still queued. When it
// arrives, 1 differs from 2, so the new worker keeps running and only OnError hears of it.
void TDirectoryWatch::DeliverError(std::uint64_t Generation, int Code, const QString& Text, bool Fatal)
{
  // The worker that met a fatal error has ended; its watch stops with it.
  if (Fatal && Generation == FGeneration)
    Stop();
  if (FOnError)
    try {
      FOnError(this, Code, Text);
    } catch (const std::exception& E) {
      qWarning("Error handler failed: %s", E.what());
    }
}

#pragma once

#include "platform/dirwatch/TDirWatchThread.h"

#include <QObject>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>

// Watches one folder, by default with its whole sub-tree, and reports every
// changed entry to its owner: OnNotify, OnError and OnChange run on the
// thread that created the watch, from its event loop. A worker
// (TDirWatchThread) waits for the changes and hands them over as values in
// queued calls; what it handed over before it ended is still delivered
// while the watch exists, and goes with the watch otherwise.
//
// Life: create, set Directory and the options, Start; Stop or destroy. Use it
// on its own thread only.
class TDirectoryWatch : public QObject
{
public:
  // ChgNotId is the watch's identifier, FileName relative to Directory.
  using TFileChangeNotifyEvent = std::function<void(TDirectoryWatch* Sender, int ChgNotId,
                                                    TWatchAction Action, const QString& FileName)>;
  using TOnError = std::function<void(TDirectoryWatch* Sender, int ErrorCode, const QString& ErrorMessage)>;
  using TNotifyEvent = std::function<void(TDirectoryWatch* Sender)>;

  // Watches nothing yet: sub-tree on, every option and action, 32 records.
  explicit TDirectoryWatch(int AId, QObject* Parent = nullptr);
  ~TDirectoryWatch() override;

  // Starts a worker and calls DoChange; nothing when one runs. Throws
  // EDirWatchError "Please specify a directory to watch" when Directory is
  // empty, and the backend's EDirWatchError when the folder cannot be
  // watched (the watch stays stopped).
  void Start();
  // Ends the worker and calls DoChange; nothing when none runs. Returns
  // within TDirWatchThread::StopLimitMs.
  void Stop();
  // Delivers at once what a worker handed over and the event loop has not
  // delivered yet, as a watch that goes after a stop must: what its worker
  // reported before the stop is not lost with it.
  void DeliverHandedOver();
  bool Running() const { return FWatchThread != nullptr; }

  // A new value of the settings below restarts a running watch, so it takes
  // effect at once, and calls DoChange; an equal value changes nothing.
  bool WatchSubTree() const { return FWatchSubTree; }
  void SetWatchSubTree(bool Value);
  TWatchOptions WatchOptions() const { return FWatchOptions; }
  void SetWatchOptions(TWatchOptions Value);
  // Which actions reach OnNotify; the others are dropped here.
  TWatchActions WatchActions() const { return FWatchActions; }
  void SetWatchActions(TWatchActions Value);
  // The folder, kept without surrounding blanks; compared exactly (names are
  // case-sensitive).
  const QString& Directory() const { return FDirectory; }
  void SetDirectory(const QString& Value);

  // Records of the longest name per read of the change queue (at least 1);
  // takes effect at the next start.
  int BufferSize() const { return FBufferSize; }
  void SetBufferSize(int Value) { FBufferSize = std::max(Value, 1); }

  int Id() const { return FId; }

  void SetOnNotify(TFileChangeNotifyEvent Handler) { FOnNotify = std::move(Handler); }
  // Errors the worker meets; without a handler they are dropped. A fatal one
  // (the folder is gone) has stopped the watch when the handler runs.
  void SetOnError(TOnError Handler) { FOnError = std::move(Handler); }
  // Called when the watch starts, stops or is set anew.
  void SetOnChange(TNotifyEvent Handler) { FOnChange = std::move(Handler); }

  // Where workers come from: CreateInotifyDirWatchThread unless a test sets
  // another backend. Takes effect at the next start.
  void SetBackend(TDirWatchBackend Backend) { FBackend = std::move(Backend); }

protected:
  virtual void DoChange();
  // Passes a change on to OnNotify when WatchActions holds its action.
  virtual void DoNotify(TWatchAction Action, const QString& FileName);

private:
  class TQueuedSink;

  void Restart();
  void StartWatch();
  void StopWatch();
  void Deliver(std::uint64_t Generation, const std::vector<TDirChange>& Changes);
  void DeliverError(std::uint64_t Generation, int Code, const QString& Text, bool Fatal);

  bool FWatchSubTree = true;
  TWatchOptions FWatchOptions = AllWatchOptions;
  TWatchActions FWatchActions = AllWatchActions;
  int FId;
  int FBufferSize = 32;
  QString FDirectory;
  TDirWatchBackend FBackend;
  std::unique_ptr<TDirWatchThread> FWatchThread;
  std::shared_ptr<TQueuedSink> FSink;
  // Counts the workers started, so a fatal error stops only the worker that
  // met it.
  std::uint64_t FGeneration = 0;
  TOnError FOnError;
  TNotifyEvent FOnChange;
  TFileChangeNotifyEvent FOnNotify;
};

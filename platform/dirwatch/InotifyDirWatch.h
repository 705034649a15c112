#pragma once

#include "platform/dirwatch/TDirWatchThread.h"

#include <memory>
#include <thread>

// The Linux worker: one inotify watch per folder of the tree, added before
// the constructor returns.
//
// - Folders that appear later get their watch as soon as their creation (or
//   their move into the tree) is read, and are scanned at once: what landed
//   in them before their watch existed is reported as added (as moved in,
//   in a folder moved in). So is a folder renamed before its creation was
//   read, under its new name. Folders that are deleted or moved out lose
//   theirs. Links are never followed.
// - A move whose two halves both lie in the tree (matched by inotify's
//   cookie) is reported as waRenamedOld, waRenamedNew; a move out as
//   waRemoved, a move in as waMovedIn.
// - Modifications of one name are throttled (TModifyThrottle).
// - When the system's change queue overflows, the tree is scanned and
//   compared with the folders the worker knew: a folder new to it (made or
//   moved in meanwhile) is reported as added with everything in it, a known
//   folder under a new name as renamed, a known folder no longer in the tree
//   as removed; in the known folders every file whose change, modification
//   or birth time is not older than the moment the worker had last read
//   everything queued (less the coarsest time step of common file systems)
//   is reported. Then the error ErrorNotifyEnumDir.
// - Folders are listed with reads left out of their watches' mask, so that a
//   scan of a large tree cannot fill the queue with its own reads.
// - The watched folder deleted or moved away is a fatal ENOENT error.
//
// The worker waits in poll on the change queue and a wake-up descriptor, so
// Stop is heard at once; long scans look at it between folders.
class TInotifyDirWatchThread final : public TDirWatchThread
{
public:
  TInotifyDirWatchThread(const TDirWatchSettings& Settings, std::shared_ptr<TDirWatchSink> Sink);
  ~TInotifyDirWatchThread() override;

  bool Stop() override;

  // Holds (true) or resumes (false) the reading of the change queue, which
  // fills meanwhile and overflows in the end: for tests of what an overflow
  // does.
  void HoldReader(bool Hold);

private:
  class TWorker;
  // Shared with the thread, so a worker left behind by Stop keeps what it
  // uses.
  std::shared_ptr<TWorker> FWorker;
  std::thread FThread;
};

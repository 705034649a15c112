#pragma once

#include "common/Exceptions.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// Watching a folder for changes: the kinds of change, the worker that waits
// for them and the channel over which it hands them on. TDirectoryWatch
// (DirectoryWatch.h) is the owner's side; each backend supplies the worker.

// What counts as a change; bit N of TWatchOptions stands for the option of
// ordinal N.
enum TWatchOption : std::uint8_t
{
  woFileName,   // a file is created, deleted or renamed
  woDirName,    // a folder is created, deleted or renamed
  woAttributes, // mode, owner, extended attributes
  woSize,       // content written
  woLastWrite,  // content written or times set
  woLastAccess, // content read or times set
  woCreation,   // times set
  woSecurity    // access rights
};
using TWatchOptions = std::uint8_t;
inline constexpr TWatchOptions AllWatchOptions = 0xFF;

constexpr TWatchOptions WatchOptionBit(TWatchOption Option)
{
  return TWatchOptions(1u << Option);
}

// The kind of one reported change; bit N of TWatchActions stands for the
// action of ordinal N. A rename inside the watched tree is the pair
// waRenamedOld, waRenamedNew; a move out of the tree is waRemoved, a move
// into it waMovedIn, as is each entry found in a folder moved into it: such
// an entry came whole, where one made (waAdded) is complete only once its
// writer closes it. waWritten follows the modifications of a file when the
// writer that made them closes it (woSize, woLastWrite): what it wrote is
// complete then.
enum TWatchAction : std::uint8_t
{
  waAdded,
  waRemoved,
  waModified,
  waRenamedOld,
  waRenamedNew,
  waWritten,
  waMovedIn
};
using TWatchActions = std::uint8_t;
inline constexpr TWatchActions AllWatchActions = 0x7F;

constexpr TWatchActions WatchActionBit(TWatchAction Action)
{
  return TWatchActions(1u << Action);
}

// One change: FileName is relative to the watched folder, parts joined by '/'.
struct TDirChange
{
  TWatchAction Action;
  QString FileName;

  friend bool operator==(const TDirChange&, const TDirChange&) = default;
};

// The error number of changes lost because too many came at once.
inline constexpr int ErrorNotifyEnumDir = 1022;

// Start could not watch the folder. ErrorCode is the errno (0 for a missing
// folder name).
class EDirWatchError : public EKeldraError
{
public:
  EDirWatchError(QString Message, int Code) : EKeldraError(std::move(Message)), FErrorCode(Code) {}
  int ErrorCode() const noexcept { return FErrorCode; }

private:
  int FErrorCode;
};

// The text of an error met while watching Folder: the system's limits name
// the setting that raises them (ENOSPC fs.inotify.max_user_watches, EMFILE
// fs.inotify.max_user_instances); ErrorNotifyEnumDir says that changes were
// too many and the folder was scanned instead; ENOENT that the folder is
// gone; anything else gives the system's text.
QString DirWatchErrorText(int Code, const QString& Folder);

// What a worker watches.
struct TDirWatchSettings
{
  QString Directory;
  bool WatchSubTree = true;
  TWatchOptions Options = AllWatchOptions;
  // Records of the longest name that one read of the change queue takes in
  // (at least 1).
  int BufferSize = 32;
};

// Where a worker hands over what it finds. Called on the worker's thread;
// each call takes its arguments as values and returns at once.
class TDirWatchSink
{
public:
  virtual ~TDirWatchSink() = default;
  // Changes in the order they happened.
  virtual void Changes(std::vector<TDirChange> Changes) = 0;
  // Fatal: the worker ends after this report.
  virtual void Error(int Code, const QString& Text, bool Fatal) = 0;
};

// A running worker; it is watching from its creation on.
class TDirWatchThread
{
public:
  // Stops the worker.
  virtual ~TDirWatchThread() = default;
  // Tells the worker to end and waits for it, at most StopLimitMs: true when
  // it has ended, false when it was left to end on its own. A worker left
  // behind keeps its sink, so its owner cuts the sink off.
  virtual bool Stop() = 0;

  static constexpr int StopLimitMs = 3000;
};

// Makes a worker for Settings that reports to Sink. Throws EDirWatchError
// when the folder cannot be watched.
using TDirWatchBackend =
    std::function<std::unique_ptr<TDirWatchThread>(const TDirWatchSettings&, std::shared_ptr<TDirWatchSink>)>;

// The Linux backend: recursive inotify (InotifyDirWatch.h).
std::unique_ptr<TDirWatchThread> CreateInotifyDirWatchThread(const TDirWatchSettings& Settings,
                                                             std::shared_ptr<TDirWatchSink> Sink);

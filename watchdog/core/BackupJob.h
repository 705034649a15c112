#pragma once

#include "engine/DestNames.h"
#include "watchdog/core/StoredNames.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <mutex>

struct stat;
class TCopyRecords;

// What a backup pass of a monitor (TBackupThread) is given and gives back:
// the files to copy with what the monitoring knows of them, and the outcome
// of each; and what the passes of all monitors share.

// A file's size and last-write time, which tell whether it changed.
struct TFileState
{
  std::int64_t Size = 0;
  std::uint64_t WriteTime = 0; // a file time (100 ns since 1601)

  friend bool operator==(const TFileState&, const TFileState&) = default;
};
TFileState FileStateOf(const struct stat& Info);

// What the monitoring knows of a pending file: its state when it last saw
// it, whether the log has said already that the file is being written,
// whether the last change the watcher saw was a write that its writer has
// not closed yet, the monitoring's second (TWatchdog::Seconds) of the last
// change it saw (what counts where the system cannot tell whether the file
// is open for writing), and whether that change moved it in from outside the
// watched folder, whole.
struct TKnownState
{
  TFileState State;
  bool Told = false;
  bool Open = false;
  std::int64_t Changed = 0;
  bool MovedIn = false;
};

// A file as a copy took it: its state, its identity (device and inode) and
// the time of its last change of any kind (ctime, in nanoseconds), which a
// writer cannot set: a rewrite that keeps the size and sets the time back
// changes it.
struct TCopiedState
{
  TFileState State;
  std::uint64_t Device = 0;
  std::uint64_t Inode = 0;
  std::int64_t ChangeTime = 0;

  // The same file with the same size and time.
  bool SameVersion(const TCopiedState& Other) const
  {
    return State == Other.State && Device == Other.Device && Inode == Other.Inode;
  }

  friend bool operator==(const TCopiedState&, const TCopiedState&) = default;
};
TCopiedState CopiedStateOf(const struct stat& Info);

// The time of day (ns since 1970), as a change time counts it.
std::int64_t WallClockNanoseconds();

// The names each destination takes (DestNameRulesOf), judged once for the
// file system it is on: the probe files are made once a run, and again only
// when another file system is found under the destination's path.
class TDestRulesCache
{
public:
  // The rules of the destination Path, open as Folder.
  TDestNameRules RulesOf(const QString& Path, int Folder);

private:
  struct TJudged
  {
    std::uint64_t Device = 0;
    TDestNameRules Rules;
  };
  std::mutex FLock;
  QHash<QString, TJudged> FJudged;
};

// What one pass of a monitor copies.
struct TBackupJob
{
  int Id = 0;              // the monitor's number in the log (list position + 1)
  QString Dest;            // the destination, volume label resolved
  QString Base;            // the monitored folder
  QString DrvId;           // drive folder pattern; empty for the full structure
  QString NoCompCommaText; // types copied without compression
  int Compress = 0;        // 0 none, 1 gz, 2 zip
  int Retain = 0;          // older copies to keep
  QStringList Files;       // names relative to Base
  // The state of each file when the monitoring last saw it; a file without
  // one (pending from the settings file) is copied as it is found.
  QHash<QString, TKnownState> Known;
  // The files that have waited WaitLimit seconds or more: copied as they
  // are, even while they are being written.
  QSet<QString> Overdue;
  int WaitLimit = 0;
  // The copies (their paths) that were taken while their files were being
  // written: the next copy replaces such a one and moves no older copy up.
  // What the records (Records) tell of a copy comes first.
  QSet<QString> TakenOpen;
  // Files given up before and tried again, with the error they failed with:
  // failing the same way again, they are not logged again.
  QHash<QString, QString> GivenUp;
  // The monitoring's second at the pass, and how long a file whose writers
  // the system cannot tell must have stayed as it is before its copy counts
  // as a version (0: it counts at its close).
  std::int64_t Now = 0;
  int Settle = 0;
  // The seconds to the next periodic pass; 0: passes come on request only.
  int NextPass = 0;
  // What the copies were made from (TCopyRecords), shared by the passes;
  // null: nothing is known of them.
  std::shared_ptr<TCopyRecords> Records;
  // The names given to copies where the destination does not take the
  // source names as they are (TStoredNames).
  TGivenNames Given;
  // Where the destination's rules are judged once; null: at each pass.
  std::shared_ptr<TDestRulesCache> NameRules;
};

// What became of one file.
enum TFileOutcome
{
  foCopied,    // the copy is in place
  foFailed,    // failed for good; the log says why
  foRetry,     // failed for a passing reason: stays pending, up to a number of passes
  foWriting,   // still being written: stays pending, the older copies untouched
  foBusy,      // another monitor's thread writes the same copy now: stays pending
  foVanished,  // the file is gone or no longer a regular file: nothing to copy
  foCancelled, // the thread was told to stop before or while copying it
  foUnchanged  // as at its last copy, which is in place: nothing to copy
};

struct TFileResult
{
  QString Name;
  TFileOutcome Outcome;
  TKnownState Seen;       // foWriting: the state it was found in
  QString Target;         // the copy's path, once it is known
  bool TakenOpen = false; // foCopied: the copy was taken while the file was being written
  QString Error;          // foRetry, foFailed: why, as the log says it
};

// The copies being written by any backup thread, so that no two threads
// write the same one (two monitors may share a folder and a destination).
class TTargetClaims
{
public:
  // False when Target is being written already.
  bool Claim(const QString& Target);
  void Release(const QString& Target);

private:
  std::mutex FLock;
  QSet<QString> FTargets;
};

#pragma once

#include "watchdog/core/BackupJob.h"
#include "watchdog/core/RecordFile.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <mutex>
#include <optional>

struct stat;

// What each copy of the monitoring was made from, kept with the copy's path
// in a file of its own beside the settings, so that whatever ended the last
// run (a stop, a kill, the end of the session) a copy of a file that has not
// changed since its last copy moves no older copy up.
//
// A copy is noted before it takes its place (NoteComing), and once more when
// it has taken it or not (NoteEnd), each with one write that the kernel holds
// once it returned: a kill at any moment leaves the file telling the copy in
// place, or nothing about it. Which record belongs to the copy in place is
// told by the copy itself (RecordOf): its size, its time and, where its file
// system keeps them, its device and inode, as they were when it was noted; a
// copy the records do not tell is judged as one of unknown origin. A broken
// or hostile file costs its records from the break on, nothing else: the
// file (TRecordFile) is read up to the first record that is not whole (its
// length, its checksum, its fields), and one larger than MaxFileBytes is not
// read at all. The copies of the same files are noted again pass after pass:
// a file that has grown past twice what its records tell is written anew,
// when it is read and while it is noted in.

// A copy as its record keeps it.
struct TCopyRecord
{
  TCopiedState Source;          // the file as the copy took it
  std::uint64_t CopyDevice = 0; // the copy: its identity,
  std::uint64_t CopyInode = 0;
  std::int64_t CopySize = 0; // its size
  std::int64_t CopyTime = 0; // and its modification time (ns since 1970)
  bool TakenOpen = false;    // taken as it was while its file was being written

  // Whether this copy took the file as Now finds it: the same file with the
  // same contents, not changed in any way since.
  bool Holds(const TCopiedState& Now) const
  {
    return Source.SameVersion(Now) && Source.ChangeTime == Now.ChangeTime;
  }
  // The same of a copy that took the file whole.
  bool HoldsWhole(const TCopiedState& Now) const { return !TakenOpen && Holds(Now); }

  friend bool operator==(const TCopyRecord&, const TCopyRecord&) = default;
};

// The record of a copy of Source whose file is Copy (its status once its
// data and times are written).
TCopyRecord CopyRecordOf(const TCopiedState& Source, const struct stat& Copy, bool TakenOpen);

class TCopyRecords
{
public:
  // The most copies kept: those noted longest ago go first.
  static constexpr int DefaultMaxCopies = 1 << 18;
  // A record file larger than this is no file of ours: it is not read.
  static constexpr std::int64_t MaxFileBytes = std::int64_t(256) << 20;
  // The longest path of a copy that is noted.
  static constexpr int MaxPathBytes = 65536;

  // Keeps records in memory until Open.
  explicit TCopyRecords(int MaxCopies = DefaultMaxCopies);

  // Reads the records of FileName (none when it is missing) and notes in it
  // from then on; a file that holds more than whole records, or more than
  // twice what they tell, is written anew with what they tell. 0, or the
  // errno (ELOOP: a link, EISDIR: a folder, ENXIO: no regular file,
  // EWOULDBLOCK: another process notes there), the records then kept in
  // memory only.
  [[nodiscard]] int Open(const QString& FileName);
  bool IsOpen() const;

  // The record of the copy that stands at Target with the status Copy
  // (lstat), whose file system keeps inode numbers for good where
  // InodesLast; none where the records do not tell this copy.
  std::optional<TCopyRecord> RecordOf(const QString& Target, const struct stat& Copy, bool InodesLast) const;
  // Whether a copy of Target taken whole (TakenOpen: taken as it was while
  // its file was being written) may hold Source as it is now
  // (TCopyRecord::Holds): what RecordOf then tells for the copy found there.
  bool MayHold(const QString& Target, const TCopiedState& Source, bool TakenOpen) const;
  bool MayHoldWhole(const QString& Target, const TCopiedState& Source) const
  {
    return MayHold(Target, Source, false);
  }

  // Record is the copy about to take Target's place.
  void NoteComing(const QString& Target, const TCopyRecord& Record);
  // The copy noted coming has taken its place (Placed), or not.
  void NoteEnd(const QString& Target, bool Placed);
  // The copy in place at Target, taken as it was while its file was being
  // written, holds a whole version after all: its file stayed as the copy
  // took it (State) until it counted as whole. False where no such copy is
  // noted there.
  bool NoteWhole(const QString& Target, const TFileState& State);
  // Makes what was noted since the last call durable (the end of a pass).
  void Flush();

  // The copies noted, for tests.
  int Count() const;

private:
  enum TKind : char
  {
    rkComing = 'C',
    rkPlaced = 'P',
    rkWithdrawn = 'W'
  };
  struct TEntry
  {
    std::optional<TCopyRecord> Placed; // the copy in place
    std::optional<TCopyRecord> Coming; // the copy about to replace it
    std::uint64_t Used = 0;            // when it was last noted
  };

  // Applies one record of the file or of a note.
  void Apply(TKind Kind, const QString& Target, const TCopyRecord& Record);
  void Append(TKind Kind, const QString& Target, const TCopyRecord& Record);
  // Writes the file anew with what the records hold. 0 or the errno.
  int Rewrite();
  // The bytes Rewrite would write.
  std::int64_t LiveBytes() const;
  // Drops the copies noted longest ago while there are more than the most.
  void Prune();

  const int FMaxCopies;
  mutable std::mutex FLock;
  QHash<QString, TEntry> FEntries;
  std::uint64_t FUsed = 0;
  TRecordFile FFile;
  std::int64_t FLiveBytes = 0; // what Rewrite wrote or would write last
};

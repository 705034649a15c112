#pragma once

#include "watchdog/core/RecordFile.h"

#include <QString>

#include <cstdint>
#include <optional>

#include <vector>

// The files the watchers report changed, kept on disk as they are reported,
// so that a kill, the OOM killer or a power cut costs none of them: the
// settings file holds the pending files as it was saved last (at each pass
// and at the end), and what became pending since is noted here, one write a
// file, made durable once a second. A start reads it and makes its files
// pending again; once the settings file holds every pending file, it is
// emptied. While the watchers run, it also keeps the time from which a
// change may still have been in their queue, unread, when the run ended:
// since when the watched trees are to be looked through at the next start
// (a run that ended cleanly took everything from its watchers and leaves
// none). Its file (TRecordFile) is KeldraWatchdogPending.dat beside the
// settings; a record's payload is the monitor's task file, its folder and
// the file's name below it, NUL between them; the first record may be
// "since " and that time (ns since 1970, in decimal digits).
class TPendingJournal
{
public:
  struct TEntry
  {
    QString Task;   // the monitor's backup task file
    QString Folder; // and its watched folder
    QString Name;   // the file, relative to Folder
  };

  // A file larger than this is no file of ours: it is not read.
  static constexpr std::int64_t MaxFileBytes = std::int64_t(256) << 20;

  TPendingJournal();

  // Reads the files FileName keeps (none when it is missing) into Found,
  // and the time from which the watched trees are to be looked through
  // into Since (none: the run before ended cleanly), and notes in it from
  // then on. 0 or the errno as TRecordFile::Open gives it, nothing noted
  // then.
  [[nodiscard]] int Open(const QString& FileName, std::vector<TEntry>& Found,
                         std::optional<std::int64_t>& Since);
  bool IsOpen() const { return FFile.IsOpen(); }
  // The file Name of the monitor of Task and Folder has become pending.
  void Note(const QString& Task, const QString& Folder, const QString& Name);
  // Makes the files noted since the last call durable.
  void Flush() { FFile.Flush(); }
  // Writes the file anew with the time Since and the files Pending (every
  // file pending now): a change made from Since on may not have reached the
  // monitoring when its run ends.
  void SetSince(std::int64_t Since, const std::vector<TEntry>& Pending);
  // The settings file holds every pending file now: none is kept here; nor
  // is the time to look from with KeepSince false (the watchers have handed
  // over every change).
  void Clear(bool KeepSince) { (void)FFile.Clear(KeepSince ? FSinceBytes : 0); }

private:
  TRecordFile FFile;
  qsizetype FSinceBytes = 0; // the record of the time to look from
};

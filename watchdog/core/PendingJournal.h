#pragma once

#include "watchdog/core/RecordFile.h"

#include <QString>

#include <vector>

// The files the watchers report changed, kept on disk as they are reported,
// so that a kill, the OOM killer or a power cut costs none of them: the
// settings file holds the pending files as it was saved last (at each pass
// and at the end), and what became pending since is noted here, one write a
// file, made durable once a second. A start reads it and makes its files
// pending again; once the settings file holds every pending file, it is
// emptied. Its file (TRecordFile) is KeldraWatchdogPending.dat beside the
// settings; a record's payload is the monitor's task file, its folder and
// the file's name below it, NUL between them.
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

  // Reads the files FileName keeps (none when it is missing) into Found and
  // notes in it from then on. 0 or the errno as TRecordFile::Open gives it,
  // nothing noted then.
  [[nodiscard]] int Open(const QString& FileName, std::vector<TEntry>& Found);
  bool IsOpen() const { return FFile.IsOpen(); }
  // The file Name of the monitor of Task and Folder has become pending.
  void Note(const QString& Task, const QString& Folder, const QString& Name);
  // Makes the files noted since the last call durable.
  void Flush() { FFile.Flush(); }
  // The settings file holds every pending file now: none is kept here.
  void Clear() { (void)FFile.Clear(); }

private:
  TRecordFile FFile;
};

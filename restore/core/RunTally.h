#pragma once

#include "common/SafeWrite.h"
#include "restore/core/RestoreRequest.h"

#include <QString>

#include <cstdint>
#include <utility>

class TRestoreUi;

// How a run sums up: "%u of %u files restored"; the schedule's with the
// sizes; the zip page's "%u files copied".
enum TSummaryKind
{
  skFiles,
  skSchedule,
  skZip
};

// The log lines, the counts and the result of one restore run: the only
// writer of its summary. It lives as long as the run, on the run's thread.
class TRunTally
{
public:
  // Request and Ui outlive the tally; Target is the run's destination
  // (absolute), as a file's first log line names it.
  TRunTally(const TRestoreRequest& Request, const QString& Target, TRestoreUi& Ui);

  // What the run did so far.
  const TRestoreResult& Result() const { return FResult; }
  // The result, handed over at the run's end.
  TRestoreResult TakeResult() { return std::move(FResult); }

  // The run got past its checks and questions (Result().Started).
  void Start();
  // The files the run restores in all, those asked for or found, so that a
  // stop counts the ones it did not reach.
  void SetTotal(int Files);
  // A file restored, of Bytes (a schedule's summary sums them): counted, and
  // the counter shown (ShowRestoredCount).
  void CountRestored(std::int64_t Bytes = 0);
  // A file counted as restored that did not go in place after all.
  void TakeBackRestored();
  // Bytes of a schedule's file, restored or not, toward the summary's total.
  void AddTotalBytes(std::int64_t Bytes);
  // Opening a file: Written, the file written for it, restored.
  void RestoredOpenFile(const QString& Written);

  void AddLog(const QString& Line);
  // "Restore: " Name " to " the target, as a log line names a file.
  QString RestoreLine(const QString& Name) const;
  void LogHeader();
  // An error of the run: What and Name in the error list, ErrorText under
  // them and in the log, each escaped as the log shows names (LogName).
  void CountError(const QString& What, const QString& Name, const QString& ErrorText);
  // The same with Shown, an error's text as the log shows it already (an
  // item of the zip page's list).
  void CountShownError(const QString& What, const QString& Name, const QString& Shown);
  // A file's failure, from Name; a failure to write it names Dest, the file
  // it was to be, where given (a full disk is the destination's).
  void CountFileError(const QString& Name, int Code, const QString& Detail = QString(),
                      const QString& Dest = QString());
  void CountFolderError(const QString& Name, int Code, const QString& Detail = QString());
  // A file whose container header could not be read: What (the start of its
  // line) and Path in the error list, then the error of the file.
  void CountHeaderError(const QString& What, const QString& Path);
  // Files the run passes over, neither restored nor failed: those of a
  // folder that could not be made or entered, and of the folders below it.
  void CountNotTried(int Files);
  // "   => An existing file was not overwritten"
  void LogNotReplaced();
  // A file not restored because its destination is a file the run reads
  // (an archive it restores from, a backup file), which stays whatever the
  // overwrite rule says.
  void LogSourceKept();
  // A file left out at its password question, logged and counted: by Skip,
  // or by Cancel, which ends the run there, or with Folder the folder of a
  // whole-directory run and the folders below it.
  void LogSkipped();
  void LogCancelled(bool Folder);
  // A file left out since Kept (a backup file's name) is restored under the
  // name it would take: Path, then Kept, in the log. Neither restored nor
  // counted.
  void LogSameName(const QString& Path, const QString& Kept);
  static QString SameNameLine(const QString& Path, const QString& Kept);
  // A .gz or .gze file that is not one of the backup's own compressed copies
  // (another program's gzip file) is restored as it is, and the log says so.
  void LogNotPacked(const QString& Path);
  static QString NotPackedLine(const QString& Path);
  // The summary of the run's end, WasStopped whether it was stopped: the
  // counter line, the last log line and the summary shown.
  void Finish(TSummaryKind Kind, bool WasStopped);
  // The counter line while a run restores: RestoredCountText of the run.
  void ShowRestoredCount();
  // The files the run is done with, whatever their outcome: how far the
  // progress bar is.
  int Ended() const;
  // Writes the log of the run whole to the request's log file, where it
  // has one; the error in Result().LogError.
  void WriteLog();

private:
  TRestoreResult FResult;
  int FKept = 0; // files the overwrite rule kept
  std::int64_t FRestoredBytes = 0;
  std::int64_t FTotalBytes = 0;
  const TRestoreRequest& FRequest;
  TRestoreUi& FUi;
  // What a file's first line says around its name (RestoreLine).
  QString FRestoreWord, FToTarget;
  TLogText FLogText; // the log as the log file holds it, when there is one
};

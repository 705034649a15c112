#pragma once

#include "restore/core/ZipSource.h"

#include <QString>
#include <QStringList>

#include <memory>

// The runs. Source of rkSelectedFiles and rkWholeDirectory may also be a
// folder inside a zip archive ("/b/x.zip/docs"): then the archive's entries
// are restored, with the folders of their names, below Target.
enum TRestoreKind
{
  rkSelectedFiles,  // Files of the folder Source, each into Target
  rkWholeDirectory, // every file of Source (and its subfolders) below Target
  rkSchedule,       // the newest versions over the set folders of Source
  rkOpenFile,       // Files[0] of Source unpacked or deciphered into Target,
                    // a temporary folder, for opening: Result.OpenFile
  // The zip page, on the source Zip that the window holds:
  rkZipLoad,    // loads the archive Source into Zip; with ZipDir the archives
                // of its name in its folder and every subfolder
  rkZipRestore, // restores ZipItems (ZipSelectionSnapshot of Zip->List) below Target
  rkZipOpen     // extracts the entry of ZipItems (ZipEntrySnapshot) below
                // Target, a temporary folder, for opening: Result.OpenFile
};

struct TRestoreRequest
{
  TRestoreKind Kind = rkSelectedFiles;
  QString Source;    // the folder restored from; rkZipLoad: the archive
  QStringList Files; // rkSelectedFiles: names in Source, in list order
  QString Target;    // the destination folder
  // rkWholeDirectory and rkSchedule: list the candidates and restore
  // nothing. A preview writes no log file.
  bool Preview = false;
  // Where the log is written at the end of a run; empty for none.
  QString LogFile;
  // The lines of the log in Result.Log too. A caller that needs no more
  // than the log file and the lines as they come (TRestoreUi::LogLine)
  // leaves them out: a run over a million files would hold them all until
  // its end.
  bool KeepLog = true;

  // The zip page. Zip is the source the window holds: rkZipLoad clears and
  // fills its list, which the window binds after the run; every zip run
  // keeps its password. While rkZipRestore or rkZipOpen runs, the window may
  // change the selection in Zip->List (the run works on ZipItems), nothing
  // else.
  std::shared_ptr<TZipSource> Zip;
  bool ZipDir = false;
  // What rkZipRestore and rkZipOpen work on, taken by the window before the
  // run (ZipSource.h).
  std::shared_ptr<const TFileTransferList> ZipItems;
};

// What a run did. Nothing is thrown out of a run: a failure the engine
// raises for one file is counted like any other.
struct TRestoreResult
{
  bool Started = false; // the run got past its checks and questions
  int Restored = 0;
  int Total = 0;
  int Errors = 0;
  int Skipped = 0;       // files left out by Skip at their password question
  int Cancelled = 0;     // Cancel at a password question, which ended the run or a folder of it
  int NotTried = 0;      // files of folders that could not be made or entered
  bool Stopped = false;  // the run was stopped before its end
  QStringList Log;       // the lines of the log (KeepLog), also written to LogFile
  QStringList ErrorList; // two lines per failure
  QString LogError;      // why the log file could not be written; empty when it was
  // The counter line of the run's end: what it restored of its total, its
  // errors, the files skipped and not tried, and whether it was cancelled at
  // a password or stopped; empty for a run that never started.
  QString CountText;
  // rkZipLoad: Started when the source was loaded (then Total is the number
  // of files found). rkOpenFile and rkZipOpen: the file written for opening;
  // empty when none was.
  QString OpenFile;
};

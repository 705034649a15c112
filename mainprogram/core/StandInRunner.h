#pragma once

#include "common/FileUtils.h"
#include "common/KeldraUtils.h"
#include "mainprogram/core/StandInCommandLine.h"
#include "mainprogram/core/StandInLog.h"
#include "mainprogram/core/StandInTasks.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <optional>

class TCopyThread;
class TDestinationTree;
class TFolderFilters;
class TStoredNamesApart;
class TDestFolder;

// The work of the stand-in main program: the task files of one command
// line, each as a plain backup (a backup task file) or, with the option
// restore, as a restore (a restore task file), each with its own log.
//
// Exit codes, the highest of all task files: 1 a task file is missing, 2 the
// destination cannot be reached or made, 3 a source folder is missing, 4
// files could not be copied, 5 the run was stopped, 6 the task cannot be
// carried out here (nothing was touched then), 10 (NeedsMainProgramExit) the
// task was to be edited, cleaned up or verified, which only the main backup
// program does.
//
// Nothing that comes from a source is followed: symbolic links are neither
// followed nor copied, only regular files are copied, and the destination
// tree is made without following links in it. Every file is written to a
// temporary file beside its destination and renamed over it when complete;
// a stop cancels the file being written and leaves no temporary file.

constexpr int exTaskNotFound = 1;
constexpr int exDestinationNotFound = 2;
constexpr int exSourceNotFound = 3;
constexpr int exCopyErrors = 4;
constexpr int exAborted = 5;
constexpr int exInvalidTask = 6;
constexpr int exNeedsMainProgram = NeedsMainProgramExit;

// The record mode, for tests and end-to-end runs of the programs that start
// the main program: with a record file the run appends one JSON line
// {"argv": [...], "cwd": "..."} to it (under a lock), writes its logs, and
// carries out no task.
struct TRecordMode
{
  QString File;
  // The exit code; without one, [StandIn] ExitCode of the first task file,
  // else 0.
  std::optional<int> ExitCode;
  // How long the run holds before it ends; a stop ends it early with 5.
  int SleepMs = 0;
};

// KELDRA_STANDIN_RECORD, KELDRA_STANDIN_EXIT and KELDRA_STANDIN_SLEEP_MS.
TRecordMode RecordModeFromEnvironment();

class TStandInRunner
{
public:
  // Argv is the whole command line (the program first) and WorkFolder the
  // current folder; the record mode writes both down. Reads the settings
  // file (the option ini:, else Keldra.ini in the settings folder): [Config]
  // ProtDir is the folder of logs unless logdir: names one, [Config]
  // NoCompress the types stored uncompressed when a task names none.
  TStandInRunner(const QStringList& Argv, const QString& WorkFolder, TRecordMode Record);
  ~TStandInRunner();

  const TStandInRequest& Request() const { return FRequest; }
  // The time placeholders and logs use; the system's unless set.
  void SetClock(std::function<QDateTime()> Clock) { FClock = std::move(Clock); }

  // Carries out every task file; the highest exit code.
  int Run();

  // Ends the run at the next file; safe to call from a signal handler.
  void RequestStop() { FStop.store(true); }
  bool StopRequested() const { return FStop.load(); }

private:
  struct TCounts
  {
    int Copied = 0;
    int Unchanged = 0;
    int Failed = 0;
  };
  struct TBackupPass;
  // A file of a backup folder a restore goes through: its name and time,
  // the name it is unpacked to (empty: restored as it is) and the errno of a
  // header that could not be read.
  struct TRestoreFile
  {
    QString Name;
    TFileTime Time;
    QString Plain;
    int HeaderError;
  };

  QDateTime Now() const { return FClock ? FClock() : QDateTime::currentDateTime(); }
  int RunRecord();
  int RunTaskFile(const QString& TaskFile);
  int RunBackup(const QString& TaskFile, TStandInLog& Log, TCounts& Counts);
  int RunRestore(const QString& TaskFile, TStandInLog& Log, TCounts& Counts);
  void BackupFolder(TBackupPass& Pass, const QString& SourceDir, const QString& RelFolder);
  // Restores the backup folder SourceDir, RelFolder beneath the source, and
  // the folders below it, beneath Tree under the names Names (those Tree was
  // made with) stores them under.
  void RestoreFolder(TDestinationTree& Tree, TStoredNamesApart& Names, const TRestoreTask& Task,
                     const QString& SourceDir, const QString& RelFolder, TStandInLog& Log, TCounts& Counts);
  // Restores SourceFile, a file of the backup folder RelFolder, into Dest,
  // unpacked to Plain (as it is when empty), under the name Names stores it
  // under; false when the run stops.
  bool RestoreFile(TDestinationTree& Tree, TStoredNamesApart& Names, const TRestoreTask& Task,
                   const QString& SourceFile, const QString& Plain, const QString& RelFolder,
                   const TDestFolder& Dest, TStandInLog& Log, TCounts& Counts);
  void ClearFolder(const QString& Folder, TStandInLog& Log, TCounts& Counts);
  // Runs Thread to its end, cancelling it when a stop is asked for; its
  // error code.
  int RunThread(TCopyThread& Thread);
  // Counts a copy's outcome; false when the run stops.
  bool CountCopy(TCopyThread& Thread, int Code, const QString& Shown, TStandInLog& Log, TCounts& Counts);

  QStringList FArgv;
  QString FWorkFolder;
  TRecordMode FRecord;
  TStandInRequest FRequest;
  QString FNoCompressTypes;
  std::function<QDateTime()> FClock;
  std::atomic<bool> FStop = false;
};

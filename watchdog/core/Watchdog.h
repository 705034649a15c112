#pragma once

#include "platform/dirwatch/DirectoryWatch.h"
#include "watchdog/core/MonTask.h"
#include "watchdog/core/PendingJournal.h"
#include "watchdog/core/WatchdogRules.h"
#include "watchdog/core/WatchdogSettings.h"

#include <QEventLoop>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class TCopyRecords;
class TDestRulesCache;
class TTargetClaims;
class TWatchdogUi;

// The monitoring of KeldraWatchdog, without a window: the monitors, their
// watchers, the one-second countdown, the backup passes and the log. It
// lives on the window's thread; the window shows what it holds and calls
// it, and its questions and notices go through TWatchdogUi.
class TWatchdog : public QObject
{
public:
  explicit TWatchdog(TWatchdogUi& Ui, QObject* Parent = nullptr);
  // Stops the watchers and cancels running backup threads: what they did not
  // finish stays in the stored pending lists (save before).
  ~TWatchdog() override;

  // --- What the program gives it ---
  void SetProgramDefaults(const TProgramDefaults& Value) { FDefaults = Value; }
  const TProgramDefaults& ProgramDefaults() const { return FDefaults; }
  // The folder of the daily log, and whether lines of passes go there.
  void SetLogDir(const QString& Value) { FLogDir = Value; }
  const QString& LogDir() const { return FLogDir; }
  void SetWriteLog(bool Value) { FWriteLog = Value; }
  bool WriteLog() const { return FWriteLog; }
  // Where the watchers' workers come from (tests); the system's by default.
  void SetWatcherBackend(TDirWatchBackend Backend) { FBackend = std::move(Backend); }
  // The file that keeps what each copy was made from (TCopyRecords), read
  // when the monitoring first starts; without one they are kept in memory
  // only.
  void SetCopyRecordFile(const QString& FileName) { FRecordFile = FileName; }
  // The file that keeps the files the watchers report changed until the
  // settings file holds them (TPendingJournal), so that no end of the
  // program costs one: read at once, its files pending again in the
  // monitors loaded (LoadMonitors first), each monitor's count said in the
  // log; noted in from then on. Where the run before did not end cleanly,
  // the next start of the monitoring also makes pending every watched file
  // changed since that run began (FindChangedSince).
  void SetPendingFile(const QString& FileName);
  // The settings file holds every pending file now (the window saved it).
  void PendingSaved() { FJournal.Clear(FWatching || FLookSince); }

  // --- Monitors ---
  int Count() const { return int(FMonitors.size()); }
  TMonTask& Monitor(int Index) { return *FMonitors[std::size_t(Index)]; }
  const TMonTask& Monitor(int Index) const { return *FMonitors[std::size_t(Index)]; }
  // The monitors of the settings file, in their order; a pending name that
  // would leave its folder is dropped.
  void LoadMonitors(const std::vector<TMonitorSettings>& Stored);
  // The monitors as the settings file keeps them (at most MaxMonitors), each
  // with its pending files and those its backup thread has not finished.
  std::vector<TMonitorSettings> StoredMonitors() const;
  // Appends Task; empty, or the text of why it is refused (the list is full).
  QString AddMonitor(std::unique_ptr<TMonTask> Task);
  // Not while monitoring runs.
  void RemoveMonitor(int Index);
  // Ticks (mtEnabled) or unticks (mtDisabled, its pending files dropped) a
  // monitor; false, changing nothing, while monitoring runs.
  bool SetTicked(int Index, bool Ticked);
  // Reads every monitor's task again, as the window does when it is shown.
  void ValidateAll();
  // Checks Task after its task was edited: Sources is the task's source
  // list, Result what CheckTaskFile gave.
  void RevalidateEdited(int Index, int CheckResult, const QStringList& Sources);

  // --- Monitoring ---
  bool Running() const { return FRunning; }
  // True while StopMonitoring waits for the last pass.
  bool Stopping() const { return FStopping; }
  // Starts watching every usable ticked monitor with a periodic pass every
  // IntervalSeconds (-1: on request only). False, with an error box, when no
  // monitor is ticked.
  bool StartMonitoring(int IntervalSeconds);
  // Stops the watchers and the timer, copies what is pending and waits for
  // every backup thread.
  void StopMonitoring();
  // Stops the watchers and takes what they reported and the monitoring has
  // not taken yet: pending, so that it is saved with the settings and copied
  // after the next start when the program ends before its next pass.
  void StopWatchers();
  // An immediate pass at the next tick (false withdraws the request).
  void RequestInstantBackup(bool Value) { FInstantBackup = Value; }
  bool InstantBackupRequested() const { return FInstantBackup; }

  // One second of the countdown: the timer's work, open for tests.
  void Tick();
  // Hands every ticked monitor's pending files to a backup thread of its
  // own, or counts its destination as not available; with Wait until every
  // thread has ended (the window's events go on meanwhile). Then the
  // settings are saved.
  void BackupPass(bool Wait);

  // The pending files of the ticked monitors.
  int FileCount() const;
  int BuInterval() const { return FBuInterval; }
  int TimeCount() const { return FTimeCount; }
  bool Periodic() const { return FBuInterval > 0; }
  QString CountdownText() const { return ::CountdownText(Periodic(), FTimeCount); }
  // tbsError while files that could not be backed up wait for the user's
  // eye (NotBackedUp), while a watched folder is gone (MissingFolders) and
  // while files have waited too long (LongPendingCount); else what the
  // monitoring does.
  TTaskBarStatus TaskBarStatus() const;
  // The files given up since the user last looked: failed for good, or
  // failing for MaxCopyAttempts passes; "NN: path" each (names as LogName
  // shows them), in the order they were given up.
  const QStringList& NotBackedUp() const { return FNotBackedUp; }
  // The user has seen them (the log or the status window): the tray icon
  // shows the monitoring again.
  void AcknowledgeNotBackedUp();
  // "NN: name" for every pending file of the monitors (only ticked ones
  // with EnabledOnly), in list order; "No files" when there is none.
  QStringList ChangedFiles(bool EnabledOnly) const;
  // True while a backup thread runs.
  bool PassRunning() const;
  // The seconds the monitoring has counted, its clock for how long files
  // wait.
  qint64 Seconds() const { return FSeconds; }
  // How long a file may wait for its backup (PendingLimitSeconds).
  int PendingLimit() const { return PendingLimitSeconds(FBuInterval); }
  // While periodic passes run: the files of the ticked monitors that have
  // waited longer than PendingLimit, and "NN: name" of the first Most of
  // them.
  int LongPendingCount() const;
  QStringList LongPending(int Most) const;
  // "NN: folder" of every monitor whose watched folder has gone while it
  // was watched; it is watched again once it is there again.
  QStringList MissingFolders() const;

  // A change reported by the watcher of monitor Id (list position + 1). A
  // regular file that passes the filters becomes pending, with its state as
  // found now; a later change that completes it (its close after writing, a
  // rename or a move onto its name) takes its state anew. A folder renamed
  // inside the tree has its files pending under the new name. A link, pipe,
  // socket or device is named in the log once.
  void Notify(int Id, TWatchAction Action, const QString& FileName);
  // An error reported by the watcher of monitor Id. One that ended the
  // watch (its folder is gone) leaves the monitor ticked: its folder is
  // watched again, and what it holds made pending, once it is there again.
  void WatcherError(int Id, int Code, const QString& Text);
  // Line into the window's log and, when ToFile and "Write log to file" is
  // on, into the daily log.
  void AddLogLine(const QString& Line, bool ToFile);
  // The same for Lines, written to the daily log at once.
  void AddLogLines(const QStringList& Lines, bool ToFile);

  // Passes in a row that may fail to copy a file for a passing reason
  // before it is no longer pending; it is given up then, and tried again at
  // every pass and at its next change.
  static constexpr int MaxCopyAttempts = 4;

private:
  // Checks Task, its lines going to the log once (those its last check gave
  // are not repeated).
  void Validate(TMonTask& Task, bool Started);
  void CheckMonitor(TMonTask& Task, bool Started, const TLogLine& Log);
  // An entry Name of monitor Id found with Info: a regular file becomes
  // pending (Queue); anything else but a folder is named in the log once.
  void Take(TMonTask& Task, int Id, const QString& Name, const struct stat& Info, bool Complete, bool Open,
            bool MovedIn);
  // Makes File of Task pending (when it passes the filters) with the state
  // Info; Complete says that the change completed it, so that a pending
  // file takes Info as its state too; Open that it was a write its writer
  // has not closed yet; MovedIn that it came whole from outside the tree.
  void Queue(TMonTask& Task, const QString& File, const struct stat& Info, bool Complete, bool Open,
             bool MovedIn = false);
  // A change of Name of Task comes: where its copy in place was taken as it
  // was while it was written, and the file stayed as that copy took it
  // until it counted as whole (closed, and unchanged for SettleSeconds),
  // the copy is a whole version, which the next copy moves up.
  void ProveTakenAsIs(TMonTask& Task, const QString& Name);
  // Takes the files below Folder of Task (the whole folder when empty).
  void QueueFolder(TMonTask& Task, int Id, const QString& Folder);
  // Keeps the names of the files with more than one (Task.Links): Name
  // found with Info.
  void NoteLinks(TMonTask& Task, const QString& Name, const struct stat& Info);
  // Name, and what was below it, are gone.
  void ForgetLinks(TMonTask& Task, const QString& Name);
  // A change made through Name of Task, found with Info: the other names of
  // the file in the watched trees of every monitor are taken as Name was.
  void TakeOtherNames(TMonTask& Task, const QString& Name, const struct stat& Info, bool Complete, bool Open);
  // The same in the tree of Task, where Name (empty in another monitor's
  // tree) is the name reported.
  void TakeNamesIn(TMonTask& Task, const QString& Name, const struct stat& Info, bool Complete, bool Open);
  // Reads the names of Task's files with more than one (Task.Links) anew;
  // Info is the file whose names are wanted.
  void ReadLinks(TMonTask& Task, const struct stat& Info);
  // The file has stopped waiting for its backup, unless it is pending
  // again.
  void Settled(TMonTask& Task, const QString& Name);
  void GiveUp(TMonTask& Task, int Id, const QString& Name);
  // "NN: path" of Name of monitor Id, as NotBackedUp lists it.
  QString NotBackedUpEntry(const TMonTask& Task, int Id, const QString& Name) const;
  // Name is pending again, State (when given) what the monitoring knows of
  // it; not where its monitor is no longer ticked.
  void KeepPending(TMonTask& Task, const QString& Name, const TKnownState* State);
  bool AllThreadsDone() const;
  // Reads the records of the copies once, from the file set.
  void OpenCopyRecords();
  // Makes pending every file of the trees watched whose change time (or
  // modification time, the later one) is from Since on, as the watchers
  // would have reported it; each monitor's count of files not pending
  // before is said in the log.
  void FindChangedSince(std::int64_t Since);
  // Name of Task, kept as pending before the start, is pending again:
  // false where it was pending already.
  bool PendAgain(TMonTask& Task, const QString& Name);
  // Says in the log how many files each monitor found pending again
  // (Counts, by list position).
  void SayFoundAgain(const std::vector<int>& Counts);
  // True when the watcher of the monitor at Index runs.
  bool StartWatcher(int Index);
  // Watches the folders that went away again, once they are there.
  void WatchAgain();
  // Takes the results of a finished backup thread and frees it.
  void Collect(TMonTask& Task, int Id);
  // What becomes of one file of Job, a pass of Task.
  void TakeResult(TMonTask& Task, int Id, const TBackupJob& Job, const TFileResult& Result);
  // The same for a file given up before and tried again.
  void TakeRetried(TMonTask& Task, int Id, const TFileResult& Result);
  void CollectFinished();
  void WaitForThreads();
  void DestinationNotice(int Threshold);
  QString ListText(int Index) const;

  TWatchdogUi& FUi;
  TProgramDefaults FDefaults;
  QString FLogDir;
  bool FWriteLog = false;
  bool FLogFailed = false;
  TDirWatchBackend FBackend;
  std::vector<std::unique_ptr<TMonTask>> FMonitors;
  std::shared_ptr<TTargetClaims> FClaims;
  std::shared_ptr<TDestRulesCache> FNameRules;
  std::shared_ptr<TCopyRecords> FRecords;
  QString FRecordFile;
  bool FRecordsRead = false;
  TPendingJournal FJournal;
  // The time (ns since 1970) from which the run before may have left
  // changes in its watchers' queues, unread; none after a clean end.
  std::optional<std::int64_t> FLookSince;
  // True from the start of the watchers until they have handed over
  // everything (StopWatchers).
  bool FWatching = false;
  QTimer FTimer;
  bool FRunning = false;
  bool FStopping = false;
  bool FInstantBackup = false;
  int FBuInterval = -1;
  int FTimeCount = 0;
  qint64 FSeconds = 0;
  TTaskBarStatus FTbStatus = tbsOff;
  QStringList FNotBackedUp;
  QEventLoop* FWaitLoop = nullptr; // while BackupPass waits
};

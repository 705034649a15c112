/*
 * Runs the monitoring behind the window. Monitors are loaded from the settings and checked, and
 * each ticked, usable one gets a directory watcher whose reports fill its pending list. A
 * one-second timer drives Tick, which counts down to the next pass or runs one on request. Each
 * pass hands a monitor's pending and given-up files to a TBackupThread of its own. A thread's end
 * comes back to this thread as a queued call that collects its results. FSeconds is the shared
 * clock for how long files wait, and the journal keeps pending names across an unclean end;
 * LoadMonitors must come before SetPendingFile, and StartMonitoring before any Tick.
 */
#include "watchdog/core/Watchdog.h"

#include "common/ExtSysUtils.h"
#include "common/KeldraUtils.h"
#include "common/PathUtils.h"
#include "common/SafeWrite.h"
#include "common/StringUtils.h"
#include "common/TaskPaths.h"
#include "common/TextEncoding.h"
#include "common/WinDevUtils.h"
#include "engine/FileErrors.h"
#include "watchdog/core/BackupThread.h"
#include "watchdog/core/ChangeRules.h"
#include "watchdog/core/CopyRecords.h"
#include "watchdog/core/WatchdogRules.h"
#include "watchdog/core/WatchdogUi.h"

#include <QDateTime>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace Qt::StringLiterals;

// Pads to at least two digits with '0': 3 gives "03", 12 gives "12"; the width is a minimum, so
// 100 stays "100".
QString TwoDigits(int Value)
{
  return u"%1"_s.arg(Value, 2, 10, QChar(u'0'));
}

// Whether nothing stands at the path of the folder Folder.
bool IsMissing(const QString& Folder)
{
  struct stat Info;
  // Drops one trailing '/' so that stat sees the folder itself: "/mnt/d/" becomes "/mnt/d", while
  // "/" alone is kept as it is.
  const QString Path = Folder.size() > 1 && Folder.endsWith(u'/') ? Folder.chopped(1) : Folder;
  // Only ENOENT counts as missing; any other stat failure, such as EACCES, reports the folder as
  // present. errno is read only after stat has failed.
  return stat(EncodeFileName(Path).constData(), &Info) != 0 && errno == ENOENT;
}

// " *** " + time + " - " + Id + ": " + Text: a line about one monitor.
QString MonitorLine(int Id, const QString& Text)
{
  return MonitorLogLine(DateTimeText(QDateTime::currentDateTime()), Id, Text);
}

} // namespace

// The three shared objects are handed to every backup job and thread, so claims, name rules and
// copy records are common to all monitors.
TWatchdog::TWatchdog(TWatchdogUi& Ui, QObject* Parent)
    : QObject(Parent), FUi(Ui), FBackend(CreateInotifyDirWatchThread),
      FClaims(std::make_shared<TTargetClaims>()), FNameRules(std::make_shared<TDestRulesCache>()),
      FRecords(std::make_shared<TCopyRecords>())
{
  // One tick a second: FSeconds, the countdown and every wait limit are counted in these ticks.
  FTimer.setInterval(1000);
  connect(&FTimer, &QTimer::timeout, this, [this] {
    // An exception from Tick is logged and stopped here, so it never leaves the Qt slot and the
    // timer keeps ticking.
    try {
      Tick();
    } catch (const std::exception& E) {
      qWarning("Backup timer: %s", E.what());
    }
  });
}

TWatchdog::~TWatchdog()
{
  // Stopped first, so no tick can start a pass while the threads are torn down.
  FTimer.stop();
  // Every thread is asked to cancel before the first one is released.
  for (const auto& Task : FMonitors)
    if (Task->BuThread)
      Task->BuThread->Cancel();
  // Threads first: their copies go, then the watchers.
  for (const auto& Task : FMonitors)
    Task->BuThread.reset();
  for (const auto& Task : FMonitors)
    Task->DirWatch.reset();
}

// --- Monitors ---

void TWatchdog::LoadMonitors(const std::vector<TMonitorSettings>& Stored)
{
  // Monitors past MaxMonitors are dropped, matching the cap StoredMonitors applies when saving.
  for (const TMonitorSettings& M : Stored) {
    if (Count() >= MaxMonitors)
      break;
    auto Task = std::make_unique<TMonTask>(M.BackupTask, M.Directory);
    Task->RetainBak = M.RetainBak;
    Task->Wanted = M.Enabled;
    Task->MonStatus = M.Enabled ? mtEnabled : mtDisabled;
    // A name that fails IsSafePendingName is dropped. A duplicate is refused by Add and keeps its
    // first Since; a new one waits from the current clock.
    for (const QString& Name : M.Files)
      if (IsSafePendingName(Name) && Task->FileList.Add(Name))
        Task->Since.insert(Name, FSeconds);
    for (const QString& Copy : M.TakenOpen)
      Task->TakenOpen.insert(Copy);
    Task->Given = M.Given;
    FMonitors.push_back(std::move(Task));
  }
}

// Open fills Found and FLookSince. Even when it reports an error, whatever it found is still
// pended below.
void TWatchdog::SetPendingFile(const QString& FileName)
{
  std::vector<TPendingJournal::TEntry> Found;
  if (const int Error = FJournal.Open(FileName, Found, FLookSince))
    AddLogLine(u" *** "_s +
                   FormatSafe(WatchdogText("Changes not yet backed up cannot be kept in \"%s\" (%s): "
                                           "should the program not end normally, they are not copied "
                                           "after the next start"),
                              {LogName(FileName), SystemErrorMessage(Error)}),
               true);
  std::vector<int> Counts(std::size_t(Count()), 0);
  // Each journal entry goes to the first monitor with the same task file and folder; the break
  // stops the search there even when the name was pending already. An entry matching no monitor is
  // dropped.
  for (const TPendingJournal::TEntry& Entry : Found)
    for (int Index = 0; Index < Count(); ++Index) {
      TMonTask& Task = Monitor(Index);
      if (Task.BuTask != Entry.Task || Task.Dir != Entry.Folder)
        continue;
      // Only names newly added are counted, so a name both in the settings and the journal is not
      // said twice.
      if (IsSafePendingName(Entry.Name) && PendAgain(Task, Entry.Name))
        ++Counts[std::size_t(Index)];
      break;
    }
  SayFoundAgain(Counts);
}

// Since is set only for a name not pending yet, so an older wait keeps counting.
bool TWatchdog::PendAgain(TMonTask& Task, const QString& Name)
{
  if (!Task.FileList.Add(Name))
    return false;
  Task.Since.insert(Name, FSeconds);
  return true;
}

void TWatchdog::SayFoundAgain(const std::vector<int>& Counts)
{
  // Monitors with nothing found again write no line; Id is the list position plus one.
  for (int Index = 0; Index < Count(); ++Index)
    if (const int Found = Counts[std::size_t(Index)]; Found > 0)
      AddLogLine(
          MonitorLine(Index + 1, FormatSafe(WatchdogText("Changes found again that the program had not "
                                                         "saved before it ended: %s, copied at the next "
                                                         "backup"),
                                            {PendingCountText(Found)})),
          true);
}

std::vector<TMonitorSettings> TWatchdog::StoredMonitors() const
{
  std::vector<TMonitorSettings> Result;
  for (const auto& Task : FMonitors) {
    if (int(Result.size()) >= MaxMonitors)
      break;
    TMonitorSettings M;
    M.BackupTask = Task->BuTask;
    M.Directory = Task->Dir;
    M.RetainBak = Task->RetainBak;
    // A monitor found invalid but still wanted is stored as ticked, so it is tried again after the
    // next start.
    M.Enabled = Task->MonStatus == mtEnabled || (Task->MonStatus == mtInvalid && Task->Wanted);
    // Add refuses a name already there, so a name that is pending, unfinished by the thread and
    // given up at once is stored once.
    TMatchList Files(Qt::CaseSensitive);
    for (const QString& Name : Task->FileList.Items())
      Files.Add(Name);
    if (Task->BuThread)
      for (const QString& Name : Task->BuThread->Unfinished())
        Files.Add(Name);
    // Given up for now: tried again after the next start.
    for (auto It = Task->GivenUp.cbegin(); It != Task->GivenUp.cend(); ++It)
      Files.Add(It.key());
    M.Files = Files.Items();
    M.TakenOpen = QStringList(Task->TakenOpen.cbegin(), Task->TakenOpen.cend());
    // Sorted so that the stored list does not follow the hash order of the set.
    M.TakenOpen.sort();
    // Every name given stays its source name's: none is left out, also of
    // a source no longer there, whose copies keep the name.
    M.Given = Task->Given;
    Result.push_back(std::move(M));
  }
  return Result;
}

QString TWatchdog::AddMonitor(std::unique_ptr<TMonTask> Task)
{
  // Only so many are kept in the settings file; more would be lost at the
  // next start.
  if (Count() >= MaxMonitors)
    return FormatSafe(WatchdogText("No more than %d directories can be monitored!"), {MaxMonitors});
  // Wanted mirrors the status it arrives with; CheckMonitor later falls back to it after an
  // invalid spell.
  Task->Wanted = Task->MonStatus == mtEnabled;
  FMonitors.push_back(std::move(Task));
  return QString();
}

void TWatchdog::RemoveMonitor(int Index)
{
  // Refused while running: each watcher carries Index + 1 as its Id, and removing a monitor would
  // shift the Ids of those after it.
  if (FRunning || Index < 0 || Index >= Count())
    return;
  FMonitors.erase(FMonitors.begin() + Index);
}

bool TWatchdog::SetTicked(int Index, bool Ticked)
{
  if (FRunning || Index < 0 || Index >= Count())
    return false;
  TMonTask& Task = Monitor(Index);
  Task.Wanted = Ticked;
  if (Ticked)
    Task.MonStatus = mtEnabled;
  else {
    // Unticking drops every pending, known, failing and given-up name, so ticking again starts
    // from an empty list.
    Task.MonStatus = mtDisabled;
    Task.ErrCount = 0;
    Task.FileList.Clear();
    Task.Known.clear();
    Task.Failures.clear();
    Task.Since.clear();
    Task.GivenUp.clear();
    Task.AsIs.clear();
  }
  return true;
}

void TWatchdog::Validate(TMonTask& Task, bool Started)
{
  QStringList Lines;
  // Lines are gathered first so that they can be compared with the ones the last check said.
  CheckMonitor(Task, Started, [&Lines](const QString& Line) { Lines.append(Line); });
  // Each problem is said once, in the window and the daily log: the window
  // checks its monitors each time it is shown.
  QStringList New;
  for (const QString& Line : std::as_const(Lines))
    if (!Task.Said.contains(Line))
      New.append(Line);
  // Said becomes this check's lines: a problem that goes away and later comes back is said again.
  Task.Said = Lines;
  if (!New.isEmpty())
    AddLogLines(New, true);
}

void TWatchdog::CheckMonitor(TMonTask& Task, bool Started, const TLogLine& Log)
{
  const QString InvalidLine =
      FormatSafe(WatchdogText("The backup task \"%s\" has invalid settings!"), {Task.BuTask});
  // A task file that is gone makes the monitor invalid on both paths, before anything else is
  // checked.
  if (!QFileInfo(Task.BuTask).isFile()) {
    Log(WatchdogText("Task not found") + u": "_s + Task.BuTask);
    Task.MonStatus = mtInvalid;
    return;
  }
  // At start only the task is checked; the folder is checked by StartWatcher, which can wait for
  // it to come back.
  if (Started) {
    if (CheckTaskFile(Task.BuTask, nullptr) != ctUsable) {
      Log(InvalidLine);
      Task.MonStatus = mtInvalid;
      return;
    }
    // ReadTaskSettings returns 0 when the settings could be read; anything else makes the monitor
    // invalid.
    Task.MonStatus = ReadTaskSettings(Task, FDefaults, Log) == 0 ? mtEnabled : mtInvalid;
    return;
  }
  if (!QFileInfo(Task.Dir).isDir()) {
    Log(FormatSafe(WatchdogText("Directory \"%s\" not found!"), {Task.Dir}));
    Task.MonStatus = mtInvalid;
    return;
  }
  // A monitor found unusable before is what the user wanted again until it
  // proves unusable once more (its medium may be back).
  if (Task.MonStatus == mtInvalid)
    Task.MonStatus = Task.Wanted ? mtEnabled : mtDisabled;
  // On this path only CheckTaskFile decides the status; ReadTaskSettings below still runs and
  // logs, but its result does not change MonStatus.
  if (CheckTaskFile(Task.BuTask, nullptr) != ctUsable)
    Task.MonStatus = mtInvalid;
  ReadTaskSettings(Task, FDefaults, Log);
  if (Task.MonStatus == mtInvalid)
    Log(InvalidLine);
}

void TWatchdog::ValidateAll()
{
  // Monitors are not rechecked while running, since checking can change MonStatus under the
  // watchers and passes.
  if (FRunning)
    return;
  for (const auto& Task : FMonitors)
    Validate(*Task, false);
}

void TWatchdog::RevalidateEdited(int Index, int CheckResult, const QStringList& Sources)
{
  if (Index < 0 || Index >= Count())
    return;
  TMonTask& Task = Monitor(Index);
  if (CheckResult != ctUsable) {
    Task.MonStatus = mtInvalid;
    return;
  }
  // The folder must appear in the task's sources as the same exact string.
  if (!Sources.contains(Task.Dir)) {
    AddLogLine(FormatSafe(WatchdogText("Directory \"%s\" not specified in %s!"), {Task.Dir, Task.BuTask}),
               false);
    Task.MonStatus = mtInvalid;
    return;
  }
  Task.MonStatus =
      ReadTaskSettings(Task, FDefaults, [this](const QString& Line) { AddLogLine(Line, false); }) == 0
          ? mtEnabled
          : mtInvalid;
  // Wanted is set only on success; a failed check leaves the user's tick as it was.
  if (Task.MonStatus == mtEnabled)
    Task.Wanted = true;
}

// --- Monitoring ---

bool TWatchdog::StartMonitoring(int IntervalSeconds)
{
  // Calling it again while running changes nothing and reports success.
  if (FRunning)
    return true;
  // Only ticked monitors are checked; one that fails becomes mtInvalid and gets no watcher.
  for (const auto& Task : FMonitors)
    if (Task->MonStatus == mtEnabled)
      Validate(*Task, true);
  if (std::none_of(FMonitors.begin(), FMonitors.end(),
                   [](const auto& Task) { return Task->MonStatus == mtEnabled; })) {
    FUi.Refresh();
    // Why the monitors the user ticked cannot be watched.
    QStringList Why;
    // Said holds the lines of each monitor's last check, which say why it failed.
    for (const auto& Task : FMonitors)
      if (Task->MonStatus == mtInvalid && Task->Wanted)
        Why << Task->Said;
    QString Text = WatchdogText("Please specify at least one directory to be monitored!");
    if (!Why.isEmpty())
      Text += u"\r\n\r\n"_s + Why.join(u"\r\n"_s);
    FUi.ShowError(Text);
    return false;
  }
  OpenCopyRecords();
  // Zero or a negative interval becomes -1. With FTimeCount at -1, Tick never counts it down to 0,
  // so passes run only on request.
  FBuInterval = IntervalSeconds > 0 ? IntervalSeconds : -1;
  FTimeCount = FBuInterval;
  FRunning = true;
  // Taken before the watchers start: a change from then on is theirs to
  // report, or the next start's to find should this run not end cleanly.
  const std::int64_t Start = WallClockNanoseconds();
  FWatching = true;
  // A watcher that fails to start leaves its monitor without a watch. WatchAgain retries only
  // monitors whose folder went away.
  for (int Index = 0; Index < Count(); ++Index)
    StartWatcher(Index);
  // What the run before had not read from its watchers when it ended.
  if (FLookSince)
    FindChangedSince(*FLookSince);
  std::vector<TPendingJournal::TEntry> Pending;
  for (const auto& Task : FMonitors)
    for (const QString& Name : Task->FileList.Items())
      Pending.push_back({Task->BuTask, Task->Dir, Name});
  // The journal starts from every name pending now, including those FindChangedSince just added.
  FJournal.SetSince(Start, Pending);
  // Cleared so that PendingSaved, and a later start, treat the run before as handled.
  FLookSince.reset();
  FTbStatus = tbsWait;
  FTimer.start();
  FUi.Refresh();
  return true;
}

void TWatchdog::OpenCopyRecords()
{
  if (FRecordsRead || FRecordFile.isEmpty())
    return;
  // Set before Open, so a file that fails to open is tried, and its error logged, only once.
  FRecordsRead = true;
  if (const int Error = FRecords->Open(FRecordFile))
    AddLogLine(u" *** "_s + FormatSafe(WatchdogText("What the copies were made from cannot be kept in \"%s\" "
                                                    "(%s): after the next start, a file copied already is "
                                                    "copied again"),
                                       {LogName(FRecordFile), SystemErrorMessage(Error)}),
               true);
}

bool TWatchdog::StartWatcher(int Index)
{
  TMonTask& Task = Monitor(Index);
  if (Task.MonStatus != mtEnabled)
    return false;
  // The watcher reports this Id back to Notify and WatcherError, which map it to the list
  // position.
  const int Id = Index + 1;
  if (!QFileInfo(Task.Dir).isDir()) {
    // Gone since it was checked: watched once it is there again.
    if (!Task.FolderGone)
      AddLogLine(MonitorLine(Id, DirWatchErrorText(ENOENT, Task.Dir) + u"; "_s +
                                     WatchdogText("it is watched again as soon as it is there again")),
                 true);
    Task.FolderGone = true;
    return false;
  }
  // What the watcher reports from now on keeps the names of the files with
  // more than one.
  Task.Links = {};
  // The watcher carries Id, not the monitor itself; Notify and WatcherError find the monitor again
  // from that Id.
  auto Watch = std::make_unique<TDirectoryWatch>(Id);
  Watch->SetBackend(FBackend);
  Watch->SetDirectory(Task.Dir);
  Watch->SetWatchSubTree(true);
  Watch->SetWatchActions(AllWatchActions);
  Watch->SetWatchOptions(Task.Watches);
  Watch->SetOnNotify([this](TDirectoryWatch*, int ChgNotId, TWatchAction Action, const QString& FileName) {
    Notify(ChgNotId, Action, FileName);
  });
  Watch->SetOnError([this](TDirectoryWatch* Sender, int Code, const QString& Text) {
    WatcherError(Sender->Id(), Code, Text);
  });
  try {
    Watch->Start();
  } catch (const EKeldraError& E) {
    // Said once while it fails the same way.
    if (E.Message() != Task.WatchError)
      AddLogLine(MonitorLine(Id, E.Message()), true);
    // The message is kept so that the same failure at the next try is not logged again.
    Task.WatchError = E.Message();
    return false;
  }
  // Cleared on success, so the same failure after a working spell is said again.
  Task.WatchError.clear();
  Task.DirWatch = std::move(Watch);
  return true;
}

void TWatchdog::WatchAgain()
{
  for (int Index = 0; Index < Count(); ++Index) {
    TMonTask& Task = Monitor(Index);
    // Only ticked monitors whose folder went away, whose watch is not running, and whose folder
    // now exists.
    if (!Task.FolderGone || Task.MonStatus != mtEnabled || (Task.DirWatch && Task.DirWatch->Running()) ||
        !QFileInfo(Task.Dir).isDir())
      continue;
    // The dead watch is released before a new one takes its place.
    Task.DirWatch.reset();
    // On failure FolderGone stays set, so the next tick tries again.
    if (!StartWatcher(Index))
      continue;
    Task.FolderGone = false;
    const int Id = Index + 1;
    AddLogLine(MonitorLine(Id, FormatSafe(WatchdogText("The watched folder \"%s\" is there again and is "
                                                       "watched again"),
                                          {Task.Dir})),
               true);
    // What was put into it before its watch began.
    QueueFolder(Task, Id, QString());
  }
}

void TWatchdog::StopMonitoring()
{
  // BackupPass(true) runs an event loop, during which the window may call this again; FStopping
  // turns that call away.
  if (!FRunning || FStopping)
    return;
  FStopping = true;
  // Watchers stop first, so everything they reported is pending before the last pass copies it.
  StopWatchers();
  // No tick may start a pass while the last one runs.
  FTimer.stop();
  // The pass also runs when only a thread is busy, so that it waits for that thread.
  if (FileCount() > 0 || PassRunning())
    BackupPass(true);
  for (const auto& Task : FMonitors) {
    Task->DirWatch.reset();
    Task->FolderGone = false;
    Task->WatchError.clear();
  }
  FRunning = false;
  FStopping = false;
  FTbStatus = tbsOff;
  FInstantBackup = false;
  FUi.Refresh();
}

void TWatchdog::StopWatchers()
{
  for (const auto& Task : FMonitors)
    if (Task->DirWatch) {
      Task->DirWatch->Stop();
      // Changes already reported but not yet delivered reach Notify now, while the lists can still
      // take them.
      Task->DirWatch->DeliverHandedOver();
    }
  FWatching = false;
}

int TWatchdog::FileCount() const
{
  int Count = 0;
  for (const auto& Task : FMonitors)
    if (Task->MonStatus == mtEnabled)
      Count += Task->FileList.Count();
  return Count;
}

bool TWatchdog::PassRunning() const
{
  return std::any_of(FMonitors.begin(), FMonitors.end(),
                     [](const auto& Task) { return bool(Task->BuThread); });
}

QStringList TWatchdog::ChangedFiles(bool EnabledOnly) const
{
  QStringList Lines;
  for (int Index = 0; Index < Count(); ++Index) {
    const TMonTask& Task = Monitor(Index);
    if (EnabledOnly && Task.MonStatus != mtEnabled)
      continue;
    for (const QString& Name : Task.FileList.Items())
      Lines.append(TwoDigits(Index + 1) + u": "_s + LogName(Name));
  }
  if (Lines.isEmpty())
    Lines.append(WatchdogText("No files"));
  return Lines;
}

void TWatchdog::Tick()
{
  ++FSeconds;
  // What the watchers reported in the last second survives a power cut.
  FJournal.Flush();
  // The countdown only runs while above 0. With an interval of 60, it starts at 60, reaches 0
  // after 60 ticks, a pass runs and it is reset to 60.
  if (FTimeCount > 0)
    --FTimeCount;
  // Finished threads are collected before the pass, so their monitors can get a new thread in this
  // tick.
  CollectFinished();
  WatchAgain();
  if (FTimeCount == 0) {
    FTimeCount = FBuInterval;
    BackupPass(false);
    FInstantBackup = false;
    // After a periodic pass, a notice comes only once a destination has failed more than 3 passes
    // in a row; after a requested pass, one failure is enough.
    DestinationNotice(3);
  } else if (FInstantBackup) {
    BackupPass(false);
    FInstantBackup = false;
    DestinationNotice(0);
  }
  // The icon follows what is pending; a pass has just taken it.
  FTbStatus = FileCount() != 0 ? tbsRun : tbsWait;
  FUi.Refresh();
}

void TWatchdog::BackupPass(bool Wait)
{
  // Files given up are tried again at every pass.
  const auto HasWork = [](const TMonTask& Task) {
    // Given-up files count as work, so a monitor with no new changes still gets its retries.
    return !Task.FileList.IsEmpty() || !Task.GivenUp.isEmpty();
  };
  const bool AnyPending = std::any_of(FMonitors.begin(), FMonitors.end(),
                                      [&HasWork](const auto& Task) { return HasWork(*Task); });
  if (AnyPending) {
    // Read once, so every monitor in this pass uses the same limit.
    const int Limit = PendingLimit();
    for (int Index = 0; Index < Count(); ++Index) {
      TMonTask& Task = Monitor(Index);
      const int Id = Index + 1;
      if (Task.MonStatus != mtEnabled || !HasWork(Task))
        continue;
      // A finished thread is collected here, which may put failed files back on the list before
      // HasWork is asked again.
      if (Task.BuThread) {
        // Its previous pass still runs: its files wait for the next one.
        if (!Task.BuThread->Done())
          continue;
        Collect(Task, Id);
        if (!HasWork(Task))
          continue;
      }
      QString Dest = Task.DestDir;
      QString Label;
      const bool Labelled = VolumeLabelOfPath(Dest, Label);
      QString Resolved;
      // Found needs the label to resolve, a non-empty path and a location that is not reported
      // unavailable.
      const bool Found = ResolveVolumeLabelPath(Dest, Resolved, {}) != vpNotFound && !Dest.isEmpty() &&
                         PathLocationKind(Dest) != lkNotAvailable;
      // A destination whose folder is not there is not available either:
      // its disk may not be mounted, and a folder made now would lie on the
      // disk below, hidden under the mounted one and in its way.
      const bool Available = Found && !IsMissing(Dest);
      // Retries alone never raise ErrCount or log the destination as missing.
      if (!Available && Task.FileList.IsEmpty())
        continue; // only files given up: no word of the destination for them
      if (!Available) {
        // The log names the path when it resolved, else the volume label, else the volume root,
        // and the raw path only when even that is empty.
        QString Name = Found ? Dest : Label;
        if (!Found && !Labelled) {
          Name = VolumeRootOf(Dest);
          if (Name.isEmpty())
            Name = Dest;
        }
        AddLogLine(DriveNotReadyLine(QDateTime::currentDateTime(), Id, Name), true);
        // ErrCount counts unavailable passes in a row; it goes back to 0 once a thread is made for
        // the monitor.
        ++Task.ErrCount;
        continue;
      }
      TBackupJob Job;
      Job.Id = Id;
      Job.Dest = WithTrailingDelimiter(Dest);
      Job.Base = Task.Dir;
      Job.DrvId = Task.DrvId;
      Job.NoCompCommaText = Task.NoCompCommaText;
      Job.Compress = Task.Compress;
      Job.Retain = Task.RetainBak;
      Job.Files = Task.FileList.Items();
      // A given-up name that is pending again is already in Files, so it is not listed twice.
      for (auto It = Task.GivenUp.cbegin(); It != Task.GivenUp.cend(); ++It)
        if (!Task.FileList.Contains(It.key()))
          Job.Files.append(It.key());
      Job.GivenUp = Task.GivenUp;
      // Known moves into the job and the task starts over with an empty map.
      Job.Known = std::exchange(Task.Known, {});
      // Files that have waited too long are copied as they are.
      for (const QString& Name : Task.FileList.Items())
        if (FSeconds - Task.Since.value(Name, FSeconds) >= Limit)
          Job.Overdue.insert(Name);
      Job.WaitLimit = Limit;
      Job.TakenOpen = Task.TakenOpen;
      Job.Now = FSeconds;
      Job.Settle = SettleSeconds(FBuInterval);
      // Seconds until the next periodic pass, or 0 when passes run only on request.
      Job.NextPass = Periodic() ? FTimeCount : 0;
      Job.Records = FRecords;
      Job.Given = Task.Given;
      Job.NameRules = FNameRules;
      // The callbacks run on the thread; once the watchdog is destroyed, Self is null and they do
      // nothing.
      const QPointer<TWatchdog> Self(this);
      // Queued: the thread never waits for the window.
      const auto OnLines = [Self](const QStringList& Lines) {
        if (TWatchdog* Target = Self.data())
          QMetaObject::invokeMethod(
              Target, [Target, Lines] { Target->AddLogLines(Lines, true); }, Qt::QueuedConnection);
      };
      const auto OnEnd = [Self] {
        if (TWatchdog* Target = Self.data())
          QMetaObject::invokeMethod(
              Target,
              [Target] {
                // A finished thread is collected on this thread before the wait loop is released,
                // so WaitForThreads returns with results taken.
                Target->CollectFinished();
                Target->FUi.Refresh();
                if (Target->FWaitLoop && Target->AllThreadsDone())
                  Target->FWaitLoop->quit();
              },
              Qt::QueuedConnection);
      };
      Task.BuThread = std::make_unique<TBackupThread>(std::move(Job), FClaims, OnLines, OnEnd);
      // The handed files leave the pending list; a file that changes while the pass runs becomes
      // pending again for the next one.
      Task.FileList.Clear();
      Task.ErrCount = 0;
    }
  }
  if (Wait)
    WaitForThreads();
  FUi.Refresh();
  // Saved after each pass; StoredMonitors adds the thread's unfinished files, so a running pass
  // loses nothing on a crash.
  FUi.SaveSettings();
}

bool TWatchdog::AllThreadsDone() const
{
  // A thread that is done but not yet collected counts as done.
  return std::none_of(FMonitors.begin(), FMonitors.end(),
                      [](const auto& Task) { return Task->BuThread && !Task->BuThread->Done(); });
}

void TWatchdog::WaitForThreads()
{
  // The end of each thread comes as one queued call, which ends the wait
  // after the last one.
  QEventLoop Loop;
  FWaitLoop = &Loop;
  // Without this check, a last thread that had already ended would leave exec waiting for a quit
  // that never comes.
  if (!AllThreadsDone())
    Loop.exec();
  FWaitLoop = nullptr;
  // Takes the results of threads whose queued end arrived before the loop began.
  CollectFinished();
}

QString TWatchdog::NotBackedUpEntry(const TMonTask& Task, int Id, const QString& Name) const
{
  return TwoDigits(Id) + u": "_s + LogName(JoinPath(Task.Dir, Name));
}

TTaskBarStatus TWatchdog::TaskBarStatus() const
{
  const bool Gone = std::any_of(FMonitors.begin(), FMonitors.end(), [](const auto& Task) {
    return Task->FolderGone && Task->MonStatus == mtEnabled;
  });
  // Any of the three alarm conditions overrides the status the monitoring set itself.
  return FNotBackedUp.isEmpty() && !Gone && LongPendingCount() == 0 ? FTbStatus : tbsError;
}

int TWatchdog::LongPendingCount() const
{
  // Without periodic passes there is no limit to wait past, so nothing counts as long pending.
  if (!FRunning || !Periodic())
    return 0;
  // A file counts once it has waited at least PendingLimit: with FSeconds 1000 and a limit of 600,
  // Before is 400, so Since 400 counts and Since 401 does not.
  const qint64 Before = FSeconds - PendingLimit();
  int Count = 0;
  for (const auto& Task : FMonitors)
    if (Task->MonStatus == mtEnabled)
      Count += int(std::count_if(Task->Since.cbegin(), Task->Since.cend(),
                                 [Before](qint64 Since) { return Since <= Before; }));
  return Count;
}

QStringList TWatchdog::LongPending(int Most) const
{
  QStringList Lines;
  if (!FRunning || !Periodic())
    return Lines;
  const qint64 Before = FSeconds - PendingLimit();
  for (int Index = 0; Index < Count() && Lines.size() < Most; ++Index) {
    const TMonTask& Task = Monitor(Index);
    if (Task.MonStatus != mtEnabled)
      continue;
    QStringList Names;
    for (auto It = Task.Since.cbegin(); It != Task.Since.cend(); ++It)
      if (It.value() <= Before)
        Names.append(It.key());
    Names.sort();
    // Takes only as many names as fit in the room left under Most, sorted within each monitor.
    for (const QString& Name : std::as_const(Names).mid(0, Most - Lines.size()))
      Lines.append(TwoDigits(Index + 1) + u": "_s + LogName(Name));
  }
  return Lines;
}

QStringList TWatchdog::MissingFolders() const
{
  QStringList Lines;
  for (int Index = 0; Index < Count(); ++Index)
    if (Monitor(Index).FolderGone && Monitor(Index).MonStatus == mtEnabled)
      Lines.append(ListText(Index));
  return Lines;
}

void TWatchdog::AcknowledgeNotBackedUp()
{
  FNotBackedUp.clear();
  FUi.Refresh();
}

void TWatchdog::DestinationNotice(int Threshold)
{
  int Best = -1;
  for (int Index = 0; Index < Count(); ++Index) {
    const TMonTask& Task = Monitor(Index);
    // The ticked monitor with the most failures is chosen; on a tie the earlier one stays, since
    // the test is strict.
    if (Task.MonStatus == mtEnabled && (Best < 0 || Task.ErrCount > Monitor(Best).ErrCount))
      Best = Index;
  }
  if (Best < 0 || Monitor(Best).ErrCount <= Threshold)
    return;
  const TMonTask& Task = Monitor(Best);
  FUi.ShowNotice(DestinationNoticeText(Task.DestDir, ListText(Best), Threshold, Task.ErrCount));
}

QString TWatchdog::ListText(int Index) const
{
  return MonitorListText(Index, Monitor(Index).Dir);
}

// --- Changes ---

void TWatchdog::WatcherError(int Id, int Code, const QString& Text)
{
  // Ids come from StartWatcher as the list position plus one; anything outside the list is
  // ignored.
  if (Id <= 0 || Id > Count())
    return;
  TMonTask& Task = Monitor(Id - 1);
  // A watch that reports an error but still runs counts as a passing error: the error is logged
  // and the monitor stays watched.
  if (Task.DirWatch && !Task.DirWatch->Running()) {
    // A fatal error ended the watch (its folder is gone): the monitor
    // collects nothing until the folder is there again, which every tick
    // looks for. The watch goes once its handler has returned.
    AddLogLine(
        MonitorLine(Id, Text + u"; "_s + WatchdogText("it is watched again as soon as it is there again")),
        true);
    Task.FolderGone = true;
    QMetaObject::invokeMethod(
        this,
        [this, Watch = QPointer<TDirectoryWatch>(Task.DirWatch.get())] {
          // The QPointer is null once the watch is gone, and then no monitor's watch is reset.
          for (const auto& M : FMonitors)
            if (Watch && M->DirWatch.get() == Watch.data())
              M->DirWatch.reset();
          FUi.Refresh();
        },
        Qt::QueuedConnection);
  } else
    AddLogLine(MonitorLine(Id, Text), true);
  Q_UNUSED(Code);
  FUi.Refresh();
}

void TWatchdog::AddLogLine(const QString& Line, bool ToFile)
{
  AddLogLines({Line}, ToFile);
}

void TWatchdog::AddLogLines(const QStringList& Lines, bool ToFile)
{
  for (const QString& Line : Lines)
    FUi.LogLine(Line);
  // The window always gets the lines. The file gets them only when asked for, when log writing is
  // on, and when there are lines.
  if (!ToFile || !FWriteLog || Lines.isEmpty())
    return;
  const QString FileName = DailyLogName(FLogDir, QDate::currentDate());
  if (const int Error = AppendLogLine(FileName, Lines)) {
    // A failing daily log is reported once, until a write succeeds again.
    if (!FLogFailed)
      FUi.LogLine(u" *** "_s + LogFileErrorText(FileName, Error));
    FLogFailed = true;
  } else
    FLogFailed = false;
}

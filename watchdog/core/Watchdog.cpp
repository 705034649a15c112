#include "watchdog/core/Watchdog.h"

#include "common/ExtSysUtils.h"
#include "common/KeldraUtils.h"
#include "common/PathUtils.h"
#include "common/SafeWrite.h"
#include "common/StringUtils.h"
#include "common/TaskPaths.h"
#include "common/TextEncoding.h"
#include "common/UniqueFd.h"
#include "common/WinDevUtils.h"
#include "watchdog/core/BackupThread.h"
#include "watchdog/core/ChangeRules.h"
#include "watchdog/core/WatchdogRules.h"
#include "watchdog/core/WatchdogUi.h"

#include <QDateTime>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace Qt::StringLiterals;

QString TwoDigits(int Value)
{
  return u"%1"_s.arg(Value, 2, 10, QChar(u'0'));
}

// " *** " + time + " - " + Id + ": " + Text: a line about one monitor.
QString MonitorLine(int Id, const QString& Text)
{
  return MonitorLogLine(DateTimeText(QDateTime::currentDateTime()), Id, Text);
}

// The deepest a renamed folder is walked for its files, as a destination tree
// goes.
constexpr int MaxFolderDepth = 1024;

using TFileFound = std::function<void(const QString& Name, const struct stat& Info)>;

// Calls Found for every regular file of the open folder Fd and below it,
// named with Prefix before its name; Depth: Fd's own. Only the folders on the
// way down stay open: a folder is listed and closed before its subfolders are
// entered.
void ForEachFileIn(int Fd, const QString& Prefix, int Depth, const TFileFound& Found)
{
  std::vector<QByteArray> Folders;
  {
    const int ListFd = fcntl(Fd, F_DUPFD_CLOEXEC, 0);
    const std::unique_ptr<DIR, int (*)(DIR*)> Dir(ListFd >= 0 ? fdopendir(ListFd) : nullptr, closedir);
    if (!Dir) {
      if (ListFd >= 0)
        close(ListFd);
      return;
    }
    while (const dirent* Entry = readdir(Dir.get())) {
      const QByteArray Name(Entry->d_name);
      if (Name == "." || Name == "..")
        continue;
      struct stat Info;
      if (fstatat(Fd, Entry->d_name, &Info, AT_SYMLINK_NOFOLLOW) != 0)
        continue;
      if (S_ISREG(Info.st_mode))
        Found(Prefix + DecodeFileName(Name), Info);
      else if (S_ISDIR(Info.st_mode) && Depth < MaxFolderDepth)
        Folders.push_back(Name);
    }
  }
  for (const QByteArray& Name : Folders) {
    const TUniqueFd Sub(openat(Fd, Name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (Sub.IsValid())
      ForEachFileIn(Sub.Get(), Prefix + DecodeFileName(Name) + u'/', Depth + 1, Found);
  }
}

// Calls Found for every regular file below Folder, relative to Folder, with
// its state; links are not followed, and names keep their bytes.
void ForEachFileBelow(const QString& Folder, const TFileFound& Found)
{
  const TUniqueFd Top(open(EncodeFileName(Folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (Top.IsValid())
    ForEachFileIn(Top.Get(), QString(), 0, Found);
}

} // namespace

TWatchdog::TWatchdog(TWatchdogUi& Ui, QObject* Parent)
    : QObject(Parent), FUi(Ui), FBackend(CreateInotifyDirWatchThread),
      FClaims(std::make_shared<TTargetClaims>())
{
  FTimer.setInterval(1000);
  connect(&FTimer, &QTimer::timeout, this, [this] {
    try {
      Tick();
    } catch (const std::exception& E) {
      qWarning("Backup timer: %s", E.what());
    }
  });
}

TWatchdog::~TWatchdog()
{
  FTimer.stop();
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
  for (const TMonitorSettings& M : Stored) {
    if (Count() >= MaxMonitors)
      break;
    auto Task = std::make_unique<TMonTask>(M.BackupTask, M.Directory);
    Task->RetainBak = M.RetainBak;
    Task->Wanted = M.Enabled;
    Task->MonStatus = M.Enabled ? mtEnabled : mtDisabled;
    for (const QString& Name : M.Files)
      if (IsSafePendingName(Name))
        Task->FileList.Add(Name);
    FMonitors.push_back(std::move(Task));
  }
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
    M.Enabled = Task->MonStatus == mtEnabled || (Task->MonStatus == mtInvalid && Task->Wanted);
    TMatchList Files(Qt::CaseSensitive);
    for (const QString& Name : Task->FileList.Items())
      Files.Add(Name);
    if (Task->BuThread)
      for (const QString& Name : Task->BuThread->Unfinished())
        Files.Add(Name);
    M.Files = Files.Items();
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
  Task->Wanted = Task->MonStatus == mtEnabled;
  FMonitors.push_back(std::move(Task));
  return QString();
}

void TWatchdog::RemoveMonitor(int Index)
{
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
    Task.MonStatus = mtDisabled;
    Task.ErrCount = 0;
    Task.FileList.Clear();
    Task.Known.clear();
    Task.Failures.clear();
  }
  return true;
}

void TWatchdog::Validate(TMonTask& Task, bool Started)
{
  const TLogLine Log = [this](const QString& Line) { AddLogLine(Line, false); };
  const QString InvalidLine =
      FormatSafe(WatchdogText("The backup task \"%s\" has invalid settings!"), {Task.BuTask});
  if (!QFileInfo(Task.BuTask).isFile()) {
    Log(WatchdogText("Task not found") + u": "_s + Task.BuTask);
    Task.MonStatus = mtInvalid;
    return;
  }
  if (Started) {
    if (CheckTaskFile(Task.BuTask, nullptr) != ctUsable) {
      Log(InvalidLine);
      Task.MonStatus = mtInvalid;
      return;
    }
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
  if (CheckTaskFile(Task.BuTask, nullptr) != ctUsable)
    Task.MonStatus = mtInvalid;
  ReadTaskSettings(Task, FDefaults, Log);
  if (Task.MonStatus == mtInvalid)
    Log(InvalidLine);
}

void TWatchdog::ValidateAll()
{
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
  if (Task.MonStatus == mtEnabled)
    Task.Wanted = true;
}

// --- Monitoring ---

bool TWatchdog::StartMonitoring(int IntervalSeconds)
{
  if (FRunning)
    return true;
  for (const auto& Task : FMonitors)
    if (Task->MonStatus == mtEnabled)
      Validate(*Task, true);
  if (std::none_of(FMonitors.begin(), FMonitors.end(),
                   [](const auto& Task) { return Task->MonStatus == mtEnabled; })) {
    FUi.Refresh();
    FUi.ShowError(WatchdogText("Please specify at least one directory to be monitored!"));
    return false;
  }
  FBuInterval = IntervalSeconds > 0 ? IntervalSeconds : -1;
  FTimeCount = FBuInterval;
  FRunning = true;
  for (int Index = 0; Index < Count(); ++Index)
    StartWatcher(Index);
  FTbStatus = tbsWait;
  FTimer.start();
  FUi.Refresh();
  return true;
}

void TWatchdog::StartWatcher(int Index)
{
  TMonTask& Task = Monitor(Index);
  if (Task.MonStatus != mtEnabled || !QFileInfo(Task.Dir).isDir())
    return;
  const int Id = Index + 1;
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
    AddLogLine(MonitorLine(Id, E.Message()), false);
    return;
  }
  Task.DirWatch = std::move(Watch);
}

void TWatchdog::StopMonitoring()
{
  if (!FRunning || FStopping)
    return;
  FStopping = true;
  for (const auto& Task : FMonitors)
    if (Task->DirWatch)
      Task->DirWatch->Stop();
  // No tick may start a pass while the last one runs.
  FTimer.stop();
  if (FileCount() > 0 || PassRunning())
    BackupPass(true);
  for (const auto& Task : FMonitors)
    Task->DirWatch.reset();
  FRunning = false;
  FStopping = false;
  FTbStatus = tbsOff;
  FInstantBackup = false;
  FUi.Refresh();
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
  if (FTimeCount > 0)
    --FTimeCount;
  CollectFinished();
  if (FTimeCount == 0) {
    FTimeCount = FBuInterval;
    BackupPass(false);
    FInstantBackup = false;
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
  const bool AnyPending = std::any_of(FMonitors.begin(), FMonitors.end(),
                                      [](const auto& Task) { return !Task->FileList.IsEmpty(); });
  if (AnyPending) {
    for (int Index = 0; Index < Count(); ++Index) {
      TMonTask& Task = Monitor(Index);
      const int Id = Index + 1;
      if (Task.MonStatus != mtEnabled || Task.FileList.IsEmpty())
        continue;
      if (Task.BuThread) {
        // Its previous pass still runs: its files wait for the next one.
        if (!Task.BuThread->Done())
          continue;
        Collect(Task, Id);
        if (Task.FileList.IsEmpty())
          continue;
      }
      QString Dest = Task.DestDir;
      QString Label;
      const bool Labelled = VolumeLabelOfPath(Dest, Label);
      QString Resolved;
      const bool Available = ResolveVolumeLabelPath(Dest, Resolved, {}) != vpNotFound && !Dest.isEmpty() &&
                             PathLocationKind(Dest) != lkNotAvailable;
      if (!Available) {
        QString Name = Label;
        if (!Labelled) {
          Name = VolumeRootOf(Dest);
          if (Name.isEmpty())
            Name = Dest;
        }
        AddLogLine(DriveNotReadyLine(QDateTime::currentDateTime(), Id, Name), true);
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
      Job.Known = std::exchange(Task.Known, {});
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
                Target->CollectFinished();
                Target->FUi.Refresh();
                if (Target->FWaitLoop && Target->AllThreadsDone())
                  Target->FWaitLoop->quit();
              },
              Qt::QueuedConnection);
      };
      Task.BuThread = std::make_unique<TBackupThread>(std::move(Job), FClaims, OnLines, OnEnd);
      Task.FileList.Clear();
      Task.ErrCount = 0;
    }
  }
  if (Wait)
    WaitForThreads();
  FUi.Refresh();
  FUi.SaveSettings();
}

bool TWatchdog::AllThreadsDone() const
{
  return std::none_of(FMonitors.begin(), FMonitors.end(),
                      [](const auto& Task) { return Task->BuThread && !Task->BuThread->Done(); });
}

void TWatchdog::WaitForThreads()
{
  // The end of each thread comes as one queued call, which ends the wait
  // after the last one.
  QEventLoop Loop;
  FWaitLoop = &Loop;
  if (!AllThreadsDone())
    Loop.exec();
  FWaitLoop = nullptr;
  CollectFinished();
}

void TWatchdog::CollectFinished()
{
  for (int Index = 0; Index < Count(); ++Index) {
    TMonTask& Task = Monitor(Index);
    if (Task.BuThread && Task.BuThread->Done())
      Collect(Task, Index + 1);
  }
}

void TWatchdog::Collect(TMonTask& Task, int Id)
{
  // Taken first: the queued calls below may collect finished threads too.
  const std::unique_ptr<TBackupThread> Thread = std::move(Task.BuThread);
  // The thread's lines are queued before it ends: they go first.
  QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
  const std::vector<TFileResult> Results = Thread->Results();
  const QHash<QString, TKnownState>& Known = Thread->Job().Known;
  const bool Keep = Task.MonStatus == mtEnabled;
  // Pending again, with what the monitoring knows of it; a change seen during
  // the pass made it pending already, and knows more.
  const auto KeepPending = [&Task, Keep](const QString& Name, const TKnownState* State) {
    if (!Keep || !Task.FileList.Add(Name) || !State)
      return;
    Task.Known.insert(Name, *State);
  };
  const auto KnownOf = [&Known](const QString& Name) {
    const auto Found = Known.constFind(Name);
    return Found == Known.cend() ? nullptr : &*Found;
  };
  for (const TFileResult& Result : Results) {
    switch (Result.Outcome) {
    case foRetry: {
      const int Attempts = ++Task.Failures[Result.Name];
      if (Attempts >= MaxCopyAttempts) {
        Task.Failures.remove(Result.Name);
        AddLogLine(
            MonitorLine(Id, FormatSafe(WatchdogText("\"%s\" could not be copied in %d attempts and is no "
                                                    "longer pending"),
                                       {LogName(JoinPath(Task.Dir, Result.Name)), Attempts})),
            true);
        GiveUp(Task, Id, Result.Name);
      } else
        KeepPending(Result.Name, KnownOf(Result.Name));
      break;
    }
    case foWriting:
      // Not an attempt: the file is fine, only not complete yet.
      KeepPending(Result.Name, &Result.Seen);
      break;
    case foBusy:
    case foCancelled:
      KeepPending(Result.Name, KnownOf(Result.Name));
      break;
    case foFailed:
      Task.Failures.remove(Result.Name);
      GiveUp(Task, Id, Result.Name);
      break;
    case foCopied:
    case foVanished:
      Task.Failures.remove(Result.Name);
      break;
    }
  }
}

void TWatchdog::GiveUp(TMonTask& Task, int Id, const QString& Name)
{
  FNotBackedUp.append(TwoDigits(Id) + u": "_s + LogName(JoinPath(Task.Dir, Name)));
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

void TWatchdog::Notify(int Id, TWatchAction Action, const QString& FileName)
{
  if (Id <= 0 || Id > Count() || FileName.isEmpty())
    return;
  TMonTask& Task = Monitor(Id - 1);
  if (Action == waRemoved || Action == waRenamedOld) {
    // A file, or a folder that went with the files pending in it.
    if (Task.FileList.Remove(FileName))
      Task.Known.remove(FileName);
    if (Task.FileList.RemoveBelow(FileName) > 0) {
      const QString Below = FileName + u'/';
      Task.Known.removeIf([&Below](const auto& Entry) { return Entry.key().startsWith(Below); });
    }
    Task.Failures.remove(FileName);
    return;
  }
  struct stat Info;
  if (lstat(EncodeFileName(JoinPath(Task.Dir, FileName)).constData(), &Info) != 0)
    return; // gone again: nothing to copy
  if (S_ISDIR(Info.st_mode)) {
    // A folder is never collected itself; renamed, its files are known
    // under the new name only now. One made or moved in reports its files.
    if (Action == waRenamedNew)
      QueueFolder(Task, FileName);
    return;
  }
  // Only regular files: no link is followed and no fifo waited on.
  if (S_ISREG(Info.st_mode))
    Queue(Task, FileName, Info, Action != waModified);
}

void TWatchdog::Queue(TMonTask& Task, const QString& File, const struct stat& Info, bool Complete)
{
  if (Task.FileList.Contains(File)) {
    if (Complete)
      Task.Known.insert(File, {FileStateOf(Info), false});
    return;
  }
  if (!FilePassesFilters(Task.MonFilter, File))
    return;
  Task.FileList.Add(File);
  Task.Known.insert(File, {FileStateOf(Info), false});
}

void TWatchdog::QueueFolder(TMonTask& Task, const QString& Folder)
{
  ForEachFileBelow(JoinPath(Task.Dir, Folder), [&](const QString& Name, const struct stat& Info) {
    Queue(Task, Folder + u'/' + Name, Info, true);
  });
}

void TWatchdog::WatcherError(int Id, int Code, const QString& Text)
{
  if (Id <= 0 || Id > Count())
    return;
  AddLogLine(MonitorLine(Id, Text), true);
  TMonTask& Task = Monitor(Id - 1);
  if (Task.DirWatch && !Task.DirWatch->Running()) {
    // A fatal error ended the watch (its folder is gone): the monitor can
    // collect nothing more. The watch goes once its handler has returned.
    Task.MonStatus = mtInvalid;
    QMetaObject::invokeMethod(
        this,
        [this, Watch = Task.DirWatch.get()] {
          for (const auto& M : FMonitors)
            if (M->DirWatch.get() == Watch)
              M->DirWatch.reset();
          FUi.Refresh();
        },
        Qt::QueuedConnection);
  }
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
  if (!ToFile || !FWriteLog || Lines.isEmpty())
    return;
  const QString FileName = DailyLogName(FLogDir, QDate::currentDate());
  if (const int Error = AppendLogLine(FileName, Lines)) {
    if (!FLogFailed)
      FUi.LogLine(u" *** "_s + LogFileErrorText(FileName, Error));
    FLogFailed = true;
  } else
    FLogFailed = false;
}

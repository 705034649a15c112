/*
 * Runs the programs of scheduled tasks and records each run. Starts by timer, on demand, at logon
 * or at wake all end in RunTask. RunTask takes the run lock by the task's multiple-instance rule,
 * writes the running state, runs the program-start actions one after another in process groups
 * under the time limit, then writes the result to the task state and the log. Timer starts and
 * Resync count the due times since the settled time with FindDueRuns and decide with DecideDueRuns
 * whether to run once and how many runs were missed. Demand starts and Resync do not run the task
 * themselves: they launch a separate runner, as a transient unit when units are available, else as
 * a process in a new session.
 */
#include "platform/tasksched/TaskRunner.h"

#include "common/ExtSysUtils.h"
#include "common/KeldraUtils.h"
#include "common/PathUtils.h"
#include "common/SafeWrite.h"
#include "common/StringUtils.h"
#include "common/Translate.h"
#include "common/WinExecute.h"
#include "platform/tasksched/ScheduleEngine.h"
#include "platform/tasksched/SessionAgent.h"
#include "platform/tasksched/TaskTexts.h"
#include "platform/tasksched/TaskUnits.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <csignal>
#include <thread>
#include <unistd.h>

namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono;

// How often a running program, a stop request and the run lock are looked at.
constexpr int PollMs = 100;
// The pause between tries for the run lock in TakeRunLock; PollMs paces only RunProgram's wait for
// the program and its stop check.
constexpr milliseconds LockPoll(250);
// How long a start that stopped the running instance waits for it to end.
constexpr milliseconds StopExistingWait = milliseconds(TerminateGraceMs) + seconds(20);
// Due times counted one by one before the count jumps to the day before now.
constexpr int MaxCountedDueTimes = 100000;

// Shows a result as eight upper-case hex digits of its unsigned bits: 1 gives "0x00000001", -1
// gives "0xFFFFFFFF".
QString ResultText(std::int32_t Result)
{
  return u"0x"_s + QString::number(std::uint32_t(Result), 16).rightJustified(8, u'0').toUpper();
}

// Text with no leading double quote comes back only trimmed; text that begins with one goes
// through Dequote, and whether its quote was closed is not looked at.
QString Unquoted(const QString& Text)
{
  const QString Trimmed = Text.trimmed();
  if (!Trimmed.startsWith(u'"'))
    return Trimmed;
  bool Closed = false;
  return Dequote(Trimmed, u'"', Closed);
}

// The seconds a run may take: the smaller of the task's limit and that of
// the trigger that is due; 0 for no limit.
std::uint32_t TimeLimitOf(const TTaskDefinition& Task, int Trigger)
{
  // Example: a task limit of PT72H (259200 s) and a trigger limit of PT1H give 3600; a trigger
  // limit of 0 leaves 259200; a task limit of 0 with a trigger limit of 3600 gives 3600.
  std::uint32_t Limit = DurationToSeconds(Task.ExecutionTimeLimit);
  // Trigger is -1 for runs not started by a timer, and then only the task's limit counts.
  if (Trigger >= 0 && std::size_t(Trigger) < Task.Triggers.size()) {
    const std::uint32_t Own = DurationToSeconds(Task.Triggers[std::size_t(Trigger)].ExecutionTimeLimit);
    if (Own > 0 && (Limit == 0 || Own < Limit))
      Limit = Own;
  }
  return Limit;
}

// Ends the process group of Child: SIGTERM, then SIGKILL after the grace
// time. Answers what the wait for the leader gave.
std::uint32_t EndProcessGroup(TProcessHandle& Child)
{
  // The child was started as leader of a new process group, so its pid names the group, and a
  // negative pid signals every process in it.
  const pid_t Group = Child.Pid();
  ::kill(-Group, SIGTERM);
  std::uint32_t Wait = WaitForProcessExit(Child, TerminateGraceMs, false);
  if (Wait == WaitTimeout) {
    ::kill(-Group, SIGKILL);
    // After SIGKILL the wait has no limit.
    Wait = WaitForProcessExit(Child, InfiniteTimeout, false);
  }
  return Wait;
}

} // namespace

// These names go into log lines and are the cause argument DemandStart passes with --run. A value
// outside the enum gives an empty text.
QString RunCauseName(TRunCause Cause)
{
  switch (Cause) {
  case rcTimer:
    return u"timer"_s;
  case rcDemand:
    return u"demand"_s;
  case rcLogon:
    return u"logon"_s;
  case rcWake:
    return u"wake"_s;
  }
  return QString();
}

// Asks NextTaskRun for each due time after the last one found, starting at the settled time. It
// counts every due time up to and including Now and keeps the trigger and random delay of the
// latest.
TDueRuns FindDueRuns(const TTaskDefinition& Task, const QTimeZone& Zone, const QDateTime& Settled,
                     const QDateTime& Now)
{
  TDueRuns Due;
  QDateTime Cursor = Settled;
  for (int Step = 0;; ++Step) {
    // This is checked once, at the 100000th step. Example: a task due every minute and settled 200
    // days ago counts 100000 due times, then jumps to yesterday and counts from there, so the
    // count then understates the real number.
    if (Step == MaxCountedDueTimes && Cursor < Now.addDays(-1))
      Cursor = Now.addDays(-1);
    const TNextRun Next = NextTaskRun(Task, Zone, Cursor);
    if (!Next.IsValid() || Next.Time > Now)
      return Due;
    ++Due.Count;
    Due.Latest = Next.Time;
    Due.Trigger = Next.Trigger;
    Due.RandomDelay = Next.RandomDelay;
    Cursor = Next.Time;
  }
}

// Example: with three due times, a start in time runs once and counts 2 missed. A start after
// Latest plus LateStartSeconds plus the random delay, without StartWhenAvailable, runs nothing and
// counts all 3 as missed. No due times give the default decision.
TDueDecision DecideDueRuns(const TTaskDefinition& Task, const TDueRuns& Due, const QDateTime& Now)
{
  if (Due.Count == 0)
    return {};
  const bool Late = Now > Due.Latest.addSecs(LateStartSeconds + qint64(Due.RandomDelay));
  if (Late && !Task.StartWhenAvailable)
    return {false, Due.Count};
  return {true, Due.Count - 1};
}

// Program and WorkFolder are filled even when the answer is false. An empty working directory
// becomes the home folder, and a program path with no root is joined to the working folder.
bool SplitExecAction(const TTaskActionDef& Action, QString& Program, QStringList& Arguments,
                     QString& WorkFolder)
{
  Arguments.clear();
  Program = Unquoted(Action.Path);
  WorkFolder = Unquoted(Action.WorkingDirectory);
  if (WorkFolder.isEmpty())
    WorkFolder = QDir::homePath();
  if (Action.Type != atnExec || Program.isEmpty())
    return false;
  if (!HasDriveOrRoot(Program))
    Program = JoinPath(WorkFolder, Program);
  Arguments = ActionArguments(Action.Arguments);
  return true;
}

TTaskRunner::TTaskRunner(TTaskService& Service, std::unique_ptr<TRunConditions> Conditions)
    : FService(Service), FConditions(std::move(Conditions))
{
}

QString TTaskRunner::LogFileName() const
{
  return FService.Store().StateFolder() + u"/runner.log"_s;
}

bool TTaskRunner::Launch(const QString& Id, const QStringList& Arguments, QString& ErrorText)
{
  // A launcher that is set takes the place of starting a separate runner process.
  return FLauncher ? FLauncher(Id, Arguments, ErrorText) : LaunchApart(Id, Arguments, ErrorText);
}

bool TTaskRunner::LaunchApart(const QString& Id, const QStringList& Arguments, QString& ErrorText)
{
  const QString Runner = FService.Runner();
  // With units the runner runs in a transient unit named by DemandRunUnit, with the runner's path
  // as the first word of its command.
  if (FService.Units().IsAvailable()) {
    const TTaskResult Result =
        FService.Units().RunTransient(DemandRunUnit(Id), QStringList{Runner} + Arguments);
    ErrorText = Result.ErrorText;
    return Result.Ok();
  }
  // Without units the runner path must be absolute; spNewSession keeps the started runner apart
  // from this process.
  if (!Runner.startsWith(u'/')) {
    ErrorText = FormatSafe(UnitsText("The task runner \"%s\" cannot be started"), {Runner});
    return false;
  }
  try {
    // The run goes on by itself when this process has ended.
    StartProcess(Runner, Arguments, QString(), spNewSession);
  } catch (const EProcessError& Error) {
    ErrorText = Error.Message() + u": "_s + Runner;
    return false;
  }
  return true;
}

QDateTime TTaskRunner::SettledTime(const QString& TaskPath, const TTaskState& State) const
{
  // A task file written after the last check counts due times from its write time, so due times
  // from before an edit or a creation are not counted as missed.
  const QDateTime Written = QFileInfo(FService.Store().TaskFileName(TaskPath)).lastModified().toUTC();
  if (!State.CheckedTime.isValid() || (Written.isValid() && Written > State.CheckedTime))
    return Written;
  return State.CheckedTime;
}

QString TTaskRunner::UnmetCondition(const TTaskDefinition& Task) const
{
  // Only the battery and network settings are checked here. The text is used as the log line; an
  // empty text means every checked condition is met.
  if (Task.DisallowStartIfOnBatteries && FConditions->OnBattery())
    return u"not started: the computer runs on battery"_s;
  if (Task.RunOnlyIfNetworkAvailable && !FConditions->NetworkAvailable())
    return u"not started: no network connection"_s;
  return QString();
}

void TTaskRunner::Log(const QString& TaskPath, TRunCause Cause, const QString& Text)
{
  // Each line is the UTC time, the task path, the cause and the text, two blanks apart. It goes to
  // stderr first, so it is seen even when the state folder cannot be made.
  const QString Line = FService.Now().toUTC().toString(Qt::ISODate) + u"  "_s + TaskPath + u"  "_s +
                       RunCauseName(Cause) + u"  "_s + Text;
  std::fprintf(stderr, "%s\n", qUtf8Printable(Line));
  if (!CreateSettingsFolder(FService.Store().StateFolder()))
    return;
  // A block of its own, so that the lines of runners that end at the same
  // time never mix. The run itself is not failed for its log line; a log
  // that cannot be written is said beside the line.
  if (const int Error = AppendLogLines(LogFileName(), {Line}, {.CrLf = false}))
    std::fprintf(stderr, "%s\n", qUtf8Printable(LogFileErrorText(LogFileName(), Error)));
}

// Returns 0 when the task is gone or was handled, and 1 when its file cannot be read. Unlike
// Resync, it runs the task in this process.
int TTaskRunner::TimerStart(const QString& Id)
{
  TTaskStore& Store = FService.Store();
  const QString Path = Store.FindTaskById(Id);
  if (Path.isEmpty()) {
    // The task went while its timer stayed: the timer goes too.
    FService.RemoveUnits(Id);
    return 0;
  }
  TTaskDefinition Task;
  if (const TTaskResult Read = Store.ReadTask(Path, Task); !Read.Ok()) {
    Log(Path, rcTimer, u"not started: "_s + Read.ErrorText);
    return 1;
  }
  const QDateTime Now = FService.Now();
  const TDueRuns Due = FindDueRuns(Task, FService.TimeZone(), SettledTime(Path, Store.ReadState(Id)), Now);
  const TDueDecision Decision = DecideDueRuns(Task, Due, Now);
  // CheckedTime moves to Now only when something was due, so the same due times are not counted
  // again by the next start.
  if (Due.Count > 0) {
    Store.UpdateState(Id, [&](TTaskState& State) {
      State.CheckedTime = Now;
      State.MissedRuns += Decision.Missed;
    });
    if (Decision.Missed > 0)
      Log(Path, rcTimer, u"missed "_s + QString::number(Decision.Missed) + u" run(s)"_s);
    if (Decision.Run) {
      if (const QString Unmet = UnmetCondition(Task); !Unmet.isEmpty())
        Log(Path, rcTimer, Unmet);
      else
        RunTask(Path, Task, rcTimer, Due.Trigger);
    }
  }
  // Reached after any run, so the next timer is set from the state the run left.
  FService.UpdateUnits(Path);
  return 0;
}

// Returns 0 or one of the rx codes, with ErrorText set on failure. Enabled is not checked here,
// and Run skips the enabled and condition checks for a demand run too.
int TTaskRunner::DemandStart(const QString& Id, QString& ErrorText)
{
  TTaskStore& Store = FService.Store();
  const QString Path = Store.FindTaskById(Id);
  TTaskDefinition Task;
  if (Path.isEmpty()) {
    ErrorText = FormatSafe(UnitsText("There is no scheduled task with the id %s"), {Id});
    return rxTaskNotFound;
  }
  if (const TTaskResult Read = Store.ReadTask(Path, Task); !Read.Ok()) {
    ErrorText = Read.ErrorText;
    return rxStartFailed;
  }
  if (!Task.AllowStartOnDemand) {
    ErrorText = FormatSafe(UnitsText("The task \"%s\" may not be started on demand"), {Path});
    return rxDemandRefused;
  }
  return Launch(Id, {u"--run"_s, Id, RunCauseName(rcDemand)}, ErrorText) ? 0 : rxStartFailed;
}

// Trigger -1 means only the task's own time limit applies.
int TTaskRunner::Run(const QString& Id, TRunCause Cause)
{
  TTaskStore& Store = FService.Store();
  const QString Path = Store.FindTaskById(Id);
  if (Path.isEmpty())
    return 1;
  TTaskDefinition Task;
  if (const TTaskResult Read = Store.ReadTask(Path, Task); !Read.Ok()) {
    Log(Path, Cause, u"not started: "_s + Read.ErrorText);
    return 1;
  }
  if (Cause != rcDemand) {
    if (!Task.Enabled) {
      Log(Path, Cause, u"not started: the task is disabled"_s);
      return 0;
    }
    if (const QString Unmet = UnmetCondition(Task); !Unmet.isEmpty()) {
      Log(Path, Cause, Unmet);
      return 0;
    }
  }
  RunTask(Path, Task, Cause, -1);
  return 0;
}

// loParallel means running without the lock. Ignore-new and any unknown rule give loBusy at once.
// A queued start waits until the lock frees or a stop is asked. Stop-existing sends SIGTERM to the
// recorded runner, then waits at most StopExistingWait.
TTaskRunner::TLockOutcome TTaskRunner::TakeRunLock(const QString& Id, int Policy, TTaskLock& Lock,
                                                   QString& Why)
{
  TTaskStore& Store = FService.Store();
  TTaskResult Result = Store.LockForRun(Id, Lock);
  if (Result.Ok())
    return loLocked;
  // Any failure other than a lock held elsewhere ends the attempt.
  if (Result.Error != EWOULDBLOCK) {
    Why = Result.ErrorText;
    return loFailed;
  }
  if (Policy == minParallel)
    return loParallel;
  if (Policy != minQueue && Policy != minStopExisting)
    return loBusy;
  if (Policy == minStopExisting) {
    // The recorded runner is trusted only while the lock is held.
    const TTaskState State = Store.ReadState(Id);
    if (State.RunnerPid > 0 && Store.IsRunning(Id))
      ::kill(pid_t(State.RunnerPid), SIGTERM);
  }
  const steady_clock::time_point Deadline = steady_clock::now() + StopExistingWait;
  while (!StopRequested()) {
    std::this_thread::sleep_for(LockPoll);
    Result = Store.LockForRun(Id, Lock);
    if (Result.Ok())
      return loLocked;
    if (Result.Error != EWOULDBLOCK) {
      Why = Result.ErrorText;
      return loFailed;
    }
    if (Policy == minStopExisting && steady_clock::now() > Deadline)
      break;
  }
  return loBusy;
}

void TTaskRunner::RunTask(const QString& TaskPath, const TTaskDefinition& Task, TRunCause Cause, int Trigger)
{
  const QString Id = TaskIdOf(TaskPath);
  TTaskStore& Store = FService.Store();
  // Parallel instances are only for demand runs: a timer, logon or wake run of a parallel task
  // acts as ignore-new and does not start while another run holds the lock.
  const int Policy =
      Task.MultipleInstances == minParallel && Cause != rcDemand ? minIgnoreNew : Task.MultipleInstances;
  TTaskLock Lock;
  QString Why;
  switch (TakeRunLock(Id, Policy, Lock, Why)) {
  case loBusy:
    Log(TaskPath, Cause, u"not started: the task is running"_s);
    return;
  case loFailed:
    Log(TaskPath, Cause, u"not started: "_s + Why);
    return;
  case loLocked:
  case loParallel:
    break;
  }
  // A parallel run holds no lock, so it does not set the running result or its pid, and it leaves
  // an existing runner pid in place.
  const bool Locked = Lock.IsHeld();
  Store.UpdateState(Id, [&](TTaskState& State) {
    State.LastRunTime = FService.Now();
    if (Locked) {
      State.LastResult = TaskRunningResult;
      State.RunnerPid = ::getpid();
    }
  });

  // This result stands when no action is a program start. Other actions are skipped, and the first
  // program with a nonzero result stops the rest.
  std::int32_t Result = std::int32_t(ExecFailureFlag | ENOENT);
  QString Text = u"the task starts no program"_s;
  for (const TTaskActionDef& Action : Task.Actions) {
    QString Program, WorkFolder;
    QStringList Arguments;
    if (!SplitExecAction(Action, Program, Arguments, WorkFolder))
      continue;
    Result = RunProgram(Program, Arguments, WorkFolder, TimeLimitOf(Task, Trigger), Text);
    if (Result != 0)
      break;
  }

  // LastResult is written for parallel runs too, so the last run to end sets it.
  Store.UpdateState(Id, [&](TTaskState& State) {
    State.LastResult = Result;
    if (Locked)
      State.RunnerPid = 0;
    // Due times that came while it ran could not start a timer run.
    if (Cause == rcTimer)
      State.CheckedTime = std::max(State.CheckedTime, FService.Now());
  });
  Log(TaskPath, Cause, u"result "_s + ResultText(Result) + u" ("_s + Text + u')');
}

// Polls every PollMs for the program's end or a stop. A start failure gives ExecFailureFlag with
// the error code, EIO when there is none. A signal death, a stop or the time limit gives
// TaskTerminatedResult. With a limit of 0 the deadline is never checked.
std::int32_t TTaskRunner::RunProgram(const QString& Program, const QStringList& Arguments,
                                     const QString& WorkFolder, std::uint32_t LimitSeconds, QString& Text)
{
  TProcessHandle Child;
  try {
    Child = StartProcess(Program, Arguments, WorkFolder, spNewProcessGroup);
  } catch (const EProcessError& Error) {
    Text = u"cannot start "_s + Program + u": "_s + Error.Message();
    return std::int32_t(ExecFailureFlag | std::uint32_t(Error.Code() != 0 ? Error.Code() : EIO));
  }
  const steady_clock::time_point Deadline = steady_clock::now() + seconds(LimitSeconds);
  for (;;) {
    const std::uint32_t Wait = WaitForProcessExit(Child, PollMs, false);
    if (Wait != WaitTimeout) {
      if (Wait == 0) {
        Text = u"exit code 0"_s;
        return 0;
      }
      // Example: a program that exits with 3 gives result 3 and the text "exit code 3".
      if ((Wait & ~0xFFu) == ProcessExitCodeFlag) {
        Text = u"exit code "_s + QString::number(Wait & 0xFF);
        return std::int32_t(Wait & 0xFF);
      }
      Text = WaitFailureText(Wait);
      return (Wait & ~0xFFu) == ProcessSignalFlag ? TaskTerminatedResult
                                                  : std::int32_t(ExecFailureFlag | Wait);
    }
    const bool Stop = StopRequested();
    if (Stop || (LimitSeconds > 0 && steady_clock::now() >= Deadline)) {
      EndProcessGroup(Child);
      Text = Stop ? u"stopped"_s : u"ended at its time limit of "_s + QString::number(LimitSeconds) + u" s"_s;
      return TaskTerminatedResult;
    }
  }
}

// Goes on after each failure and answers 1 when any step failed. Running or unreadable tasks are
// skipped, and their units are not updated.
int TTaskRunner::Resync()
{
  int ExitCode = 0;
  TTaskStore& Store = FService.Store();
  if (const TTaskResult Installed = FService.InstallResyncUnits(); !Installed.Ok()) {
    std::fprintf(stderr, "%s\n", qUtf8Printable(Installed.ErrorText));
    ExitCode = 1;
  }
  const QDateTime Now = FService.Now();
  QStringList Ids;
  for (const QString& Path : Store.AllTasks()) {
    const QString Id = TaskIdOf(Path);
    Ids << Id;
    // A running task's runner sets its timer when it ends.
    TTaskDefinition Task;
    if (Store.IsRunning(Id) || !Store.ReadTask(Path, Task).Ok())
      continue;
    const TDueRuns Due = FindDueRuns(Task, FService.TimeZone(), SettledTime(Path, Store.ReadState(Id)), Now);
    const TDueDecision Decision = DecideDueRuns(Task, Due, Now);
    if (!FService.UpdateUnits(Path).Ok())
      ExitCode = 1;
    if (Due.Count == 0)
      continue;
    // The state is left alone here, so the launched runner's TimerStart finds the due times
    // unchanged.
    if (Decision.Run) {
      // The timer's start finds the same due times and runs the task.
      QString ErrorText;
      if (!Launch(Id, {u"--task"_s, Id}, ErrorText)) {
        Log(Path, rcTimer, u"not started: "_s + ErrorText);
        ExitCode = 1;
      }
      continue;
    }
    Store.UpdateState(Id, [&](TTaskState& State) {
      State.CheckedTime = Now;
      State.MissedRuns += Decision.Missed;
    });
    Log(Path, rcTimer, u"missed "_s + QString::number(Decision.Missed) + u" run(s)"_s);
  }

  // Unit files of the form keldra-task-<16 hex digits>.service or .timer whose id is not among the
  // stored tasks are removed.
  static const QRegularExpression TaskUnit(u"^keldra-task-([0-9a-f]{16})\\.(service|timer)$"_s);
  for (const QString& Unit : QDir(FService.UnitFolder()).entryList(QDir::Files)) {
    const QRegularExpressionMatch Match = TaskUnit.match(Unit);
    if (Match.hasMatch() && !Ids.contains(Match.captured(1)) && !FService.RemoveUnits(Match.captured(1)).Ok())
      ExitCode = 1;
  }
  if (const int Error = UpdateAgentAutostart(Store, FService.Runner())) {
    std::fprintf(stderr, "%s\n", qUtf8Printable(SystemErrorText(Error) + u": "_s + AgentAutostartFile()));
    ExitCode = 1;
  }
  return ExitCode;
}

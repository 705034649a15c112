#pragma once

#include "platform/tasksched/RunConditions.h"
#include "platform/tasksched/TaskService.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

// The runner of scheduled tasks (keldra-taskrun): it starts a task's
// program when the task's timer, a Run on demand, a log-on or a wake-up asks
// for it, keeps the task's state and the runner's log, and brings the
// tasks' timers in line with the clock after log-in and clock changes.
//
// Due times: the state of a task records up to when its due times are
// settled (CheckedTime); a task written later than that (registered, changed,
// enabled) counts from its writing instead, so that a new or re-enabled task
// never makes up for runs from before. The due times after that and up to
// now are pending. The latest of them is late when now lies more than ten
// minutes (plus its trigger's random delay) after it: a task that may start
// when available then runs once, otherwise every pending due time counts as
// a missed run. A task that is on time runs; the pending due times before
// the latest one count as missed.
//
// Runs: a task's run lock stands for its running instance. A second start
// follows the task's multiple-instance rule: ignore the new one (the default,
// and for every start but one on demand also the parallel rule), queue it
// until the first ended, stop the first and then run, or (on demand) run in
// parallel without the lock. The program starts in a process group of its
// own, in the action's working folder (or the home folder), with the
// arguments cut by the option grammar that wrote them. While it runs the
// task's result is TaskRunningResult; its exit code becomes the result; an
// exec failure gives ExecFailureFlag or-ed with the errno; a stop request or
// the time limit ends the group (SIGTERM, TerminateGraceMs, SIGKILL) with
// TaskTerminatedResult.
//
// Every start that was looked at leaves one line in the runner's log,
// runner.log in the state folder: the time, the task, the cause and what
// became of it.

// How a start came about.
enum TRunCause
{
  rcTimer,
  rcDemand,
  rcLogon,
  rcWake
};

// "timer", "demand", "logon", "wake": the word for the cause on the runner's
// command line and in its log.
QString RunCauseName(TRunCause Cause);

// A start this many seconds after its due time (plus the random delay) is
// late.
constexpr int LateStartSeconds = 600;
// A program told to end has this long before it is killed.
constexpr int TerminateGraceMs = 10000;

// The pending due times of a task.
struct TDueRuns
{
  int Count = 0;                 // due times after the settled time, up to now
  QDateTime Latest;              // UTC; the latest of them
  int Trigger = -1;              // its trigger's index
  std::uint32_t RandomDelay = 0; // its trigger's random delay, seconds
};

// The due times of Task (NextTaskRun) after Settled and up to Now. Counting
// gives up after a great many due times (a task repeating every minute for
// months) and goes on with the day before Now, so that Latest stays right.
TDueRuns FindDueRuns(const TTaskDefinition& Task, const QTimeZone& Zone, const QDateTime& Settled,
                     const QDateTime& Now);

// What to do about pending due times, by the rules above.
struct TDueDecision
{
  bool Run = false;
  int Missed = 0;
};
TDueDecision DecideDueRuns(const TTaskDefinition& Task, const TDueRuns& Due, const QDateTime& Now);

// The program of an exec action without enclosing double quotes, its
// arguments (ActionArguments), and the working folder without double quotes,
// the home folder when empty. A relative program lies in the working folder.
// False when the action starts no program.
bool SplitExecAction(const TTaskActionDef& Action, QString& Program, QStringList& Arguments,
                     QString& WorkFolder);

class TTaskRunner
{
public:
  // Starts the runner again with Arguments, apart from this process: as a
  // transient service of the user's manager, else detached in a session of
  // its own. False, with a text, when that fails.
  using TLauncher = std::function<bool(const QString& Id, const QStringList& Arguments, QString& ErrorText)>;

  TTaskRunner(TTaskService& Service, std::unique_ptr<TRunConditions> Conditions);

  // In place of the launcher described above (tests run the starts in this
  // process).
  void SetLauncher(TLauncher Launcher) { FLauncher = std::move(Launcher); }
  bool Launch(const QString& Id, const QStringList& Arguments, QString& ErrorText);

  // The timer's start (--task): a task that is gone has its units removed;
  // otherwise pending due times are run or counted, the conditions (AC power,
  // network) looked at, the program run, and the timer set to the next due
  // time. The process's exit code: 0, or 1 when the task cannot be read.
  int TimerStart(const QString& Id);

  // Run on demand (--demand): refuses a task that is missing (rxTaskNotFound)
  // or may not be started on demand (rxDemandRefused), otherwise launches
  // "--run ID" and answers 0, or rxStartFailed; ErrorText says why.
  int DemandStart(const QString& Id, QString& ErrorText);

  // A run in this process (--run): on demand it needs nothing but the task;
  // a log-on or wake-up start needs the task enabled and the conditions met.
  // 0, or 1 when the task is gone or cannot be read.
  int Run(const QString& Id, TRunCause Cause);

  // Resynchronisation (--resync): for every task that is not running, late
  // due times are made up (launching "--task ID") or counted as missed, and
  // the timer is rewritten; units of tasks that are gone are removed; the
  // resynchronisation's own units and the session agent's autostart entry
  // are brought up to date. 0, or 1 when something could not be done.
  int Resync();

  // Ends a run in progress at the next look (every 100 ms) as a stop does;
  // safe to call from a signal handler.
  void RequestStop() { FStop.store(true); }
  bool StopRequested() const { return FStop.load(); }

  // $XDG_STATE_HOME/keldra-scheduler/runner.log: the state folder's.
  QString LogFileName() const;

private:
  enum TLockOutcome
  {
    loLocked,   // the run lock is held
    loParallel, // another instance runs; this one runs beside it
    loBusy,     // another instance runs; this start is dropped
    loFailed
  };

  bool LaunchApart(const QString& Id, const QStringList& Arguments, QString& ErrorText);
  QDateTime SettledTime(const QString& TaskPath, const TTaskState& State) const;
  // The conditions that keep Task from starting now; empty when none does.
  QString UnmetCondition(const TTaskDefinition& Task) const;
  TLockOutcome TakeRunLock(const QString& Id, int Policy, TTaskLock& Lock, QString& Why);
  // Runs every program of Task under the multiple-instance rule, keeping the
  // state and the log. Trigger is the index of the trigger that is due, -1
  // when none.
  void RunTask(const QString& TaskPath, const TTaskDefinition& Task, TRunCause Cause, int Trigger);
  std::int32_t RunProgram(const QString& Program, const QStringList& Arguments, const QString& WorkFolder,
                          std::uint32_t LimitSeconds, QString& Text);
  void Log(const QString& TaskPath, TRunCause Cause, const QString& Text);

  TTaskService& FService;
  std::unique_ptr<TRunConditions> FConditions;
  TLauncher FLauncher;
  std::atomic<bool> FStop = false;
};

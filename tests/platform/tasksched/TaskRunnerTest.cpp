// The runner against temporary XDG folders, with a clock the tests set and
// the stand-in main program in record mode as the tasks' program.

#include "platform/tasksched/TaskRunner.h"

#include "common/WinShell.h"
#include "platform/tasksched/RunnerCommandLine.h"
#include "platform/tasksched/SessionAgent.h"
#include "platform/tasksched/TaskUnits.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace Qt::StringLiterals;

// Both paths come from build-time macros. RunnerProgram is what units and the autostart entry must
// name; StandInProgram is what the tasks start.
const QString RunnerProgram = QStringLiteral(KELDRA_TASKRUN);
const QString StandInProgram = QStringLiteral(KELDRA_STANDIN);

// Lets each test decide the battery and network answers that the runner checks before starting a
// task.
class TFixedConditions final : public TRunConditions
{
public:
  bool OnBattery() const override { return Battery; }
  bool NetworkAvailable() const override { return Network; }

  // The defaults describe mains power with a network, so the conditions keep nothing back unless a
  // test changes them.
  bool Battery = false;
  bool Network = true;
};

// One start of StandInProgram as its record file reports it: the arguments after the program name,
// and the folder it ran in.
struct TRecord
{
  QStringList Arguments; // without the program
  QString WorkFolder;
};

// Waits up to a minute for Ready; false when it never came.
bool WaitFor(const std::function<bool()>& Ready)
{
  // 6000 tries of 10 ms make the minute. Ready is checked before each sleep, so a condition that
  // is already true returns at once.
  for (int Try = 0; Try < 6000; ++Try) {
    if (Ready())
      return true;
    QThread::msleep(10);
  }
  return false;
}

class TaskRunner : public testing::Test
{
protected:
  void SetUp() override
  {
    // Configuration and state go to folders inside Dir, so each test starts with no tasks, state
    // or units.
    Env.Set("XDG_CONFIG_HOME", Dir.filePath(u"config"_s));
    Env.Set("XDG_STATE_HOME", Dir.filePath(u"state"_s));
    // The record setting makes the unit manager log each request as a line in Requests(), which
    // the tests read back.
    Env.Set("KELDRA_UNIT_MANAGER", u"record:"_s + Requests());
    Env.Set("KELDRA_STANDIN_RECORD", RecordFile());
    // Cleared so that a value from the surrounding environment does not reach StandInProgram.
    // Tests set these only where a case needs them.
    Env.Set("KELDRA_STANDIN_EXIT", static_cast<const char*>(nullptr));
    Env.Set("KELDRA_STANDIN_SLEEP_MS", static_cast<const char*>(nullptr));
    Service =
        std::make_unique<TTaskService>(TTaskStore(), CreateUnitManager(), RunnerProgram, UserUnitFolder());
    // The lambda returns Clock at each call, so a test moves the service's time just by assigning
    // to Clock.
    Service->SetClock([this] { return Clock; });
    // Due times are computed in Berlin time. A 07:00 start is 06:00 UTC before 2025-03-30 and
    // 05:00 UTC from that day on.
    Service->SetTimeZone(QTimeZone("Europe/Berlin"));
    auto Fixed = std::make_unique<TFixedConditions>();
    // Conditions keeps a raw pointer to the object Runner takes over, so it stays valid as long as
    // Runner exists.
    Conditions = Fixed.get();
    Runner = std::make_unique<TTaskRunner>(*Service, std::move(Fixed));
    // What the runner hands on runs here, under the same clock.
    Runner->SetLauncher([this](const QString&, const QStringList& Arguments, QString&) {
      Launched << Arguments.join(u' ');
      TRunnerRequest Request;
      QString ErrorText;
      // A command line that does not parse is reported to the runner as a failed launch.
      if (!ParseRunnerCommandLine(Arguments, Request, ErrorText))
        return false;
      if (Request.Mode == rmTask)
        Runner->TimerStart(Request.Id);
      else if (Request.Mode == rmRun)
        Runner->Run(Request.Id, Request.Cause);
      return true;
    });
  }

  QString RecordFile() const { return Dir.filePath(u"record.jsonl"_s); }
  QString Requests() const { return Dir.filePath(u"systemctl.log"_s); }
  // The store belongs to Service, so the reference is only valid while Service exists.
  TTaskStore& Store() { return Service->Store(); }

  // A task that runs the stand-in daily at 07:00 Berlin time (06:00 UTC in
  // March before the change to summer time).
  static TTaskDefinition StandInTask(const QString& Arguments)
  {
    TTaskDefinition Task;
    TTaskTriggerDef Daily;
    Daily.Type = ttnDaily;
    Daily.StartBoundary = u"2025-01-01T07:00:00"_s;
    Task.Triggers.push_back(Daily);
    TTaskActionDef Action;
    // The path is given in quotes. The runs below still find StandInProgram, so the runner strips
    // the quotes before starting it.
    Action.Path = u'"' + StandInProgram + u'"';
    Action.Arguments = Arguments;
    Task.Actions.push_back(Action);
    return Task;
  }

  // Registers Task, written long ago, with its due times settled up to
  // Settled (by default six hours before the clock).
  QString Register(const QString& Path, const TTaskDefinition& Task, QDateTime Settled = QDateTime())
  {
    // Registering also writes the task's units, so its timer file exists once this returns.
    EXPECT_TRUE(Service->RegisterTask(Path, Task).Ok());
    // The task file's modification time is set to 2025-01-01 00:00 UTC, before every clock the
    // tests use.
    SetMTime(Store().TaskFileName(Path),
             QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC).toSecsSinceEpoch());
    TTaskState State;
    // With the default clock of 06:00 the settled time is 00:00 the same day, so the daily 06:00
    // due time is the only one between it and the clock.
    State.CheckedTime = Settled.isValid() ? Settled : Clock.addSecs(-6 * 3600);
    EXPECT_TRUE(Store().WriteState(TaskIdOf(Path), State).Ok());
    return TaskIdOf(Path);
  }

  TTaskState State(const QString& Path) { return Store().ReadState(TaskIdOf(Path)); }

  QList<TRecord> Records() const
  {
    QList<TRecord> Result;
    QFile File(RecordFile());
    if (!File.open(QIODevice::ReadOnly))
      return Result;
    // The record file holds one JSON object per line. The empty piece after the last newline is
    // skipped, and mid(1) drops argv[0], the program itself.
    for (const QByteArray& Line : File.readAll().split('\n')) {
      if (Line.isEmpty())
        continue;
      const QJsonObject Object = QJsonDocument::fromJson(Line).object();
      Result.push_back({Object[u"argv"_s].toVariant().toStringList().mid(1), Object[u"cwd"_s].toString()});
    }
    return Result;
  }

  QStringList LogLines() const
  {
    // A missing log reads as no lines rather than as an error.
    QFile File(Runner->LogFileName());
    return File.open(QIODevice::ReadOnly) ? QString::fromUtf8(File.readAll()).split(u'\n', Qt::SkipEmptyParts)
                                          : QStringList();
  }

  QTemporaryDir Dir;
  TEnvironment Env;
  // 2025-03-29 06:00 UTC is 07:00 Berlin winter time, which is exactly the daily due time of
  // StandInTask.
  QDateTime Clock{QDate(2025, 3, 29), QTime(6, 0), Qt::UTC};
  std::unique_ptr<TTaskService> Service;
  TFixedConditions* Conditions = nullptr;
  std::unique_ptr<TTaskRunner> Runner;
  QStringList Launched;
};

TEST_F(TaskRunner, TheTimersStartRunsTheProgramAsTheTaskWritesIt)
{
  const QString Work = Dir.filePath(u"work dir"_s);
  ASSERT_TRUE(QDir().mkpath(Work));
  // The quoted group name with its blank and the double blank before /hide check that the runner
  // splits Arguments into exactly three words, without the quotes.
  TTaskDefinition Task = StandInTask(u"\"/group:Weekly Full\" /force  /hide"_s);
  Task.Actions[0].WorkingDirectory = u'"' + Work + u'"';
  ASSERT_TRUE(Store().CreateFolder(u"\\Keldra"_s).Ok());
  const QString Id = Register(u"\\Keldra\\Starter"_s, Task);

  // TimerStart runs the program to its end before returning, so the record below already exists.
  EXPECT_EQ(Runner->TimerStart(Id), 0);
  const QList<TRecord> Runs = Records();
  ASSERT_EQ(Runs.size(), 1);
  EXPECT_EQ(Runs[0].Arguments, (QStringList{u"/group:Weekly Full"_s, u"/force"_s, u"/hide"_s}));
  EXPECT_EQ(Runs[0].WorkFolder, Work);

  const TTaskState After = State(u"\\Keldra\\Starter"_s);
  EXPECT_EQ(After.LastResult, 0);
  EXPECT_EQ(After.LastRunTime, Clock);
  // CheckedTime moves to the clock, so the 06:00 due time counts as settled and is neither missed
  // nor run again.
  EXPECT_EQ(After.CheckedTime, Clock);
  EXPECT_EQ(After.MissedRuns, 0);
  // Once the run is over, RunnerPid is back to 0 and the run lock is gone.
  EXPECT_EQ(After.RunnerPid, 0);
  EXPECT_FALSE(Store().IsRunning(Id));
  // The timer is set to the next day, in summer time.
  EXPECT_EQ(ReadFileBytes(UserUnitFolder() + u'/' + TaskTimerUnit(Id)),
            TimerUnitText(Id, QDateTime(QDate(2025, 3, 30), QTime(5, 0), Qt::UTC), 0).toUtf8());
  // There is one log line per start: the UTC time, the task path, the cause, the result in hex and
  // a readable reason.
  ASSERT_EQ(LogLines().size(), 1);
  EXPECT_EQ(LogLines()[0],
            u"2025-03-29T06:00:00Z  \\Keldra\\Starter  timer  result 0x00000000 (exit code 0)"_s);
}

TEST_F(TaskRunner, TheResultOfARun)
{
  struct TCase
  {
    const char* Name;
    const char* Exit;
    const char* SleepMs;
    QString TriggerLimit;
    QString Program;
    std::int32_t Result;
    QString Text;
  };
  // In the time-limit case StandInProgram sleeps 10 s while the trigger allows 2 s, so the runner
  // ends it. The exec-failure case names a program that does not exist, so nothing runs and no
  // record is written.
  const TCase Cases[] = {
      {"success", "0", nullptr, QString(), StandInProgram, 0, u"(exit code 0)"_s},
      {"errors during backup", "4", nullptr, QString(), StandInProgram, 4, u"(exit code 4)"_s},
      {"time limit", "0", "10000", u"PT2S"_s, StandInProgram, std::int32_t(0x41306),
       u"(ended at its time limit of 2 s)"_s},
      {"exec failure", "0", nullptr, QString(), Dir.filePath(u"missing/Keldra"_s), std::int32_t(0x80070002),
       u"(cannot start "_s + Dir.filePath(u"missing/Keldra"_s)},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // A case without an exit code or a sleep passes null here, as SetUp does, to clear the
    // setting.
    Env.Set("KELDRA_STANDIN_EXIT", Case.Exit);
    Env.Set("KELDRA_STANDIN_SLEEP_MS", Case.SleepMs);
    TTaskDefinition Task = StandInTask(u"/force"_s);
    Task.Actions[0].Path = Case.Program;
    Task.Triggers[0].ExecutionTimeLimit = Case.TriggerLimit;
    // Each case registers its own task under its own path, so earlier cases leave no state on it,
    // and its log line is the last one.
    const QString Path = u"\\"_s + QString::fromLatin1(Case.Name);
    const QString Id = Register(Path, Task);
    ASSERT_EQ(Runner->TimerStart(Id), 0);
    EXPECT_EQ(State(Path).LastResult, Case.Result);
    EXPECT_EQ(State(Path).RunnerPid, 0);
    EXPECT_TRUE(LogLines().constLast().contains(Case.Text)) << LogLines().constLast().toStdString();
  }
  // The program started without a working folder in the home folder.
  ASSERT_EQ(Records().size(), 3);
  // There are three records because the exec-failure case started nothing. Record 0 is the success
  // case, whose action sets no working directory.
  EXPECT_EQ(Records()[0].WorkFolder, QDir::homePath());
}

TEST_F(TaskRunner, ASecondStartWhileTheFirstHoldsTheLockDoesNotRun)
{
  const QString Id = Register(u"\\Mail"_s, StandInTask(u"/force"_s));
  Env.Set("KELDRA_STANDIN_SLEEP_MS", u"3000"_s);
  // The demand run holds the run lock while StandInProgram sleeps 3 s in a second thread. The
  // timer start below falls inside that window.
  std::thread First([&] { Runner->Run(Id, rcDemand); });
  // Once the record appears the program has started, so the lock is held and the state shows the
  // running result.
  ASSERT_TRUE(WaitFor([&] { return Records().size() == 1; }));
  EXPECT_TRUE(Store().IsRunning(Id));
  EXPECT_EQ(State(u"\\Mail"_s).LastResult, TaskRunningResult);

  // TimerStart returns 0 even when it refuses to run; it logs the reason instead.
  EXPECT_EQ(Runner->TimerStart(Id), 0);
  First.join();
  EXPECT_EQ(Records().size(), 1);
  const QStringList Lines = LogLines();
  // The timer line comes first because the demand run writes its own line only when it finishes.
  ASSERT_EQ(Lines.size(), 2);
  EXPECT_TRUE(Lines[0].endsWith(u"\\Mail  timer  not started: the task is running"_s))
      << Lines[0].toStdString();
  EXPECT_TRUE(Lines[1].contains(u"\\Mail  demand  result 0x00000000"_s)) << Lines[1].toStdString();
  // The start that was dropped settled its due time.
  EXPECT_EQ(State(u"\\Mail"_s).CheckedTime, Clock);
  EXPECT_EQ(State(u"\\Mail"_s).MissedRuns, 0);
}

TEST_F(TaskRunner, LateStarts)
{
  const struct
  {
    const char* Name;
    int MinutesLate;
    bool StartWhenAvailable;
    QString RandomDelay;
    bool Runs;
    int Missed;
  } Cases[] = {
      {"nine minutes", 9, false, QString(), true, 0},
      {"eleven minutes", 11, false, QString(), false, 1},
      {"eleven minutes, start when available", 11, true, QString(), true, 0},
      {"eleven minutes within the random delay", 11, false, u"PT5M"_s, true, 0},
  };
  // Each case registers at the 06:00 due time with the settled time at 00:00, then moves the clock
  // MinutesLate past it before the timer start.
  const QDateTime Due = Clock;
  int Runs = 0;
  // Runs adds up the expected records over the cases, because all of them write to one record
  // file.
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TTaskDefinition Task = StandInTask(u"/force"_s);
    Task.StartWhenAvailable = Case.StartWhenAvailable;
    Task.Triggers[0].RandomDelay = Case.RandomDelay;
    const QString Path = u"\\"_s + QString::fromLatin1(Case.Name);
    Clock = Due;
    Register(Path, Task);
    Clock = Due.addSecs(60 * Case.MinutesLate);
    // Nine minutes late still runs. Eleven minutes late does not, unless StartWhenAvailable is set
    // or the trigger's five-minute random delay covers the lateness. A start that does not run
    // counts one missed run.
    ASSERT_EQ(Runner->TimerStart(TaskIdOf(Path)), 0);
    Runs += Case.Runs ? 1 : 0;
    EXPECT_EQ(Records().size(), Runs);
    EXPECT_EQ(State(Path).MissedRuns, Case.Missed);
    // Whether or not it ran, the check time moves to the clock, so the due time is not looked at
    // again.
    EXPECT_EQ(State(Path).CheckedTime, Clock);
  }
}

TEST_F(TaskRunner, ResyncCatchesUpAMissedRun)
{
  Clock = QDateTime(QDate(2025, 3, 29), QTime(12, 0), Qt::UTC);
  // Settled two days before the clock leaves two daily due times unsettled for both tasks
  // registered with it.
  const QDateTime Settled(QDate(2025, 3, 27), QTime(12, 0), Qt::UTC);
  TTaskDefinition CatchUp = StandInTask(u"/catch-up"_s);
  CatchUp.StartWhenAvailable = true;
  const QString CatchUpId = Register(u"\\Catch up"_s, CatchUp, Settled);
  Register(u"\\Count"_s, StandInTask(u"/count"_s), Settled);
  TTaskDefinition Logon;
  Logon.Triggers.resize(1);
  Logon.Triggers[0].Type = ttnLogon;
  // The logon task gets the default settled time and has no time trigger, so resync makes up
  // nothing for it.
  Register(u"\\Logon"_s, Logon);
  // Units left behind by a task that is gone.
  const QString Units = UserUnitFolder();
  // The id in these names belongs to no registered task, so resync must remove both files.
  WriteFileBytes(Units + u"/keldra-task-0123456789abcdef.service"_s, "[Service]\n");
  WriteFileBytes(Units + u"/keldra-task-0123456789abcdef.timer"_s, "[Timer]\n");
  // The request log is emptied so that only what Resync asks of the unit manager is checked below.
  QFile::remove(Requests());

  EXPECT_EQ(Runner->Resync(), 0);
  // The task that may start when available ran once for its two due times
  // (2025-03-28 and 03-29, 06:00 UTC); the other one counted both.
  EXPECT_EQ(Launched, QStringList{u"--task "_s + CatchUpId});
  const QList<TRecord> Runs = Records();
  ASSERT_EQ(Runs.size(), 1);
  EXPECT_EQ(Runs[0].Arguments, QStringList{u"/catch-up"_s});
  // One run for two due times leaves one of them counted as missed.
  EXPECT_EQ(State(u"\\Catch up"_s).MissedRuns, 1);
  EXPECT_EQ(State(u"\\Catch up"_s).LastResult, 0);
  EXPECT_EQ(State(u"\\Count"_s).MissedRuns, 2);
  EXPECT_EQ(State(u"\\Count"_s).CheckedTime, Clock);
  // A second resync finds nothing to make up.
  EXPECT_EQ(Runner->Resync(), 0);
  EXPECT_EQ(Records().size(), 1);
  EXPECT_EQ(State(u"\\Count"_s).MissedRuns, 2);

  EXPECT_FALSE(QFileInfo::exists(Units + u"/keldra-task-0123456789abcdef.service"_s));
  EXPECT_FALSE(QFileInfo::exists(Units + u"/keldra-task-0123456789abcdef.timer"_s));
  // Resync installs the resync service and timer units, with the service naming RunnerProgram.
  EXPECT_EQ(ReadFileBytes(Units + u'/' + ResyncServiceUnit()), ResyncServiceUnitText(RunnerProgram).toUtf8());
  EXPECT_EQ(ReadFileBytes(Units + u'/' + ResyncTimerUnit()), ResyncTimerUnitText().toUtf8());
  const QStringList Made = QString::fromUtf8(ReadFileBytes(Requests())).split(u'\n');
  EXPECT_TRUE(Made.contains(u"enable keldra-resync.service"_s));
  EXPECT_TRUE(Made.contains(u"restart keldra-resync.timer"_s));
  EXPECT_EQ(Made.count(u"enable keldra-resync.service"_s), 1); // the second resync found them in place
  QString Target, WorkFolder, Description;
  QStringList Arguments;
  // The autostart entry must start RunnerProgram with --logon as its only argument.
  ASSERT_TRUE(TryReadShellLink(AgentAutostartFile(), Target, Arguments, WorkFolder, Description));
  EXPECT_EQ(Target, RunnerProgram);
  EXPECT_EQ(Arguments, QStringList{u"--logon"_s});
}

TEST_F(TaskRunner, TheTimerOfAGoneTaskGoesWithIt)
{
  const QString Id = Register(u"\\Gone"_s, StandInTask(u"/force"_s));
  ASSERT_TRUE(QFileInfo::exists(UserUnitFolder() + u'/' + TaskTimerUnit(Id)));
  // The task is deleted from the store directly, not through the service, so its unit files stay
  // behind for TimerStart to find.
  ASSERT_TRUE(Store().DeleteTask(u"\\Gone"_s).Ok());
  // A timer start for an id with no task returns 0, runs nothing and removes that task's units,
  // which leaves the folder empty.
  EXPECT_EQ(Runner->TimerStart(Id), 0);
  EXPECT_EQ(Entries(UserUnitFolder()), QStringList());
  EXPECT_TRUE(Records().isEmpty());
}

TEST_F(TaskRunner, ConditionsKeepATaskFromStarting)
{
  const struct
  {
    const char* Name;
    bool Battery, Network, DisallowOnBatteries, NeedsNetwork, Runs;
    QString Text;
  } Cases[] = {
      {"on battery", true, true, true, false, false, u"not started: the computer runs on battery"_s},
      {"on battery allowed", true, true, false, false, true, QString()},
      {"no network", false, false, false, true, false, u"not started: no network connection"_s},
      {"network not needed", false, false, false, false, true, QString()},
  };
  int Runs = 0;
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // Conditions points at the object inside the runner, so these assignments apply to the next
    // start.
    Conditions->Battery = Case.Battery;
    Conditions->Network = Case.Network;
    TTaskDefinition Task = StandInTask(u"/force"_s);
    Task.DisallowStartIfOnBatteries = Case.DisallowOnBatteries;
    Task.RunOnlyIfNetworkAvailable = Case.NeedsNetwork;
    const QString Path = u"\\"_s + QString::fromLatin1(Case.Name);
    // On battery, the task is kept back only with DisallowStartIfOnBatteries set. A missing
    // network matters only with RunOnlyIfNetworkAvailable set.
    ASSERT_EQ(Runner->TimerStart(Register(Path, Task)), 0);
    Runs += Case.Runs ? 1 : 0;
    EXPECT_EQ(Records().size(), Runs);
    if (!Case.Text.isEmpty()) {
      EXPECT_TRUE(LogLines().constLast().endsWith(Case.Text)) << LogLines().constLast().toStdString();
    }
    // A start the conditions kept back is no missed run.
    EXPECT_EQ(State(Path).MissedRuns, 0);
  }
}

TEST_F(TaskRunner, RunOnDemandThroughTheRunner)
{
  TTaskDefinition Task = StandInTask(u"/demand"_s);
  const QString Id = Register(u"\\Demand"_s, Task);
  // The second task differs only in refusing starts on demand.
  Task.AllowStartOnDemand = false;
  Register(u"\\Refused"_s, Task);

  // With the user's manager the run becomes a transient service.
  ASSERT_TRUE(Service->RunTask(u"\\Demand"_s).Ok());
  const QString Request =
      QString::fromUtf8(ReadFileBytes(Requests())).split(u'\n', Qt::SkipEmptyParts).constLast();
  // The unit name begins with the task id followed by a dash and a further part, which the check
  // leaves open.
  EXPECT_TRUE(Request.startsWith(u"systemd-run --unit=keldra-run-"_s + Id + u'-')) << Request.toStdString();
  EXPECT_TRUE(Request.endsWith(u".service --collect --quiet --no-block -- "_s + RunnerProgram + u" --run "_s +
                               Id + u" demand"_s))
      << Request.toStdString();
  EXPECT_TRUE(Records().isEmpty());

  const TTaskResult Refused = Service->RunTask(u"\\Refused"_s);
  // A task with AllowStartOnDemand false is refused with EPERM and a message naming its path.
  EXPECT_EQ(Refused.Error, EPERM);
  EXPECT_EQ(Refused.ErrorText, u"The task \"\\Refused\" may not be started on demand"_s);

  // Without a manager the run goes on detached, and the state follows it.
  Env.Set("KELDRA_UNIT_MANAGER", u"none"_s);
  ASSERT_TRUE(Service->RunTask(u"\\Demand"_s).Ok());
  // The record and the end of the run come asynchronously, so both are polled.
  ASSERT_TRUE(WaitFor([&] { return Records().size() == 1 && !Store().IsRunning(Id); }));
  EXPECT_EQ(Records()[0].Arguments, QStringList{u"/demand"_s});
  // RunnerPid is polled on its own, apart from the lock check above.
  ASSERT_TRUE(WaitFor([&] { return State(u"\\Demand"_s).RunnerPid == 0; }));
  EXPECT_EQ(State(u"\\Demand"_s).LastResult, 0);
  EXPECT_TRUE(LogLines().constLast().contains(u"\\Demand  demand  result 0x00000000"_s));
}

TEST_F(TaskRunner, AStopEndsTheRunWithTheTerminatedResult)
{
  Env.Set("KELDRA_UNIT_MANAGER", u"none"_s);
  // A 60 s sleep keeps the run going until StopTask ends it.
  Env.Set("KELDRA_STANDIN_SLEEP_MS", u"60000"_s);
  const QString Id = Register(u"\\Long"_s, StandInTask(u"/force"_s));
  ASSERT_TRUE(Service->RunTask(u"\\Long"_s).Ok());
  ASSERT_TRUE(WaitFor([&] { return Records().size() == 1 && Store().IsRunning(Id); }));
  // The service unit is stopped (it holds no run here) and the runner that
  // holds the run lock is told to end.
  ASSERT_TRUE(Service->StopTask(u"\\Long"_s).Ok());
  // The last request is a non-blocking stop of the task's service unit.
  EXPECT_TRUE(ReadFileBytes(Requests()).endsWith("stop --no-block " + TaskServiceUnit(Id).toUtf8() + '\n'));
  ASSERT_TRUE(WaitFor([&] { return !Store().IsRunning(Id); }));
  // The runner ends the program and stores TaskTerminatedResult as the result of the run.
  EXPECT_EQ(State(u"\\Long"_s).LastResult, TaskTerminatedResult);
  EXPECT_TRUE(LogLines().constLast().endsWith(u"(stopped)"_s)) << LogLines().constLast().toStdString();
}

} // namespace

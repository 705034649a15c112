/*
 * Tests the systemd side of task scheduling. TaskUnits must quote command words and produce unit
 * texts that match golden files. TTaskService must write, enable, disable and remove unit files,
 * and send the matching manager requests, as tasks are registered, disabled, run, deleted and
 * resynchronised. The fixture builds each service over a store, a unit folder and a request log
 * inside a temporary folder, with the clock at 2025-03-29 12:00 UTC and Berlin time. Without a
 * unit manager the service starts the runner itself, which the tests observe through a shell
 * script that records its arguments.
 */
#include "platform/tasksched/TaskService.h"

#include "common/WinExecute.h"
#include "platform/tasksched/TaskUnits.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

namespace {

using namespace Qt::StringLiterals;

// Golden files live in the tasksched subfolder of the build-time fixture folder.
QString Fixture(const char* Name)
{
  return QStringLiteral(KELDRA_FIXTURES_DIR "/tasksched/") + QString::fromLatin1(Name);
}

// A daily trigger with a five-minute random delay, which shows up as 300 seconds in the timer
// unit.
TTaskDefinition DailyTask(const char* Start)
{
  TTaskDefinition Task;
  TTaskTriggerDef Daily;
  Daily.Type = ttnDaily;
  Daily.StartBoundary = QString::fromLatin1(Start);
  Daily.RandomDelay = u"PT5M"_s;
  Task.Triggers.push_back(Daily);
  return Task;
}

// An executable script at Path that writes its arguments to Path + ".args".
void MakeRunner(const QString& Path)
{
  ASSERT_TRUE(QDir().mkpath(QFileInfo(Path).path()));
  // $0 is the script's own path, so the arguments land in Path plus .args, the file the tests wait
  // for.
  WriteFileBytes(Path, "#!/bin/sh\necho \"$@\" > \"$0.args\"\n");
  // Owner-only read, write and execute permissions are set so the service can start the script.
  ASSERT_TRUE(QFile::setPermissions(Path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

TEST(TaskUnits, CommandWordsKeepSystemdFromExpandingThem)
{
  const struct
  {
    QString Word, Written;
  } Cases[] = {
      {u"/usr/bin/keldra-taskrun"_s, u"\"/usr/bin/keldra-taskrun\""_s},
      {u"/opt/a b/%A/x"_s, u"\"/opt/a b/%%A/x\""_s},
      {u"/opt/$HOME/${X}"_s, u"\"/opt/$$HOME/$${X}\""_s},
      {u"/opt/q\"uote\\back"_s, u"\"/opt/q\\\"uote\\\\back\""_s},
      {u"/opt/Zoë"_s, u"\"/opt/Zoë\""_s},
      {u"/opt/line\nbreak"_s, QString()},
  };
  // Each word is put in double quotes. % and $ are doubled so systemd expands no specifier or
  // variable, a quote or backslash gets a backslash, non-ASCII passes unchanged, and a line break
  // gives an empty string.
  for (const auto& Case : Cases)
    EXPECT_EQ(UnitCommandWord(Case.Word), Case.Written) << Case.Word.toStdString();
  // A runner path that is not absolute gives no service text at all.
  EXPECT_EQ(ServiceUnitText(u"0123456789abcdef"_s, u"keldra-taskrun"_s), QString()); // relative
}

TEST(TaskUnits, UnitTextsMatchTheGoldenFiles)
{
  const QString Id = TaskIdOf(u"\\Keldra\\Mail"_s);
  // Unit names are built from the task id, which comes from the path. The fixture file names must
  // match them.
  EXPECT_EQ(TaskServiceUnit(Id), u"keldra-task-16950cfb44ec950d.service"_s);
  EXPECT_EQ(TaskTimerUnit(Id), u"keldra-task-16950cfb44ec950d.timer"_s);
  EXPECT_EQ(ServiceUnitText(Id, u"/opt/keldra %A/bin/keldra-taskrun"_s).toUtf8().toStdString(),
            ReadFileBytes(Fixture("keldra-task-16950cfb44ec950d.service")).toStdString());
  // 07:00 Berlin on 2025-03-30 already falls in summer time, and 300 is the random delay in
  // seconds.
  EXPECT_EQ(TimerUnitText(Id, QDateTime(QDate(2025, 3, 30), QTime(7, 0), QTimeZone("Europe/Berlin")), 300)
                .toUtf8()
                .toStdString(),
            ReadFileBytes(Fixture("keldra-task-16950cfb44ec950d.timer")).toStdString());
}

class TaskService : public testing::Test
{
protected:
  void SetUp() override
  {
    // Each test starts with the record manager logging into Record(). Tests that need another
    // manager or runner replace Service.
    Setting.Set("KELDRA_UNIT_MANAGER", u"record:"_s + Record());
    Service = MakeService(CreateUnitManager(), u"/usr/lib/keldra/keldra-taskrun"_s);
  }

  std::unique_ptr<TTaskService> MakeService(std::unique_ptr<TUnitManager> Units, const QString& Runner)
  {
    auto Made = std::make_unique<TTaskService>(TTaskStore(Dir.filePath(u"tasks"_s), Dir.filePath(u"state"_s)),
                                               std::move(Units), Runner, UnitFolder());
    // 12:00 UTC on 2025-03-29 is after that day's 07:00 Berlin due time, so the next due time is
    // on 2025-03-30.
    Made->SetClock([] { return QDateTime(QDate(2025, 3, 29), QTime(12, 0), Qt::UTC); });
    Made->SetTimeZone(QTimeZone("Europe/Berlin"));
    return Made;
  }

  QString Record() const { return Dir.filePath(u"systemctl.log"_s); }
  QString UnitFolder() const { return Dir.filePath(u"units"_s); }
  QString UnitFile(const QString& Unit) const { return UnitFolder() + u'/' + Unit; }
  QStringList Requests() const
  {
    // A missing log reads as no requests. Tests delete the log to isolate the requests of a single
    // step.
    return QString::fromUtf8(QFile::exists(Record()) ? ReadFileBytes(Record()) : QByteArray())
        .split(u'\n', Qt::SkipEmptyParts);
  }

  QTemporaryDir Dir;
  TEnvironment Setting;
  std::unique_ptr<TTaskService> Service;
};

TEST_F(TaskService, RegisteringSetsTheTimerToTheNextDueTime)
{
  const QString Id = TaskIdOf(u"\\Mail"_s);
  ASSERT_TRUE(Service->RegisterTask(u"\\Mail"_s, DailyTask("2025-01-01T07:00:00")).Ok());
  // The next due time is 2025-03-30 07:00 Berlin, which is 05:00 UTC after the change to summer
  // time that night.
  EXPECT_EQ(ReadFileBytes(UnitFile(TaskTimerUnit(Id))),
            TimerUnitText(Id, QDateTime(QDate(2025, 3, 30), QTime(5, 0), Qt::UTC), 300).toUtf8());
  EXPECT_EQ(ReadFileBytes(UnitFile(TaskServiceUnit(Id))),
            ServiceUnitText(Id, u"/usr/lib/keldra/keldra-taskrun"_s).toUtf8());
  // Unit files are written readable and writable by the owner only.
  EXPECT_EQ(ModeOf(UnitFile(TaskTimerUnit(Id))), 0600u);
  const QString Timer = TaskTimerUnit(Id);
  // The manager reloads the units, enables the timer and restarts it, in that order.
  EXPECT_EQ(Requests(), (QStringList{u"daemon-reload"_s, u"enable "_s + Timer, u"restart "_s + Timer}));
  EXPECT_TRUE(Service->Notice().isEmpty());
}

TEST_F(TaskService, TheTimerExistsOnlyWhileSomethingIsDue)
{
  const QString Id = TaskIdOf(u"\\Mail"_s);
  const QString Timer = TaskTimerUnit(Id);
  ASSERT_TRUE(Service->RegisterTask(u"\\Mail"_s, DailyTask("2025-01-01T07:00:00")).Ok());
  QFile::remove(Record());

  // The lower-case path still finds \Mail, so path lookup here ignores case.
  ASSERT_TRUE(Service->SetTaskEnabled(u"\\mail"_s, false).Ok());
  // Disabling deletes the timer file but keeps the service unit, and the stored definition gets
  // Enabled false.
  EXPECT_FALSE(QFile::exists(UnitFile(Timer)));
  EXPECT_TRUE(QFile::exists(UnitFile(TaskServiceUnit(Id))));
  EXPECT_EQ(Requests(), (QStringList{u"disable --now "_s + Timer, u"daemon-reload"_s}));
  TTaskDefinition Stored;
  ASSERT_TRUE(Service->Store().ReadTask(u"\\Mail"_s, Stored).Ok());
  EXPECT_FALSE(Stored.Enabled);

  // A disabled task still runs on demand: the runner is asked to start it.
  const QString Runner = Dir.filePath(u"bin/keldra-taskrun"_s);
  MakeRunner(Runner);
  // This new service has the recording script as its runner but uses the same store and unit
  // folder, so the disabled task is still found.
  Service = MakeService(CreateUnitManager(), Runner);
  QFile::remove(Record());
  ASSERT_TRUE(Service->RunTask(u"\\Mail"_s).Ok());
  // For the disabled task, RunTask starts the runner itself with --demand and the id, and sends no
  // request to the manager.
  EXPECT_EQ(ReadFileBytes(Runner + u".args"_s), "--demand " + Id.toLatin1() + '\n');
  EXPECT_EQ(Requests(), QStringList());

  QFile::remove(Record());
  ASSERT_TRUE(Service->DeleteTask(u"\\Mail"_s).Ok());
  // Deleting removes the service unit too, which empties the folder, and only reloads the manager.
  EXPECT_TRUE(Entries(UnitFolder()).isEmpty());
  EXPECT_EQ(Requests(), QStringList{u"daemon-reload"_s});
  // A second delete finds no task and reports ENOENT.
  EXPECT_EQ(Service->DeleteTask(u"\\Mail"_s).Error, ENOENT);

  // A task of log-on triggers alone, or one whose time is past, gets no timer.
  TTaskDefinition Logon;
  Logon.Triggers.resize(1);
  Logon.Triggers[0].Type = ttnLogon;
  ASSERT_TRUE(Service->RegisterTask(u"\\Logon"_s, Logon).Ok());
  TTaskDefinition Past = DailyTask("2025-01-01T07:00:00");
  Past.Triggers[0].EndBoundary = u"2025-02-01T00:00:00"_s;
  ASSERT_TRUE(Service->RegisterTask(u"\\Past"_s, Past).Ok());
  QStringList Services{TaskServiceUnit(TaskIdOf(u"\\Logon"_s)), TaskServiceUnit(TaskIdOf(u"\\Past"_s))};
  Services.sort();
  // Only service units exist for these two tasks: the logon-only task has no time to wait for, and
  // the past task's end boundary lies before the clock.
  EXPECT_EQ(Entries(UnitFolder()), Services);
}

TEST_F(TaskService, AUnitFailureAfterStoringIsReported)
{
  Service = MakeService(CreateUnitManager(), u"keldra-taskrun"_s); // relative: no unit can start it
  const TTaskResult Result = Service->RegisterTask(u"\\Mail"_s, DailyTask("2025-01-01T07:00:00"));
  // The definition is stored before the units fail, so the error text says it was saved and the
  // task can still be found.
  EXPECT_EQ(Result.Error, EINVAL);
  EXPECT_TRUE(Result.ErrorText.startsWith(u"The task was saved"_s)) << Result.ErrorText.toStdString();
  EXPECT_FALSE(Service->Store().FindTask(u"\\Mail"_s).isEmpty());
}

TEST_F(TaskService, WithoutAManagerTasksAreStoredAndRunDirectly)
{
  const QString Runner = Dir.filePath(u"bin dir/keldra-taskrun"_s);
  MakeRunner(Runner);
  Service = MakeService(CreateNoUnitManager(), Runner);
  EXPECT_EQ(Service->Notice(), u"Scheduled tasks are saved but do not start by themselves: no systemd user "
                               u"service manager is running."_s);
  ASSERT_TRUE(Service->RegisterTask(u"\\Mail"_s, DailyTask("2025-01-01T07:00:00")).Ok());
  // Without a manager no unit folder is created at all.
  EXPECT_FALSE(QFileInfo::exists(UnitFolder()));
  ASSERT_TRUE(Service->RunTask(u"\\Mail"_s).Ok());
  const QString Arguments = Runner + u".args"_s;
  // The runner is started detached, so its argument file is polled for up to 30 s, in 600 tries of
  // 50 ms.
  for (int Try = 0; Try < 600 && !QFile::exists(Arguments); ++Try)
    QThread::msleep(50);
  EXPECT_EQ(ReadFileBytes(Arguments), "--demand " + TaskIdOf(u"\\Mail"_s).toLatin1() + '\n');
  EXPECT_EQ(Service->RunTask(u"\\Other"_s).Error, ENOENT);
}

TEST_F(TaskService, StoppingSignalsOnlyTheRunnerThatHoldsTheLock)
{
  Service = MakeService(CreateNoUnitManager(), u"/usr/lib/keldra/keldra-taskrun"_s);
  ASSERT_TRUE(Service->RegisterTask(u"\\Mail"_s, DailyTask("2025-01-01T07:00:00")).Ok());
  const QString Id = TaskIdOf(u"\\Mail"_s);
  // A real child process whose pid goes into the task state in place of a runner's pid.
  TProcessHandle Child = StartProcess(u"/bin/sleep"_s, {u"60"_s}, QString());
  TTaskState State;
  State.RunnerPid = Child.Pid();
  ASSERT_TRUE(Service->Store().WriteState(Id, State).Ok());
  // No lock: the number may belong to anyone by now.
  ASSERT_TRUE(Service->StopTask(u"\\Mail"_s).Ok());
  // The 200 ms wait times out, so no signal was sent while no lock was held.
  EXPECT_EQ(WaitForProcessExit(Child, 200, false), WaitTimeout);
  TTaskLock Lock;
  // The test itself now holds the run lock, and StopTask then signals the pid stored in the state.
  ASSERT_TRUE(Service->Store().LockForRun(Id, Lock).Ok());
  ASSERT_TRUE(Service->StopTask(u"\\Mail"_s).Ok());
  // The child ends by SIGTERM, reported as the signal flag combined with the signal number.
  EXPECT_EQ(WaitForProcessExit(Child, InfiniteTimeout, false), ProcessSignalFlag | SIGTERM);
}

TEST_F(TaskService, TheResyncUnitsAreWrittenOnceAndStartedAfterEveryChange)
{
  ASSERT_TRUE(Service->RequestResync().Ok());
  // The first request writes both resync units, then reloads the manager, enables both units,
  // restarts the timer and starts the service without waiting.
  EXPECT_EQ(Requests(), (QStringList{u"daemon-reload"_s, u"enable keldra-resync.service"_s,
                                     u"enable keldra-resync.timer"_s, u"restart keldra-resync.timer"_s,
                                     u"start --no-block keldra-resync.service"_s}));
  EXPECT_EQ(ReadFileBytes(UnitFile(ResyncServiceUnit())),
            ResyncServiceUnitText(u"/usr/lib/keldra/keldra-taskrun"_s).toUtf8());
  EXPECT_EQ(ReadFileBytes(UnitFile(ResyncTimerUnit())), ResyncTimerUnitText().toUtf8());
  QFile::remove(Record());
  ASSERT_TRUE(Service->RequestResync().Ok());
  // With the units already in place, a later request only starts the service.
  EXPECT_EQ(Requests(), QStringList{u"start --no-block keldra-resync.service"_s});

  // Without a manager the runner resynchronises by itself.
  const QString Runner = Dir.filePath(u"bin/keldra-taskrun"_s);
  MakeRunner(Runner);
  Service = MakeService(CreateNoUnitManager(), Runner);
  ASSERT_TRUE(Service->RequestResync().Ok());
  const QString Arguments = Runner + u".args"_s;
  for (int Try = 0; Try < 600 && !QFile::exists(Arguments); ++Try)
    QThread::msleep(50);
  // Without a manager the runner itself is started with --resync.
  EXPECT_EQ(ReadFileBytes(Arguments), "--resync\n");
}

TEST(UnitManagerChoice, FollowsTheSettingAndNeverGuessesTheSystem)
{
  QTemporaryDir Dir;
  const struct
  {
    QString Value;
    bool Available;
  } Cases[] = {
      {u"record:"_s + Dir.filePath(u"log"_s), true},
      {u"none"_s, false},
      {u"record:"_s, false},
      {u"systemctl"_s, false},
      {QString(), false}, // the test's runtime folder has no manager socket
  };
  for (const auto& Case : Cases) {
    TEnvironment Setting;
    Setting.Set("KELDRA_UNIT_MANAGER", Case.Value);
    // Only a record setting with a file path counts as available. none, a bare record: and
    // systemctl do not.
    EXPECT_EQ(CreateUnitManager()->IsAvailable(), Case.Available) << Case.Value.toStdString();
  }
  // The object without a manager refuses to start units with ESRCH.
  EXPECT_EQ(CreateNoUnitManager()->StartService(u"x.service"_s).Error, ESRCH);
}

// systemd itself checks the units as written, with a runner whose path holds
// a specifier and a blank.
TEST_F(TaskService, SystemdVerifiesTheGeneratedUnits)
{
  const QString Tool = QStandardPaths::findExecutable(u"systemd-analyze"_s);
  if (Tool.isEmpty())
    GTEST_SKIP() << "systemd-analyze is not installed";
  // The runner path holds a % specifier and blanks, and the task path below holds a $, so
  // systemd-analyze checks the quoting in the written units.
  const QString Runner = Dir.filePath(u"50% off/%A dir/keldra-taskrun"_s);
  MakeRunner(Runner);
  Service = MakeService(CreateUnitManager(), Runner);
  TTaskDefinition Task = DailyTask("2025-01-01T07:00:00");
  // The random delay is removed, so the timer unit is written without one.
  Task.Triggers[0].RandomDelay.clear();
  ASSERT_TRUE(Service->RegisterTask(u"\\Mail $HOME"_s, Task).Ok());
  const QString Id = TaskIdOf(u"\\Mail $HOME"_s);
  QProcess Verify;
  Verify.setProcessChannelMode(QProcess::MergedChannels);
  // The resync units are installed so that all four units are verified together.
  ASSERT_TRUE(Service->InstallResyncUnits().Ok());
  Verify.start(Tool, {u"verify"_s, u"--user"_s, UnitFile(TaskTimerUnit(Id)), UnitFile(TaskServiceUnit(Id)),
                      UnitFile(ResyncTimerUnit()), UnitFile(ResyncServiceUnit())});
  ASSERT_TRUE(Verify.waitForFinished(120000));
  const QString Output = QString::fromUtf8(Verify.readAll()).trimmed();
  // Any diagnostic output fails the test, warnings included, and not only a nonzero exit code.
  EXPECT_TRUE(Output.isEmpty()) << Output.toStdString();
  EXPECT_EQ(Verify.exitCode(), 0);
}

} // namespace

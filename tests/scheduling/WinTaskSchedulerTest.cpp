/*
 * Tests TWinTaskScheduler and its folders against a TTaskService whose store lives in a temporary
 * folder and whose unit manager writes each command to a log. Tasks are registered, listed, run,
 * stopped, disabled and deleted through TWinTaskFolder, and the tests check the files, logs and
 * state left behind. Task and folder names match case-insensitively, and run state is read from
 * the store on each query. Password tasks must belong to the registering user and ask the power
 * backend to enable lingering, and failures set the folder's error code and message. The last test
 * builds a scheduler through CreateTaskScheduler with no service manager reachable.
 */
#include "scheduling/WinTask.h"

#include "common/WinApiUtils.h"
#include "platform/tasksched/TaskService.h"
#include "platform/tasksched/TaskUnits.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace Qt::StringLiterals;

// A scheduler over a store in a temporary folder, with a recording unit
// manager, Berlin time and the clock at 2025-03-29 12:00 UTC.
class WinTaskScheduler : public testing::Test
{
protected:
  // The clock and zone are set on the service before the scheduler is made and initialised, and
  // Init must return 0.
  void SetUp() override
  {
    Service = std::make_shared<TTaskService>(TTaskStore(Dir.filePath(u"tasks"_s), Dir.filePath(u"state"_s)),
                                             CreateRecordUnitManager(Dir.filePath(u"systemctl.log"_s)),
                                             u"/usr/lib/keldra/keldra-taskrun"_s, Dir.filePath(u"units"_s));
    Service->SetClock([] { return QDateTime(QDate(2025, 3, 29), QTime(12, 0), Qt::UTC); });
    Service->SetTimeZone(QTimeZone("Europe/Berlin"));
    Scheduler = std::make_unique<TWinTaskScheduler>(Service);
    ASSERT_EQ(Scheduler->Init(), 0);
  }

  // Dereferences TaskFolder without a check, so it is only used while the scheduler's path names
  // an existing folder.
  TWinTaskFolder& Folder() { return *Scheduler->TaskFolder(); }

  // A new task as the wizard makes one, with a daily trigger at 07:00.
  std::unique_ptr<TWinTask> MailTask(const QString& Description = u"profile backup"_s)
  {
    auto Task = Scheduler->NewTask();
    Task->SetDescription(Description);
    Task->SetLogonType(ltToken);
    Task->NewAction(taExec).SetExecPath(u"/usr/bin/KeldraMail"_s);
    Task->NewTrigger(ttDaily).SetStartTime(WallTime(2025, 1, 1, 7));
    return Task;
  }

  static TDateTime WallTime(int Year, int Month, int Day, int Hour)
  {
    // Goes through DateTimeOfWall so start times are given as wall clock values.
    return DateTimeOfWall(QDateTime(QDate(Year, Month, Day), QTime(Hour, 0)));
  }

  QTemporaryDir Dir;
  std::shared_ptr<TTaskService> Service;
  std::unique_ptr<TWinTaskScheduler> Scheduler;
};

TEST_F(WinTaskScheduler, RegisteringTwiceInOtherCaseGivesOneTask)
{
  EXPECT_EQ(Folder().FolderName(), QString());
  EXPECT_EQ(Folder().TaskCount(), 0);
  EXPECT_EQ(Folder().IndexOfTask(u"Mail"_s), -1);
  // Registering the same name in another case replaces the task. The count stays 1, the stored
  // name takes the later spelling, and the description comes from the second definition.
  EXPECT_EQ(Folder().RegisterTask(u"Mail backup"_s, *MailTask(u"first"_s), QString(), QString()), 0);
  EXPECT_EQ(Folder().RegisterTask(u"MAIL BACKUP"_s, *MailTask(u"second"_s), QString(), QString()), 0);
  ASSERT_EQ(Folder().TaskCount(), 1);
  EXPECT_EQ(Folder().IndexOfTask(u"mail Backup"_s), 0);
  TWinRegisteredTask& Task = Folder().GetTask(0);
  EXPECT_EQ(Task.TaskName(), u"MAIL BACKUP"_s);
  // Paths are the folder path plus a backslash and the name, and the root folder's name is empty.
  EXPECT_EQ(Task.Path(), u"\\MAIL BACKUP"_s);
  EXPECT_EQ(Task.TaskIndex(), 0);
  EXPECT_EQ(Task.Definition().Description(), u"second"_s);
  EXPECT_EQ(Task.IndexOfApp(u"KeldraMail"_s), 0);
}

TEST_F(WinTaskScheduler, RegisteredTasksReadTheirStateLive)
{
  ASSERT_EQ(Folder().RegisterTask(u"Mail"_s, *MailTask(), QString(), QString()), 0);
  TWinRegisteredTask& Task = Folder().GetTask(0);
  EXPECT_TRUE(Task.Enabled());
  EXPECT_EQ(Task.Status(), tsReady);
  EXPECT_EQ(Task.StatusAsString(), u"Ready"_s);
  // Before any run, the last run time is 0 with empty text and the last result is 0.
  EXPECT_DOUBLE_EQ(Task.LastRunTime(), 0);
  EXPECT_EQ(Task.LastRunTimeAsString(), QString());
  EXPECT_EQ(Task.LastResult(), 0);
  // 07:00 Berlin on the day the clocks go forward.
  EXPECT_DOUBLE_EQ(Task.NextRunTime(), WallTime(2025, 3, 30, 7));
  EXPECT_TRUE(Task.Xml().contains(u"<Command>/usr/bin/KeldraMail</Command>"_s));

  TTaskState State;
  State.LastRunTime = QDateTime(QDate(2025, 3, 29), QTime(6, 0), Qt::UTC);
  State.LastResult = 1;
  State.MissedRuns = 3;
  // State written straight into the store shows up on the next query without a refresh. The stored
  // 06:00 UTC reads as 07:00 wall time because the zone is one hour ahead before the clocks
  // change.
  ASSERT_TRUE(Service->Store().WriteState(TaskIdOf(u"\\Mail"_s), State).Ok());
  EXPECT_DOUBLE_EQ(Task.LastRunTime(), WallTime(2025, 3, 29, 7));
  EXPECT_EQ(Task.LastResult(), 1);
  EXPECT_EQ(Task.NumberOfMissedRuns(), 3);

  TTaskLock Lock;
  // While the run lock is held the status reads tsRunning, and the lock is released before the
  // task is disabled.
  ASSERT_TRUE(Service->Store().LockForRun(TaskIdOf(u"\\Mail"_s), Lock).Ok());
  EXPECT_EQ(Task.Status(), tsRunning);
  Lock.Release();

  // A disabled task reports no next run time, and its timer unit file is gone from the units
  // folder.
  Task.SetEnabled(false);
  EXPECT_FALSE(Task.Enabled());
  EXPECT_EQ(Task.Status(), tsDisabled);
  EXPECT_EQ(Task.StatusAsString(), u"Disabled"_s);
  EXPECT_DOUBLE_EQ(Task.NextRunTime(), 0);
  EXPECT_FALSE(QFile::exists(Dir.filePath(u"units/"_s) + TaskTimerUnit(TaskIdOf(u"\\Mail"_s))));

  // Deletion finds the task by a name in another case.
  ASSERT_TRUE(Folder().DeleteTask(u"mail"_s));
  EXPECT_EQ(Folder().TaskCount(), 0);
}

TEST_F(WinTaskScheduler, RunGoesThroughTheRunnerAndStopThroughTheServiceUnit)
{
  // A runner that writes down its arguments.
  const QString Runner = Dir.filePath(u"bin/keldra-taskrun"_s);
  ASSERT_TRUE(QDir().mkpath(Dir.filePath(u"bin"_s)));
  // The script writes its arguments to a file beside itself, so the test can read what Run passed
  // to it.
  WriteFileBytes(Runner, "#!/bin/sh\necho \"$@\" > \"$0.args\"\n");
  ASSERT_TRUE(QFile::setPermissions(Runner, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  // The service and scheduler from SetUp are replaced by ones using this runner, and Init must
  // succeed again.
  Service = std::make_shared<TTaskService>(TTaskStore(Dir.filePath(u"tasks"_s), Dir.filePath(u"state"_s)),
                                           CreateRecordUnitManager(Dir.filePath(u"systemctl.log"_s)), Runner,
                                           Dir.filePath(u"units"_s));
  Scheduler = std::make_unique<TWinTaskScheduler>(Service);
  ASSERT_EQ(Scheduler->Init(), 0);

  ASSERT_EQ(Folder().RegisterTask(u"Mail"_s, *MailTask(), QString(), QString()), 0);
  // The log is removed after registration, so it holds only the command that Stop sends.
  QFile::remove(Dir.filePath(u"systemctl.log"_s));
  Folder().GetTask(0).Run();
  EXPECT_EQ(ReadFileBytes(Runner + u".args"_s), "--demand " + TaskIdOf(u"\\Mail"_s).toLatin1() + '\n');
  Folder().GetTask(0).Stop();
  const QString Unit = TaskServiceUnit(TaskIdOf(u"\\Mail"_s));
  EXPECT_EQ(QString::fromUtf8(ReadFileBytes(Dir.filePath(u"systemctl.log"_s))),
            u"stop --no-block "_s + Unit + u'\n');
}

TEST_F(WinTaskScheduler, ATaskThatRunsWhileLoggedOffLetsTheUserLinger)
{
  const QString Power = Dir.filePath(u"power.log"_s);
  TEnvironment Setting;
  // The record backend writes each request to the power log, so the test can see whether lingering
  // was asked for.
  Setting.Set("KELDRA_POWER_BACKEND", u"record:"_s + Power);
  auto Task = MailTask();
  Task->SetLogonType(ltPassword);
  ASSERT_EQ(Folder().RegisterTask(u"Granted"_s, *Task, CurrentUserName(), u"pw"_s), 0);
  EXPECT_EQ(Folder().GetTask(0).Definition().LogonType(), ltPassword);
  EXPECT_TRUE(Folder().Notice().isEmpty());
  EXPECT_EQ(ReadFileBytes(Power), "enable-linger\n");
  // Every change asks for a resynchronisation.
  EXPECT_TRUE(QString::fromUtf8(ReadFileBytes(Dir.filePath(u"systemctl.log"_s)))
                  .endsWith(u"start --no-block keldra-resync.service\n"_s));

  // A system that refuses keeps the task, as one of the logged-on user.
  Setting.Set("KELDRA_POWER_BACKEND", u"refuse"_s);
  // The refused registration still succeeds and gets index 1, but the task is stored as ltToken
  // and the folder's notice explains why.
  ASSERT_EQ(Folder().RegisterTask(u"Refused"_s, *Task, CurrentUserName(), u"pw"_s), 1);
  EXPECT_EQ(Folder().GetTask(1).Definition().LogonType(), ltToken);
  EXPECT_TRUE(Folder().Notice().startsWith(u"The task cannot run while you are logged off on this system"_s))
      << Folder().Notice().toStdString();
  // Interactive tasks never ask.
  ASSERT_EQ(Folder().RegisterTask(u"Token"_s, *MailTask(), QString(), QString()), 2);
  EXPECT_TRUE(Folder().Notice().isEmpty());
  // The log still holds a single request, so the token registration asked for nothing.
  EXPECT_EQ(ReadFileBytes(Power), "enable-linger\n");
}

TEST_F(WinTaskScheduler, FailuresSetTheFolderError)
{
  EXPECT_FALSE(Folder().DeleteTask(u"Missing"_s));
  EXPECT_EQ(Folder().ErrorCode(), ENOENT);
  // The error message names the full path of the missing task.
  EXPECT_TRUE(Folder().ErrorMessage().contains(u"\\Missing"_s)) << Folder().ErrorMessage().toStdString();
  // A name starting with a dot, one holding a backslash and an empty name are each rejected with
  // -1 and EINVAL.
  for (const QString& Name : {u".hidden"_s, u"a\\b"_s, QString()}) {
    EXPECT_EQ(Folder().RegisterTask(Name, *MailTask(), QString(), QString()), -1) << Name.toStdString();
    EXPECT_EQ(Folder().ErrorCode(), EINVAL) << Name.toStdString();
  }
  // A successful call clears the error.
  EXPECT_EQ(Folder().RegisterTask(u"Mail"_s, *MailTask(), QString(), QString()), 0);
  EXPECT_EQ(Folder().ErrorCode(), 0);
  EXPECT_TRUE(Folder().ErrorMessage().isEmpty());
}

TEST_F(WinTaskScheduler, AccountsAndPasswords)
{
  const QString Password = u"s3cret-Pa55"_s;
  // An interactive-token task sends no account at all.
  auto Token = MailTask();
  Token->SetUserId(u"alice-as-written"_s);
  // The account and password passed are ignored, and the user id written in the task is kept.
  ASSERT_EQ(Folder().RegisterTask(u"Token"_s, *Token, u"someone-else"_s, Password), 0);
  EXPECT_EQ(Folder().GetTask(0).Definition().UserId(), u"alice-as-written"_s);

  // A password task runs as the user who registers it, and only as that user.
  auto WithPassword = MailTask();
  WithPassword->SetLogonType(ltPassword);
  // A password task for another account fails with EPERM and is not stored.
  EXPECT_EQ(Folder().RegisterTask(u"Other"_s, *WithPassword, u"someone-else"_s, Password), -1);
  EXPECT_EQ(Folder().ErrorCode(), EPERM);
  EXPECT_EQ(Folder().IndexOfTask(u"Other"_s), -1);
  // The account may be written as computer name, backslash and user name, and it is kept in that
  // form.
  EXPECT_EQ(Folder().RegisterTask(u"Own"_s, *WithPassword, ThisComputerName() + u'\\' + CurrentUserName(),
                                  Password),
            0);
  EXPECT_EQ(Folder().GetTask(0).Definition().UserId(), ThisComputerName() + u'\\' + CurrentUserName());
  EXPECT_EQ(Folder().GetTask(0).Definition().LogonType(), ltPassword);

  // The password is nowhere: not in a task, state or unit file, nor a log.
  QDirIterator Files(Dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  int Count = 0;
  while (Files.hasNext()) {
    const QString File = Files.next();
    ++Count;
    EXPECT_FALSE(ReadFileBytes(File).contains(Password.toUtf8())) << File.toStdString();
  }
  // At least four files must have been read, so the scan cannot pass just because the folder was
  // empty.
  EXPECT_GE(Count, 4);
}

TEST_F(WinTaskScheduler, HiddenAndBrokenTasksAreNotListed)
{
  auto Hidden = MailTask();
  Hidden->Settings().SetHidden(true);
  // For a hidden task, -1 with error 0 means the task is stored but not listed, not that
  // registration failed.
  EXPECT_EQ(Folder().RegisterTask(u"Hidden"_s, *Hidden, QString(), QString()), -1);
  EXPECT_EQ(Folder().ErrorCode(), 0);
  EXPECT_FALSE(Service->Store().FindTask(u"\\Hidden"_s).isEmpty());
  // A task file with malformed XML is skipped, and Refresh still returns 0.
  WriteFileBytes(Dir.filePath(u"tasks/Broken.xml"_s), "<Task><Triggers>");
  EXPECT_EQ(Folder().Refresh(), 0);
  EXPECT_EQ(Folder().TaskCount(), 0);
}

TEST_F(WinTaskScheduler, FoldersAreOpenedByPath)
{
  EXPECT_EQ(Folder().CreateFolder(u"Keldra"_s), 0);
  // Creating a folder whose name differs only in case fails with EEXIST, and the folder keeps its
  // first spelling.
  EXPECT_EQ(Folder().CreateFolder(u"KELDRA"_s), -1);
  EXPECT_EQ(Folder().ErrorCode(), EEXIST);
  ASSERT_EQ(Folder().FolderCount(), 1);
  EXPECT_EQ(Folder().GetFolder(0).Name(), u"Keldra"_s);
  EXPECT_EQ(Folder().GetFolder(0).Path(), u"\\Keldra"_s);
  EXPECT_EQ(Folder().IndexOfFolder(u"keldra"_s), 0);

  // SetPath matches the folder case-insensitively, and the folder then reports the stored
  // spelling.
  Scheduler->SetPath(u"\\keldra"_s);
  ASSERT_NE(Scheduler->TaskFolder(), nullptr);
  EXPECT_EQ(Folder().FolderName(), u"Keldra"_s);
  EXPECT_EQ(Folder().FolderPath(), u"\\Keldra"_s);
  EXPECT_EQ(Folder().RegisterTask(u"Mail"_s, *MailTask(), QString(), QString()), 0);
  EXPECT_EQ(Folder().GetTask(0).Path(), u"\\Keldra\\Mail"_s);

  Scheduler->SetPath(u"\\"_s);
  EXPECT_FALSE(Folder().DeleteFolder(u"Keldra"_s));
  // A folder that still holds a task is not deleted, and the error is ENOTEMPTY.
  EXPECT_EQ(Folder().ErrorCode(), ENOTEMPTY);

  Scheduler->SetPath(u"\\Nowhere"_s);
  // An unknown path leaves no folder, and Refresh reports ENOENT.
  EXPECT_EQ(Scheduler->TaskFolder(), nullptr);
  EXPECT_EQ(Scheduler->Refresh(), ENOENT);
}

TEST(WinTaskSchedulerConnection, WorksWithoutAServiceManager)
{
  // The test's runtime folder has no manager socket.
  TEnvironment Setting;
  // Clearing the variable leaves the unit manager to be found the usual way, and none is found
  // here.
  Setting.Set("KELDRA_UNIT_MANAGER", static_cast<const char*>(nullptr));
  std::unique_ptr<TWinTaskScheduler> Scheduler;
  // Creation still succeeds, but the scheduler reports it is not running and gives a notice.
  ASSERT_EQ(CreateTaskScheduler(Scheduler), 0);
  ASSERT_NE(Scheduler, nullptr);
  EXPECT_FALSE(Scheduler->IsRunning());
  EXPECT_FALSE(Scheduler->Notice().isEmpty());
  auto Task = Scheduler->NewTask();
  EXPECT_EQ(Task->TriggerCount(), 0);
  EXPECT_EQ(Task->ActionCount(), 0);
  EXPECT_EQ(Task->SelectedAction(), -1);
  EXPECT_EQ(Task->Settings().Compatibility(), tcWin10);
  EXPECT_EQ(Task->CompatibilityAsString(), u"Windows 10"_s);
  Task->NewAction(taExec).SetExecPath(u"/usr/bin/KeldraMail"_s);
  EXPECT_EQ(Scheduler->TaskFolder()->RegisterTask(u"Mail"_s, *Task, QString(), QString()), 0);
  // The task file lands under the folder named by XDG_CONFIG_HOME.
  EXPECT_TRUE(QFile::exists(qEnvironmentVariable("XDG_CONFIG_HOME") + u"/keldra-scheduler/tasks/Mail.xml"_s));
}

} // namespace

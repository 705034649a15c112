// The rows of the scheduled-task list: texts, result icons and hints, and
// the sort order.

#include "platform/tasksched/TaskService.h"
#include "scheduling/TaskListRows.h"
#include "scheduling/WinTask.h"

#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Lets gtest print QString values in failure messages as quoted text instead of raw bytes.
[[maybe_unused]] static void PrintTo(const QString& Text, std::ostream* Out)
{
  *Out << '"' << Text.toStdString() << '"';
}

namespace {

using namespace Qt::StringLiterals;

TEST(TaskListRows, ResultsShownAsErrors)
{
  struct TCase
  {
    std::int32_t Result;
    bool Error;
  };
  // Of the tested values, only 0 and those from 0x41301 to 0x413FF count as non-errors; 0x41200
  // and 0x41400, just outside that span, count as errors, as do negative results.
  const TCase Cases[] = {
      {0, false},       {1, true},           {4, true}, // the main program's "errors during backup"
      {0x41301, false}, {0x41303, false},    {0x413FF, false}, {0x41400, true},
      {0x41200, true},  {-2147024894, true}, {-1, true},
  };
  // The result is streamed in hex so a failing case can be matched to the table.
  for (const TCase& Case : Cases)
    EXPECT_EQ(IsErrorResult(Case.Result), Case.Error) << std::hex << Case.Result;
}

TEST(TaskListRows, ResultTexts)
{
  EXPECT_EQ(TaskResultText(4, false), u"Exit code 4"_s);
  // With the second argument true, exit codes 4 and 255 get their own second line after a CRLF.
  EXPECT_EQ(TaskResultText(4, true), u"Exit code 4\r\nErrors during backup!"_s);
  EXPECT_EQ(TaskResultText(255, true), u"Exit code 255\r\nUnexpected error!"_s);
  // A start that failed with ENOENT.
  EXPECT_EQ(TaskResultText(std::int32_t(0x80070002u), true), u"No such file or directory"_s);
}

TEST(TaskListRows, SortStateAfterClicks)
{
  TTaskSort Sort; // "Name", ascending
  Sort = NextTaskSort(Sort, tcName);
  EXPECT_EQ(Sort, (TTaskSort{tcName, true}));
  // Switching to another column keeps the flag, and clicking the same column again inverts it, as
  // the next steps show.
  Sort = NextTaskSort(Sort, tcStatus);
  EXPECT_EQ(Sort, (TTaskSort{tcStatus, true}));
  Sort = NextTaskSort(Sort, tcStatus);
  EXPECT_EQ(Sort, (TTaskSort{tcStatus, false}));
  Sort = NextTaskSort(Sort, tcName);
  EXPECT_EQ(Sort, (TTaskSort{tcName, false}));
}

class TaskListRowsOfTasks : public testing::Test
{
protected:
  // The locale, clock and time zone are pinned so that the date texts and next-run times are the
  // same on every machine.
  void SetUp() override
  {
    FOldLocale = QLocale();
    QLocale::setDefault(QLocale(u"en_US"_s));
    Service = std::make_shared<TTaskService>(TTaskStore(Dir.filePath(u"tasks"_s), Dir.filePath(u"state"_s)),
                                             CreateNoUnitManager(), u"/usr/bin/keldra-taskrun"_s,
                                             Dir.filePath(u"units"_s));
    Service->SetClock([] { return QDateTime(QDate(2025, 3, 29), QTime(12, 0), QTimeZone::utc()); });
    Service->SetTimeZone(QTimeZone::utc());
    Scheduler = std::make_unique<TWinTaskScheduler>(Service);
    // Init returning 0 means success; the tests below need a working scheduler.
    ASSERT_EQ(Scheduler->Init(), 0);
  }
  // QLocale::setDefault is process-wide, so the old locale is restored for later tests.
  void TearDown() override { QLocale::setDefault(FOldLocale); }

  void Register(const QString& Name, const QString& Program, TWinTaskTriggerType Kind)
  {
    auto Task = Scheduler->NewTask();
    Task->SetLogonType(ltToken);
    Task->NewAction(taExec).SetExecPath(Program);
    // Logon triggers get start time 0, while the other kinds share one fixed start value.
    Task->NewTrigger(Kind).SetStartTime(Kind == ttLogon ? 0 : 46000.25);
    ASSERT_GE(Scheduler->TaskFolder()->RegisterTask(Name, *Task, QString(), QString()), 0);
  }

  QTemporaryDir Dir;
  std::shared_ptr<TTaskService> Service;
  std::unique_ptr<TWinTaskScheduler> Scheduler;

private:
  QLocale FOldLocale;
};

TEST_F(TaskListRowsOfTasks, TextsOfEachColumn)
{
  Register(u"Logon mail"_s, u"/usr/bin/KeldraMail"_s, ttLogon);
  Register(u"Nightly"_s, u"/usr/bin/Keldra"_s, ttDaily);
  TTaskState State;
  State.LastRunTime = QDateTime(QDate(2025, 3, 28), QTime(6, 0), QTimeZone::utc());
  State.LastResult = 4;
  // The run state is written straight to the store under the task's id, so the row must read the
  // last run time and result 4 from there.
  ASSERT_TRUE(Service->Store().WriteState(TaskIdOf(u"\\Nightly"_s), State).Ok());

  TWinTaskFolder& Folder = *Scheduler->TaskFolder();
  const TTaskRow Logon = TaskRowOf(Folder.GetTask(Folder.IndexOfTask(u"Logon mail"_s)));
  EXPECT_EQ(Logon.StatusText, u"Ready"_s);
  EXPECT_EQ(Logon.LastRunText, u"Not yet run"_s);
  EXPECT_EQ(Logon.NextRunText, u"on logon"_s);
  // The check uses only the exec path: here the path ending in KeldraMail gives false, and the
  // Nightly task's /usr/bin/Keldra gives true.
  EXPECT_FALSE(Logon.RunsMainProgram);

  const TTaskRow Nightly = TaskRowOf(Folder.GetTask(Folder.IndexOfTask(u"Nightly"_s)));
  EXPECT_EQ(Nightly.LastRunText, u"3/28/25 6:00:00 AM"_s);
  EXPECT_EQ(Nightly.NextRunText, u"12/9/25 6:00:00 AM"_s);
  EXPECT_EQ(Nightly.LastResult, 4);
  EXPECT_TRUE(Nightly.RunsMainProgram);

  // "Not yet run" is earlier than any time.
  EXPECT_EQ(CompareTaskRows(Logon, Nightly, tcLastRun), -1);
  // Each comparison returns -1, 0 or 1; the first row sorts after the second here.
  EXPECT_EQ(CompareTaskRows(Nightly, Logon, tcNextRun), 1);
  EXPECT_EQ(CompareTaskRows(Logon, Nightly, tcName), -1);
  EXPECT_EQ(CompareTaskRows(Logon, Logon, tcStatus), 0);

  // A task whose file went meanwhile reads as unknown.
  ASSERT_TRUE(Service->DeleteTask(u"\\Nightly"_s).Ok());
  const TTaskRow Gone = TaskRowOf(Folder.GetTask(Folder.IndexOfTask(u"Nightly"_s)));
  EXPECT_EQ(Gone.Status, tsUnknown);
  EXPECT_EQ(Gone.NextRunText, QString());
}

} // namespace

/*
 * Tests TWinTaskTrigger over the trigger entries of a TTaskDefinition. It covers the readable text
 * built for each trigger kind and the mapping between type numbers, enum values and names. It also
 * checks that setters ignore values not meant for a trigger's kind or out of range, and the span
 * and boundary text the common setters write. The fixture makes en_US the default locale so dates
 * print as month/day/year. It gives each task a service with a fixed clock and the Berlin zone,
 * and TearDown restores the previous locale.
 */
#include "scheduling/WinTask.h"

#include "common/FileUtils.h"
#include "platform/tasksched/TaskService.h"

#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace Qt::StringLiterals;

// Like the helper for the time tests, but without seconds.
TDateTime At(int Year, int Month, int Day, int Hour = 0, int Minute = 0)
{
  return EncodeDateTime(QDate(Year, Month, Day), QTime(Hour, Minute).msecsSinceStartOfDay());
}

// Triggers in en_US, Berlin time, with the clock at 2025-03-29 12:00 UTC.
class WinTaskTrigger : public testing::Test
{
protected:
  void SetUp() override
  {
    // Saved so TearDown can restore it; otherwise later tests would inherit en_US.
    FOldLocale = QLocale();
    QLocale::setDefault(QLocale(u"en_US"_s));
    Service = std::make_shared<TTaskService>(TTaskStore(Dir.filePath(u"tasks"_s), Dir.filePath(u"state"_s)),
                                             CreateNoUnitManager(), u"/usr/bin/keldra-taskrun"_s,
                                             Dir.filePath(u"units"_s));
    Service->SetClock([] { return QDateTime(QDate(2025, 3, 29), QTime(12, 0), Qt::UTC); });
    Service->SetTimeZone(QTimeZone("Europe/Berlin"));
  }
  void TearDown() override { QLocale::setDefault(FOldLocale); }

  // A task holding Trigger alone.
  std::unique_ptr<TWinTask> TaskWith(const TTaskTriggerDef& Trigger)
  {
    TTaskDefinition Definition;
    Definition.Triggers.push_back(Trigger);
    // The task is given the service so that new triggers can take their start from its fixed clock
    // and zone.
    return std::make_unique<TWinTask>(Definition, Service);
  }

  QTemporaryDir Dir;
  std::shared_ptr<TTaskService> Service;

private:
  QLocale FOldLocale;
};

// An empty Start leaves no start boundary, which changes the text of event and boot triggers.
TTaskTriggerDef Def(int Type, const char* Start = "2024-03-05T07:08:09")
{
  TTaskTriggerDef T;
  T.Type = Type;
  T.StartBoundary = QString::fromLatin1(Start);
  return T;
}

TEST_F(WinTaskTrigger, TriggerStringOfEachKind)
{
  TTaskTriggerDef Daily1 = Def(ttnDaily);
  Daily1.RepetitionInterval = u"PT15M"_s;
  TTaskTriggerDef Daily2 = Def(ttnDaily);
  Daily2.DaysInterval = 2;
  Daily2.RepetitionInterval = u"PT15M"_s;
  Daily2.RepetitionDuration = u"P1D"_s;
  TTaskTriggerDef Daily2Open = Daily2;
  Daily2Open.RepetitionInterval = u"PT1H30M"_s;
  Daily2Open.RepetitionDuration.clear();
  TTaskTriggerDef Weekly = Def(ttnWeekly);
  // The expected texts fix the bit order. In DaysOfWeek, 0x22 sets bits 1 and 5, which print as
  // Monday and Friday, and 1 prints Sunday. In MonthsOfYear, 1 | 64 prints January and July, and 4
  // prints March. In DaysOfMonth, bit n is day n + 1, so 1 | (1 << 14) prints 1 and 15.
  Weekly.DaysOfWeek = 0x22;
  TTaskTriggerDef Weekly3 = Weekly;
  Weekly3.WeeksInterval = 3;
  TTaskTriggerDef Monthly = Def(ttnMonthly);
  Monthly.DaysOfMonth = 1 | (1 << 14) | LastDayOfMonthBit;
  Monthly.MonthsOfYear = 1 | 64;
  TTaskTriggerDef ByWeekday = Def(ttnMonthlyDow);
  ByWeekday.WeeksOfMonth = 1 | LastWeekOfMonthBit;
  ByWeekday.DaysOfWeek = 1;
  ByWeekday.MonthsOfYear = 4;
  TTaskTriggerDef Logon = Def(ttnLogon, "");
  TTaskTriggerDef LogonOf = Logon;
  LogonOf.UserId = u"alice"_s;
  const struct
  {
    TTaskTriggerDef Trigger;
    const char* Text;
  } Cases[] = {
      {Def(ttnTime), "At 07:08 on 3/5/24"},
      {Daily1, "At 07:08 every day"},
      {Daily2, "At 07:08 every 2 days - After triggered, repeat every 15 minutes for a duration of 1 day"},
      {Daily2Open,
       "At 07:08 every 2 days - After triggered, repeat every 1 hour for a duration of 0 seconds"},
      {Weekly, "At 07:08 every Monday, Friday of every week, starting 3/5/24"},
      {Weekly3, "At 07:08 every Monday, Friday of every 3 weeks, starting 3/5/24"},
      {Monthly, "At 07:08 on 1, 15, Last of January, July, starting 3/5/24"},
      {ByWeekday, "Runs on the First, Last Sunday, each March starting 3/5/24"},
      {Def(ttnEvent, ""), "On an event"},
      {Def(ttnEvent), "On an event, starting at 07:08 on 3/5/24"},
      {Def(ttnIdle), "When computer is idle"},
      {Def(ttnRegistration), "When task is created or modified"},
      {Def(ttnBoot, ""), "At system startup"},
      {Def(ttnBoot), "At system startup, starting at 07:08 on 3/5/24"},
      {Logon, "At logon of any user"},
      {LogonOf, "At logon of alice"},
      {Def(ttnSessionStateChange), "Unknown"},
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(TaskWith(Case.Trigger)->GetTrigger(0).TriggerString(), QString::fromLatin1(Case.Text))
        << Case.Text;
}

TEST_F(WinTaskTrigger, TypeNumbersAndTexts)
{
  const struct
  {
    int Number;
    TWinTaskTriggerType Type;
    const char* Text;
  } Cases[] = {
      {0, ttEvent, "On an event"},
      {1, ttTime, "One time"},
      {2, ttDaily, "Daily"},
      {3, ttWeekly, "Weekly"},
      {4, ttMonthly, "Monthly"},
      {5, ttMonthlyDow, "Monthly"},
      {6, ttIdle, "On idle"},
      {7, ttRegistration, "On task creation/modification"},
      {8, ttBoot, "At startup"},
      {9, ttLogon, "At log on"},
      {10, ttCustom, "Custom trigger"},
      {11, ttSessionStateChange, "On session state change"},
      {12, ttCustom, "Custom trigger"},
      {99, ttCustom, "Custom trigger"},
  };
  // Numbers 0 to 11 map one-to-one except 10, and 10, 12 and 99 all read as ttCustom. Writing
  // ttCustom gives 12.
  for (const auto& Case : Cases) {
    EXPECT_EQ(TriggerTypeOfNumber(Case.Number), Case.Type) << Case.Number;
    EXPECT_EQ(TriggerTypeText(Case.Type), QString::fromLatin1(Case.Text)) << Case.Number;
  }
  EXPECT_EQ(TriggerTypeNumber(ttSessionStateChange), 11);
  EXPECT_EQ(TriggerTypeNumber(ttCustom), 12);
}

TEST_F(WinTaskTrigger, TypeSpecificValuesOnlyOnTheirKinds)
{
  auto Task = TaskWith(Def(ttnDaily));
  TWinTaskTrigger& Daily = Task->GetTrigger(0);
  // A daily trigger ignores days of week, months, delay and logon user. A days interval of 0 is
  // ignored too, leaving 1.
  Daily.SetDaysOfWeek(2);
  Daily.SetMonthsOfYear(1);
  Daily.SetDelay(60);
  Daily.SetLogonUserId(u"alice"_s);
  Daily.SetDaysInterval(0);
  EXPECT_EQ(Daily.DaysOfWeek(), 0);
  EXPECT_EQ(Daily.MonthsOfYear(), 0);
  EXPECT_EQ(Daily.Delay(), 0u);
  EXPECT_EQ(Daily.LogonUserId(), QString());
  EXPECT_EQ(Daily.DaysInterval(), 1);
  Daily.SetRandomDelay(90);
  // The random delay is given in seconds, so 90 becomes PT1M30S.
  EXPECT_EQ(Daily.Data().RandomDelay, u"PT1M30S"_s);

  auto WeeklyTask = TaskWith(Def(ttnWeekly));
  TWinTaskTrigger& Weekly = WeeklyTask->GetTrigger(0);
  Weekly.SetDaysOfWeek(0x22);
  // An empty set and 128, a bit past the seven days, are both ignored, so the earlier days remain.
  Weekly.SetDaysOfWeek(0);
  Weekly.SetDaysOfWeek(128);
  EXPECT_EQ(Weekly.DaysOfWeek(), 0x22);

  auto ByWeekdayTask = TaskWith(Def(ttnMonthlyDow));
  TWinTaskTrigger& ByWeekday = ByWeekdayTask->GetTrigger(0);
  // Setting 0x10 makes RunOnLastWeekOfMonth true. Once that flag is cleared, 32 is ignored and no
  // week is left. A months value of 4096, past twelve bits, is ignored as well.
  ByWeekday.SetWeeksOfMonth(0x10);
  EXPECT_EQ(ByWeekday.Data().WeeksOfMonth, 0x10u);
  EXPECT_TRUE(ByWeekday.RunOnLastWeekOfMonth());
  ByWeekday.SetRunOnLastWeekOfMonth(false);
  ByWeekday.SetWeeksOfMonth(32);
  EXPECT_EQ(ByWeekday.WeeksOfMonth(), 0);
  ByWeekday.SetMonthsOfYear(4096);
  EXPECT_EQ(ByWeekday.MonthsOfYear(), 0);

  auto MonthlyTask = TaskWith(Def(ttnMonthly));
  TWinTaskTrigger& Monthly = MonthlyTask->GetTrigger(0);
  Monthly.SetDaysOfMonth(1 | (1 << 14) | LastDayOfMonthBit);
  EXPECT_EQ(Monthly.Data().DaysOfMonth, 1u | (1u << 14) | LastDayOfMonthBit);
  EXPECT_TRUE(Monthly.RunOnLastDayOfMonth());
  // A days-of-month value of 0 is ignored, and clearing the last-day flag leaves days 1 and 15.
  Monthly.SetDaysOfMonth(0);
  Monthly.SetRunOnLastDayOfMonth(false);
  EXPECT_EQ(Monthly.DaysOfMonth(), 1u | (1u << 14));

  auto LogonTask = TaskWith(Def(ttnLogon));
  TWinTaskTrigger& Logon = LogonTask->GetTrigger(0);
  Logon.SetDelay(30);
  // A logon trigger takes a delay but ignores a random delay.
  Logon.SetRandomDelay(30);
  EXPECT_EQ(Logon.Data().Delay, u"PT30S"_s);
  EXPECT_EQ(Logon.RandomDelay(), 0u);
}

TEST_F(WinTaskTrigger, CommonValuesAreSpansAndBoundaries)
{
  auto Task = TaskWith(Def(ttnDaily, "2025-06-01T08:00:00"));
  TWinTaskTrigger& T = Task->GetTrigger(0);
  // Spans are given in seconds: 900 becomes PT15M, 5400 becomes PT1H30M, and a duration of 0 is
  // stored as empty text.
  T.SetInterval(900);
  T.SetDuration(0);
  T.SetExecutionTimeLimit(5400);
  EXPECT_EQ(T.Data().RepetitionInterval, u"PT15M"_s);
  EXPECT_EQ(T.Data().RepetitionDuration, QString());
  EXPECT_EQ(T.Data().ExecutionTimeLimit, u"PT1H30M"_s);
  EXPECT_EQ(T.Interval(), 900u);
  EXPECT_DOUBLE_EQ(T.StartTime(), At(2025, 6, 1, 8));
  EXPECT_DOUBLE_EQ(T.EndTime(), 0);
  T.SetEndTime(At(2025, 12, 31, 23, 59));
  EXPECT_EQ(T.Data().EndBoundary, u"2025-12-31T23:59:00"_s);
  // An end time of 0.5 clears the boundary, as an unset time does.
  T.SetEndTime(0.5);
  EXPECT_EQ(T.Data().EndBoundary, QString());
}

TEST_F(WinTaskTrigger, AZoneSuffixIsKeptWithTheOffsetOfTheNewDate)
{
  const struct
  {
    const char* Start;
    bool UseTimeZone;
    const char* Written; // StartTime := 1 July 2025 07:00
  } Cases[] = {
      {"2025-01-10T07:00:00", false, "2025-07-01T07:00:00"},
      {"2025-01-10T07:00:00Z", true, "2025-07-01T07:00:00+02:00"},
      {"2025-01-10T07:00:00+01:00", true, "2025-07-01T07:00:00+02:00"},
  };
  // The suffix decides only UseTimeZone, and the start time reads as the written wall clock. A new
  // start keeps a suffix in the offset of the new date, +02:00 in summer, whatever the old suffix
  // was.
  for (const auto& Case : Cases) {
    auto Task = TaskWith(Def(ttnTime, Case.Start));
    TWinTaskTrigger& T = Task->GetTrigger(0);
    EXPECT_EQ(T.UseTimeZone(), Case.UseTimeZone) << Case.Start;
    EXPECT_DOUBLE_EQ(T.StartTime(), At(2025, 1, 10, 7)) << Case.Start;
    T.SetStartTime(At(2025, 7, 1, 7));
    EXPECT_EQ(T.Data().StartBoundary, QString::fromLatin1(Case.Written)) << Case.Start;
  }
}

TEST_F(WinTaskTrigger, NewTriggersStartNowAndTakeTheTaskUser)
{
  TWinTask Task(TTaskDefinition(), Service);
  Task.SetUserId(u"alice"_s);
  TWinTaskTrigger& Logon = Task.NewTrigger(ttLogon);
  EXPECT_EQ(Logon.Data().StartBoundary, u"2025-03-29T13:00:00"_s); // 12:00 UTC in Berlin
  EXPECT_EQ(Logon.LogonUserId(), u"alice"_s);
  // Only a logon trigger takes the task's user id.
  EXPECT_EQ(Task.NewTrigger(ttDaily).LogonUserId(), QString());
  EXPECT_EQ(Task.TriggerCount(), 2);
  // A custom trigger cannot be made: the call throws and adds nothing.
  EXPECT_THROW(Task.NewTrigger(ttCustom), ETaskSchedError);
  EXPECT_EQ(Task.TriggerCount(), 2);
}

} // namespace

// The schedule and account pages of the wizard as plain values: triggers
// read into the pages and written back, spans as numbers and units, and the
// task-level fields.

#include "common/WinApiUtils.h"
#include "platform/tasksched/TaskService.h"
#include "scheduling/AdvancedSettings.h"
#include "scheduling/ScheduleForm.h"
#include "scheduling/TaskForm.h"
#include "scheduling/TaskTime.h"
#include "scheduling/WinTask.h"

#include <QLocale>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Lets gtest print QString values in failure messages as quoted text.
[[maybe_unused]] static void PrintTo(const QString& Text, std::ostream* Out)
{
  *Out << '"' << Text.toStdString() << '"';
}

// Prints the fields the round trips compare, so a failing EXPECT_EQ on two definitions shows which
// field differs.
[[maybe_unused]] static void PrintTo(const TTaskTriggerDef& T, std::ostream* Out)
{
  *Out << "{" << T.Type << " start=" << T.StartBoundary.toStdString()
       << " end=" << T.EndBoundary.toStdString() << " limit=" << T.ExecutionTimeLimit.toStdString()
       << " rep=" << T.RepetitionInterval.toStdString() << "/" << T.RepetitionDuration.toStdString()
       << " stop=" << T.StopAtDurationEnd << " days=" << T.DaysInterval << " weeks=" << T.WeeksInterval
       << " dow=" << T.DaysOfWeek << " rnd=" << T.RandomDelay.toStdString()
       << " delay=" << T.Delay.toStdString() << "}";
}

namespace {

using namespace Qt::StringLiterals;

// Builds a date and time without a zone. Form values and WallDateTime results are compared against
// it.
QDateTime Wall(int Year, int Month, int Day, int Hour = 0, int Minute = 0, int Second = 0)
{
  return QDateTime(QDate(Year, Month, Day), QTime(Hour, Minute, Second));
}

// Tasks in en_US and UTC, with the clock at 2025-03-29 12:00.
class ScheduleForm : public testing::Test
{
protected:
  void SetUp() override
  {
    FOldLocale = QLocale();
    // Expected warnings and trigger lines use US short formats such as 3/1/25 6:00 PM, so the
    // locale is fixed here. TearDown puts the previous one back for later tests.
    QLocale::setDefault(QLocale(u"en_US"_s));
    // Tasks, state and units all live under the temporary folder, so nothing outside it is
    // touched.
    Service = std::make_shared<TTaskService>(TTaskStore(Dir.filePath(u"tasks"_s), Dir.filePath(u"state"_s)),
                                             CreateNoUnitManager(), u"/usr/bin/keldra-taskrun"_s,
                                             Dir.filePath(u"units"_s));
    // The service clock is fixed at noon UTC on 2025-03-29 and its zone set to UTC, so results
    // that depend on now or the zone do not vary with the machine.
    Service->SetClock([] { return QDateTime(QDate(2025, 3, 29), QTime(12, 0), QTimeZone::utc()); });
    Service->SetTimeZone(QTimeZone::utc());
  }
  void TearDown() override { QLocale::setDefault(FOldLocale); }

  std::unique_ptr<TWinTask> TaskWith(std::vector<TTaskTriggerDef> Triggers)
  {
    TTaskDefinition Definition;
    Definition.Date = u"2025-01-10T08:00:00"_s;
    Definition.Triggers = std::move(Triggers);
    // Every task gets the same Date and the given triggers, and shares the fixture's service.
    return std::make_unique<TWinTask>(Definition, Service);
  }

  // Loads trigger Index of Task as every load does: from the reset state.
  TTriggerLoad Load(TWinTask& Task, int Index)
  {
    // Resetting first keeps values from an earlier load in the same test out of the form.
    ResetSchedule(Now, Form, AdvSet);
    return LoadTrigger(Task, Index, Now, Form, AdvSet);
  }

  bool Save(TWinTask& Task, int& Index)
  {
    QString Error;
    // Index -1 appends a new trigger, and Index is passed by reference because a save can move the
    // trigger.
    const bool Saved = SaveTrigger(Task, Index, Form, AdvSet, u"Mail"_s, Error);
    // Success and an empty error must agree: a failure without a message, or a success with one,
    // fails the test.
    EXPECT_TRUE(Error.isEmpty() == Saved) << Error.toStdString();
    return Saved;
  }

  // 25 seconds past noon, so a start taken from now shows as 12:00 once cut to the minute.
  const QDateTime Now = Wall(2025, 3, 29, 12, 0, 25);
  QTemporaryDir Dir;
  std::shared_ptr<TTaskService> Service;
  TScheduleForm Form;
  TAdvancedSettings AdvSet;

private:
  QLocale FOldLocale;
};

// The default start, 2025-02-03 07:30, is a Monday.
TTaskTriggerDef Def(int Type, const char* Start = "2025-02-03T07:30:00")
{
  TTaskTriggerDef T;
  T.Type = Type;
  T.StartBoundary = QString::fromLatin1(Start);
  return T;
}

TEST_F(ScheduleForm, WeeklyWeekendRoundTrip)
{
  TTaskTriggerDef Weekly = Def(ttnWeekly);
  // In the trigger's Sunday-first mask, 0x41 sets bits 0 and 6, Sunday and Saturday. In the form's
  // Monday-first mask they move to bits 6 and 5, giving 0x60.
  Weekly.DaysOfWeek = 0x41;
  Weekly.WeeksInterval = 2;
  auto Task = TaskWith({Weekly});
  ASSERT_TRUE(Load(*Task, 0).Error.isEmpty());
  EXPECT_EQ(Form.Cycle, scWeekly);
  EXPECT_EQ(Form.Title, u"1st Schedule"_s);
  EXPECT_EQ(Form.WeekDays, 0x60u); // Saturday and Sunday boxes, Monday first
  EXPECT_EQ(Form.WeeksInterval, 2);
  EXPECT_EQ(Form.Start, Wall(2025, 2, 3, 7, 30));
  int Index = 0;
  ASSERT_TRUE(Save(*Task, Index));
  EXPECT_EQ(Index, 0);
  // Saving unchanged fields gives back the very same definition.
  EXPECT_EQ(Task->GetTrigger(0).Data(), Weekly);
}

TEST_F(ScheduleForm, LastFridayOfTheMonth)
{
  TTaskTriggerDef Monthly = Def(ttnMonthlyDow);
  Monthly.WeeksOfMonth = 0x10;
  // Friday is bit 5 Sunday-first, 0x20, and bit 4 Monday-first, 0x10.
  Monthly.DaysOfWeek = 0x20; // Friday
  Monthly.MonthsOfYear = 0xFFF;
  auto Task = TaskWith({Monthly});
  ASSERT_TRUE(Load(*Task, 0).Error.isEmpty());
  EXPECT_EQ(Form.Cycle, scMonthly);
  EXPECT_FALSE(Form.DayOfMonth);
  EXPECT_EQ(Form.MonthWeeks, 0x10u);    // "Last"
  EXPECT_EQ(Form.MonthWeekdays, 0x10u); // "Friday", Monday first
  // Sunday is bit 6 Monday-first, 0x40; it saves as bit 0 Sunday-first, which is 1.
  Form.MonthWeekdays = 0x40;            // "Sunday"
  int Index = 0;
  ASSERT_TRUE(Save(*Task, Index));
  EXPECT_EQ(Task->GetTrigger(0).DaysOfWeek(), 1);
  EXPECT_TRUE(Task->GetTrigger(0).RunOnLastWeekOfMonth());
}

TEST_F(ScheduleForm, DayMasksTurnRound)
{
  // Each of the 128 seven-bit masks converts there and back unchanged, and no result gains an
  // eighth bit.
  for (std::uint32_t Mask = 0; Mask < 128; ++Mask) {
    EXPECT_EQ(MondayFirstToSundayFirst(SundayFirstToMondayFirst(Mask)), Mask);
    EXPECT_LT(MondayFirstToSundayFirst(Mask), 128u);
  }
  EXPECT_EQ(SundayFirstToMondayFirst(1), 0x40u); // Sunday
  EXPECT_EQ(SundayFirstToMondayFirst(2), 1u);    // Monday
}

struct TDelayCase
{
  const char* Name;
  std::uint32_t Seconds;
  // Unit and numbers as the form shows them. When a value exceeds the unit's usual bound, as 750
  // minutes does against 719, the last number is raised to the value.
  TSpanChoice Shown;
};

// Each span opens in the largest unit that divides it, so a plain OK
// writes it back unchanged.
const TDelayCase DelayCases[] = {
    {"ninety_seconds", 90, {suSeconds, 90, 1, 599}},
    {"two_minutes", 120, {suMinutes, 2, 1, 719}},
    {"two_hours", 7200, {suHours, 2, 1, 24}},
    {"minutes_beyond_their_bound", 45000, {suMinutes, 750, 1, 750}},
    {"hours_beyond_their_bound", 30 * 3600, {suHours, 30, 1, 30}},
    {"seconds_beyond_their_bound", 3601, {suSeconds, 3601, 1, 3601}},
};

class DelayChoices : public ScheduleForm, public testing::WithParamInterface<TDelayCase>
{
};

TEST_P(DelayChoices, OneTimeRandomDelayShownAndWrittenBack)
{
  const TDelayCase& Case = GetParam();
  TTaskTriggerDef Once = Def(ttnTime);
  // The seconds become the trigger's duration text, which loading reads back.
  Once.RandomDelay = SecondsToDuration(Case.Seconds);
  auto Task = TaskWith({Once});
  ASSERT_TRUE(Load(*Task, 0).Error.isEmpty());
  EXPECT_EQ(Form.Cycle, scOneTime);
  EXPECT_TRUE(Form.RandomDelay);
  EXPECT_EQ(Form.Random, Case.Shown);
  int Index = 0;
  ASSERT_TRUE(Save(*Task, Index));
  EXPECT_EQ(Task->GetTrigger(0).RandomDelay(), Case.Seconds);
}

INSTANTIATE_TEST_SUITE_P(Cases, DelayChoices, testing::ValuesIn(DelayCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

struct TMinutesCase
{
  const char* Name;
  // The function under test: IntervalChoice, DurationChoice or LimitChoice.
  TSpanChoice (*Choice)(std::int32_t);
  std::int32_t Minutes;
  TSpanChoice Shown;
  std::int32_t Stored; // what OK writes back
};

// A zero interval opens as one hour and so stores 60, while a zero duration stays 0 with a lower
// bound of 0. 10140 minutes is 169 hours, not whole days, so it stays in hours with the bound
// raised to 169. 1441 minutes fits no larger unit. 4320 and 10080 are whole days, 3 and 7.
const TMinutesCase MinutesCases[] = {
    {"interval_90", IntervalChoice, 90, {suMinutes, 90, 1, 1439}, 90},
    {"interval_120", IntervalChoice, 120, {suHours, 2, 1, 167}, 120},
    {"interval_0_is_one_hour", IntervalChoice, 0, {suHours, 1, 1, 167}, 60},
    {"interval_beyond_bound", IntervalChoice, 200 * 60, {suHours, 200, 1, 200}, 12000},
    {"duration_0", DurationChoice, 0, {suHours, 0, 0, 167}, 0},
    {"duration_480", DurationChoice, 480, {suHours, 8, 0, 167}, 480},
    {"limit_4320", LimitChoice, 4320, {suDays, 3, 1, 365}, 4320},
    {"limit_169_hours", LimitChoice, 10140, {suHours, 169, 1, 169}, 10140},
    {"limit_1441", LimitChoice, 1441, {suMinutes, 1441, 1, 1441}, 1441},
    {"limit_30", LimitChoice, 30, {suMinutes, 30, 1, 1439}, 30},
    {"limit_10080", LimitChoice, 10080, {suDays, 7, 1, 365}, 10080},
};

class MinuteChoices : public testing::TestWithParam<TMinutesCase>
{
};

TEST_P(MinuteChoices, ShownAndStored)
{
  const TMinutesCase& Case = GetParam();
  const TSpanChoice Shown = Case.Choice(Case.Minutes);
  EXPECT_EQ(Shown, Case.Shown);
  EXPECT_EQ(ChoiceMinutes(Shown), Case.Stored);
}

INSTANTIATE_TEST_SUITE_P(Cases, MinuteChoices, testing::ValuesIn(MinutesCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(SpanUnits, PresetsOfAChosenUnit)
{
  EXPECT_EQ(LimitUnitPreset(suDays).Max, 3650);
  EXPECT_EQ(LimitUnitPreset(suDays).Value, 3);
  EXPECT_EQ(DelayUnitPreset(suSeconds).Value, 30);
  EXPECT_EQ(RepetitionUnitPreset(suMinutes).Step, 10);
  // The units as the boxes name them.
  const QStringList Names{u"day(s)"_s, u"hour(s)"_s, u"minute(s)"_s, u"second(s)"_s};
  // Names is indexed by the unit value, so this holds only while suDays to suSeconds are 0 to 3 in
  // that order.
  for (const TSpanUnit Unit : {suDays, suHours, suMinutes, suSeconds})
    EXPECT_EQ(SpanUnitText(Unit), Names[Unit]);
}

struct TRoundCase
{
  const char* Name;
  QTime Time;
  QDateTime Written;
};

TEST_F(ScheduleForm, StartIsRoundedToTheMinute)
{
  // Seconds round to the nearest minute, with 30 rounding up, and 23:59:45 rolls over into the
  // next day.
  const TRoundCase Cases[] = {
      {"up", QTime(10, 17, 40), Wall(2025, 4, 1, 10, 18)},
      {"down", QTime(10, 17, 20), Wall(2025, 4, 1, 10, 17)},
      {"half_up", QTime(10, 17, 30), Wall(2025, 4, 1, 10, 18)},
      {"next_day", QTime(23, 59, 45), Wall(2025, 4, 2)},
  };
  for (const TRoundCase& Case : Cases) {
    // A fresh task for each case, so appending with -1 always gives trigger 0.
    auto Task = TaskWith({});
    ResetSchedule(Now, Form, AdvSet);
    Form.Cycle = scOneTime;
    Form.Start = QDateTime(QDate(2025, 4, 1), Case.Time);
    int Index = -1;
    ASSERT_TRUE(Save(*Task, Index));
    EXPECT_EQ(WallDateTime(Task->GetTrigger(0).StartTime()), Case.Written) << Case.Name;
  }
}

TEST_F(ScheduleForm, NewTriggersTakeTheirDefaults)
{
  auto Task = TaskWith({});
  // A weekly schedule with every day cleared runs on Monday, a monthly one
  // without a day on day 1, without a month in January.
  ResetSchedule(Now, Form, AdvSet);
  EXPECT_EQ(Form.Title, u"New schedule"_s);
  Form.Cycle = scWeekly;
  Form.WeekDays = 0;
  int Index = -1;
  ASSERT_TRUE(Save(*Task, Index));
  // Monday alone is 2 in the trigger's Sunday-first mask.
  EXPECT_EQ(Task->GetTrigger(Index).DaysOfWeek(), 2);
  Form.Cycle = scMonthly;
  Form.MonthDays = 0;
  Form.Months = 0;
  Index = -1;
  ASSERT_TRUE(Save(*Task, Index));
  EXPECT_EQ(Task->GetTrigger(Index).DaysOfMonth(), 1u);
  // Day 1 and January are both the lowest bit of their masks, value 1.
  EXPECT_EQ(Task->GetTrigger(Index).MonthsOfYear(), 1);
  // An event schedule without activation has no start.
  Form.Cycle = scWakeUp;
  Form.Activate = false;
  Index = -1;
  ASSERT_TRUE(Save(*Task, Index));
  EXPECT_EQ(Task->GetTrigger(Index).Data().StartBoundary, QString());
  EXPECT_EQ(Task->GetTrigger(Index).Subscription(), WakeUpQuery());
  // Each save with -1 appended a trigger, three in all.
  EXPECT_EQ(Task->TriggerCount(), 3);
}

TEST_F(ScheduleForm, ChangingTheKindReplacesTheTrigger)
{
  TTaskTriggerDef Daily = Def(ttnDaily);
  Daily.DaysInterval = 3;
  auto Task = TaskWith({Daily, Def(ttnTime)});
  ASSERT_TRUE(Load(*Task, 0).Error.isEmpty());
  EXPECT_FALSE(Form.EveryDay);
  EXPECT_EQ(Form.DaysInterval, 3);
  Form.Cycle = scWeekly;
  // Monday and Wednesday are 0x05 Monday-first; the trigger stores them Sunday-first as 0x0A.
  Form.WeekDays = 0x05; // Monday, Wednesday
  int Index = 0;
  ASSERT_TRUE(Save(*Task, Index));
  // The daily trigger went; the new weekly one follows the one-time trigger.
  ASSERT_EQ(Task->TriggerCount(), 2);
  // Index is updated to the new trigger's place, after the one-time trigger.
  EXPECT_EQ(Index, 1);
  EXPECT_EQ(Task->GetTrigger(0).TriggerType(), ttTime);
  EXPECT_EQ(Task->GetTrigger(1).TriggerType(), ttWeekly);
  EXPECT_EQ(Task->GetTrigger(1).DaysOfWeek(), 0x0A);
  EXPECT_EQ(Task->GetTrigger(1).Data().DaysInterval, 1); // nothing of the daily trigger
  // The start of the replaced daily trigger carries over to the new one.
  EXPECT_EQ(WallDateTime(Task->GetTrigger(1).StartTime()), Wall(2025, 2, 3, 7, 30));
}

TEST_F(ScheduleForm, ExpiredEndIsKeptWithAWarning)
{
  TTaskTriggerDef Daily = Def(ttnDaily);
  Daily.EndBoundary = u"2025-03-01T18:00:00"_s;
  auto Task = TaskWith({Daily});
  const TTriggerLoad Loaded = Load(*Task, 0);
  ASSERT_TRUE(Loaded.Error.isEmpty());
  // Now is 2025-03-29, after the end on March 1, so the load warns but loads. The end stays
  // switched on and is saved unchanged.
  EXPECT_EQ(Loaded.Warning, u"This schedule expired on 3/1/25 6:00 PM."_s);
  EXPECT_TRUE(AdvSet.UseEndDate);
  int Index = 0;
  ASSERT_TRUE(Save(*Task, Index));
  EXPECT_EQ(Task->GetTrigger(0).Data().EndBoundary, u"2025-03-01T18:00:00"_s);
}

TEST_F(ScheduleForm, EndAndRepetitionRoundTrip)
{
  TTaskTriggerDef Daily = Def(ttnDaily);
  Daily.EndBoundary = u"2026-01-31T23:59:00"_s;
  Daily.RepetitionInterval = u"PT15M"_s;
  Daily.RepetitionDuration = u"PT12H"_s;
  Daily.StopAtDurationEnd = true;
  Daily.ExecutionTimeLimit = u"P7DT1H"_s; // 169 hours
  auto Task = TaskWith({Daily});
  // Checks Warning because the end, in 2026, lies after now.
  ASSERT_TRUE(Load(*Task, 0).Warning.isEmpty());
  EXPECT_TRUE(AdvSet.RepeatTask && AdvSet.UseLimit && AdvSet.StopEndDuration && AdvSet.UseEndDate);
  EXPECT_EQ(AdvSet.MinutesInterval, 15);
  // PT12H is 12 × 60 = 720 minutes; PT15M is 15.
  EXPECT_EQ(AdvSet.MinutesDuration, 720);
  EXPECT_EQ(AdvSet.MinutesLimit, 10140);
  int Index = 0;
  ASSERT_TRUE(Save(*Task, Index));
  // Every field, the duration texts included, comes back as it was written.
  EXPECT_EQ(Task->GetTrigger(0).Data(), Daily);
}

TEST_F(ScheduleForm, EndBeforeTheStartBecomesOneMinuteAfterIt)
{
  auto Task = TaskWith({});
  ResetSchedule(Now, Form, AdvSet);
  Form.Start = Wall(2025, 5, 1, 9, 0);
  AdvSet.UseEndDate = true;
  AdvSet.EndDate = DateTimeOfWall(Wall(2025, 4, 1));
  int Index = -1;
  ASSERT_TRUE(Save(*Task, Index));
  // The start, 09:00 on May 1, plus one minute replaces the April end.
  EXPECT_EQ(Task->GetTrigger(0).Data().EndBoundary, u"2025-05-01T09:01:00"_s);
}

struct TRefusedCase
{
  const char* Name;
  TTaskTriggerDef Trigger;
  const char* Kind; // as the message names it
};

// Changes a copy, so a changed definition can be written inline in an initializer list; the
// captureless lambdas below convert to this function pointer.
TTaskTriggerDef With(TTaskTriggerDef T, void (*Change)(TTaskTriggerDef&))
{
  Change(T);
  return T;
}

TEST_F(ScheduleForm, KindsTheWizardDoesNotEdit)
{
  // The logon check depends on the current user, so the name is read at run time rather than
  // fixed.
  const QString Me = CurrentUserName();
  // Logon triggers for any user or for another user, idle, boot, session-state and custom event
  // triggers are refused. All but boot and any-user logon are also marked as not run on this
  // system.
  const TRefusedCase Cases[] = {
      {"logon_of_any_user", Def(ttnLogon), "At log on"},
      {"logon_of_another_user",
       With(Def(ttnLogon), [](TTaskTriggerDef& T) { T.UserId = u"somebody-else"_s; }),
       "At log on (not run on this system)"},
      {"idle", Def(ttnIdle), "On idle (not run on this system)"},
      {"boot", Def(ttnBoot), "At startup"},
      {"session_state", Def(ttnSessionStateChange), "On session state change (not run on this system)"},
      {"custom_event_query",
       With(Def(ttnEvent), [](TTaskTriggerDef& T) { T.Subscription = u"<QueryList><Query/></QueryList>"_s; }),
       "On an event (not run on this system)"},
  };
  for (const TRefusedCase& Case : Cases) {
    auto Task = TaskWith({Case.Trigger});
    const TTriggerLoad Loaded = Load(*Task, 0);
    EXPECT_EQ(Loaded.Error,
              u"The trigger mode \""_s + QString::fromUtf8(Case.Kind) +
                  u"\" is not supported by Keldra.\r\nPlease use the Windows Task Scheduler for "
                  "editing!"_s)
        << Case.Name;
  }
  // Our own log-on and the wake-up query are run here, and edited.
  TTaskTriggerDef Logon = Def(ttnLogon);
  Logon.UserId = Me;
  Logon.Delay = u"PT2M"_s;
  // An empty start boundary, so loading takes the start from now.
  TTaskTriggerDef Wake = Def(ttnEvent, "");
  Wake.Subscription = WakeUpQuery();
  auto Task = TaskWith({Logon, Wake});
  ASSERT_TRUE(Load(*Task, 0).Error.isEmpty());
  EXPECT_EQ(Form.Cycle, scLogon);
  EXPECT_EQ(Form.LogonUser, Me);
  EXPECT_TRUE(Form.Delay);
  EXPECT_EQ(Form.DelaySpan, (TSpanChoice{suMinutes, 2, 1, 719}));
  ASSERT_TRUE(Load(*Task, 1).Error.isEmpty());
  EXPECT_EQ(Form.Cycle, scWakeUp);
  EXPECT_FALSE(Form.Activate);
  EXPECT_EQ(Form.Start, Wall(2025, 3, 29, 12, 0)); // now, cut to the minute
  // Trigger lines count from 1 and use the en_US short date.
  EXPECT_EQ(TriggerLine(0, Task->GetTrigger(0)),
            u"1: At logon of "_s + Me + u", starting at 07:30 on 2/3/25"_s);
}

TEST_F(ScheduleForm, TriggerLinesMarkWhatDoesNotRunHere)
{
  auto Task = TaskWith({Def(ttnIdle), Def(ttnDaily)});
  // Idle triggers are listed, but marked as not run on this system.
  EXPECT_EQ(TriggerLine(0, Task->GetTrigger(0)), u"1: When computer is idle (not run on this system)"_s);
  EXPECT_EQ(TriggerLine(1, Task->GetTrigger(1)), u"2: At 07:30 every day"_s);
}

// --- Task level ---

TEST_F(ScheduleForm, AccountPageAndSettingsRoundTrip)
{
  auto Task = TaskWith({});
  // XP compatibility is set here only to show that saving replaces it with the system's value.
  Task->Settings().SetCompatibility(tcXP);
  // An S4U logon, which the page shows as "with password".
  Task->SetLogonType(ltS4U);
  Task->SetUserId(u"me"_s);
  Task->Settings().SetRunIfMissed(true);
  Task->Settings().SetDisallowOnBatteries(false);
  TAccountPage Account;
  TAdvancedSettings Settings;
  LoadTaskPage(*Task, Account, Settings);
  EXPECT_FALSE(Account.LoggedUser); // any logon but a token is "with password"
  EXPECT_EQ(Account.User, u"me"_s);
  EXPECT_TRUE(Settings.ReRun);
  EXPECT_FALSE(Settings.PowerOnly);
  Account.Description = u"nightly"_s;
  // The last argument becomes the task's user data.
  SaveTaskPage(*Task, Account, Settings, u"KeldraMail-Work"_s);
  // Saved as a password logon because LoggedUser is false.
  EXPECT_EQ(Task->LogonType(), ltPassword);
  EXPECT_EQ(Task->UserData(), u"KeldraMail-Work"_s);
  EXPECT_EQ(Task->Description(), u"nightly"_s);
  EXPECT_EQ(Task->Settings().Compatibility(), SystemTaskCompatibility());
  EXPECT_TRUE(Task->Settings().RunIfMissed());
  EXPECT_FALSE(Task->Settings().DisallowOnBatteries());
}

TEST(TaskForm, ProgramOfTheActionFollowsTheRunningProgram)
{
  struct TCase
  {
    const char* Stored;
    const char* Program;
    const char* Written;
  };
  // In each case the written path is the running program's, quoted when it holds a blank. The
  // stored path's quotes, folder or letter case make no difference.
  const TCase Cases[] = {
      {"/usr/bin/KeldraMail", "/usr/bin/KeldraMail", "/usr/bin/KeldraMail"},
      {"\"/opt/old place/KeldraMail\"", "/usr/bin/KeldraMail", "/usr/bin/KeldraMail"},
      {"/opt/old/KeldraMail", "/home/u/My Apps/KeldraMail", "\"/home/u/My Apps/KeldraMail\""},
      {"/USR/BIN/KeldraMail", "/usr/bin/KeldraMail", "/usr/bin/KeldraMail"},
  };
  for (const TCase& Case : Cases)
    EXPECT_EQ(ExecPathFor(QString::fromUtf8(Case.Stored), QString::fromUtf8(Case.Program)),
              QString::fromUtf8(Case.Written))
        << Case.Stored;
}

} // namespace

/*
 * Tests the schedule engine, which takes a trigger, a time zone and an instant and gives the next
 * run strictly after that instant, in UTC. A parameterised table covers daily, weekly, monthly and
 * monthly-by-weekday triggers, repetition windows, start and end boundaries, and the
 * daylight-saving gaps and overlaps of three zones. Further tests check how a task picks among its
 * triggers and that far-off instants are reached quickly. Others compare results with
 * systemd-analyze where it is installed and resolve wall-clock times that fall in a gap or an
 * overlap.
 */
#include "platform/tasksched/ScheduleEngine.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

using namespace Qt::StringLiterals;

// The conversion to UTC lets the result compare equal to the engine's UTC results; all After and
// Next values in the table carry a Z suffix.
QDateTime Utc(const char* Text)
{
  return QDateTime::fromString(QString::fromLatin1(Text), Qt::ISODate).toUTC();
}

// Start stays text. A value without an offset is read in the zone passed to the engine, while a
// value with an offset or Z is fixed to it, as the fixed-offset row and the one-time row with Z
// show.
TTaskTriggerDef Trigger(int Type, const char* Start)
{
  TTaskTriggerDef T;
  T.Type = Type;
  T.StartBoundary = QString::fromLatin1(Start);
  return T;
}

TTaskTriggerDef Once(const char* Start)
{
  return Trigger(ttnTime, Start);
}

TTaskTriggerDef Daily(const char* Start, int Every = 1)
{
  TTaskTriggerDef T = Trigger(ttnDaily, Start);
  T.DaysInterval = Every;
  return T;
}

TTaskTriggerDef Weekly(const char* Start, std::uint32_t Days, int Every = 1)
{
  TTaskTriggerDef T = Trigger(ttnWeekly, Start);
  T.DaysOfWeek = Days;
  T.WeeksInterval = Every;
  return T;
}

// 0xFFF sets the twelve month bits, so by default every month qualifies.
TTaskTriggerDef Monthly(const char* Start, std::uint32_t Days, std::uint32_t Months = 0xFFF)
{
  TTaskTriggerDef T = Trigger(ttnMonthly, Start);
  T.DaysOfMonth = Days;
  T.MonthsOfYear = Months;
  return T;
}

TTaskTriggerDef MonthlyDow(const char* Start, std::uint32_t Weeks, std::uint32_t Days,
                           std::uint32_t Months = 0xFFF)
{
  TTaskTriggerDef T = Trigger(ttnMonthlyDow, Start);
  T.WeeksOfMonth = Weeks;
  T.DaysOfWeek = Days;
  T.MonthsOfYear = Months;
  return T;
}

// An empty Duration gives the repetition no window end, so runs go on past midnight or for years,
// as the rows below show.
TTaskTriggerDef Repeated(TTaskTriggerDef T, const char* Interval, const char* Duration)
{
  T.RepetitionInterval = QString::fromLatin1(Interval);
  T.RepetitionDuration = QString::fromLatin1(Duration);
  return T;
}

TTaskTriggerDef Ending(TTaskTriggerDef T, const char* End)
{
  T.EndBoundary = QString::fromLatin1(End);
  return T;
}

// In each mask the nth item gets bit n-1: weekdays counted from Sunday, days of the month, weeks
// of the month and months. LastDay and LastWeek take the bit just past the numbered ones shown.
constexpr std::uint32_t Sun = 1, Mon = 2, Fri = 32;
constexpr std::uint32_t Day1 = 1, Day15 = 1 << 14, Day31 = 1u << 30, LastDay = 0x80000000;
constexpr std::uint32_t Week1 = 1, Week4 = 8, LastWeek = 16;
constexpr std::uint32_t Jan = 1, Feb = 2, Jul = 64;

struct TEngineCase
{
  const char* Name;
  const char* Zone;
  TTaskTriggerDef Trigger;
  const char* After;
  const char* Next; // "" for none
};

class ScheduleEngine : public testing::TestWithParam<TEngineCase>
{
};

// Rows name zones by IANA id; a zone missing from the system database fails the row instead of
// falling back to another zone.
TEST_P(ScheduleEngine, GivesTheNextRun)
{
  const TEngineCase& Case = GetParam();
  const QTimeZone Zone(Case.Zone);
  ASSERT_TRUE(Zone.isValid()) << Case.Zone;
  const TNextRun Run = NextTriggerRun(Case.Trigger, Zone, Utc(Case.After));
  if (*Case.Next == 0) {
    EXPECT_FALSE(Run.IsValid()) << Run.Time.toString(Qt::ISODate).toStdString();
  } else {
    EXPECT_EQ(Run.Time, Utc(Case.Next)) << Run.Time.toString(Qt::ISODate).toStdString();
    // QDateTime equality compares instants only, so this check also requires the result to carry
    // UTC as its time spec.
    EXPECT_EQ(Run.Time.timeSpec(), Qt::UTC);
  }
}

// A run equal to After is skipped (berlin_strictly_after). A time in a spring gap moves forward by
// the gap: 02:30 on the Berlin change day runs at 03:30 CEST (01:30Z), and 02:15 on Lord Howe runs
// at 02:45 (15:45Z the day before). A time passed twice runs only at its first pass, 02:30 CEST
// (00:30Z), and the next run comes a day later at 02:30 CET (01:30Z). Repetitions count elapsed
// time: hourly from midnight EDT reaches 06:00Z, which is 01:00 EST. Both boundaries are
// inclusive.
const TEngineCase EngineCases[] = {
    // Europe/Berlin: clocks go forward 2025-03-30 02:00 and back 2025-10-26 03:00.
    {"berlin_daily_over_spring_change", "Europe/Berlin", Daily("2025-03-01T07:00:00"), "2025-03-29T12:00:00Z",
     "2025-03-30T05:00:00Z"},
    {"berlin_skipped_time_runs_after_the_gap", "Europe/Berlin", Daily("2025-03-01T02:30:00"),
     "2025-03-29T12:00:00Z", "2025-03-30T01:30:00Z"},
    {"berlin_day_after_the_gap", "Europe/Berlin", Daily("2025-03-01T02:30:00"), "2025-03-30T01:30:00Z",
     "2025-03-31T00:30:00Z"},
    {"berlin_twice_passed_time_first", "Europe/Berlin", Daily("2025-03-01T02:30:00"), "2025-10-25T12:00:00Z",
     "2025-10-26T00:30:00Z"},
    {"berlin_twice_passed_time_once", "Europe/Berlin", Daily("2025-03-01T02:30:00"), "2025-10-26T00:30:00Z",
     "2025-10-27T01:30:00Z"},
    {"berlin_strictly_after", "Europe/Berlin", Daily("2025-03-01T07:00:00"), "2025-03-31T05:00:00Z",
     "2025-04-01T05:00:00Z"},
    {"berlin_every_third_day", "Europe/Berlin", Daily("2025-03-01T07:00:00", 3), "2025-03-02T00:00:00Z",
     "2025-03-04T06:00:00Z"},
    {"berlin_fixed_offset_ignores_summer_time", "Europe/Berlin", Daily("2025-03-01T07:00:00+01:00"),
     "2025-03-30T00:00:00Z", "2025-03-30T06:00:00Z"},
    {"berlin_monthly_last_day_leap_year", "Europe/Berlin", Monthly("2024-01-01T07:00:00", LastDay),
     "2024-02-01T00:00:00Z", "2024-02-29T06:00:00Z"},
    {"berlin_day_31_skips_short_months", "Europe/Berlin", Monthly("2025-01-01T07:00:00", Day31),
     "2025-01-31T12:00:00Z", "2025-03-31T05:00:00Z"},
    {"berlin_months_of_the_mask", "Europe/Berlin", Monthly("2025-01-01T07:00:00", Day1 | Day15, Jan | Jul),
     "2025-01-15T12:00:00Z", "2025-07-01T05:00:00Z"},
    {"berlin_fourth_and_last_week_once_in_february", "Europe/Berlin",
     MonthlyDow("2025-01-01T07:00:00", Week4 | LastWeek, Fri), "2025-02-28T06:00:00Z",
     "2025-03-28T06:00:00Z"},
    {"berlin_fourth_then_last_week_in_may", "Europe/Berlin",
     MonthlyDow("2025-01-01T07:00:00", Week4 | LastWeek, Fri), "2025-05-23T05:00:00Z",
     "2025-05-30T05:00:00Z"},
    {"berlin_every_second_week_from_the_sunday_before", "Europe/Berlin",
     Weekly("2025-01-01T07:00:00", Mon, 2), "2025-01-01T00:00:00Z", "2025-01-13T06:00:00Z"},
    {"berlin_every_second_week_from_a_monday", "Europe/Berlin", Weekly("2025-01-06T07:00:00", Mon, 2),
     "2025-01-06T06:00:00Z", "2025-01-20T06:00:00Z"},
    {"berlin_repetition_within_the_window", "Europe/Berlin",
     Repeated(Daily("2025-06-01T08:00:00"), "PT15M", "PT1H"), "2025-06-02T06:20:00Z", "2025-06-02T06:30:00Z"},
    {"berlin_repetition_window_ends_before_its_end", "Europe/Berlin",
     Repeated(Daily("2025-06-01T08:00:00"), "PT15M", "PT1H"), "2025-06-02T06:45:00Z", "2025-06-03T06:00:00Z"},
    {"berlin_repetition_until_next_occurrence", "Europe/Berlin",
     Repeated(Daily("2025-06-01T08:00:00"), "PT6H", ""), "2025-06-02T22:30:00Z", "2025-06-03T00:00:00Z"},
    {"berlin_repetition_of_one_time_trigger_goes_on", "Europe/Berlin",
     Repeated(Once("2025-06-01T10:00:00Z"), "PT1H", ""), "2030-01-01T00:30:00Z", "2030-01-01T01:00:00Z"},
    {"berlin_start_boundary_inclusive", "Europe/Berlin", Once("2025-06-01T10:00:00"), "2025-06-01T07:59:59Z",
     "2025-06-01T08:00:00Z"},
    {"berlin_one_time_trigger_past", "Europe/Berlin", Once("2025-06-01T10:00:00"), "2025-06-01T08:00:00Z",
     ""},
    {"berlin_end_boundary_inclusive", "Europe/Berlin",
     Ending(Daily("2025-06-01T10:00:00"), "2025-06-03T10:00:00"), "2025-06-02T09:00:00Z",
     "2025-06-03T08:00:00Z"},
    {"berlin_after_end_boundary", "Europe/Berlin",
     Ending(Daily("2025-06-01T10:00:00"), "2025-06-03T09:59:59"), "2025-06-02T09:00:00Z", ""},
    {"berlin_no_start_boundary", "Europe/Berlin", Daily(""), "2025-06-02T09:00:00Z", ""},
    {"berlin_boot_trigger_has_no_time", "Europe/Berlin", Trigger(ttnBoot, "2025-06-01T10:00:00"),
     "2025-06-01T00:00:00Z", ""},
    {"berlin_impossible_day", "Europe/Berlin", Monthly("2025-01-01T07:00:00", 1u << 29, Feb),
     "2025-01-01T00:00:00Z", ""},

    // America/New_York: forward 2025-03-09 02:00, back 2025-11-02 02:00.
    {"new_york_skipped_time_runs_after_the_gap", "America/New_York", Daily("2025-03-01T02:30:00"),
     "2025-03-08T12:00:00Z", "2025-03-09T07:30:00Z"},
    {"new_york_twice_passed_time_first", "America/New_York", Daily("2025-03-01T01:30:00"),
     "2025-11-01T12:00:00Z", "2025-11-02T05:30:00Z"},
    {"new_york_twice_passed_time_once", "America/New_York", Daily("2025-03-01T01:30:00"),
     "2025-11-02T05:30:00Z", "2025-11-03T06:30:00Z"},
    {"new_york_weekly_two_days", "America/New_York", Weekly("2025-01-01T07:00:00", Mon | Fri),
     "2025-01-03T12:00:00Z", "2025-01-06T12:00:00Z"},
    {"new_york_repetition_in_absolute_hours", "America/New_York",
     Repeated(Daily("2025-11-01T00:00:00"), "PT1H", "P1D"), "2025-11-02T05:30:00Z", "2025-11-02T06:00:00Z"},

    // Australia/Lord_Howe: half an hour forward 2025-10-05 02:00, back 2025-04-06 02:00.
    {"lord_howe_skipped_time_shifted_by_half_an_hour", "Australia/Lord_Howe", Daily("2025-01-01T02:15:00"),
     "2025-10-04T00:00:00Z", "2025-10-04T15:45:00Z"},
    {"lord_howe_twice_passed_time_first", "Australia/Lord_Howe", Daily("2025-01-01T01:45:00"),
     "2025-04-05T00:00:00Z", "2025-04-05T14:45:00Z"},
    {"lord_howe_twice_passed_time_once", "Australia/Lord_Howe", Daily("2025-01-01T01:45:00"),
     "2025-04-05T14:45:00Z", "2025-04-06T15:15:00Z"},
    {"lord_howe_first_monday", "Australia/Lord_Howe", MonthlyDow("2025-01-01T07:00:00", Week1, Mon),
     "2025-01-01T00:00:00Z", "2025-01-05T20:00:00Z"},
};

// Each row becomes a test named by its Name field, so names must be unique and limited to letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rows, ScheduleEngine, testing::ValuesIn(EngineCases),
                         [](const testing::TestParamInfo<TEngineCase>& Info) { return Info.param.Name; });

TEST(ScheduleEngineTask, EarliestEnabledTriggerOfAnEnabledTaskWins)
{
  const QTimeZone Berlin("Europe/Berlin");
  TTaskDefinition Task;
  // In June Berlin is on summer time, so the 08:00 trigger falls at 06:00Z and beats 09:00
  // (07:00Z). The 07:00 trigger is disabled and the logon trigger has no time, so neither
  // competes.
  Task.Triggers = {Daily("2025-01-01T09:00:00"), Daily("2025-01-01T08:00:00"), Daily("2025-01-01T07:00:00"),
                   Trigger(ttnLogon, "")};
  Task.Triggers[1].RandomDelay = u"PT5M"_s;
  Task.Triggers[2].Enabled = false;
  const TNextRun Run = NextTaskRun(Task, Berlin, Utc("2025-06-02T00:00:00Z"));
  EXPECT_EQ(Run.Time, Utc("2025-06-02T06:00:00Z"));
  EXPECT_EQ(Run.Trigger, 1);
  // The random delay is reported on its own, in seconds (PT5M gives 300), and is not added to
  // Time.
  EXPECT_EQ(Run.RandomDelay, 300u);
  // Disabling the task removes every run, even though its triggers stay enabled.
  Task.Enabled = false;
  EXPECT_FALSE(NextTaskRun(Task, Berlin, Utc("2025-06-02T00:00:00Z")).IsValid());
}

TEST(ScheduleEngineTask, FarInstantsAreReachedWithoutWalkingEveryRun)
{
  // Ten thousand years of minute repetitions would never end one by one.
  const TTaskTriggerDef Minutely = Repeated(Once("2001-01-01T00:00:00Z"), "PT1M", "");
  // About 3.7 billion minutes separate the start from this instant, so the check only finishes if
  // the run is found by arithmetic on the interval.
  EXPECT_EQ(NextTriggerRun(Minutely, QTimeZone("UTC"), Utc("9000-06-01T12:00:30Z")).Time,
            Utc("9000-06-01T12:01:00Z"));
}

// systemd-analyze calendar on the same schedules, which it can express as
// long as no time falls into a gap of the zone.
TEST(ScheduleEngineSystemd, AgreesWithSystemdCalendar)
{
  const QString Tool = QStandardPaths::findExecutable(u"systemd-analyze"_s);
  // Without the tool the test skips rather than fails.
  if (Tool.isEmpty())
    GTEST_SKIP() << "systemd-analyze is not installed";
  // Each row pairs a trigger with the systemd calendar expression for the same schedule. In that
  // syntax ~01 counts from the month's last day, so *-*~01 is the last day and Fri *-*~01..07 is a
  // Friday within the last seven days, matching LastDay and LastWeek.
  const struct
  {
    const char* Zone;
    const char* Calendar;
    TTaskTriggerDef Trigger;
    const char* Base;
  } Cases[] = {
      {"Europe/Berlin", "*-*-* 07:00:00", Daily("2025-01-01T07:00:00"), "2025-03-29 12:00:00"},
      {"Europe/Berlin", "*-*~01 07:00:00", Monthly("2024-01-01T07:00:00", LastDay), "2024-02-01 00:00:00"},
      {"Europe/Berlin", "*-*-31 07:00:00", Monthly("2024-01-01T07:00:00", Day31), "2025-01-01 00:00:00"},
      {"Europe/Berlin", "*-01,07-01,15 07:00:00", Monthly("2024-01-01T07:00:00", Day1 | Day15, Jan | Jul),
       "2025-01-01 00:00:00"},
      {"Europe/Berlin", "Fri *-*~01..07 07:00:00", MonthlyDow("2024-01-01T07:00:00", LastWeek, Fri),
       "2025-01-01 00:00:00"},
      {"Europe/Berlin", "Sun *-*-* 02:30:00", Weekly("2024-01-07T02:30:00", Sun), "2025-10-19 00:00:00"},
      {"America/New_York", "Mon,Fri *-*-* 07:00:00", Weekly("2024-01-01T07:00:00", Mon | Fri),
       "2025-01-01 00:00:00"},
      {"America/New_York", "*-*-* 06:00:00", Daily("2024-01-01T06:00:00"), "2025-11-01 00:00:00"},
      {"Australia/Lord_Howe", "Mon *-*-01..07 07:00:00", MonthlyDow("2024-01-01T07:00:00", Week1, Mon),
       "2025-01-01 00:00:00"},
      {"Australia/Lord_Howe", "*-*-* 03:00:00", Daily("2024-01-01T03:00:00"), "2025-10-04 00:00:00"},
  };
  // Matches the Next elapse line and the numbered iteration lines, skips the weekday word and
  // captures the date and time.
  const QRegularExpression Line(
      u"(?:Next elapse|Iter\\. #\\d+): \\w+ (\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d) UTC"_s);
  for (const auto& Case : Cases) {
    const QString Calendar = QString::fromLatin1(Case.Calendar) + u' ' + QString::fromLatin1(Case.Zone);
    QProcess Process;
    QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
    // TZ=UTC in the child makes systemd-analyze print every elapse in UTC, whatever the zone of
    // the test machine.
    Environment.insert(u"TZ"_s, u"UTC"_s);
    Process.setProcessEnvironment(Environment);
    Process.start(Tool, {u"calendar"_s, u"--iterations=3"_s,
                         u"--base-time="_s + QString::fromLatin1(Case.Base) + u" UTC"_s, Calendar});
    ASSERT_TRUE(Process.waitForFinished(60000)) << Calendar.toStdString();
    ASSERT_EQ(Process.exitCode(), 0) << Process.readAllStandardError().toStdString();
    QList<QDateTime> Expected;
    for (const QRegularExpressionMatch& Match :
         Line.globalMatch(QString::fromUtf8(Process.readAllStandardOutput())))
      Expected << QDateTime::fromString(Match.captured(1), u"yyyy-MM-dd HH:mm:ss"_s).toUTC();
    for (QDateTime& Time : Expected)
      Time.setTimeSpec(Qt::UTC);
    ASSERT_EQ(Expected.size(), 3) << Calendar.toStdString();
    QDateTime After = QDateTime::fromString(QString::fromLatin1(Case.Base), u"yyyy-MM-dd HH:mm:ss"_s);
    After.setTimeSpec(Qt::UTC);
    // Each expected time becomes the next After, so the engine is walked through three consecutive
    // runs in the same way systemd iterates them.
    for (const QDateTime& Want : Expected) {
      const TNextRun Run = NextTriggerRun(Case.Trigger, QTimeZone(Case.Zone), After);
      EXPECT_EQ(Run.Time, Want) << Calendar.toStdString() << " after "
                                << After.toString(Qt::ISODate).toStdString();
      After = Want;
    }
  }
}

TEST(ScheduleEngineWallTime, ResolvesSkippedAndRepeatedTimes)
{
  // A gap time moves forward by the gap: 02:00 and 03:00 on the Berlin spring day both give
  // 01:00Z, and 02:59:59 gives 01:59:59Z. In the autumn overlap the earlier, summer-time pass is
  // taken, so 02:00 gives 00:00Z, while 03:00, past the overlap, gives 02:00Z.
  const struct
  {
    const char* Zone;
    QDate Date;
    QTime Time;
    const char* Instant;
  } Cases[] = {
      {"Europe/Berlin", {2025, 3, 30}, {2, 0}, "2025-03-30T01:00:00Z"},
      {"Europe/Berlin", {2025, 3, 30}, {2, 59, 59}, "2025-03-30T01:59:59Z"},
      {"Europe/Berlin", {2025, 3, 30}, {3, 0}, "2025-03-30T01:00:00Z"},
      {"Europe/Berlin", {2025, 10, 26}, {2, 0}, "2025-10-26T00:00:00Z"},
      {"Europe/Berlin", {2025, 10, 26}, {3, 0}, "2025-10-26T02:00:00Z"},
      {"Europe/Berlin", {2025, 7, 1}, {7, 0}, "2025-07-01T05:00:00Z"},
      {"UTC", {2025, 7, 1}, {7, 0}, "2025-07-01T07:00:00Z"},
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(ResolveWallTime(QTimeZone(Case.Zone), Case.Date, Case.Time), Utc(Case.Instant))
        << Case.Zone << ' ' << Case.Date.toString(Qt::ISODate).toStdString() << ' '
        << Case.Time.toString().toStdString();
}

} // namespace

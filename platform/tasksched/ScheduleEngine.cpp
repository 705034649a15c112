#include "platform/tasksched/ScheduleEngine.h"

#include "platform/tasksched/TaskTexts.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace {

constexpr qint64 SecondsPerDay = 86400;
constexpr qint64 Never = std::numeric_limits<qint64>::max();
const QDate Epoch(1970, 1, 1);

// The zone's offset from UTC at the instant Utc (Unix seconds).
int OffsetAt(const QTimeZone& Zone, qint64 Utc)
{
  return Zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(Utc, Qt::UTC));
}

// Date and time as seconds since 1970-01-01 00:00 of the same wall clock.
qint64 WallSeconds(QDate Date, QTime Time)
{
  return Epoch.daysTo(Date) * SecondsPerDay + Time.msecsSinceStartOfDay() / 1000;
}

qint64 Resolve(const QTimeZone& Zone, QDate Date, QTime Time)
{
  const qint64 Wall = WallSeconds(Date, Time);
  // Zones change their offset at most once within a day either side: the
  // wall time is read with the offset before and with the one after, and a
  // reading fits when the zone has that offset at the instant it gives.
  const int Before = OffsetAt(Zone, Wall - SecondsPerDay);
  const int After = OffsetAt(Zone, Wall + SecondsPerDay);
  const qint64 WithBefore = Wall - Before;
  const qint64 WithAfter = Wall - After;
  const bool BeforeFits = OffsetAt(Zone, WithBefore) == Before;
  const bool AfterFits = OffsetAt(Zone, WithAfter) == After;
  if (BeforeFits && AfterFits)
    return std::min(WithBefore, WithAfter); // passed twice (or no change): the first
  if (AfterFits)
    return WithAfter;
  // The only reading, or a skipped time: read with the offset before the
  // change, it lands the length of the gap later on the clock after it.
  return WithBefore;
}

// The wall-clock date of the instant Utc in Zone.
QDate WallDate(const QTimeZone& Zone, qint64 Utc)
{
  return QDateTime::fromSecsSinceEpoch(Utc, Qt::UTC).toTimeZone(Zone).date();
}

int DayBit(QDate Date)
{
  return Date.dayOfWeek() % 7; // Sunday 0
}

// A trigger's schedule, its texts read.
struct TSchedule
{
  int Type = ttnTime;
  QTimeZone Zone;
  QDate StartDate;
  QTime StartTime;
  qint64 Start = 0;
  qint64 End = Never;
  qint64 Days = 1;  // daily interval
  qint64 Weeks = 1; // weekly interval
  QDate WeekBase;   // the Sunday on or before the start day
  std::uint32_t DaysOfWeek = 0, WeeksOfMonth = 0, DaysOfMonth = 0, MonthsOfYear = 0;
  qint64 Interval = 0, Duration = 0;

  bool MonthlyKind() const { return Type == ttnMonthly || Type == ttnMonthlyDow; }
  // The week block of a day on or after WeekBase.
  qint64 Block(QDate Date) const { return WeekBase.daysTo(Date) / 7; }

  // False when the masks leave no day at all.
  bool CanMatch() const
  {
    switch (Type) {
    case ttnWeekly:
      return DaysOfWeek != 0;
    case ttnMonthly:
      return MonthsOfYear != 0 && DaysOfMonth != 0;
    case ttnMonthlyDow:
      return MonthsOfYear != 0 && DaysOfWeek != 0 && WeeksOfMonth != 0;
    }
    return true;
  }
  bool DateMatches(QDate Date) const;
  QDate NextDate(QDate From) const;
  QDate PrevDate(QDate From) const;
  qint64 OccurrenceOn(QDate Date) const { return Type == ttnTime ? Start : Resolve(Zone, Date, StartTime); }
  std::optional<qint64> FirstAfter(qint64 Instant) const;
  std::optional<qint64> LastAtOrBefore(qint64 Instant) const;
  qint64 NextRun(qint64 After) const;
};

bool TSchedule::DateMatches(QDate Date) const
{
  if (Date < StartDate)
    return false;
  const bool InMonth = (MonthsOfYear >> (Date.month() - 1)) & 1;
  const bool OnWeekDay = (DaysOfWeek >> DayBit(Date)) & 1;
  const int Day = Date.day();
  const int MonthDays = Date.daysInMonth();
  switch (Type) {
  case ttnTime:
    return Date == StartDate;
  case ttnDaily:
    return StartDate.daysTo(Date) % Days == 0;
  case ttnWeekly:
    return OnWeekDay && Block(Date) % Weeks == 0;
  case ttnMonthly:
    return InMonth &&
           (((DaysOfMonth >> (Day - 1)) & 1) || ((DaysOfMonth & LastDayOfMonthBit) && Day == MonthDays));
  case ttnMonthlyDow:
    return InMonth && OnWeekDay &&
           ((Day <= 28 && ((WeeksOfMonth >> ((Day - 1) / 7)) & 1)) ||
            ((WeeksOfMonth & LastWeekOfMonthBit) && Day > MonthDays - 7));
  }
  return false;
}

// The first matching day on or after From. Months outside the mask and week
// blocks that do not run are passed over whole; a schedule that can never
// match (day 30 in February alone) gives up after a hundred years.
QDate TSchedule::NextDate(QDate From) const
{
  QDate Date = std::max(From, StartDate);
  switch (Type) {
  case ttnTime:
    return Date == StartDate ? Date : QDate();
  case ttnDaily:
    return StartDate.addDays((StartDate.daysTo(Date) + Days - 1) / Days * Days);
  }
  if (!CanMatch())
    return QDate();
  const QDate Limit = Date.addYears(100);
  while (Date <= Limit) {
    if (MonthlyKind() && !((MonthsOfYear >> (Date.month() - 1)) & 1)) {
      Date = QDate(Date.year(), Date.month(), 1).addMonths(1);
      continue;
    }
    if (Type == ttnWeekly && Block(Date) % Weeks != 0) {
      Date = WeekBase.addDays((Block(Date) / Weeks + 1) * Weeks * 7);
      continue;
    }
    if (DateMatches(Date))
      return Date;
    Date = Date.addDays(1);
  }
  return QDate();
}

// The last matching day on or before From, not before the start day.
QDate TSchedule::PrevDate(QDate From) const
{
  QDate Date = From;
  if (Date < StartDate || !CanMatch())
    return QDate();
  switch (Type) {
  case ttnTime:
    return StartDate;
  case ttnDaily:
    return StartDate.addDays(StartDate.daysTo(Date) / Days * Days);
  }
  while (Date >= StartDate) {
    if (MonthlyKind() && !((MonthsOfYear >> (Date.month() - 1)) & 1)) {
      Date = QDate(Date.year(), Date.month(), 1).addDays(-1);
      continue;
    }
    if (Type == ttnWeekly && Block(Date) % Weeks != 0) {
      Date = WeekBase.addDays((Block(Date) / Weeks * Weeks + 1) * 7 - 1);
      continue;
    }
    if (DateMatches(Date))
      return Date;
    Date = Date.addDays(-1);
  }
  return QDate();
}

std::optional<qint64> TSchedule::FirstAfter(qint64 Instant) const
{
  // An occurrence lies on its own wall day, or a little after it when its
  // time was skipped; a day earlier is a safe place to begin.
  for (QDate Date = WallDate(Zone, Instant).addDays(-1);; Date = Date.addDays(1)) {
    Date = NextDate(Date);
    if (!Date.isValid())
      return std::nullopt;
    const qint64 Occurrence = OccurrenceOn(Date);
    if (Occurrence > Instant && Occurrence >= Start)
      return Occurrence;
  }
}

std::optional<qint64> TSchedule::LastAtOrBefore(qint64 Instant) const
{
  for (QDate Date = WallDate(Zone, Instant).addDays(1);; Date = Date.addDays(-1)) {
    Date = PrevDate(Date);
    if (!Date.isValid())
      return std::nullopt;
    const qint64 Occurrence = OccurrenceOn(Date);
    if (Occurrence <= Instant && Occurrence >= Start)
      return Occurrence;
  }
}

qint64 TSchedule::NextRun(qint64 After) const
{
  // The first repetition of the window that begins at Occurrence after After.
  const auto Repeat = [&](qint64 Occurrence) {
    return Occurrence + ((After - Occurrence) / Interval + 1) * Interval;
  };
  qint64 Best = Never;
  if (Interval <= 0) {
    Best = FirstAfter(After).value_or(Never);
  } else if (Duration > 0) {
    // Windows still open after After began after After - Duration.
    std::optional<qint64> Occurrence = FirstAfter(After - Duration);
    for (; Occurrence && *Occurrence <= After; Occurrence = FirstAfter(*Occurrence))
      if (const qint64 Run = Repeat(*Occurrence); Run - *Occurrence < Duration)
        Best = std::min(Best, Run);
    if (Occurrence)
      Best = std::min(Best, *Occurrence);
  } else {
    const std::optional<qint64> Previous = LastAtOrBefore(After);
    const std::optional<qint64> Next = FirstAfter(After);
    if (Previous && (!Next || Repeat(*Previous) < *Next))
      Best = Repeat(*Previous);
    else if (Next)
      Best = *Next;
  }
  return Best <= End ? Best : Never;
}

// The instant of a boundary text: its own offset when it has one, else a
// wall time of Zone; nullopt for an empty or invalid text.
std::optional<qint64> BoundaryInstant(const QString& Text, const QTimeZone& Zone)
{
  const TTaskTimeFields Fields = ReadTaskTime(Text);
  if (!Fields.IsValid())
    return std::nullopt;
  if (Fields.HasZone)
    return WallSeconds(Fields.Date, Fields.Time) - Fields.OffsetSeconds;
  return Resolve(Zone, Fields.Date, Fields.Time);
}

bool MakeSchedule(const TTaskTriggerDef& Trigger, const QTimeZone& Local, TSchedule& S)
{
  const TTaskTimeFields Start = ReadTaskTime(Trigger.StartBoundary);
  if (!IsTimeTrigger(Trigger.Type) || !Start.IsValid())
    return false;
  S.Type = Trigger.Type;
  S.Zone = Start.HasZone ? QTimeZone(Start.OffsetSeconds) : Local;
  S.StartDate = Start.Date;
  S.StartTime = Start.Time;
  S.Start = Resolve(S.Zone, S.StartDate, S.StartTime);
  S.End = BoundaryInstant(Trigger.EndBoundary, S.Zone).value_or(Never);
  S.Days = std::max<qint64>(1, Trigger.DaysInterval);
  S.Weeks = std::max<qint64>(1, Trigger.WeeksInterval);
  S.WeekBase = S.StartDate.addDays(-DayBit(S.StartDate));
  S.DaysOfWeek = Trigger.DaysOfWeek & AllDaysOfWeek;
  S.WeeksOfMonth = Trigger.WeeksOfMonth & AllWeeksOfMonth;
  S.DaysOfMonth = Trigger.DaysOfMonth;
  S.MonthsOfYear = Trigger.MonthsOfYear & AllMonths;
  S.Interval = DurationToSeconds(Trigger.RepetitionInterval);
  S.Duration = DurationToSeconds(Trigger.RepetitionDuration);
  return true;
}

} // namespace

QDateTime ResolveWallTime(const QTimeZone& Zone, QDate Date, QTime Time)
{
  return QDateTime::fromSecsSinceEpoch(Resolve(Zone, Date, Time), Qt::UTC);
}

QDateTime BoundaryTime(const QString& Text, const QTimeZone& Zone)
{
  const std::optional<qint64> Instant = BoundaryInstant(Text, Zone);
  return Instant ? QDateTime::fromSecsSinceEpoch(*Instant, Qt::UTC) : QDateTime();
}

TNextRun NextTriggerRun(const TTaskTriggerDef& Trigger, const QTimeZone& Zone, const QDateTime& After)
{
  TSchedule S;
  TNextRun Result;
  if (!After.isValid() || !MakeSchedule(Trigger, Zone, S))
    return Result;
  const qint64 Run = S.NextRun(After.toSecsSinceEpoch());
  if (Run != Never) {
    Result.Time = QDateTime::fromSecsSinceEpoch(Run, Qt::UTC);
    Result.RandomDelay = DurationToSeconds(Trigger.RandomDelay);
  }
  return Result;
}

TNextRun NextTaskRun(const TTaskDefinition& Task, const QTimeZone& Zone, const QDateTime& After)
{
  TNextRun Best;
  if (!Task.Enabled)
    return Best;
  for (std::size_t I = 0; I < Task.Triggers.size(); ++I) {
    if (!Task.Triggers[I].Enabled)
      continue;
    TNextRun Run = NextTriggerRun(Task.Triggers[I], Zone, After);
    if (Run.IsValid() && (!Best.IsValid() || Run.Time < Best.Time)) {
      Best = Run;
      Best.Trigger = int(I);
    }
  }
  return Best;
}

#pragma once

#include "platform/tasksched/TaskDefinition.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QTimeZone>

#include <cstdint>

// When scheduled tasks run: a pure function of a task definition, a time zone
// and an instant, with the same rules for every caller (the registration, the
// runner after a run, the resynchronisation at log-in).
//
// - Wall times resolve in the given zone. A time the zone skips when its
//   clocks go forward runs shifted forward by the gap (02:30 in Berlin on the
//   change day runs at 03:30), so a run is never dropped; a time the zone
//   passes twice when its clocks go back runs once, at its first occurrence.
//   A start boundary with a zone suffix ("Z", "+02:00") makes the whole
//   schedule one of that fixed offset.
// - The start boundary gives the first day and the time of day of every
//   occurrence; start and end boundaries are inclusive. An end boundary
//   without a suffix is a wall time of the schedule's zone.
// - Daily: every DaysInterval days from the start day. Weekly: the days of
//   the mask in every WeeksInterval-th week, weeks counted in blocks of seven
//   days from the Sunday on or before the start day. Monthly: the days of the
//   mask (days 29 to 31 skip the months without them; the last-day bit is the
//   last day of each month) in the months of the mask. Monthly by weekday:
//   the week days of the mask in the weeks of the mask, week 1 being days 1
//   to 7, week 4 days 22 to 28 and the last week the month's last seven days;
//   a day named twice runs once.
// - Repetition counts absolute seconds: an occurrence O runs again at
//   O + k * Interval for every k with k * Interval below Duration; an empty
//   (or zero) Duration repeats until the next occurrence, or for ever after
//   the last one.
// - Only enabled time and calendar triggers of an enabled task have due
//   times; boot, log-on, event and the other triggers have none here.

// The next run of a trigger or task.
struct TNextRun
{
  QDateTime Time;                // UTC; invalid when nothing is due
  int Trigger = -1;              // the trigger's index in the definition
  std::uint32_t RandomDelay = 0; // that trigger's random delay, in seconds

  bool IsValid() const { return Time.isValid(); }
};

// The instant of the wall-clock time Date Time in Zone, by the rules above
// for times the zone skips or passes twice; UTC.
QDateTime ResolveWallTime(const QTimeZone& Zone, QDate Date, QTime Time);

// The instant of a start or end boundary text: its own offset when it has
// one, else a wall time of Zone (by the rules above); UTC, invalid for an
// empty or invalid text.
QDateTime BoundaryTime(const QString& Text, const QTimeZone& Zone);

// The first run of Trigger strictly after After, whether or not the trigger
// is enabled.
TNextRun NextTriggerRun(const TTaskTriggerDef& Trigger, const QTimeZone& Zone, const QDateTime& After);

// The first run of any enabled time trigger of Task strictly after After
// (the earliest trigger wins a tie); invalid for a disabled task.
TNextRun NextTaskRun(const TTaskDefinition& Task, const QTimeZone& Zone, const QDateTime& After);

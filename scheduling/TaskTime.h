#pragma once

#include "common/BuConsts.h"
#include "platform/tasksched/TaskTexts.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>

// The times, spans and quoted paths of the Task Scheduler objects as texts:
// task-time texts and duration texts (their rules in TaskTexts.h, whose
// ReadNextNumber, DurationToSeconds and SecondsToDuration belong here too),
// the display text of a run time, paths without their enclosing quotes, and
// the clock of a task's times.
// Date-times are wall-clock values of the computer's zone.

class TTaskService;

// The date-time of a task-time text and whether text followed its seconds.
struct TParsedTaskTime
{
  TDateTime Value = 0;
  bool HasZone = false;
};

// The wall-clock date-time written in Text (its zone suffix is not applied),
// and whether any text followed the seconds. 0 and false for an empty text
// and for numbers that form no date and time (month 13).
TParsedTaskTime ParseTaskTime(const QString& Text);

// The date-time of ParseTaskTime.
TDateTime TaskTimeToDateTime(const QString& Text);

// The task-time text of Value, empty when Value is below 1 (no date). With
// WithZone the offset of Zone on Value's own date follows (Berlin, 1 July
// 07:00: "+02:00", whatever today's offset): "Z" for 0, else "+hh:mm" or
// "-hh:mm".
QString DateTimeToTaskTime(TDateTime Value, bool WithZone,
                           const QTimeZone& Zone = QTimeZone::systemTimeZone());

// Empty for a value before 1 January 2000 (times never set); else the date
// in the locale's short date format, a blank and the time in its long time
// format without zone name, the time left out at exactly midnight.
QString RunTimeText(TDateTime Value, const QLocale& Locale = QLocale());

// The locale's long time format without its zone name ("h:mm:ss AP t"
// gives "h:mm:ss AP"): how run times show a time.
QString LongTimePattern(const QLocale& Locale = QLocale());

// The locale's short time format, hours and minutes, without seconds and
// zone name ("h:mm AP", "HH:mm"): how time pickers show a time, as the
// schedules keep whole minutes.
QString ShortTimePattern(const QLocale& Locale = QLocale());

// Text without its enclosing double quotes: a text that does not begin with
// '"' stays as it is; otherwise the text up to the next single '"' is taken,
// with doubled quotes read as one and anything after the closing quote
// dropped. An opening quote without a closing one (or with nothing between)
// leaves the text unchanged unless it ends with '"'.
QString DequoteText(const QString& Text);

// A date-time as a QDateTime of the same wall-clock fields (local time);
// invalid for a value that is no date-time. And back.
QDateTime WallDateTime(TDateTime Value);
TDateTime DateTimeOfWall(const QDateTime& Value);

// The date-time the wall clock of Zone shows at Instant; 0 for an invalid
// instant.
TDateTime WallTimeOf(const QDateTime& Instant, const QTimeZone& Zone);

// The clock and the zone of a task's times: those of Service, the system's
// without a service.
QDateTime TaskClockNow(const TTaskService* Service);
QTimeZone TaskClockZone(const TTaskService* Service);

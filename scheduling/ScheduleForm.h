#pragma once

#include "scheduling/AdvancedSettings.h"
#include "scheduling/WinTaskTrigger.h"

#include <QDateTime>
#include <QString>

#include <cstdint>

class TWinTask;

// The schedule pages of the scheduled-task wizard as plain values: which of
// the six kinds of schedule, and the values of its step page, read from one
// trigger of a task and written back to it.

// The kinds of schedule the wizard offers, in the order of its choices.
enum TScheduleCycle
{
  scDaily,
  scWeekly,
  scMonthly,
  scOneTime,
  scLogon,
  scWakeUp
};

// Day masks: a trigger's has bit 0 Sunday to bit 6 Saturday, the day boxes'
// bit 0 Monday to bit 6 Sunday.
std::uint32_t SundayFirstToMondayFirst(std::uint32_t Mask);
std::uint32_t MondayFirstToSundayFirst(std::uint32_t Mask);

// The values of the schedule pages. Start holds the date and time that all
// date and time pickers show (wall clock of the task's zone).
struct TScheduleForm
{
  QString Title;
  int Cycle = scDaily;
  bool Enabled = true;
  QDateTime Start;
  // Daily.
  bool EveryDay = true;
  int DaysInterval = 2;
  // Weekly: bit 0 Monday to bit 6 Sunday.
  int WeeksInterval = 1;
  std::uint32_t WeekDays = 1;
  // Monthly: "Days:" with MonthDays (bit 0 day 1 to bit 30 day 31, bit 31
  // "Last"), or "On:" with MonthWeeks (bit 0 first to bit 4 last week) and
  // MonthWeekdays (bit 0 Monday to bit 6 Sunday); Months bit 0 January.
  bool DayOfMonth = true;
  std::uint32_t MonthDays = 0;
  std::uint32_t MonthWeeks = 1;
  std::uint32_t MonthWeekdays = 1;
  std::uint32_t Months = AllMonths;
  // One time.
  bool RandomDelay = false;
  TSpanChoice Random = DelayChoice(0);
  // Logon and wake-up.
  bool Activate = true;
  bool Delay = false;
  TSpanChoice DelaySpan = DelayChoice(0);
  QString Subscription = WakeUpQuery();
  QString LogonUser;

  bool operator==(const TScheduleForm&) const = default;
};

// The state every load starts from: a new daily schedule starting at Now,
// and the defaults of the advanced settings (end date Now).
void ResetSchedule(const QDateTime& Now, TScheduleForm& Form, TAdvancedSettings& AdvSet);

// Whether this system starts the tasks of a trigger: idle, registration,
// session-state and custom triggers, event triggers with a query other than
// the wake-up one, and log-on triggers for another user never run here.
bool IsRunnableTrigger(const TWinTaskTrigger& Trigger);

// The kind of the trigger as the messages name it, with " (not run on this
// system)" for one that IsRunnableTrigger refuses.
QString TriggerKindText(const TWinTaskTrigger& Trigger);

// One line of a task's schedule list: the 1-based number, ": " and the
// trigger's description, marked like TriggerKindText.
QString TriggerLine(int Index, const TWinTaskTrigger& Trigger);

// The outcome of loading a trigger.
struct TTriggerLoad
{
  // Empty when the wizard can edit the trigger; else the message that says
  // why not.
  QString Error;
  // Set when the trigger's end lies before Now: the text that tells the user
  // it expired, "This schedule expired on %s."
  QString Warning;
};

// Loads trigger Index of Task (-1: a new trigger) into the state that
// ResetSchedule left. Now is the wall clock; TaskDate the task's date (for
// the default end date). The end boundary is kept even when it has passed,
// so that confirming does not let an expired trigger run again.
TTriggerLoad LoadTrigger(TWinTask& Task, int Index, const QDateTime& Now, TScheduleForm& Form,
                         TAdvancedSettings& AdvSet);

// Writes the pages into trigger Index of Task: a new trigger when Index is
// -1, a new one in place of the old when the kind differs; Index then holds
// the trigger written. False, with Error "Could not delete trigger (%u)"
// CR LF "Task: " and TaskName, and nothing written, when the old trigger
// cannot be deleted.
bool SaveTrigger(TWinTask& Task, int& Index, const TScheduleForm& Form, const TAdvancedSettings& AdvSet,
                 const QString& TaskName, QString& Error);

// The trigger kind the pages write.
TWinTaskTriggerType CycleTriggerType(const TScheduleForm& Form);

// The start written: the date and the time of day rounded to whole minutes.
QDateTime RoundedToMinute(const QDateTime& Value);

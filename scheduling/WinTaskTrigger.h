#pragma once

#include "common/BuConsts.h"
#include "platform/tasksched/TaskDefinition.h"
#include "scheduling/TaskTime.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <cstddef>
#include <cstdint>

class TTaskService;
class TWinTask;

// The kinds of trigger, each its number in a definition.
enum TWinTaskTriggerType
{
  ttEvent = ttnEvent,
  ttTime = ttnTime,
  ttDaily = ttnDaily,
  ttWeekly = ttnWeekly,
  ttMonthly = ttnMonthly,
  ttMonthlyDow = ttnMonthlyDow,
  ttIdle = ttnIdle,
  ttRegistration = ttnRegistration,
  ttBoot = ttnBoot,
  ttLogon = ttnLogon,
  ttSessionStateChange = ttnSessionStateChange,
  ttCustom = ttnCustom
};

// The number of a trigger type, and the type of a number (TriggerTypeOf: 10,
// 12 and any number not named above give ttCustom).
inline int TriggerTypeNumber(TWinTaskTriggerType Type)
{
  return Type;
}
inline TWinTaskTriggerType TriggerTypeOfNumber(int Number)
{
  return TWinTaskTriggerType(TriggerTypeOf(Number));
}

// "On an event", "One time", "Daily", "Weekly", "Monthly" (both monthly
// kinds), "On idle", "On task creation/modification", "At startup", "At log
// on", "On session state change", "Custom trigger"; translated.
QString TriggerTypeText(TWinTaskTriggerType Type);

// One trigger of a task definition, an item of its TWinTask's trigger list.
// It lives as long as that item: deleting a trigger of the task, writing its
// XmlText or a Refresh end it. Spans are seconds, times wall-clock
// date-times of the task's zone. A property of another trigger type than the
// trigger's reads as 0, false or empty and ignores writes, as does a write
// outside the property's range.
class TWinTaskTrigger
{
public:
  TWinTaskTrigger(const TWinTaskTrigger&) = delete;
  TWinTaskTrigger& operator=(const TWinTaskTrigger&) = delete;

  // Start and end boundary; 0 when not set. A value below 1 clears it; a
  // value is written with the zone offset of its own date when UseTimeZone.
  TDateTime StartTime() const { return TaskTimeToDateTime(Def().StartBoundary); }
  void SetStartTime(TDateTime Value) { Def().StartBoundary = BoundaryText(Value); }
  TDateTime EndTime() const { return TaskTimeToDateTime(Def().EndBoundary); }
  void SetEndTime(TDateTime Value) { Def().EndBoundary = BoundaryText(Value); }
  bool Enabled() const { return Def().Enabled; }
  void SetEnabled(bool Value) { Def().Enabled = Value; }
  QString Id() const { return Def().Id; }
  void SetId(const QString& Value) { Def().Id = Value; }
  // 0 writes an empty text (no limit, no repetition).
  std::uint32_t ExecutionTimeLimit() const { return DurationToSeconds(Def().ExecutionTimeLimit); }
  void SetExecutionTimeLimit(std::uint32_t Seconds) { Def().ExecutionTimeLimit = SecondsToDuration(Seconds); }
  std::uint32_t Interval() const { return DurationToSeconds(Def().RepetitionInterval); }
  void SetInterval(std::uint32_t Seconds) { Def().RepetitionInterval = SecondsToDuration(Seconds); }
  std::uint32_t Duration() const { return DurationToSeconds(Def().RepetitionDuration); }
  void SetDuration(std::uint32_t Seconds) { Def().RepetitionDuration = SecondsToDuration(Seconds); }
  bool StopAtDurationEnd() const { return Def().StopAtDurationEnd; }
  void SetStopAtDurationEnd(bool Value) { Def().StopAtDurationEnd = Value; }

  // The type the trigger was attached with; every type test uses it.
  TWinTaskTriggerType TriggerType() const { return FTriggerType; }
  QString TriggerTypeAsString() const { return TriggerTypeText(FTriggerType); }
  // The one-line description of the trigger in the user's locale.
  QString TriggerString() const;
  // Set when the start boundary carried a zone suffix when attached.
  bool UseTimeZone() const { return FTimeZone; }
  void SetUseTimeZone(bool Value) { FTimeZone = Value; }

  // Daily: every so many days (write when above 0).
  std::int16_t DaysInterval() const;
  void SetDaysInterval(std::int16_t Value);
  // Weekly and monthly by weekday: bit 0 Sunday to bit 6 Saturday (1 to 127).
  std::int32_t DaysOfWeek() const;
  void SetDaysOfWeek(std::int32_t Value);
  // Weekly: every so many weeks (write when above 0).
  std::int32_t WeeksInterval() const;
  void SetWeeksInterval(std::int32_t Value);
  // Monthly by weekday: bit 0 first to bit 3 fourth week, bit 4 the last
  // week (1 to 31); bit 4 is RunOnLastWeekOfMonth.
  std::int32_t WeeksOfMonth() const;
  void SetWeeksOfMonth(std::int32_t Value);
  bool RunOnLastWeekOfMonth() const;
  void SetRunOnLastWeekOfMonth(bool Value);
  // Monthly: bit 0 day 1 to bit 30 day 31, bit 31 the last day (any mask but
  // 0); bit 31 is RunOnLastDayOfMonth.
  std::uint32_t DaysOfMonth() const;
  void SetDaysOfMonth(std::uint32_t Value);
  bool RunOnLastDayOfMonth() const;
  void SetRunOnLastDayOfMonth(bool Value);
  // Monthly kinds: bit 0 January to bit 11 December (1 to 4095).
  std::int32_t MonthsOfYear() const;
  void SetMonthsOfYear(std::int32_t Value);
  // One time, daily, weekly, monthly kinds.
  std::uint32_t RandomDelay() const;
  void SetRandomDelay(std::uint32_t Seconds);
  // Event, boot, log-on.
  std::uint32_t Delay() const;
  void SetDelay(std::uint32_t Seconds);
  // Log-on: the user whose log-on starts the task; empty for any user.
  QString LogonUserId() const;
  void SetLogonUserId(const QString& Value);
  // Event: the event query.
  QString Subscription() const;
  void SetSubscription(const QString& Value);

  // Start time now (written with the current UseTimeZone), then the log-on
  // user (taking effect on a log-on trigger only).
  void SetToDefault(const QString& AUserId);

  // The trigger as the definition keeps it.
  const TTaskTriggerDef& Data() const { return Def(); }

private:
  friend class TWinTask;
  // Trigger Index of Definition, whose times are those of the clock and zone
  // of Service (TaskClockNow).
  TWinTaskTrigger(TTaskDefinition& Definition, const TTaskService* Service, std::size_t Index);

  TTaskTriggerDef& Def() const { return FDefinition->Triggers[FIndex]; }
  bool Is(TWinTaskTriggerType Type) const { return FTriggerType == Type; }
  QString BoundaryText(TDateTime Value) const;

  TTaskDefinition* FDefinition;
  const TTaskService* FService;
  std::size_t FIndex;
  TWinTaskTriggerType FTriggerType;
  bool FTimeZone = false;
};

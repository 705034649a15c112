/*
 * Carries one trigger of a scheduled task to and from the wizard's plain schedule values.
 * ResetSchedule sets the starting state; LoadTrigger then fills the form and advanced settings
 * from a trigger, or reports why the wizard cannot edit it. SaveTrigger writes the values back,
 * replacing the trigger when its kind changes. IsRunnableTrigger decides which triggers count as
 * running on this system, and the two mask converters bridge the trigger's Sunday-first day bits
 * and the form's Monday-first ones. Times pass between the QDateTime wall clock and TDateTime day
 * counts through WallDateTime and DateTimeOfWall.
 */
#include "scheduling/ScheduleForm.h"

#include "common/ExtSysUtils.h"
#include "common/KeldraUtils.h"
#include "common/Translate.h"
#include "scheduling/TaskTime.h"
#include "scheduling/WinTaskDefinition.h"
#include "platform/tasksched/TaskDefinition.h"
#include "scheduling/WinTaskScheduler.h"

#include <QLocale>

namespace {

using namespace Qt::StringLiterals;

// Truncates to the minute, dropping seconds and milliseconds: 10:15:59 gives 10:15, unlike
// RoundedToMinute.
QDateTime CutToMinute(const QDateTime& Value)
{
  const QTime Time = Value.time();
  return QDateTime(Value.date(), QTime(Time.hour(), Time.minute()));
}

// An unchecked delay box writes 0, whatever span it shows.
std::uint32_t DelaySeconds(bool Active, const TSpanChoice& Choice)
{
  return Active ? ChoiceSeconds(Choice) : 0;
}

} // namespace

// Bits 1 to 6 (Monday to Saturday) move down to 0 to 5, and bit 0 (Sunday) moves up to 6; for
// example Sunday plus Monday, 0x03, gives 0x41.
std::uint32_t SundayFirstToMondayFirst(std::uint32_t Mask)
{
  return ((Mask >> 1) & 0x3F) | ((Mask & 1) << 6);
}

// The reverse: Monday to Saturday shift up one bit, bit 6 (Sunday) comes back as bit 0, and the
// AllDaysOfWeek mask bounds the result.
std::uint32_t MondayFirstToSundayFirst(std::uint32_t Mask)
{
  return ((Mask << 1) & AllDaysOfWeek) | ((Mask >> 6) & 1);
}

void ResetSchedule(const QDateTime& Now, TScheduleForm& Form, TAdvancedSettings& AdvSet)
{
  Form = TScheduleForm();
  Form.Title = UnitsText("New schedule");
  Form.Start = Now;
  AdvSet = TAdvancedSettings();
  AdvSet.EndDate = DateTimeOfWall(Now);
}

bool IsRunnableTrigger(const TWinTaskTrigger& Trigger)
{
  // Event and log-on triggers depend on their data; every kind not listed runs.
  switch (Trigger.TriggerType()) {
  case ttEvent:
    return IsWakeUpTrigger(Trigger.Data());
  case ttLogon:
    return IsOwnLogonTrigger(Trigger.Data());
  case ttIdle:
  case ttRegistration:
  case ttSessionStateChange:
  case ttCustom:
    return false;
  default:
    return true;
  }
}

QString TriggerKindText(const TWinTaskTrigger& Trigger)
{
  QString Text = Trigger.TriggerTypeAsString();
  if (!IsRunnableTrigger(Trigger))
    Text += UnitsText(" (not run on this system)");
  return Text;
}

QString TriggerLine(int Index, const TWinTaskTrigger& Trigger)
{
  QString Text = QString::number(Index + 1) + u": "_s + Trigger.TriggerString();
  if (!IsRunnableTrigger(Trigger))
    Text += UnitsText(" (not run on this system)");
  return Text;
}

TTriggerLoad LoadTrigger(TWinTask& Task, int Index, const QDateTime& Now, TScheduleForm& Form,
                         TAdvancedSettings& AdvSet)
{
  TTriggerLoad Result;
  // An out-of-range index loads a new daily schedule on top of ResetSchedule's state, with neither
  // error nor warning.
  if (Index < 0 || Index >= Task.TriggerCount()) {
    Form.Title = UnitsText("New schedule");
    Form.Cycle = scDaily;
    return Result;
  }
  TWinTaskTrigger& Trigger = Task.GetTrigger(Index);
  Form.Title = OrdinalText(Index + 1) + UnitsText("Schedule");
  Form.Enabled = Trigger.Enabled();

  // A start below 1 counts as unset, because TDateTime counts days; the form then shows Now cut to
  // the minute.
  const bool HasStart = Trigger.StartTime() >= 1;
  Form.Start = HasStart ? WallDateTime(Trigger.StartTime()) : CutToMinute(Now);
  Form.Activate = true;

  // The stored end stays as it is, also when it has passed: dropping it
  // would let the trigger run again.
  const TDateTime End = Trigger.EndTime();
  AdvSet.UseEndDate = End >= 1;
  if (AdvSet.UseEndDate) {
    AdvSet.EndDate = End;
    if (WallDateTime(End) < Now)
      Result.Warning = FormatSafe(UnitsText("This schedule expired on %s."),
                                  {QLocale().toString(WallDateTime(End), QLocale::ShortFormat)});
  } else {
    // Without a stored end, the default end is the task's date (or Now) plus 366 days, less one
    // second (1/86400 of a day).
    const TDateTime From = Task.Date() >= 1 ? Task.Date() : DateTimeOfWall(Now);
    AdvSet.EndDate = From + 366.0 - 1.0 / 86400;
  }
  AdvSet.RepeatTask = Trigger.Interval() > 0;
  if (AdvSet.RepeatTask) {
    // The trigger's seconds become whole minutes, truncated: 90 s gives 1.
    AdvSet.MinutesInterval = std::int32_t(Trigger.Interval() / 60);
    AdvSet.MinutesDuration = std::int32_t(Trigger.Duration() / 60);
  }
  AdvSet.StopEndDuration = Trigger.StopAtDurationEnd();
  AdvSet.UseLimit = Trigger.ExecutionTimeLimit() > 0;
  if (AdvSet.UseLimit)
    AdvSet.MinutesLimit = std::int32_t(Trigger.ExecutionTimeLimit() / 60);

  // Unlisted kinds, and event or log-on triggers that do not run here, reach the error below with
  // the common fields already filled.
  const bool Runnable = IsRunnableTrigger(Trigger);
  switch (Trigger.TriggerType()) {
  case ttEvent:
    if (!Runnable)
      break;
    Form.Subscription = Trigger.Subscription();
    Form.Cycle = scWakeUp;
    // For wake-up and log-on triggers Activate means a start time is set, since such a start is
    // optional.
    Form.Activate = HasStart;
    Form.DelaySpan = DelayChoice(Trigger.Delay());
    Form.Delay = Trigger.Delay() > 0;
    return Result;
  case ttTime:
    Form.Cycle = scOneTime;
    Form.Random = DelayChoice(Trigger.RandomDelay());
    Form.RandomDelay = Trigger.RandomDelay() > 0;
    return Result;
  case ttDaily:
    Form.Cycle = scDaily;
    // An interval of 0 or 1 shows as every day, and DaysInterval then keeps its default.
    Form.EveryDay = Trigger.DaysInterval() <= 1;
    if (!Form.EveryDay)
      Form.DaysInterval = Trigger.DaysInterval();
    return Result;
  case ttWeekly:
    Form.Cycle = scWeekly;
    Form.WeeksInterval = Trigger.WeeksInterval();
    Form.WeekDays = SundayFirstToMondayFirst(std::uint32_t(Trigger.DaysOfWeek()));
    return Result;
  case ttMonthly:
    Form.Cycle = scMonthly;
    Form.DayOfMonth = true;
    Form.MonthDays = Trigger.DaysOfMonth();
    Form.Months = std::uint32_t(Trigger.MonthsOfYear());
    return Result;
  case ttMonthlyDow:
    Form.Cycle = scMonthly;
    Form.DayOfMonth = false;
    Form.MonthWeeks = std::uint32_t(Trigger.WeeksOfMonth());
    Form.MonthWeekdays = SundayFirstToMondayFirst(std::uint32_t(Trigger.DaysOfWeek()));
    Form.Months = std::uint32_t(Trigger.MonthsOfYear());
    return Result;
  case ttLogon:
    // A log-on trigger without a user is not editable here.
    if (Trigger.LogonUserId().isEmpty() || !Runnable)
      break;
    Form.Cycle = scLogon;
    Form.Activate = HasStart;
    Form.DelaySpan = DelayChoice(Trigger.Delay());
    Form.Delay = Trigger.Delay() > 0;
    Form.LogonUser = Trigger.LogonUserId();
    return Result;
  default:
    break;
  }
  Result.Error = FormatSafe(UnitsText("The trigger mode \"%s\" is not supported by Keldra.\r\n"
                                      "Please use the Windows Task Scheduler for editing!"),
                            {TriggerKindText(Trigger)});
  return Result;
}

TWinTaskTriggerType CycleTriggerType(const TScheduleForm& Form)
{
  switch (Form.Cycle) {
  case scWeekly:
    return ttWeekly;
  case scMonthly:
    return Form.DayOfMonth ? ttMonthly : ttMonthlyDow;
  case scOneTime:
    return ttTime;
  case scLogon:
    return ttLogon;
  case scWakeUp:
    return ttEvent;
  default:
    // scDaily and any unknown cycle give ttDaily.
    return ttDaily;
  }
}

QDateTime RoundedToMinute(const QDateTime& Value)
{
  // Rounds half up on whole seconds: 10:15:30 gives 10:16, while 23:59:45 gives 86415 / 60 = 1440
  // minutes, which addSecs carries to midnight of the next day.
  const int Seconds = Value.time().msecsSinceStartOfDay() / 1000;
  const int Minutes = (Seconds + 30) / 60;
  return QDateTime(Value.date(), QTime(0, 0)).addSecs(std::int64_t(Minutes) * 60);
}

bool SaveTrigger(TWinTask& Task, int& Index, const TScheduleForm& Form, const TAdvancedSettings& AdvSet,
                 const QString& TaskName, QString& Error)
{
  const TWinTaskTriggerType Kind = CycleTriggerType(Form);
  // An out-of-range index appends a trigger of the form's kind, and Index then points at it.
  if (Index < 0 || Index >= Task.TriggerCount()) {
    Task.NewTrigger(Kind);
    Index = Task.TriggerCount() - 1;
  } else if (Task.GetTrigger(Index).TriggerType() != Kind) {
    // A failed deletion ends here: the old trigger with the new kind's
    // settings would be a mixed trigger.
    if (!Task.DeleteTrigger(Index)) {
      Error = FormatSafe(UnitsText("Could not delete trigger (%u)\r\nTask: "), {unsigned(Index)}) + TaskName;
      return false;
    }
    Task.NewTrigger(Kind);
    Index = Task.TriggerCount() - 1;
  }
  TWinTaskTrigger& Trigger = Task.GetTrigger(Index);
  Trigger.SetEnabled(Form.Enabled);

  // Event and log-on triggers without Activate get start 0, that is, none.
  const bool Event = Kind == ttEvent || Kind == ttLogon;
  const TDateTime Start = Event && !Form.Activate ? 0 : DateTimeOfWall(RoundedToMinute(Form.Start));
  // An end not after the start would never let the trigger run.
  Trigger.SetEndTime(!AdvSet.UseEndDate                      ? 0
                     : Start >= 1 && AdvSet.EndDate <= Start ? Start + 1.0 / 1440
                                                             : AdvSet.EndDate);
  Trigger.SetStopAtDurationEnd(AdvSet.StopEndDuration);
  // Minutes become seconds for the trigger; without repetition both values are 0.
  Trigger.SetDuration(AdvSet.RepeatTask ? std::uint32_t(AdvSet.MinutesDuration) * 60 : 0);
  Trigger.SetInterval(AdvSet.RepeatTask ? std::uint32_t(AdvSet.MinutesInterval) * 60 : 0);
  Trigger.SetExecutionTimeLimit(AdvSet.UseLimit ? std::uint32_t(AdvSet.MinutesLimit) * 60 : 0);

  switch (Kind) {
  case ttTime:
    Trigger.SetRandomDelay(DelaySeconds(Form.RandomDelay, Form.Random));
    break;
  case ttDaily:
    Trigger.SetDaysInterval(std::int16_t(Form.EveryDay ? 1 : Form.DaysInterval));
    break;
  case ttWeekly:
    Trigger.SetWeeksInterval(Form.WeeksInterval);
    Trigger.SetDaysOfWeek(
        std::int32_t(Form.WeekDays & AllDaysOfWeek ? MondayFirstToSundayFirst(Form.WeekDays) : 2));
    break;
  case ttMonthly:
    // No day chosen writes day 1 (bit 0), and no month writes January.
    Trigger.SetDaysOfMonth(Form.MonthDays ? Form.MonthDays : 1);
    Trigger.SetMonthsOfYear(std::int32_t(Form.Months & AllMonths ? Form.Months & AllMonths : 1));
    break;
  case ttMonthlyDow:
    Trigger.SetWeeksOfMonth(
        std::int32_t(Form.MonthWeeks & AllWeeksOfMonth ? Form.MonthWeeks & AllWeeksOfMonth : 1));
    Trigger.SetDaysOfWeek(
        std::int32_t(Form.MonthWeekdays & AllDaysOfWeek ? MondayFirstToSundayFirst(Form.MonthWeekdays) : 2));
    Trigger.SetMonthsOfYear(std::int32_t(Form.Months & AllMonths ? Form.Months & AllMonths : 1));
    break;
  case ttEvent:
    Trigger.SetSubscription(Form.Subscription);
    Trigger.SetDelay(DelaySeconds(Form.Delay, Form.DelaySpan));
    break;
  case ttLogon:
    Trigger.SetLogonUserId(Form.LogonUser);
    Trigger.SetDelay(DelaySeconds(Form.Delay, Form.DelaySpan));
    break;
  default:
    break;
  }
  Trigger.SetStartTime(Start);
  return true;
}

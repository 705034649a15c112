#include "scheduling/WinTaskDefinition.h"

#include "common/Translate.h"
#include "platform/tasksched/TaskService.h"
#include "scheduling/TaskTime.h"

#include <algorithm>
#include <cerrno>
#include <limits>

namespace {

using namespace Qt::StringLiterals;

std::uint32_t Clamped(std::uint64_t Seconds)
{
  return std::uint32_t(std::min<std::uint64_t>(Seconds, std::numeric_limits<std::uint32_t>::max()));
}

// The last component of a program path.
QString ProgramOf(const QString& Path)
{
  return Path.mid(Path.lastIndexOf(u'/') + 1);
}

} // namespace

QString ActionTypeText(TWinTaskActionType Type)
{
  switch (Type) {
  case taCom:
    return UnitsText("File handler");
  case taMail:
    return UnitsText("Send an email");
  case taMessage:
    return UnitsText("Display a message");
  default:
    return UnitsText("Start a program");
  }
}

QString CompatibilityText(TWinTaskCompatibility Value)
{
  static const char* const Texts[] = {TextId("deprecated"), TextId("Windows XP"), TextId("Windows Vista"),
                                      TextId("Windows 7"), TextId("Windows 10")};
  return UnitsText(Texts[Value]);
}

TWinTaskCompatibility SystemTaskCompatibility()
{
  return tcWin10;
}

int TaskPriorityNumber(TThreadPriority Priority)
{
  static const int Numbers[] = {10, 9, 7, 5, 3, 1, 0};
  return Numbers[Priority];
}

TThreadPriority TaskPriorityOfNumber(int Number)
{
  static const TThreadPriority Priorities[] = {tpTimeCritical, tpHighest, tpHigher, tpHigher,
                                               tpNormal,       tpNormal,  tpNormal, tpLower,
                                               tpLower,        tpLowest,  tpIdle};
  return Number >= 0 && Number <= 10 ? Priorities[Number] : tpNormal;
}

// --- Actions ---

TTaskActionDef& TWinTaskAction::Def() const
{
  return FTask->FDef.Actions[FIndex];
}

TTaskActionDef& TWinTaskAction::ExecDef() const
{
  if (ActionType() != taExec)
    throw ETaskSchedError(EINVAL, UnitsText("The action does not start a program"));
  return Def();
}

TWinTaskActionType TWinTaskAction::ActionType() const
{
  return TWinTaskActionType(ActionTypeOf(Def().Type));
}

QString TWinTaskAction::Id() const
{
  return Def().Id;
}

void TWinTaskAction::SetId(const QString& Value)
{
  Def().Id = Value;
}

QString TWinTaskAction::ExecPath() const
{
  const QString Path = ExecDef().Path;
  const QString Result = DequoteText(Path);
  // '""x"' reads as nothing; the text between the outer quotes is meant.
  if (Result.isEmpty() && Path.size() > 2 && Path.startsWith(u'"') && Path.endsWith(u'"'))
    return Path.mid(1, Path.size() - 2);
  return Result;
}

void TWinTaskAction::SetExecPath(const QString& Value)
{
  ExecDef().Path = Value;
}

QString TWinTaskAction::ExecArguments() const
{
  return ExecDef().Arguments;
}

void TWinTaskAction::SetExecArguments(const QString& Value)
{
  ExecDef().Arguments = Value;
}

QString TWinTaskAction::ExecWorkingDirectory() const
{
  return ExecDef().WorkingDirectory;
}

void TWinTaskAction::SetExecWorkingDirectory(const QString& Value)
{
  ExecDef().WorkingDirectory = Value;
}

// --- Idle settings ---

std::uint32_t TWinTaskIdleSettings::IdleDuration() const
{
  return DurationToSeconds(FTask->FDef.IdleDuration);
}

void TWinTaskIdleSettings::SetIdleDuration(std::uint32_t Seconds)
{
  FTask->FDef.IdleDuration = SecondsToDuration(Seconds);
}

std::uint32_t TWinTaskIdleSettings::WaitTimeout() const
{
  return DurationToSeconds(FTask->FDef.IdleWaitTimeout);
}

void TWinTaskIdleSettings::SetWaitTimeout(std::uint32_t Seconds)
{
  FTask->FDef.IdleWaitTimeout = SecondsToDuration(Seconds);
}

bool TWinTaskIdleSettings::RestartOnIdle() const
{
  return FTask->FDef.IdleRestartOnIdle;
}

void TWinTaskIdleSettings::SetRestartOnIdle(bool Value)
{
  FTask->FDef.IdleRestartOnIdle = Value;
}

bool TWinTaskIdleSettings::StopOnIdleEnd() const
{
  return FTask->FDef.IdleStopOnIdleEnd;
}

void TWinTaskIdleSettings::SetStopOnIdleEnd(bool Value)
{
  FTask->FDef.IdleStopOnIdleEnd = Value;
}

// --- Settings ---

bool TWinTaskSettings::AllowDemandStart() const
{
  return FTask->FDef.AllowStartOnDemand;
}

void TWinTaskSettings::SetAllowDemandStart(bool Value)
{
  FTask->FDef.AllowStartOnDemand = Value;
}

bool TWinTaskSettings::AllowHardTerminate() const
{
  return FTask->FDef.AllowHardTerminate;
}

void TWinTaskSettings::SetAllowHardTerminate(bool Value)
{
  FTask->FDef.AllowHardTerminate = Value;
}

TWinTaskCompatibility TWinTaskSettings::Compatibility() const
{
  return TWinTaskCompatibility(CompatibilityOf(FTask->FDef.Compatibility));
}

void TWinTaskSettings::SetCompatibility(TWinTaskCompatibility Value)
{
  FTask->FDef.Compatibility = Value;
}

std::int32_t TWinTaskSettings::DeleteExpiredTaskAfter() const
{
  const QString& Text = FTask->FDef.DeleteExpiredTaskAfter;
  return Text.isEmpty() ? -1 : std::int32_t(DurationToSeconds(Text) / 3600);
}

void TWinTaskSettings::SetDeleteExpiredTaskAfter(std::int32_t Hours)
{
  FTask->FDef.DeleteExpiredTaskAfter = Hours < 0    ? QString()
                                       : Hours == 0 ? u"PT0S"_s
                                                    : SecondsToDuration(Clamped(std::uint64_t(Hours) * 3600));
}

bool TWinTaskSettings::DisallowOnBatteries() const
{
  return FTask->FDef.DisallowStartIfOnBatteries;
}

void TWinTaskSettings::SetDisallowOnBatteries(bool Value)
{
  FTask->FDef.DisallowStartIfOnBatteries = Value;
}

std::uint32_t TWinTaskSettings::ExecutionTimeLimit() const
{
  return DurationToSeconds(FTask->FDef.ExecutionTimeLimit) / 3600;
}

void TWinTaskSettings::SetExecutionTimeLimit(std::uint32_t Hours)
{
  FTask->FDef.ExecutionTimeLimit = SecondsToDuration(Clamped(std::uint64_t(Hours) * 3600));
}

bool TWinTaskSettings::Hidden() const
{
  return FTask->FDef.Hidden;
}

void TWinTaskSettings::SetHidden(bool Value)
{
  FTask->FDef.Hidden = Value;
}

TMultipleInstances TWinTaskSettings::MultipleInstances() const
{
  return TMultipleInstances(InstancesOf(FTask->FDef.MultipleInstances));
}

void TWinTaskSettings::SetMultipleInstances(TMultipleInstances Value)
{
  FTask->FDef.MultipleInstances = Value;
}

TThreadPriority TWinTaskSettings::Priority() const
{
  return TaskPriorityOfNumber(FTask->FDef.Priority);
}

void TWinTaskSettings::SetPriority(TThreadPriority Value)
{
  FTask->FDef.Priority = TaskPriorityNumber(Value);
}

std::uint32_t TWinTaskSettings::RestartCount() const
{
  return std::uint32_t(std::max(0, FTask->FDef.RestartCount));
}

void TWinTaskSettings::SetRestartCount(std::uint32_t Value)
{
  FTask->FDef.RestartCount = int(std::min<std::uint32_t>(Value, std::numeric_limits<int>::max()));
}

std::uint32_t TWinTaskSettings::RestartInterval() const
{
  return DurationToSeconds(FTask->FDef.RestartInterval) / 60;
}

void TWinTaskSettings::SetRestartInterval(std::uint32_t Minutes)
{
  FTask->FDef.RestartInterval = SecondsToDuration(Clamped(std::uint64_t(Minutes) * 60));
}

bool TWinTaskSettings::RunIfMissed() const
{
  return FTask->FDef.StartWhenAvailable;
}

void TWinTaskSettings::SetRunIfMissed(bool Value)
{
  FTask->FDef.StartWhenAvailable = Value;
}

bool TWinTaskSettings::RunOnlyIfIdle() const
{
  return FTask->FDef.RunOnlyIfIdle;
}

void TWinTaskSettings::SetRunOnlyIfIdle(bool Value)
{
  FTask->FDef.RunOnlyIfIdle = Value;
}

bool TWinTaskSettings::RunOnlyIfNetwork() const
{
  return FTask->FDef.RunOnlyIfNetworkAvailable;
}

void TWinTaskSettings::SetRunOnlyIfNetwork(bool Value)
{
  FTask->FDef.RunOnlyIfNetworkAvailable = Value;
}

bool TWinTaskSettings::StopOnBatteries() const
{
  return FTask->FDef.StopIfGoingOnBatteries;
}

void TWinTaskSettings::SetStopOnBatteries(bool Value)
{
  FTask->FDef.StopIfGoingOnBatteries = Value;
}

bool TWinTaskSettings::WakeToRun() const
{
  return FTask->FDef.WakeToRun;
}

void TWinTaskSettings::SetWakeToRun(bool Value)
{
  FTask->FDef.WakeToRun = Value;
}

// --- Task ---

TWinTask::TWinTask(TTaskDefinition Definition, std::shared_ptr<TTaskService> Service)
    : FDef(std::move(Definition)), FService(std::move(Service)), FSettings(*this)
{
  Refresh();
}

TWinTask::~TWinTask() = default;

QDateTime TWinTask::Now() const
{
  return FService ? FService->Now() : QDateTime::currentDateTimeUtc();
}

QTimeZone TWinTask::TimeZone() const
{
  return FService ? FService->TimeZone() : QTimeZone::systemTimeZone();
}

TDateTime TWinTask::Date() const
{
  return TaskTimeToDateTime(FDef.Date);
}

void TWinTask::SetDate(TDateTime Value)
{
  FDef.Date = DateTimeToTaskTime(Value, false);
}

QString TWinTask::DateAsString() const
{
  return RunTimeText(Date());
}

QString TWinTask::XmlText() const
{
  return QString::fromUtf8(WriteTaskXml(FDef));
}

void TWinTask::SetXmlText(const QString& Value)
{
  TTaskDefinition Definition;
  QString ErrorText;
  if (!ReadTaskXml(Value, Definition, ErrorText))
    throw ETaskSchedError(EINVAL, ErrorText);
  FDef = std::move(Definition);
  Refresh();
}

void TWinTask::Refresh()
{
  FTriggers.clear();
  FActions.clear();
  for (std::size_t I = 0; I < FDef.Triggers.size(); ++I)
    FTriggers.emplace_back(new TWinTaskTrigger(FDef, FService.get(), I));
  for (std::size_t I = 0; I < FDef.Actions.size(); ++I)
    FActions.emplace_back(new TWinTaskAction(*this, I));
}

TWinTaskAction& TWinTask::NewAction(TWinTaskActionType Type)
{
  TTaskActionDef Action;
  Action.Type = Type;
  FDef.Actions.push_back(Action);
  FActions.emplace_back(new TWinTaskAction(*this, FDef.Actions.size() - 1));
  FSelectedAction = ActionCount() - 1;
  return *FActions.back();
}

bool TWinTask::DeleteAction(int Index)
{
  if (Index < 0 || Index >= ActionCount())
    return true;
  FDef.Actions.erase(FDef.Actions.begin() + Index);
  FActions.erase(FActions.begin() + Index);
  for (std::size_t I = std::size_t(Index); I < FActions.size(); ++I)
    FActions[I]->FIndex = I;
  return true;
}

TWinTaskTrigger& TWinTask::NewTrigger(TWinTaskTriggerType Type)
{
  if (Type == ttCustom)
    throw ETaskSchedError(EINVAL, UnitsText("A custom trigger cannot be created"));
  TTaskTriggerDef Trigger;
  Trigger.Type = Type;
  FDef.Triggers.push_back(Trigger);
  FTriggers.emplace_back(new TWinTaskTrigger(FDef, FService.get(), FDef.Triggers.size() - 1));
  FTriggers.back()->SetToDefault(UserId());
  return *FTriggers.back();
}

bool TWinTask::DeleteTrigger(int Index)
{
  if (Index < 0 || Index >= TriggerCount())
    return true;
  FDef.Triggers.erase(FDef.Triggers.begin() + Index);
  FTriggers.erase(FTriggers.begin() + Index);
  for (std::size_t I = std::size_t(Index); I < FTriggers.size(); ++I)
    FTriggers[I]->FIndex = I;
  return true;
}

int TWinTask::IndexOfApp(const QString& AppFilter)
{
  FSelectedAction = -1;
  if (!AppFilter.isEmpty())
    for (int I = 0; I < ActionCount(); ++I)
      if (FActions[std::size_t(I)]->ActionType() == taExec &&
          ProgramOf(FActions[std::size_t(I)]->ExecPath()) == AppFilter) {
        FSelectedAction = I;
        break;
      }
  return FSelectedAction;
}

int TWinTask::IndexOfNextExecAction(int FromIndex)
{
  FSelectedAction = -1;
  for (int I = std::max(0, FromIndex); I < ActionCount(); ++I)
    if (FActions[std::size_t(I)]->ActionType() == taExec) {
      FSelectedAction = I;
      break;
    }
  return FSelectedAction;
}

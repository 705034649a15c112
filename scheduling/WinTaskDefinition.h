#pragma once

#include "common/BuConsts.h"
#include "common/CBFunctions.h"
#include "common/Exceptions.h"
#include "platform/tasksched/TaskDefinition.h"
#include "platform/tasksched/TaskTexts.h"
#include "scheduling/WinTaskTrigger.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <cstdint>
#include <memory>
#include <vector>

class TTaskService;

// A request the task service refused: ErrorCode is an errno value, the
// message names the task or file and the reason.
class ETaskSchedError : public EKeldraError
{
public:
  ETaskSchedError(int Code, QString Message) : EKeldraError(std::move(Message)), FErrorCode(Code) {}
  int ErrorCode() const noexcept { return FErrorCode; }

private:
  int FErrorCode;
};

// The kinds of action, of account, of compatibility and of what a start does
// while the task runs; each value is its number in a definition, and a number
// reads as the value of its ...Of rule (TaskDefinition.h).
enum TWinTaskActionType
{
  taExec = atnExec,
  taCom = atnComHandler,
  taMail = atnSendEmail,
  taMessage = atnShowMessage
};

enum TLogonType
{
  ltNone = ltnNone,
  ltPassword = ltnPassword,
  ltS4U = ltnS4U,
  ltToken = ltnInteractiveToken,
  ltGroup = ltnGroup,
  ltService = ltnServiceAccount,
  ltTokenPassword = ltnInteractiveTokenOrPassword
};

enum TWinTaskCompatibility
{
  tcAT,
  tcXP,
  tcVista,
  tcWin7,
  tcWin10 = LatestCompatibility
};

enum TMultipleInstances
{
  miParallel = minParallel,
  miQueue = minQueue,
  miIgnoreNew = minIgnoreNew,
  miStopExisting = minStopExisting
};

// "Start a program", "File handler", "Send an email", "Display a message".
QString ActionTypeText(TWinTaskActionType Type);
// "deprecated", "Windows XP", "Windows Vista", "Windows 7", "Windows 10".
QString CompatibilityText(TWinTaskCompatibility Value);
// The compatibility of new tasks: this system has every feature, tcWin10.
TWinTaskCompatibility SystemTaskCompatibility();
// Task priorities 0 (highest) to 10 (lowest) and thread priorities: written
// 10, 9, 7, 5, 3, 1, 0 for tpIdle to tpTimeCritical; read 8 as tpLower, 4 and
// 6 as tpNormal, 2 as tpHigher, and any number outside 0 to 10 as tpNormal.
int TaskPriorityNumber(TThreadPriority Priority);
TThreadPriority TaskPriorityOfNumber(int Number);

// One action of a task definition, an item of its TWinTask's action list
// (it lives as long as that item).
class TWinTaskAction
{
public:
  TWinTaskAction(const TWinTaskAction&) = delete;
  TWinTaskAction& operator=(const TWinTaskAction&) = delete;

  TWinTaskActionType ActionType() const { return TWinTaskActionType(ActionTypeOf(Def().Type)); }
  QString ActionTypeAsString() const { return ActionTypeText(ActionType()); }
  QString Id() const { return Def().Id; }
  void SetId(const QString& Value) { Def().Id = Value; }
  // The program-start values; on another kind of action they raise
  // ETaskSchedError (EINVAL). The path reads without enclosing double
  // quotes; a path that began with two quotes reads as the text between its
  // first and last character.
  QString ExecPath() const;
  void SetExecPath(const QString& Value) { ExecDef().Path = Value; }
  QString ExecArguments() const { return ExecDef().Arguments; }
  void SetExecArguments(const QString& Value) { ExecDef().Arguments = Value; }
  QString ExecWorkingDirectory() const { return ExecDef().WorkingDirectory; }
  void SetExecWorkingDirectory(const QString& Value) { ExecDef().WorkingDirectory = Value; }

private:
  friend class TWinTask;
  TWinTaskAction(TTaskDefinition& Definition, std::size_t Index) : FDefinition(&Definition), FIndex(Index) {}
  TTaskActionDef& Def() const { return FDefinition->Actions[FIndex]; }
  TTaskActionDef& ExecDef() const;

  TTaskDefinition* FDefinition;
  std::size_t FIndex;
};

// The idle settings of a task definition; spans in seconds.
class TWinTaskIdleSettings
{
public:
  std::uint32_t IdleDuration() const { return DurationToSeconds(FDef.IdleDuration); }
  void SetIdleDuration(std::uint32_t Seconds) { FDef.IdleDuration = SecondsToDuration(Seconds); }
  std::uint32_t WaitTimeout() const { return DurationToSeconds(FDef.IdleWaitTimeout); }
  void SetWaitTimeout(std::uint32_t Seconds) { FDef.IdleWaitTimeout = SecondsToDuration(Seconds); }
  bool RestartOnIdle() const { return FDef.IdleRestartOnIdle; }
  void SetRestartOnIdle(bool Value) { FDef.IdleRestartOnIdle = Value; }
  bool StopOnIdleEnd() const { return FDef.IdleStopOnIdleEnd; }
  void SetStopOnIdleEnd(bool Value) { FDef.IdleStopOnIdleEnd = Value; }

private:
  friend class TWinTaskSettings;
  explicit TWinTaskIdleSettings(TTaskDefinition& Definition) : FDef(Definition) {}
  TTaskDefinition& FDef;
};

// The settings of a task definition.
class TWinTaskSettings
{
public:
  bool AllowDemandStart() const { return FDef.AllowStartOnDemand; }
  void SetAllowDemandStart(bool Value) { FDef.AllowStartOnDemand = Value; }
  bool AllowHardTerminate() const { return FDef.AllowHardTerminate; }
  void SetAllowHardTerminate(bool Value) { FDef.AllowHardTerminate = Value; }
  TWinTaskCompatibility Compatibility() const
  {
    return TWinTaskCompatibility(CompatibilityOf(FDef.Compatibility));
  }
  void SetCompatibility(TWinTaskCompatibility Value) { FDef.Compatibility = Value; }
  // Hours: -1 (never) when not set; a negative value clears it, 0 writes
  // PT0S.
  std::int32_t DeleteExpiredTaskAfter() const;
  void SetDeleteExpiredTaskAfter(std::int32_t Hours);
  bool DisallowOnBatteries() const { return FDef.DisallowStartIfOnBatteries; }
  void SetDisallowOnBatteries(bool Value) { FDef.DisallowStartIfOnBatteries = Value; }
  // Hours; 0 writes an empty text (no limit).
  std::uint32_t ExecutionTimeLimit() const;
  void SetExecutionTimeLimit(std::uint32_t Hours);
  bool Hidden() const { return FDef.Hidden; }
  void SetHidden(bool Value) { FDef.Hidden = Value; }
  TWinTaskIdleSettings& IdleSettings() { return FIdleSettings; }
  TMultipleInstances MultipleInstances() const
  {
    return TMultipleInstances(InstancesOf(FDef.MultipleInstances));
  }
  void SetMultipleInstances(TMultipleInstances Value) { FDef.MultipleInstances = Value; }
  TThreadPriority Priority() const { return TaskPriorityOfNumber(FDef.Priority); }
  void SetPriority(TThreadPriority Value) { FDef.Priority = TaskPriorityNumber(Value); }
  std::uint32_t RestartCount() const;
  void SetRestartCount(std::uint32_t Value);
  // Minutes.
  std::uint32_t RestartInterval() const;
  void SetRestartInterval(std::uint32_t Minutes);
  // Start a run that was missed as soon as possible.
  bool RunIfMissed() const { return FDef.StartWhenAvailable; }
  void SetRunIfMissed(bool Value) { FDef.StartWhenAvailable = Value; }
  bool RunOnlyIfIdle() const { return FDef.RunOnlyIfIdle; }
  void SetRunOnlyIfIdle(bool Value) { FDef.RunOnlyIfIdle = Value; }
  bool RunOnlyIfNetwork() const { return FDef.RunOnlyIfNetworkAvailable; }
  void SetRunOnlyIfNetwork(bool Value) { FDef.RunOnlyIfNetworkAvailable = Value; }
  bool StopOnBatteries() const { return FDef.StopIfGoingOnBatteries; }
  void SetStopOnBatteries(bool Value) { FDef.StopIfGoingOnBatteries = Value; }
  bool WakeToRun() const { return FDef.WakeToRun; }
  void SetWakeToRun(bool Value) { FDef.WakeToRun = Value; }

private:
  friend class TWinTask;
  explicit TWinTaskSettings(TTaskDefinition& Definition) : FDef(Definition), FIdleSettings(Definition) {}
  TTaskDefinition& FDef;
  TWinTaskIdleSettings FIdleSettings;
};

// A task definition with its registration information, account, settings,
// actions and triggers. It comes from TWinTaskScheduler::NewTask (the
// caller's) or from a registered task (that task's); changes reach the
// stored task only through TWinTaskFolder::RegisterTask. The action and
// trigger items stand for the definition's actions and triggers by
// position: item i is action or trigger i.
class TWinTask
{
public:
  // Service gives the clock and the zone of wall times (the system's when
  // there is none).
  explicit TWinTask(TTaskDefinition Definition = TTaskDefinition(),
                    std::shared_ptr<TTaskService> Service = nullptr);
  ~TWinTask();
  TWinTask(const TWinTask&) = delete;
  TWinTask& operator=(const TWinTask&) = delete;

  QString Author() const { return FDef.Author; }
  void SetAuthor(const QString& Value) { FDef.Author = Value; }
  QString Description() const { return FDef.Description; }
  void SetDescription(const QString& Value) { FDef.Description = Value; }
  QString Documentation() const { return FDef.Documentation; }
  void SetDocumentation(const QString& Value) { FDef.Documentation = Value; }
  // Registration date: 0 when not set or not a date; written without zone,
  // a value below 1 clearing it.
  TDateTime Date() const;
  void SetDate(TDateTime Value);
  QString DateAsString() const;
  // The free text of the definition; the wizard keeps its task tag here.
  QString UserData() const { return FDef.Data; }
  void SetUserData(const QString& Value) { FDef.Data = Value; }
  // The principal.
  QString Id() const { return FDef.PrincipalId; }
  void SetId(const QString& Value) { FDef.PrincipalId = Value; }
  QString DisplayName() const { return FDef.DisplayName; }
  void SetDisplayName(const QString& Value) { FDef.DisplayName = Value; }
  QString UserId() const { return FDef.UserId; }
  void SetUserId(const QString& Value) { FDef.UserId = Value; }
  QString GroupId() const { return FDef.GroupId; }
  void SetGroupId(const QString& Value) { FDef.GroupId = Value; }
  TLogonType LogonType() const { return TLogonType(LogonTypeOf(FDef.LogonType)); }
  void SetLogonType(TLogonType Value) { FDef.LogonType = Value; }
  bool HighestRunLevel() const { return FDef.RunLevel == 1; }
  void SetHighestRunLevel(bool Value) { FDef.RunLevel = Value ? 1 : 0; }
  // The whole definition as a task file text; writing it replaces the
  // definition and rebuilds the lists, or raises ETaskSchedError (EINVAL)
  // and changes nothing when the text is no task definition.
  QString XmlText() const;
  void SetXmlText(const QString& Value);
  QString CompatibilityAsString() const { return CompatibilityText(FSettings.Compatibility()); }

  int ActionCount() const { return int(FActions.size()); }
  int TriggerCount() const { return int(FTriggers.size()); }
  TWinTaskAction& GetAction(int Index) { return *FActions.at(std::size_t(Index)); }
  TWinTaskTrigger& GetTrigger(int Index) { return *FTriggers.at(std::size_t(Index)); }
  int SelectedAction() const { return FSelectedAction; }
  TWinTaskSettings& Settings() { return FSettings; }

  // Makes the action and trigger items anew from the definition.
  void Refresh();
  // Appends an action; SelectedAction becomes its index.
  TWinTaskAction& NewAction(TWinTaskActionType Type);
  // True, doing nothing, for an index out of range; else removes the action.
  bool DeleteAction(int Index);
  // Appends a trigger set to its defaults with the principal's user
  // (SetToDefault); ttCustom cannot be made and raises ETaskSchedError.
  TWinTaskTrigger& NewTrigger(TWinTaskTriggerType Type);
  bool DeleteTrigger(int Index);
  // The first program-start action whose program, the last component of its
  // path, is AppFilter exactly; -1 when none is or AppFilter is empty.
  // SelectedAction takes the result.
  int IndexOfApp(const QString& AppFilter);
  // The first program-start action from FromIndex on; -1 when none.
  // SelectedAction takes the result.
  int IndexOfNextExecAction(int FromIndex);

  // The definition as it would be registered.
  const TTaskDefinition& Definition() const { return FDef; }
  // The clock and zone of the task's times.
  QDateTime Now() const;
  QTimeZone TimeZone() const;

private:
  // Removes entry Index of Entries and its item; the items after it move up
  // a place.
  template <class TItem, class TEntry>
  static bool EraseItem(std::vector<TEntry>& Entries, std::vector<std::unique_ptr<TItem>>& Items, int Index);

  TTaskDefinition FDef;
  std::shared_ptr<TTaskService> FService;
  std::vector<std::unique_ptr<TWinTaskAction>> FActions;
  std::vector<std::unique_ptr<TWinTaskTrigger>> FTriggers;
  int FSelectedAction = -1;
  TWinTaskSettings FSettings;
};

/*
 * Implements the task definition wrapper. TWinTask owns a TTaskDefinition and keeps parallel
 * vectors of trigger and action wrappers, each of which refers to the definition by its index.
 * Refresh, NewTrigger, NewAction and EraseItem keep each wrapper's index equal to the position of
 * its entry. The settings accessors convert the definition's duration texts to whole hours or
 * minutes and back, capping at 32 bits. A selected-action index is set by NewAction, IndexOfApp
 * and IndexOfNextExecAction.
 */
#include "scheduling/WinTaskDefinition.h"

#include "common/Translate.h"
#include "scheduling/TaskTime.h"

#include <algorithm>
#include <cerrno>
#include <limits>

namespace {

using namespace Qt::StringLiterals;

std::uint32_t Clamped(std::uint64_t Seconds)
{
  // Caps the value so hour and minute products cannot wrap: 2000000 hours times 3600 is 7200000000
  // seconds, which becomes 4294967295.
  return std::uint32_t(std::min<std::uint64_t>(Seconds, std::numeric_limits<std::uint32_t>::max()));
}

// The last component of a program path.
QString ProgramOf(const QString& Path)
{
  // Without any '/', lastIndexOf returns -1, so the whole path is returned.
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
  // Any other type, taExec included, is shown as starting a program.
  default:
    return UnitsText("Start a program");
  }
}

QString CompatibilityText(TWinTaskCompatibility Value)
{
  static const char* const Texts[] = {TextId("deprecated"), TextId("Windows XP"), TextId("Windows Vista"),
                                      TextId("Windows 7"), TextId("Windows 10")};
  // The array is indexed by the enum value, so its order follows the enum's order.
  return UnitsText(Texts[Value]);
}

TWinTaskCompatibility SystemTaskCompatibility()
{
  return tcWin10;
}

int TaskPriorityNumber(TThreadPriority Priority)
{
  // The array is indexed by the priority's enum value, and the numbers run from 10 down to 0.
  static const int Numbers[] = {10, 9, 7, 5, 3, 1, 0};
  return Numbers[Priority];
}

TThreadPriority TaskPriorityOfNumber(int Number)
{
  static const TThreadPriority Priorities[] = {tpTimeCritical, tpHighest, tpHigher, tpHigher,
                                               tpNormal,       tpNormal,  tpNormal, tpLower,
                                               tpLower,        tpLowest,  tpIdle};
  // Several numbers share one priority: 2 and 3 are tpHigher, 4 to 6 tpNormal, and 7 and 8
  // tpLower. Anything outside 0 to 10 is also tpNormal.
  return Number >= 0 && Number <= 10 ? Priorities[Number] : tpNormal;
}

// --- Actions ---

TTaskActionDef& TWinTaskAction::ExecDef() const
{
  // Throws ETaskSchedError with EINVAL rather than returning another action type's definition, so
  // ExecPath fails on any non-program action.
  if (ActionType() != taExec)
    throw ETaskSchedError(EINVAL, UnitsText("The action does not start a program"));
  return Def();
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

// --- Settings ---

std::int32_t TWinTaskSettings::DeleteExpiredTaskAfter() const
{
  // An empty text means the task is never deleted and reads as -1; only whole hours count, so 5400
  // seconds read as 1.
  return FDef.DeleteExpiredTaskAfter.isEmpty()
             ? -1
             : std::int32_t(DurationToSeconds(FDef.DeleteExpiredTaskAfter) / 3600);
}

void TWinTaskSettings::SetDeleteExpiredTaskAfter(std::int32_t Hours)
{
  // Negative values clear the text, and 0 writes PT0S so it stays distinct from the empty text.
  FDef.DeleteExpiredTaskAfter = Hours < 0    ? QString()
                                : Hours == 0 ? u"PT0S"_s
                                             : SecondsToDuration(Clamped(std::uint64_t(Hours) * 3600));
}

std::uint32_t TWinTaskSettings::ExecutionTimeLimit() const
{
  // Integer division, so a limit shorter than an hour reads as 0.
  return DurationToSeconds(FDef.ExecutionTimeLimit) / 3600;
}

void TWinTaskSettings::SetExecutionTimeLimit(std::uint32_t Hours)
{
  FDef.ExecutionTimeLimit = SecondsToDuration(Clamped(std::uint64_t(Hours) * 3600));
}

std::uint32_t TWinTaskSettings::RestartCount() const
{
  // A negative stored count reads as 0.
  return std::uint32_t(std::max(0, FDef.RestartCount));
}

void TWinTaskSettings::SetRestartCount(std::uint32_t Value)
{
  // Values above INT_MAX are capped so they cannot turn negative.
  FDef.RestartCount = int(std::min<std::uint32_t>(Value, std::numeric_limits<int>::max()));
}

std::uint32_t TWinTaskSettings::RestartInterval() const
{
  return DurationToSeconds(FDef.RestartInterval) / 60;
}

void TWinTaskSettings::SetRestartInterval(std::uint32_t Minutes)
{
  FDef.RestartInterval = SecondsToDuration(Clamped(std::uint64_t(Minutes) * 60));
}

// --- Task ---

TWinTask::TWinTask(TTaskDefinition Definition, std::shared_ptr<TTaskService> Service)
    : FDef(std::move(Definition)), FService(std::move(Service)), FSettings(FDef)
{
  // Builds the wrappers for the triggers and actions the definition already holds.
  Refresh();
}

TWinTask::~TWinTask() = default;

QDateTime TWinTask::Now() const
{
  return TaskClockNow(FService.get());
}

QTimeZone TWinTask::TimeZone() const
{
  return TaskClockZone(FService.get());
}

TDateTime TWinTask::Date() const
{
  return TaskTimeToDateTime(FDef.Date);
}

void TWinTask::SetDate(TDateTime Value)
{
  // Written without a zone, as a bare wall time.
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
  // On a parse error the current definition and wrappers stay as they are, since FDef is replaced
  // only after ReadTaskXml succeeds.
  if (!ReadTaskXml(Value, Definition, ErrorText))
    throw ETaskSchedError(EINVAL, ErrorText);
  FDef = std::move(Definition);
  // The wrappers are rebuilt because the old ones index into the lists that were just replaced.
  Refresh();
}

void TWinTask::Refresh()
{
  FTriggers.clear();
  FActions.clear();
  for (std::size_t I = 0; I < FDef.Triggers.size(); ++I)
    FTriggers.emplace_back(new TWinTaskTrigger(FDef, FService.get(), I));
  for (std::size_t I = 0; I < FDef.Actions.size(); ++I)
    FActions.emplace_back(new TWinTaskAction(FDef, I));
}

template <class TItem, class TEntry>
bool TWinTask::EraseItem(std::vector<TEntry>& Entries, std::vector<std::unique_ptr<TItem>>& Items, int Index)
{
  // An out-of-range index changes nothing and still returns true.
  if (Index < 0 || std::size_t(Index) >= Items.size())
    return true;
  Entries.erase(Entries.begin() + Index);
  Items.erase(Items.begin() + Index);
  // The wrappers after the removed one move down by one, so their FIndex is renumbered to match
  // their entries again.
  for (std::size_t I = std::size_t(Index); I < Items.size(); ++I)
    Items[I]->FIndex = I;
  return true;
}

TWinTaskAction& TWinTask::NewAction(TWinTaskActionType Type)
{
  TTaskActionDef Action;
  Action.Type = Type;
  FDef.Actions.push_back(Action);
  FActions.emplace_back(new TWinTaskAction(FDef, FDef.Actions.size() - 1));
  FSelectedAction = ActionCount() - 1;
  return *FActions.back();
}

bool TWinTask::DeleteAction(int Index)
{
  return EraseItem(FDef.Actions, FActions, Index);
}

TWinTaskTrigger& TWinTask::NewTrigger(TWinTaskTriggerType Type)
{
  if (Type == ttCustom)
    throw ETaskSchedError(EINVAL, UnitsText("A custom trigger cannot be created"));
  TTaskTriggerDef Trigger;
  Trigger.Type = Type;
  FDef.Triggers.push_back(Trigger);
  FTriggers.emplace_back(new TWinTaskTrigger(FDef, FService.get(), FDef.Triggers.size() - 1));
  // The new trigger gets its defaults for the task's user.
  FTriggers.back()->SetToDefault(UserId());
  return *FTriggers.back();
}

bool TWinTask::DeleteTrigger(int Index)
{
  return EraseItem(FDef.Triggers, FTriggers, Index);
}

int TWinTask::IndexOfApp(const QString& AppFilter)
{
  // The selection is reset first, so -1 is returned when the filter is empty or no exec action's
  // file name equals it.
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
  // A negative FromIndex starts the search at 0, and FromIndex itself is included in the search.
  for (int I = std::max(0, FromIndex); I < ActionCount(); ++I)
    if (FActions[std::size_t(I)]->ActionType() == taExec) {
      FSelectedAction = I;
      break;
    }
  return FSelectedAction;
}

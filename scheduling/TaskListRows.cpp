/*
 * Turns a registered task into a display row of the scheduled-task list, and supplies the list's
 * error test, hint text and sort rules. TaskRowOf reads every value once, so Text and
 * CompareTaskRows work only on the stored row and never touch the task again. NextTaskSort decides
 * the column and direction after a click. CompareTaskRows gives only the ascending order;
 * Descending is not applied inside it.
 */
#include "scheduling/TaskListRows.h"

#include "common/ExtSysUtils.h"
#include "common/KeldraUtils.h"
#include "common/Translate.h"
#include "scheduling/TaskTime.h"
#include "scheduling/WinTaskDefinition.h"

namespace {

using namespace Qt::StringLiterals;

// The program the main program's tasks start.
const QString MainProgramName = u"Keldra"_s;

} // namespace

QString TTaskRow::Text(int Column) const
{
  // Every column other than the status and the two time columns falls through to the name, tcName
  // included.
  switch (Column) {
  case tcStatus:
    return StatusText;
  case tcLastRun:
    return LastRunText;
  case tcNextRun:
    return NextRunText;
  default:
    return Name;
  }
}

TTaskRow TaskRowOf(TWinRegisteredTask& Task)
{
  TTaskRow Row;
  Row.FolderIndex = Task.TaskIndex();
  Row.Name = Task.TaskName();
  Row.Status = Task.Status();
  Row.StatusText = TaskStatusText(Row.Status);
  Row.LastResult = Task.LastResult();
  Row.LastRun = Task.LastRunTime();
  Row.NextRun = Task.NextRunTime();
  Row.LastRunText = RunTimeText(Row.LastRun);
  // RunTimeText returns an empty text for times before 2000, which is how an unset last run shows
  // up here.
  if (Row.LastRunText.isEmpty())
    Row.LastRunText = UnitsText("Not yet run");
  Row.NextRunText = RunTimeText(Row.NextRun);
  TWinTask& Definition = Task.Definition();
  // Only an empty next-run text is replaced, and only the first trigger's type is checked; any
  // other trigger type leaves the text empty.
  if (Row.NextRunText.isEmpty() && Definition.TriggerCount() > 0) {
    const TWinTaskTriggerType First = Definition.GetTrigger(0).TriggerType();
    if (First == ttEvent)
      Row.NextRunText = UnitsText("on wake up");
    else if (First == ttLogon)
      Row.NextRunText = UnitsText("on logon");
  }
  // Looked up without IndexOfApp, which would move the action selected for
  // the details.
  for (int I = 0; I < Definition.ActionCount() && !Row.RunsMainProgram; ++I) {
    TWinTaskAction& Action = Definition.GetAction(I);
    // The loop stops at the first exec action whose file name is exactly Keldra, compared
    // case-sensitively.
    Row.RunsMainProgram =
        Action.ActionType() == taExec && Action.ExecPath().section(u'/', -1) == MainProgramName;
  }
  return Row;
}

bool IsErrorResult(std::int32_t Result)
{
  // Example: 0x41301 masks to 0x41300, which equals RunStateResults, so it is not an error;
  // 0x80070002 keeps its upper bits and counts as an error.
  return Result != 0 && (std::uint32_t(Result) & 0xFFFFFF00u) != RunStateResults;
}

QString TaskResultText(std::int32_t Result, bool RunsMainProgram)
{
  // Negative results and results above 255 skip the exit-code text, so a 0x8007xxxx value, which
  // is negative as int32, reaches the checks below.
  if (Result >= 1 && Result <= 255) {
    QString Text = FormatSafe(UnitsText("Exit code %d"), {Result});
    if (RunsMainProgram)
      Text += u"\r\n"_s + MainProgramExitText(Result);
    return Text;
  }
  // Example: 0x80070002 masks to the flag, and its low 16 bits, 2, are looked up as the system
  // error.
  if ((std::uint32_t(Result) & 0xFFFF0000u) == ExecFailureFlag)
    return SystemErrorText(int(std::uint32_t(Result) & 0xFFFFu));
  return SystemErrorText(Result);
}

int CompareTaskRows(const TTaskRow& A, const TTaskRow& B, int Column)
{
  if (Column == tcLastRun || Column == tcNextRun) {
    // The times themselves: a text in the locale's short date need not read
    // back as the same date.
    const TDateTime TimeA = Column == tcLastRun ? A.LastRun : A.NextRun;
    const TDateTime TimeB = Column == tcLastRun ? B.LastRun : B.NextRun;
    return TimeA < TimeB ? -1 : TimeB < TimeA ? 1 : 0;
  }
  // compare can return any negative or positive number; the result is reduced to -1, 0 or 1 to
  // match the time branch.
  const int Order = A.Text(Column).compare(B.Text(Column), Qt::CaseInsensitive);
  return Order < 0 ? -1 : Order > 0 ? 1 : 0;
}

TTaskSort NextTaskSort(const TTaskSort& Sort, int Column)
{
  if (Column == Sort.Column)
    return {Column, !Sort.Descending};
  // When the column changes, the previous Descending value is dropped.
  return {Column, Column != tcName};
}

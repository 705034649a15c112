#pragma once

#include "scheduling/WinTaskScheduler.h"

#include <QString>

#include <cstdint>

// The rows of the scheduled-task list: what each column shows of a task,
// which results count as errors and how they are told, and the sort order.

// Columns of the list.
enum TTaskColumn
{
  tcName,
  tcStatus,
  tcLastRun,
  tcNextRun
};

struct TTaskRow
{
  int FolderIndex = -1;
  QString Name;
  TWinTaskStatus Status = tsUnknown;
  QString StatusText;
  QString LastRunText; // "Not yet run" for a task never run
  QString NextRunText; // "on wake up" or "on logon" for such a first trigger
  // The run times the texts show; 0 for none.
  TDateTime LastRun = 0;
  TDateTime NextRun = 0;
  std::int32_t LastResult = 0;
  bool RunsMainProgram = false;

  // The text of column Column.
  QString Text(int Column) const;
};

// The row of a registered task; reading a task that went meanwhile gives its
// unknown state, never an exception.
TTaskRow TaskRowOf(TWinRegisteredTask& Task);

// Whether a last result is shown with the error icon: any result but 0 and
// the runner's states 0x41300 to 0x413FF (running, not yet run and the
// like). Exit codes of programs are positive here, so the sign says nothing.
bool IsErrorResult(std::int32_t Result);

// The hint of a result: "Exit code %d" for 1 to 255, with the main program's
// text of that code on a second line when the task runs the main program;
// the system's text of the errno of a failed start (0x8007xxxx); else the
// system's text of the number.
QString TaskResultText(std::int32_t Result, bool RunsMainProgram);

// The order of two rows by Column, ascending: names and status texts
// without regard to case, the time columns by the times they show (no time,
// such as "Not yet run", counts as the earliest).
int CompareTaskRows(const TTaskRow& A, const TTaskRow& B, int Column);

// The sort state after a click on a column header: the same column turns
// round; a new column sorts ascending for the name, descending for the
// others.
struct TTaskSort
{
  int Column = tcName;
  bool Descending = false;

  bool operator==(const TTaskSort&) const = default;
};
TTaskSort NextTaskSort(const TTaskSort& Sort, int Column);

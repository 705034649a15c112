#pragma once

#include "scheduling/KeldraAction.h"

#include <QString>

#include <cstdint>

// The program page of the scheduled-task wizard: the task files and the
// command-line options of a task that runs the main program or an
// alternating schedule, read from a task's arguments and written back.

// Status window, in the order of its list.
enum TStatusWindow
{
  swWaitForPrompt,  // prompt:wait
  swCloseAuto,      // prompt:delay
  swNotVisible,     // prompt:quiet
  swWaitOnErrors,   // prompt:error
  swHiddenOnErrors, // prompt:silent
};

// Subsequent action, in the order of its choices.
enum TSubsequentAction
{
  saNone,
  saStandby,
  saHibernate,
  saLogoff,
  saShutdown,
  saRestart
};

// Process priority, in the order of its list.
enum TProcessPriority
{
  ppNormal,
  ppLow,
  ppHigh
};

// The values of the program page, with the defaults a new task shows.
struct TProgramOptions
{
  // Comma-separated task files (relative to the task folder where they lie
  // in it, quoted where they hold a blank or comma) or the schedule name.
  QString Tasks;
  // Options the page does not know, as text.
  QString UserOptions;
  QString IniFile;
  int StatusWindow = swCloseAuto;
  int Wait = 3; // seconds, 1 to 99
  bool Hide = true;
  bool Parallel = false;
  int LogMode = 0; // "As in task", "Short", "Long", "Verbose"
  int Priority = ppNormal;
  int SubAction = saNone;
  // The error mask of the subsequent action (erractions).
  std::int32_t ActErr = 0;

  bool operator==(const TProgramOptions&) const = default;
};

// The wait value only counts for "Close automatically" and "Wait only on
// errors".
bool UsesWaitTime(int StatusWindow);

// The options of the page, each as " /name" or " /name:value" (the whole
// option in double quotes when it holds a blank), in this order: the action
// (/restore, /clean, /verify; a single blank for paSchedule and paStarter;
// /force /startapp:scheduler otherwise), /hide, /parallel, /prompt, /wait,
// /erractions, /speed, /ini (only WithIni), /logmode, /suspend or /end.
QString BuildProgramOptions(const TProgramOptions& Options, TKeldraAction Action, bool WithIni);

// Fills Options from a task's arguments. Names (by the suite's option
// classifier) are task files, made relative to Folder and quoted where they
// hold a blank or a comma; a lone "/" is the empty option. Options are
// matched by any leading part of their keyword; one that names an action
// (/restore, /clean, /verify, /force, /mode) changes Action. Unknown options
// go to UserOptions as " /option", quoted again when they hold a blank.
// Unreadable numbers give wait 5, erractions 0 and log mode 0.
void ParseProgramOptions(const QString& Arguments, const QString& Folder, TKeldraAction& Action,
                         TProgramOptions& Options);

// The arguments written on Done: for paSchedule the first item of the tasks
// field, for the other actions every item made absolute against Folder,
// each quoted where needed and followed by a blank; then
// BuildProgramOptions with the ini file and the user options after a blank.
QString ProgramArguments(const TProgramOptions& Options, TKeldraAction Action, const QString& Folder);

// The check of Next on the program page: "No tasks specified!" for an empty
// tasks field; for the actions with task files, "File not found:" CR LF and
// the first item (completed with Folder and the action's extension) that
// does not exist. Empty when the page may be left.
QString CheckProgramTasks(const QString& Tasks, TKeldraAction Action, const QString& Folder);

// The file dialog filter of the action's task files: "Restore tasks
// (*.rsj)", "Cleanup tasks", "Verify tasks", otherwise "Backup tasks".
QString TaskFileFilter(TKeldraAction Action);

// Tasks with Files appended, each relative to Folder and quoted where
// needed, separated by commas.
QString AddTaskFiles(const QString& Tasks, const QStringList& Files, const QString& Folder);

#pragma once

#include "common/BuConsts.h"
#include "scheduling/AdvancedSettings.h"

#include <QString>

class TWinTask;

// The task-level values of the scheduled-task wizard: the account page and
// the task settings that the advanced settings hold, the fields of a new
// task and the program its action starts.

// The account page. A task runs as the user who registers it: "As logged-on
// user" while the user's session runs, "As any user with password" also
// without one, for which the user's service manager is kept running
// (lingering). No password is asked or kept.
struct TAccountPage
{
  QString Description;
  bool LoggedUser = true;
  QString User;
  bool HighestRunLevel = false;

  bool operator==(const TAccountPage&) const = default;
};

// Reads the description, the logon choice (an interactive token is "As
// logged-on user", every other logon type "As any user with password"), the
// user, the run level, and the task settings of AdvSet (ReRun, PowerOnly,
// StopBattery, WakeUp, NetworkOnly).
void LoadTaskPage(TWinTask& Task, TAccountPage& Account, TAdvancedSettings& AdvSet);

// Writes them back with UserData: the logon type is an interactive token or
// a password logon, and a compatibility older than the system's is raised
// to it.
void SaveTaskPage(TWinTask& Task, const TAccountPage& Account, const TAdvancedSettings& AdvSet,
                  const QString& UserData);

// Fills a task that NewTask made: description "This task was created by
// Keldra", the user as author and account, the date Now, and one program
// action that starts ProgramFile (in double quotes when it holds a blank)
// with Arguments.
void InitNewTask(TWinTask& Task, const QString& ProgramFile, const QString& Arguments, TDateTime Now);

// The program a task's action starts when written back: StoredPath when it
// lies in the folder of ProgramFile, otherwise ProgramFile's folder with
// StoredPath's file name (a program moved since the task was made). Quoted
// when it holds a blank.
QString ExecPathFor(const QString& StoredPath, const QString& ProgramFile);

#pragma once

#include <QString>

// The programs a scheduled task of the suite starts, and what the wizard
// derives from them: task-file extension, user-data tag, task-name prefix,
// titles, the arguments and name of a new task, and the rules for the
// results of a registration. Widget-free, so that it is tested without a
// screen.

enum TKeldraAction
{
  paBackup,
  paRestore,
  paCleanup,
  paSchedule,
  paVerify,
  paStarter,
  paKeldraMail
};

// ".buj", ".rsj", ".cuj", "", ".vfj", "", ".buj".
QString TaskFileExtension(TKeldraAction Action);
// "Backup", "Restore", "Cleanup", "Schedule", "Verify", "Starter",
// "KeldraMail"; a task's user data begins with it.
QString TaskTag(TKeldraAction Action);
// TaskTag + "-": the start of a new task's name.
QString TaskNamePrefix(TKeldraAction Action);
// The action's title, translated: "Backup", ..., "Alternating schedule",
// "Start backups", "Thunderbird mail backup".
QString ActionText(TKeldraAction Action);
// The label of the tasks field: "Tasks (%s):" with ActionText, "Name of
// alternating schedule:", "Thunderbird mail profile:", or empty for
// paStarter.
QString TasksLabelText(TKeldraAction Action);
// The program whose tasks the task list shows when no task of it exists:
// "KeldraPlaner", "KeldraStarter", "KeldraMail", else "Keldra".
QString ProgramNameOf(TKeldraAction Action);

// The program page with the task files and the command-line options: every
// action but paStarter and paKeldraMail, whose arguments are the caller's
// option string.
bool HasProgramPage(TKeldraAction Action);
// An editable tasks field with the "Add backup task" button.
bool HasTaskFileButton(TKeldraAction Action);
// A new task's name is asked for (all but paStarter and paSchedule).
bool AsksTaskName(TKeldraAction Action);
// "Error handling" on the program page.
bool HasErrorHandling(TKeldraAction Action);

// The user data written to a task: TaskTag + "-" + Task for paSchedule,
// paStarter and paKeldraMail, TaskTag alone for the others.
QString UserDataOf(TKeldraAction Action, const QString& Task);

// What a new task is called and started with. Task is a group, profile or
// schedule name, or for the main program's actions one or more task files
// separated by commas (double quotes protect commas); each file lies in
// Folder or is made relative to it and is put in double quotes when it holds
// a blank or a comma. Options follows after one blank.
struct TNewTaskSetup
{
  QString Name;
  QString Arguments;
};
TNewTaskSetup NewTaskSetup(TKeldraAction Action, const QString& Folder, const QString& Task,
                           const QString& Options);

// A group or profile name that begins with "/" or "-" would be read back as
// an option from the arguments it is written into, so tasks and shortcuts
// are not made for it.
bool StartsLikeOption(const QString& Name);
// "\"%s\" begins with \"/\" or \"-\" and would be read as an option!" with
// Name, translated.
QString OptionLikeNameText(const QString& Name);

// The characters a task or shortcut name may not hold, as the error texts
// list them: "* ? < > : \" / \\ |".
QString InvalidNameCharsText();
// "\"%s\" contains invalid characters (%s)!" with Name and that list.
QString InvalidNameText(const QString& Name);

// The text shown when the scheduler could not be reached: "Error on
// connecting to Windows Task Scheduler:\r\n%s" with the system's text of the
// errno Code.
QString TaskSchedulerErrorText(int Code);

// A registration refused for its account (EPERM) or a name or value
// (EINVAL): the wizard opens again for the user to correct it.
bool IsRetryRegistrationError(int Code);

// "Could not create or modify scheduled task!" + CR LF + the system's text of
// Code + " - " + Message.
QString RegistrationErrorText(int Code, const QString& Message);

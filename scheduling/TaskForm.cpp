/*
 * Moves the wizard's account page and advanced settings between a TWinTask and plain structs,
 * fills a newly made task, and rebuilds the program path of an action. LoadTaskPage and
 * SaveTaskPage mirror each other field for field through the task's settings object, so a field
 * added to one needs a matching line in the other. InitNewTask appends one exec action with
 * NewAction, which also makes that action the selected one.
 */
#include "scheduling/TaskForm.h"

#include "common/PathUtils.h"
#include "common/StringUtils.h"
#include "common/Translate.h"
#include "common/WinApiUtils.h"
#include "scheduling/TaskTime.h"
#include "scheduling/WinTaskDefinition.h"

void LoadTaskPage(TWinTask& Task, TAccountPage& Account, TAdvancedSettings& AdvSet)
{
  Account.Description = Task.Description();
  Account.LoggedUser = Task.LogonType() == ltToken;
  Account.User = Task.UserId();
  Account.HighestRunLevel = Task.HighestRunLevel();
  TWinTaskSettings& Settings = Task.Settings();
  AdvSet.ReRun = Settings.RunIfMissed();
  AdvSet.PowerOnly = Settings.DisallowOnBatteries();
  AdvSet.StopBattery = Settings.StopOnBatteries();
  AdvSet.WakeUp = Settings.WakeToRun();
  AdvSet.NetworkOnly = Settings.RunOnlyIfNetwork();
}

void SaveTaskPage(TWinTask& Task, const TAccountPage& Account, const TAdvancedSettings& AdvSet,
                  const QString& UserData)
{
  Task.SetDescription(Account.Description);
  Task.SetUserData(UserData);
  Task.SetLogonType(Account.LoggedUser ? ltToken : ltPassword);
  Task.SetHighestRunLevel(Account.HighestRunLevel);
  // Bound by reference, so the setters below change the task's own settings.
  TWinTaskSettings& Settings = Task.Settings();
  Settings.SetRunIfMissed(AdvSet.ReRun);
  Settings.SetDisallowOnBatteries(AdvSet.PowerOnly);
  Settings.SetStopOnBatteries(AdvSet.StopBattery);
  Settings.SetWakeToRun(AdvSet.WakeUp);
  Settings.SetRunOnlyIfNetwork(AdvSet.NetworkOnly);
  // Only tcAT and tcXP are raised to SystemTaskCompatibility; any other level stays as stored, so
  // saving never lowers it.
  if (Settings.Compatibility() == tcAT || Settings.Compatibility() == tcXP)
    Settings.SetCompatibility(SystemTaskCompatibility());
}

void InitNewTask(TWinTask& Task, const QString& ProgramFile, const QString& Arguments, TDateTime Now)
{
  Task.SetDescription(UnitsText("This task was created by Keldra"));
  Task.SetAuthor(CurrentUserName());
  Task.SetUserId(DomainUserName());
  Task.SetDate(Now);
  TWinTaskAction& Action = Task.NewAction(taExec);
  // The path is quoted when it holds a blank, which is the same rule ExecPathFor applies on
  // write-back.
  Action.SetExecPath(QuoteIfNeeded(ProgramFile, u" "));
  Action.SetExecWorkingDirectory(QString());
  Action.SetExecArguments(Arguments);
}

QString ExecPathFor(const QString& StoredPath, const QString& ProgramFile)
{
  // The stored path is compared and reused without its quotes and quoted again at the end, so a
  // quoted path is not quoted twice.
  const QString Stored = DequoteText(StoredPath);
  const QString Folder = ParentFolder(ProgramFile);
  // Example: Stored /old/bin/keldra and ProgramFile /opt/k/keldra are in different folders, so the
  // result is /opt/k/keldra, made from the new folder and the stored file name.
  const QString Path =
      SameFolder(ParentFolder(Stored), Folder) ? Stored : JoinPath(Folder, Stored.section(u'/', -1));
  return QuoteIfNeeded(Path, u" ");
}

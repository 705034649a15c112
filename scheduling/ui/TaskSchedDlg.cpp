/*
 * Runs the scheduled-task wizard over a borrowed TWinTaskScheduler and offers small helpers that
 * look up, describe, run and delete tasks of its folder by 1-based index. Execute first settles
 * the task: a given index, one picked from a list, a new one, or one read from a task file, with
 * an existing name turning creation into editing. It then resolves the exec action, loads the
 * pages unless retrying an existing task, runs the form, writes account, action and trigger, and
 * hands the task to Register, which turns refusals into negated modal results. NextClicked and
 * BackClicked step between the program page, the schedule steps and the account step.
 */
#include "scheduling/ui/TaskSchedDlg.h"

#include "common/ExtSysUtils.h"
#include "common/PathUtils.h"
#include "common/WinApiUtils.h"
#include "dialogs/InpText.h"
#include "dialogs/ShowMessageDlg.h"
#include "platform/tasksched/TaskService.h"
#include "scheduling/TaskTime.h"
#include "scheduling/WinTask.h"
#include "scheduling/ui/SchedControls.h"
#include "scheduling/ui/SelSchedTaskDlg.h"
#include "scheduling/ui/ShortcutDlg.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>

#include <cerrno>
#include <exception>

namespace {

using namespace Qt::StringLiterals;

// Index of the account step in pcSteps; NextClicked and BackClicked tell it from the schedule
// steps by this value.
constexpr int AccountPage = 5;

QString ProgramNameOfFile(const QString& FileName)
{
  // The last '/'-separated part: "/opt/app/prog" gives "prog", a name without a slash comes back
  // whole.
  return FileName.section(u'/', -1);
}

} // namespace

void TTaskScheduleDialog::InitTaskScheduler(TWinTaskScheduler* ATaskSchedule)
{
  FScheduler = ATaskSchedule;
}

TWinTaskFolder* TTaskScheduleDialog::Folder() const
{
  // Null without a scheduler; every folder helper returns early in that case.
  return FScheduler ? FScheduler->TaskFolder() : nullptr;
}

QDateTime TTaskScheduleDialog::WallNow() const
{
  // The wall clock of the service's zone, as the tasks' times are kept.
  const QDateTime Now = FScheduler->Service().Now().toTimeZone(FScheduler->Service().TimeZone());
  // Rebuilding from date and time drops the zone but keeps the clock reading, e.g. 14:00 in the
  // service's zone stays 14:00.
  return QDateTime(Now.date(), Now.time());
}

QStringList TTaskScheduleDialog::GetActiveTasks(const QString& AFilter, QList<int>* Indexes)
{
  QStringList Names;
  // Indexes is cleared even when there is no folder, so it never holds stale entries.
  if (Indexes)
    Indexes->clear();
  TWinTaskFolder* Tasks = Folder();
  for (int I = 0; Tasks && I < Tasks->TaskCount(); ++I)
    if (Tasks->GetTask(I).IndexOfApp(AFilter) >= 0) {
      Names << Tasks->GetTask(I).TaskName();
      if (Indexes)
        *Indexes << I;
    }
  return Names;
}

int TTaskScheduleDialog::GetUserTask(TKeldraAction AKeldraAction, const QString& UserId)
{
  const QString Tag = TaskTag(AKeldraAction) + u'-' + UserId;
  TWinTaskFolder* Tasks = Folder();
  for (int I = 0; Tasks && I < Tasks->TaskCount(); ++I)
    if (Tasks->GetTask(I).Definition().UserData().compare(Tag, Qt::CaseInsensitive) == 0)
      return I + 1;
  return 0;
}

QString TTaskScheduleDialog::GetStatus(int AIndex)
{
  TWinTaskFolder* Tasks = Folder();
  // Out of range, including 0 for none, gives an empty string rather than touching the folder.
  if (!Tasks || AIndex < 1 || AIndex > Tasks->TaskCount())
    return QString();
  TWinRegisteredTask& Task = Tasks->GetTask(AIndex - 1);
  return DialogsText("Status") + u": "_s + Task.StatusAsString() + u"\r\n"_s + DialogsText("Last run time") +
         u": "_s + Task.LastRunTimeAsString() + u"\r\n"_s + DialogsText("Next run time") + u": "_s +
         Task.NextRunTimeAsString();
}

void TTaskScheduleDialog::RunTask(int AIndex)
{
  TWinTaskFolder* Tasks = Folder();
  if (!Tasks || AIndex < 1 || AIndex > Tasks->TaskCount())
    return;
  try {
    Tasks->GetTask(AIndex - 1).Run();
  } catch (const std::exception& Error) {
    // The exception stops at an error box; the caller learns nothing of the failure.
    SchedError(QString::fromUtf8(Error.what()));
  }
}

void TTaskScheduleDialog::DeleteTask(int AIndex)
{
  TWinTaskFolder* Tasks = Folder();
  if (!Tasks || AIndex < 1 || AIndex > Tasks->TaskCount())
    return;
  const QString Name = Tasks->GetTask(AIndex - 1).TaskName();
  // The task is deleted by name, read before the call since the index may no longer hold it
  // afterwards.
  if (!Tasks->DeleteTask(Name))
    SchedError(Tasks->ErrorMessage());
}

bool TTaskScheduleDialog::PreviewKey(QKeyEvent* Event)
{
  // F1 opens the scheduling help and consumes the key; every other key goes to the base handling.
  return ShowSchedHelpOnF1(Event, u"keldra-sched.html"_s) || TKeldraDialog::PreviewKey(Event);
}

// --- Navigation ---

bool TTaskScheduleDialog::OnAccountPage() const
{
  return pcSteps->currentIndex() == AccountPage;
}

void TTaskScheduleDialog::NextClicked()
{
  if (pcPages->currentWidget() == tsSettings) {
    // Leaving the program page first checks the task files; an error keeps the wizard there.
    const QString Error = CheckProgramTasks(edTasks->text(), KeldraAction, FPath);
    if (!Error.isEmpty()) {
      SchedError(Error);
      return;
    }
    // Page 1 is the schedule page, matching Execute, which starts on 0 only when the program page
    // is shown.
    pcPages->setCurrentIndex(1);
    ShowTriggerPage();
  } else if (!OnAccountPage()) {
    // From a schedule step Next goes to the account step and becomes Done.
    pcSteps->setCurrentIndex(AccountPage);
    btNext->setText(DialogsText("Done"));
  } else {
    // On Done the typed user is copied into laUser before closing with mrOk.
    laUser->setText(edUser->text());
    done(mrOk);
    return;
  }
  // After any forward step Back is possible.
  btBack->setEnabled(true);
}

void TTaskScheduleDialog::BackClicked()
{
  // Back reaches the program page only from a schedule step and only if that page exists; from the
  // account step it returns to the trigger step.
  if (pcPages->currentWidget() != tsSettings && !OnAccountPage() && ShowProgPage) {
    pcPages->setCurrentWidget(tsSettings);
    btBack->setEnabled(false);
  } else {
    btBack->setEnabled(ShowProgPage);
    ShowTriggerPage();
  }
  // No backward step ends on the account step, so the button always reads Next again.
  btNext->setText(DialogsText("Next"));
}

void TTaskScheduleDialog::SetActionTexts()
{
  setWindowTitle(DialogsText("Scheduled Task Wizard") + u" ("_s + ActionText(KeldraAction) + u')');
  laTasks->setText(TasksLabelText(KeldraAction));
  // Actions without task files get a read-only field and no browse button.
  const bool Files = HasTaskFileButton(KeldraAction);
  edTasks->setReadOnly(!Files);
  btnTask->setVisible(Files);
  bbErrorAction->setVisible(HasErrorHandling(KeldraAction));
}

// --- Execute ---

int TTaskScheduleDialog::ResolveExecAction(TWinTask& Task)
{
  // The selected action is kept only if it runs a program; otherwise the first exec action counts,
  // and failing that a new one is appended and its index, the last, returned.
  const int Selected = Task.SelectedAction();
  if (Selected >= 0 && Task.GetAction(Selected).ActionType() == taExec)
    return Selected;
  const int Found = Task.IndexOfNextExecAction(0);
  return Found >= 0 ? Found : (Task.NewAction(taExec), Task.ActionCount() - 1);
}

QString TTaskScheduleDialog::AskTaskName(const QString& Proposed, bool& Confirmed)
{
  QString Name = Proposed;
  // Asks until the name is valid or the input is cancelled; an invalid name is offered again for
  // correction.
  for (;;) {
    Confirmed = InputText(CenterPos, ActionText(KeldraAction), DialogsText("Name of new scheduled task:"),
                          false, Name);
    if (!Confirmed || IsValidFileName(Name))
      return Name;
    // The title goes before a "|" of its own: the list of characters holds one.
    ErrorDialog(DialogsText("Task Scheduler") + u'|' + InvalidNameText(Name));
  }
}

int TTaskScheduleDialog::Register(TWinTaskFolder& Tasks, const QString& TaskName, TWinTask& Task,
                                  bool NewTask)
{
  // The account is the user running this program; a password is never sent.
  const int Index = Tasks.RegisterTask(TaskName, Task, DomainUserName(), QString());
  // A task to run while the user is logged off asked the system once, as it
  // was registered; a refusal stored it as one of the logged-on user.
  if (const QString& Refusal = Tasks.LingerRefusal(); !Refusal.isEmpty())
    SchedError(FormatSafe(DialogsText("The system does not let your tasks run while you are not logged on:\r\n"
                                      "%s\r\nThe task runs as logged-on user."),
                          {Refusal}));
  // A non-negative result is the folder index of the registered task.
  if (Index >= 0)
    return Index;
  const int Code = Tasks.ErrorCode();
  SchedError(RegistrationErrorText(Code, Tasks.ErrorMessage()));
  if (!NewTask)
    Tasks.Refresh();
  // Negated so it cannot be taken for an index: Execute returns -Index, giving back mrRetry or
  // mrCancel.
  return IsRetryRegistrationError(Code) ? -mrRetry : -mrCancel;
}

int TTaskScheduleDialog::Execute(int AIndex, int ATrgIndex, TKeldraAction AKeldraAction, const QString& APath,
                                 const QString& ATask, const QString& AOptions, int& ATaskNr, int& ATrgNr,
                                 bool Retry)
{
  // Reset first so every early return reports no task.
  ATaskNr = 0;
  TWinTaskFolder* Tasks = Folder();
  if (!Tasks) {
    SchedError(DialogsText("Scheduled tasks are not available on this computer!"));
    return mrCancel;
  }
  FPath = WithTrailingDelimiter(APath);
  KeldraAction = AKeldraAction;
  ShowProgPage = HasProgramPage(KeldraAction);
  FArgs.clear();
  FActErr = 0;
  SetActionTexts();
  // -1 and -2 both mean a new task; -2 also reads it from the file ATask.
  bool NewTask = AIndex < 0;
  int TaskNr = -1;
  int TrgNr = -1;
  QString TaskName;
  // The name the task had when it was chosen, should the user rename it.
  QString OldName;
  std::unique_ptr<TWinTask> Created;
  TWinTask* Task = nullptr;

  // The task to edit.
  if (AIndex > 0) {
    if (AIndex > Tasks->TaskCount())
      return mrCancel;
    TaskNr = AIndex - 1;
    Task = &Tasks->GetTask(TaskNr).Definition();
    TaskName = Tasks->GetTask(TaskNr).TaskName();
    // A trigger index outside the task's triggers becomes -1.
    TrgNr = ATrgIndex >= 0 && ATrgIndex < Task->TriggerCount() ? ATrgIndex : -1;
  } else if (AIndex == 0) {
    const int Chosen = SelectScheduledTask(ActionText(KeldraAction), FScheduler,
                                           ProgramNameOfFile(FProgramFile), TaskNr, TrgNr);
    // Taken again because the list works on the same scheduler and may have changed its folder.
    Tasks = Folder();
    if (Chosen == mrOk && Tasks && TaskNr >= 0 && TaskNr < Tasks->TaskCount()) {
      Task = &Tasks->GetTask(TaskNr).Definition();
      TaskName = Tasks->GetTask(TaskNr).TaskName();
      // A starter task first has its arguments edited in the shortcut form, with AOptions as the
      // group list; a new name there is kept and the old one remembered for removal after
      // registration.
      if (KeldraAction == paStarter && Task->IndexOfApp(ProgramNameOfFile(FProgramFile)) >= 0) {
        QString Arguments = Task->GetAction(Task->SelectedAction()).ExecArguments();
        QString Name = TaskName;
        if (!EditStarterShortcut(DialogsText("Edit Scheduled Task"), DialogsText("Name of task:"), false,
                                 AOptions, Name, Arguments, DialogsText("Next"))) {
          // Cancelling the shortcut form still reports which task was chosen, with trigger 0.
          ATaskNr = TaskNr;
          ATrgNr = 0;
          return mrCancel;
        }
        Task->GetAction(Task->SelectedAction()).SetExecArguments(Arguments);
        FArgs = Arguments;
        OldName = TaskName;
        TaskName = Name;
      }
    } else if (Chosen == mrNo) {
      // Starter tasks cannot be created from here, so finding none ends the wizard with mrNo.
      if (KeldraAction == paStarter) {
        SchedError(FormatSafe(DialogsText("No scheduled tasks using %s found!"), {ProgramNameOf(paStarter)}));
        return mrNo;
      }
      if (!SchedConfirm(FormatSafe(DialogsText("No scheduled tasks using %s found!\r\nCreate new task?"),
                                   {ProgramNameOf(KeldraAction)})))
        return mrCancel;
      NewTask = true;
    } else if (Chosen == mrYes) {
      return mrYes;
    } else {
      ATaskNr = TaskNr;
      ATrgNr = 0;
      return mrCancel;
    }
  }

  // A new task.
  if (NewTask) {
    // Retry only spares the pages of an existing task; a new task's pages are always filled.
    Retry = false;
    // For these actions ATask becomes part of the command line, where a leading option-like name
    // would be rejected.
    if ((KeldraAction == paStarter || KeldraAction == paKeldraMail) && StartsLikeOption(ATask)) {
      SchedError(OptionLikeNameText(ATask));
      return mrCancel;
    }
    const TNewTaskSetup Setup = NewTaskSetup(KeldraAction, FPath, ATask, AOptions);
    TaskName = Setup.Name;
    FArgs = Setup.Arguments;
    // Refreshed so a task of the same name made elsewhere is found by the lookup below.
    FScheduler->Refresh();
    Tasks = Folder();
    if (!Tasks) {
      SchedError(DialogsText("Scheduled tasks are not available on this computer!"));
      return mrCancel;
    }
    const int Existing = Tasks->IndexOfTask(TaskName);
    // A name already taken turns creation into editing that task on its first trigger, if it has
    // one.
    if (Existing >= 0) {
      if (!SchedConfirm(FormatSafe(DialogsText("Task \"%s\" already exists - edit?"), {TaskName})))
        return mrCancel;
      TaskNr = Existing;
      Task = &Tasks->GetTask(TaskNr).Definition();
      TaskName = Tasks->GetTask(TaskNr).TaskName();
      TrgNr = Task->TriggerCount() > 0 ? 0 : -1;
      NewTask = false;
    } else {
      if (AsksTaskName(KeldraAction)) {
        bool Confirmed = false;
        TaskName = AskTaskName(TaskName, Confirmed);
        if (!Confirmed)
          return mrCancel;
      }
      try {
        Created = FScheduler->NewTask();
        if (AIndex == -2) {
          // Read by its own encoding declaration or byte-order mark, as
          // exported task files come in UTF-16.
          QFile File(ATask);
          if (!File.open(QIODevice::ReadOnly))
            throw ETaskSchedError(ENOENT, File.errorString() + u": "_s + ATask);
          TTaskDefinition Definition;
          QString ReadError;
          if (!ReadTaskXml(File.readAll(), Definition, ReadError))
            throw ETaskSchedError(EINVAL, ReadError);
          // The file is parsed and written out again, so the task gets the XML as WriteTaskXml
          // produces it.
          Created->SetXmlText(QString::fromUtf8(WriteTaskXml(Definition)));
          TrgNr = Created->TriggerCount() > 0 ? 0 : -1;
        } else {
          // A fresh task starts the program file with the setup's arguments, timed from the
          // current wall clock.
          InitNewTask(*Created, FProgramFile, FArgs, DateTimeOfWall(WallNow()));
        }
      } catch (const std::exception& Error) {
        SchedError(DialogsText("Error creating new scheduled task!") + u"\r\n- "_s +
                   QString::fromUtf8(Error.what()));
        return mrCancel;
      }
      // Created owns the new task; Task only points at it, also when it comes from the folder.
      Task = Created.get();
    }
  }

  // The pages.
  FActionIndex = ResolveExecAction(*Task);
  TWinTaskAction& Action = Task->GetAction(FActionIndex);
  // On a retry of an existing task the pages keep what the previous call left, as the same form is
  // reused.
  if (!(Retry && !NewTask)) {
    TProgramOptions Program;
    TScheduleForm Schedule;
    TAccountPage Account;
    // The schedule is first reset to now, then LoadTrigger overwrites it from trigger TrgNr, if
    // any.
    ResetSchedule(WallNow(), Schedule, FAdvSet);
    edName->setText(TaskName);
    LoadTaskPage(*Task, Account, FAdvSet);
    edWorkDir->setText(DequoteText(Action.ExecWorkingDirectory()));
    edWorkDir->setToolTip(edWorkDir->text());
    if (ShowProgPage) {
      // With a program page the arguments are split into its controls; otherwise FArgs from setup
      // or the starter form wins, falling back to the task's own arguments.
      ParseProgramOptions(Action.ExecArguments(), FPath, KeldraAction, Program);
      SetActionTexts();
    } else if (FArgs.isEmpty()) {
      FArgs = Action.ExecArguments();
    }
    const TTriggerLoad Loaded = LoadTrigger(*Task, TrgNr, WallNow(), Schedule, FAdvSet);
    // A trigger that cannot be loaded stops the wizard before the form is shown.
    if (!Loaded.Error.isEmpty()) {
      SchedError(Loaded.Error);
      return mrCancel;
    }
    ShowProgram(Program);
    ShowAccount(Account);
    ShowSchedule(Schedule);
    laWarning->setText(Loaded.Warning);
    laWarning->setVisible(!Loaded.Warning.isEmpty());
  }
  const QString Notice = FScheduler->Notice();
  laNotice->setText(Notice);
  laNotice->setVisible(!Notice.isEmpty());

  // A new task has no folder index before it is registered.
  ATaskNr = NewTask ? 0 : TaskNr;
  // Until a trigger is saved, ATrgNr echoes the requested one.
  ATrgNr = ATrgIndex;
  pcPages->setCurrentIndex(ShowProgPage ? 0 : 1);
  if (!ShowProgPage)
    ShowTriggerPage();
  btBack->setEnabled(false);
  btNext->setText(DialogsText("Next"));
  int Result = mrCancel;
  // Unattended, the preset answer decides, defaulting to Cancel, so nothing is written.
  if (!AnswerWithoutDialog(windowTitle(), mrCancel, Result)) {
    PlaceFormAt(this, CenterPos, false);
    const QPointer<TTaskScheduleDialog> Guard(this);
    Result = exec();
    if (!Guard)
      return mrCancel;
  }
  if (Result != mrOk)
    return mrCancel;

  // Writing the task.
  const TAccountPage Account = ReadAccount();
  // Stores the user data from UserDataOf; GetUserTask later searches that field.
  SaveTaskPage(*Task, Account, FAdvSet, UserDataOf(KeldraAction, ATask));
  TWinTaskAction& Written = Task->GetAction(FActionIndex);
  Written.SetExecPath(ExecPathFor(Written.ExecPath(), FProgramFile));
  // One path, taken as it stands by the runner: no quotes around it.
  Written.SetExecWorkingDirectory(edWorkDir->text());
  // The arguments come from the program page when shown, otherwise from FArgs as loaded or edited.
  Written.SetExecArguments(ShowProgPage ? ProgramArguments(ReadProgram(), KeldraAction, FPath) : FArgs);
  QString Error;
  if (!SaveTrigger(*Task, TrgNr, ReadSchedule(), FAdvSet, TaskName, Error)) {
    SchedError(Error);
    return mrCancel;
  }
  // TrgNr as it stands after SaveTrigger is reported as the trigger written.
  ATrgNr = TrgNr;

  const int Index = Register(*Tasks, TaskName, *Task, NewTask);
  // Register's negated result turns back into mrRetry or mrCancel here.
  if (Index < 0)
    return -Index;
  // A task renamed while it was edited replaces the old one.
  if (!OldName.isEmpty() && OldName.compare(TaskName, Qt::CaseInsensitive) != 0 && Tasks->DeleteTask(OldName))
    ATaskNr = Tasks->IndexOfTask(TaskName);
  else
    ATaskNr = Index;
  return mrOk;
}

int TTaskScheduleDialog::Execute(int AIndex, TKeldraAction AKeldraAction, const QString& APath,
                                 const QString& ATask, const QString& AOptions, int& ATaskNr, int& ATrgNr,
                                 bool Retry)
{
  // The trigger to edit defaults to the first.
  return Execute(AIndex, 0, AKeldraAction, APath, ATask, AOptions, ATaskNr, ATrgNr, Retry);
}

int TTaskScheduleDialog::Execute(int AIndex, TKeldraAction AKeldraAction, const QString& APath,
                                 const QString& ATask, const QString& AOptions, bool Retry)
{
  int TaskNr = 0;
  int TrgNr = 0;
  // Task and trigger numbers are discarded; only the modal result is returned.
  return Execute(AIndex, 0, AKeldraAction, APath, ATask, AOptions, TaskNr, TrgNr, Retry);
}

int TTaskScheduleDialog::DeleteTrigger(int AIndex, int ATrgIndex)
{
  TWinTaskFolder* Tasks = Folder();
  if (!Tasks || AIndex < 1 || AIndex > Tasks->TaskCount())
    return mrCancel;
  TWinRegisteredTask& Registered = Tasks->GetTask(AIndex - 1);
  const QString Name = Registered.TaskName();
  TWinTask& Task = Registered.Definition();
  // An out-of-range trigger gets the same error as a refused deletion; the message numbers
  // triggers from 1.
  if (ATrgIndex < 0 || ATrgIndex >= Task.TriggerCount() || !Task.DeleteTrigger(ATrgIndex)) {
    SchedError(FormatSafe(DialogsText("Error deleting schedule %u"), {unsigned(ATrgIndex + 1)}));
    return mrCancel;
  }
  // No password is asked: the task runs as the user registering it either
  // way, and none is kept.
  if (Tasks->RegisterTask(Name, Task, DomainUserName(), QString()) >= 0)
    return mrOk;
  const int Code = Tasks->ErrorCode();
  const QString Message = Tasks->ErrorMessage();
  Tasks->Refresh();
  // Only a permission refusal asks the caller to retry; any other failure cancels.
  if (Code == EPERM) {
    SchedError(SystemErrorText(Code) + u"\r\n"_s + DialogsText("Could not create or modify scheduled task!"));
    return mrRetry;
  }
  SchedError(SystemErrorText(Code) + u" - \""_s + Message + u'"');
  return mrCancel;
}

#include "moc_TaskSchedDlg.cpp"

// The scheduled-task windows driven like a user: wizard flows with scripted
// answers over a task store in a temporary folder and the recording unit
// manager, the task list, and the option dialogs; and every window as a
// desktop user sees it, light, dark and German (the test runs on a
// 1366 x 768 screen and at twice the scale on a 1920 x 1080 one too).

#include "common/BuConsts.h"
#include "common/Translate.h"
#include "common/WinApiUtils.h"
#include "dialogs/StyleUtils.h"
#include "platform/tasksched/TaskService.h"
#include "platform/tasksched/TaskUnits.h"
#include "scheduling/WinTask.h"
#include "scheduling/ui/AdvancedScheduleDlg.h"
#include "scheduling/ui/DesktopIconDlg.h"
#include "scheduling/ui/SelSchedTaskDlg.h"
#include "scheduling/ui/ShortcutDlg.h"
#include "scheduling/ui/TaskSchedDlg.h"
#include "tests/dialogs/DialogDriver.h"
#include "tests/support/WindowChecks.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <QToolButton>
#include <QTreeWidget>

using namespace Qt::StringLiterals;

namespace {

// Finds a descendant of Parent by type and object name. When none matches, it logs the name and
// returns null, so a renamed widget shows up by name in the test output.
template <typename T> T* Child(QWidget* Parent, const QString& Name)
{
  T* Found = Parent->findChild<T*>(Name);
  if (!Found)
    qWarning("no %s", qPrintable(Name));
  return Found;
}

// The button's click handlers run before this returns. If the button opens a modal dialog, Click
// blocks until that dialog closes, so any answer to that dialog must be queued first, as the tests
// do with AnswerBox and WhenDialogOpens before calling Click.
void Click(QWidget* Parent, const QString& Name)
{
  Child<QAbstractButton>(Parent, Name)->click();
}

// Answers the message box that opens next with Result, after checking that
// its text holds Expected.
void AnswerBox(const QString& Expected, int Result, QString* Shown = nullptr)
{
  // Captures by value because the lambda runs later, from the event loop, after AnswerBox has
  // returned; Shown must therefore outlive the dialog that opens it.
  WhenDialogOpens([Expected, Result, Shown](QDialog* Box) {
    const QString Text = MessageBoxText(Box);
    if (Shown)
      *Shown = Text;
    // Closes the box before the check: a failing QVERIFY returns from the lambda, and the box
    // would otherwise stay open and block the modal call the test is waiting on.
    Box->done(Result);
    QVERIFY2(Text.contains(Expected), qPrintable(Text));
  });
}

// Types Name into the name prompt that opens next, with Then arranged for
// the dialog that the prompt's OK opens; Proposed receives the name offered.
void AnswerNamePrompt(const QString& Name, QString* Proposed, std::function<void()> Then)
{
  WhenDialogOpens([Name, Proposed, Then](QDialog* Prompt) {
    // The prompt opens with its editable combo box focused, so the focus widget is the field to
    // read and type into.
    auto* Box = qobject_cast<QComboBox*>(Prompt->focusWidget());
    QVERIFY(Box);
    if (Proposed)
      *Proposed = Box->currentText();
    // Then runs before Return is pressed. Return closes the prompt and the next dialog opens at
    // once inside the same call chain, so its handler has to be queued already.
    if (Then)
      Then();
    Box->setEditText(Name);
    // Return triggers the prompt's default button and accepts the typed name.
    QTest::keyClick(Box, Qt::Key_Return);
  });
}

// Goes through the wizard that opens next: Arrange sees it on its first
// page, then Next is clicked until it closes with Done.
void FinishWizard(std::function<void(QDialog*)> Arrange = nullptr)
{
  // Arrange may change pages or queue answers for boxes that later clicks open.
  WhenDialogOpens([Arrange](QDialog* Wizard) {
    if (Arrange)
      Arrange(Wizard);
    // Stops as soon as the wizard hides: the click that closes it with Done ends the loop, and
    // four clicks is the most any flow here needs. A wizard that Arrange closed gets no clicks at
    // all.
    for (int Step = 0; Step < 4 && Wizard->isVisible(); ++Step)
      Click(Wizard, u"btNext"_s);
  });
}

} // namespace

// Each slot drives a scheduling window through modal calls; init gives every test an empty
// temporary store, a recording unit manager and a fresh wizard, and cleanup undoes style, language
// and locale changes.
class TSchedulingWindowsTest : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  void initTestCase();
  void init();
  void cleanup();

  void newMailTaskIsTaggedAndFoundAgain();
  void editingChangesTheKindOfTheTrigger();
  void refusedRegistrationOpensTheWizardAgain();
  void starterTaskEditedFromTheList();
  void starterListWithoutTasksSaysSo();
  void anyUserAsksForLingering_data();
  void anyUserAsksForLingering();
  void triggersThatCannotBeEditedAreLeftAlone();
  void backupTaskProgramPage();
  void noticeWithoutServiceManager();
  void deleteTriggerRunAndDeleteByNumber();
  void taskListShowsStatesAndActs();
  void deletingTheLastListedTaskCloses();
  void listFollowsTasksThatVanish();
  void taskDetailsEndACutTextWithAnEllipsis();
  void datePickersShowFourDigitYears_data();
  void datePickersShowFourDigitYears();
  void namesThatReadAsOptionsAreRefused();
  void advancedScheduleKeepsValuesOnOk();
  void errorActionMask();
  void starterShortcutChecksBeforeClosing();
  void desktopShortcutOptions();

  void startTimeIsWhatTheUserSees();
  void enterNeverDeletesATask();
  void cancelledWizardNamesNoTask();
  void windowsLookRight_data();
  void windowsLookRight();

private:
  // A task of Program with the given triggers, registered directly.
  int Register(const QString& Name, const QString& Program, const QList<TWinTaskTriggerType>& Kinds,
               const QString& Arguments = QString());
  // Indices into this folder start at 0, while the wizard's task numbers start at 1. That is why
  // the tests pass Index + 1 to Execute, DeleteTrigger and RunTask.
  TWinTaskFolder& Folder() { return *Scheduler->TaskFolder(); }
  QString Log() const;

  // Shared by all tests and emptied in init, so tasks, state and logs never carry over from one
  // test to the next.
  QTemporaryDir Dir;
  // A shared pointer, because the scheduler and some test lambdas (which capture a copy) hold the
  // same service.
  std::shared_ptr<TTaskService> Service;
  std::unique_ptr<TWinTaskScheduler> Scheduler;
  // Holds a raw pointer to Scheduler through InitTaskScheduler, so it must be destroyed before
  // Scheduler.
  std::unique_ptr<TTaskScheduleDialog> Wizard;
};

void TSchedulingWindowsTest::initTestCase()
{
  // The dialogs only open in interactive mode; the variable may be set in the environment the
  // tests start from.
  qunsetenv("KELDRA_NONINTERACTIVE");
  QVERIFY(!IsNonInteractive());
  QLocale::setDefault(QLocale(u"en_US"_s));
  // Starts every test from the light style; windowsLookRight switches it per row.
  ApplyStartStyle(false, QString());
}

void TSchedulingWindowsTest::init()
{
  // Removing and recreating the folder clears what the previous test left behind. QTemporaryDir
  // still deletes the folder when the test object goes away.
  QDir(Dir.path()).removeRecursively();
  QDir().mkpath(Dir.path());
  // Power requests go to power.log instead of the system; anyUserAsksForLingering replaces this
  // per row.
  qputenv("KELDRA_POWER_BACKEND", QFile::encodeName(u"record:"_s + Dir.filePath(u"power.log"_s)));
  // A task run on demand is handed to the runner: this one writes down how
  // it was called.
  QFile Runner(Dir.filePath(u"keldra-taskrun"_s));
  QVERIFY(Runner.open(QIODevice::WriteOnly));
  // The runner writes its arguments to its own path plus ".args";
  // deleteTriggerRunAndDeleteByNumber reads that file back to see how a task run on demand was
  // called.
  Runner.write("#!/bin/sh\necho \"$@\" > \"$0.args\"\n");
  Runner.close();
  // The service executes this file, so it needs the owner's execute bit.
  QVERIFY(Runner.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  // The recording unit manager writes its systemctl calls to systemctl.log, which Log() returns
  // for the checks on enabled and disabled timers.
  Service = std::make_shared<TTaskService>(TTaskStore(Dir.filePath(u"tasks"_s), Dir.filePath(u"state"_s)),
                                           CreateRecordUnitManager(Dir.filePath(u"systemctl.log"_s)),
                                           Runner.fileName(), Dir.filePath(u"units"_s));
  // A fixed clock at 12:00 UTC: a new trigger starts at "2025-03-29T12:00:00", as
  // newMailTaskIsTaggedAndFoundAgain checks.
  Service->SetClock([] { return QDateTime(QDate(2025, 3, 29), QTime(12, 0), QTimeZone::utc()); });
  Service->SetTimeZone(QTimeZone::utc());
  Scheduler = std::make_unique<TWinTaskScheduler>(Service);
  // Init returns 0 on success.
  QCOMPARE(Scheduler->Init(), 0);
  Wizard = std::make_unique<TTaskScheduleDialog>();
  Wizard->InitTaskScheduler(Scheduler.get());
  // Most flows are KeldraMail's; tests for other programs set their own program file.
  Wizard->SetProgramFile(u"/usr/bin/KeldraMail"_s);
}

void TSchedulingWindowsTest::cleanup()
{
  // Undoes the dark style, the German catalogs and the German locale that windowsLookRight
  // applies, so that later rows and tests start in English and light.
  ApplyDarkStyle(false);
  UseLanguage(QString(), {});
  QLocale::setDefault(QLocale(u"en_US"_s));
  // The wizard goes first, the scheduler it points to second and the service last, in the reverse
  // order of their creation in init.
  Wizard.reset();
  Scheduler.reset();
  Service.reset();
}

// Each trigger is created with the default settings of its kind. The callers treat a negative
// result as a refused registration and otherwise use it as the folder index.
int TSchedulingWindowsTest::Register(const QString& Name, const QString& Program,
                                     const QList<TWinTaskTriggerType>& Kinds, const QString& Arguments)
{
  auto Task = Scheduler->NewTask();
  Task->SetLogonType(ltToken);
  Task->SetUserId(CurrentUserName());
  TWinTaskAction& Action = Task->NewAction(taExec);
  Action.SetExecPath(Program);
  Action.SetExecArguments(Arguments);
  for (const TWinTaskTriggerType Kind : Kinds)
    Task->NewTrigger(Kind);
  return Folder().RegisterTask(Name, *Task, QString(), QString());
}

QString TSchedulingWindowsTest::Log() const
{
  // Returns an empty string when no systemctl call has been recorded yet.
  QFile File(Dir.filePath(u"systemctl.log"_s));
  return File.open(QIODevice::ReadOnly) ? QString::fromUtf8(File.readAll()) : QString();
}

// --- Wizard flows ---

void TSchedulingWindowsTest::newMailTaskIsTaggedAndFoundAgain()
{
  QString Proposed;
  bool StartedOnSchedule = false;
  // FinishWizard is queued inside Then so that it is waiting when the prompt's OK opens the
  // wizard.
  AnswerNamePrompt(u"Mail at night"_s, &Proposed, [&] {
    FinishWizard([&](QDialog* Dialog) {
      // The first page shown is recorded. Index 1 means the wizard skipped the program page.
      StartedOnSchedule = Child<QStackedWidget>(Dialog, u"pcPages"_s)->currentIndex() == 1;
    });
  });
  int TaskNr = -1, TrgNr = -1;
  // Task number -1 asks for a new task. TaskNr and TrgNr receive the folder index and the trigger
  // index of what was saved.
  QCOMPARE(Wizard->Execute(-1, paKeldraMail, Dir.path(), u"Work"_s, u" /prompt:delay /hide /force"_s, TaskNr,
                           TrgNr, false),
           int(mrOk));
  // The proposed name joins the program and the job: "KeldraMail" and "Work" give
  // "KeldraMail-Work".
  QCOMPARE(Proposed, u"KeldraMail-Work"_s);
  QVERIFY(StartedOnSchedule); // no program page for KeldraMail
  QCOMPARE(TrgNr, 0);
  QCOMPARE(Folder().GetTask(TaskNr).TaskName(), u"Mail at night"_s);
  TWinTask& Task = Folder().GetTask(TaskNr).Definition();
  // The task keeps the proposed name as its tag although the user renamed it; GetUserTask finds
  // the task by this tag.
  QVERIFY(Folder().GetTask(TaskNr).Xml().contains(u"<Data>KeldraMail-Work</Data>"_s));
  // Finds the tag although the case differs ("work" against "Work"). It returns a task number
  // starting at 1, and 0 for a program that owns no such task.
  QCOMPARE(Wizard->GetUserTask(paKeldraMail, u"work"_s), TaskNr + 1);
  QCOMPARE(Wizard->GetUserTask(paStarter, u"work"_s), 0);
  QCOMPARE(Task.GetAction(0).ExecPath(), u"/usr/bin/KeldraMail"_s);
  QCOMPARE(Task.GetAction(0).ExecArguments(), u" /prompt:delay /hide /force"_s);
  QCOMPARE(Task.LogonType(), ltToken);
  QCOMPARE(Task.Description(), u"This task was created by Keldra"_s);
  QCOMPARE(Task.TriggerCount(), 1);
  QCOMPARE(Task.GetTrigger(0).TriggerType(), ttDaily);
  // The start is the service clock's 12:00, because the wizard was finished without changing the
  // time.
  QCOMPARE(Task.GetTrigger(0).Data().StartBoundary, u"2025-03-29T12:00:00"_s);
  // The timer that starts it went to the service manager.
  QVERIFY2(Log().contains(u"enable keldra-task-"_s), qPrintable(Log()));
  // Status lines are separated by CRLF, and the last run time is empty for a task that has never
  // run.
  QVERIFY(Wizard->GetStatus(TaskNr + 1).startsWith(u"Status: Ready\r\nLast run time: \r\nNext run time: "_s));
  // A task number past the last task gives an empty status.
  QCOMPARE(Wizard->GetStatus(Folder().TaskCount() + 1), QString());
  QCOMPARE(Wizard->GetActiveTasks(u"KeldraMail"_s), QStringList{u"Mail at night"_s});
}

void TSchedulingWindowsTest::editingChangesTheKindOfTheTrigger()
{
  // Two triggers, so the wizard edits the second one and labels it "2nd Schedule".
  const int Index = Register(u"KeldraMail-Work"_s, u"/usr/bin/KeldraMail"_s, {ttTime, ttDaily}, u"Work"_s);
  QVERIFY(Index >= 0);
  FinishWizard([](QDialog* Dialog) {
    QCOMPARE(Child<QLabel>(Dialog, u"laTrigger"_s)->text(), u"2nd Schedule"_s);
    // The existing daily trigger opens with the daily choice selected.
    QVERIFY(Child<QRadioButton>(Dialog, u"rbCycle0"_s)->isChecked());
    Click(Dialog, u"rbCycle1"_s); // weekly
    QCOMPARE(Child<QStackedWidget>(Dialog, u"pcSteps"_s)->currentWidget()->objectName(), u"tsWeekly"_s);
    // Monday is already ticked. Adding Friday makes the mask 0x02 | 0x20 = 0x22, with Sunday as
    // bit 0.
    Child<QCheckBox>(Dialog, u"cbDay5"_s)->setChecked(true); // Friday, besides Monday
  });
  int TaskNr = -1, TrgNr = -1;
  // The second argument selects trigger 1 of task Index + 1 for editing.
  QCOMPARE(
      Wizard->Execute(Index + 1, 1, paKeldraMail, Dir.path(), u"Work"_s, QString(), TaskNr, TrgNr, false),
      int(mrOk));
  // Only the edited trigger changes kind; trigger 0 keeps ttTime.
  QCOMPARE(TrgNr, 1);
  TWinTask& Task = Folder().GetTask(TaskNr).Definition();
  QCOMPARE(Task.TriggerCount(), 2);
  QCOMPARE(Task.GetTrigger(0).TriggerType(), ttTime);
  QCOMPARE(Task.GetTrigger(1).TriggerType(), ttWeekly);
  QCOMPARE(Task.GetTrigger(1).DaysOfWeek(), 0x22); // Monday and Friday
  // An edited task keeps its arguments when the caller gives none.
  QCOMPARE(Task.GetAction(0).ExecArguments(), u"Work"_s);
}

void TSchedulingWindowsTest::refusedRegistrationOpensTheWizardAgain()
{
  // The store refuses names beginning with "."; the wizard says so and asks
  // to be called again.
  QString Shown;
  // The box is queued in Arrange, before the Next clicks that reach registration, because
  // registering opens it modally.
  AnswerNamePrompt(u".hidden"_s, nullptr, [&] {
    FinishWizard(
        [&](QDialog*) { AnswerBox(u"Could not create or modify scheduled task!"_s, mrCancel, &Shown); });
  });
  int TaskNr = -1, TrgNr = -1;
  // The refusal ends the call with mrRetry, and the store keeps nothing.
  QCOMPARE(Wizard->Execute(-1, paKeldraMail, Dir.path(), u"Home"_s, u" /force"_s, TaskNr, TrgNr, false),
           int(mrRetry));
  QVERIFY2(Shown.contains(u"Invalid argument"_s), qPrintable(Shown));
  QCOMPARE(Folder().TaskCount(), 0);

  // The same job with a name the store accepts registers normally.
  AnswerNamePrompt(u"Home mail"_s, nullptr, [] { FinishWizard(); });
  QCOMPARE(Wizard->Execute(-1, paKeldraMail, Dir.path(), u"Home"_s, u" /force"_s, TaskNr, TrgNr, true),
           int(mrOk));
  QCOMPARE(Folder().TaskCount(), 1);
  QCOMPARE(Wizard->GetUserTask(paKeldraMail, u"Home"_s), TaskNr + 1);
}

void TSchedulingWindowsTest::starterTaskEditedFromTheList()
{
  // A starter task has no name prompt, so only the wizard needs an answer.
  Wizard->SetProgramFile(u"/usr/bin/KeldraStarter"_s);
  // A new starter task: no name prompt, straight to the schedule.
  FinishWizard();
  // This overload of Execute returns no task or trigger number.
  QCOMPARE(Wizard->Execute(-1, paStarter, Dir.path(), u"Daily"_s, u"Daily /force /logmode:1"_s, false),
           int(mrOk));
  // The task is named after the job with "Starter-" in front.
  QCOMPARE(Folder().GetTask(0).TaskName(), u"Starter-Daily"_s);

  // Task number 0 for the starter opens the task list first; its Edit button leads to the shortcut
  // dialog and from there to the wizard.
  WhenDialogOpens([](QDialog* List) {
    QCOMPARE(Child<QTreeWidget>(List, u"lvTasks"_s)->topLevelItemCount(), 1);
    WhenDialogOpens([](QDialog* Shortcut) {
      QCOMPARE(Shortcut->windowTitle(), u"Edit Scheduled Task"_s);
      QCOMPARE(Child<QPushButton>(Shortcut, u"OKBtn"_s)->text(), u"Next"_s);
      QVERIFY(Child<QCheckBox>(Shortcut, u"cbWritelog"_s)->isChecked());
      QVERIFY(!Child<QCheckBox>(Shortcut, u"cbLockScreen"_s)->isVisible());
      auto* Groups = Child<QListWidget>(Shortcut, u"lbConfigs"_s);
      // The three entries come from the comma list given to Execute, with the quotes around "My
      // Docs" removed.
      QCOMPARE(Groups->count(), 3);
      // Daily is preselected because the stored arguments begin with it.
      QVERIFY(Groups->item(0)->isSelected());
      Groups->item(1)->setSelected(true); // "My Docs"
      Click(Shortcut, u"rbAction5"_s);    // Shutdown
      Child<QLineEdit>(Shortcut, u"edName"_s)->setText(u"Starter-Daily and docs"_s);
      // Queued before OK, because OK, labelled Next here, opens the wizard modally.
      FinishWizard();
      Click(Shortcut, u"OKBtn"_s);
    });
    Click(List, u"btEdit"_s);
  });
  int TaskNr = -1, TrgNr = -1;
  // Editing does not register the task a second time, so only one task remains after the rename.
  QCOMPARE(Wizard->Execute(0, paStarter, Dir.path(), QString(), u"Daily,\"My Docs\",Weekly"_s, TaskNr, TrgNr,
                           false),
           int(mrOk));
  // Renamed while edited: the task under the old name is gone.
  QCOMPARE(Folder().TaskCount(), 1);
  QCOMPARE(Folder().GetTask(TaskNr).TaskName(), u"Starter-Daily and docs"_s);
  // The groups are written quoted where needed, in list order, followed by the kept options and
  // the chosen end action.
  QCOMPARE(Folder().GetTask(TaskNr).Definition().GetAction(0).ExecArguments(),
           u"Daily \"My Docs\" /force /logmode:1 /end:shutdown"_s);
}

void TSchedulingWindowsTest::starterListWithoutTasksSaysSo()
{
  // This task belongs to KeldraMail, so the starter's list has nothing to show.
  Register(u"Mail"_s, u"/usr/bin/KeldraMail"_s, {ttDaily});
  Wizard->SetProgramFile(u"/usr/bin/KeldraStarter"_s);
  AnswerBox(u"No scheduled tasks using KeldraStarter found!"_s, mrCancel);
  // The empty list is reported in a box, and Execute returns mrNo.
  QCOMPARE(Wizard->Execute(0, paStarter, Dir.path(), QString(), u"Daily"_s, false), int(mrNo));
}

void TSchedulingWindowsTest::anyUserAsksForLingering_data()
{
  // "record:" grants lingering and logs it; "refuse" declines. Logon is the logon type expected to
  // be stored.
  QTest::addColumn<QString>("Backend");
  QTest::addColumn<int>("Logon");
  QTest::newRow("granted") << u"record:"_s << int(ltPassword);
  QTest::newRow("refused") << u"refuse"_s << int(ltToken);
}

void TSchedulingWindowsTest::anyUserAsksForLingering()
{
  QFETCH(QString, Backend);
  QFETCH(int, Logon);
  const QString Record = Dir.filePath(u"power.log"_s);
  // Only the recording backend takes a file path after its colon.
  qputenv("KELDRA_POWER_BACKEND", QFile::encodeName(Backend == u"record:"_s ? Backend + Record : Backend));
  const bool Refused = Logon == ltToken;
  AnswerNamePrompt(u"Mail"_s, nullptr, [Refused] {
    FinishWizard([Refused](QDialog* Dialog) {
      // One Next from the schedule page reaches the account page.
      Click(Dialog, u"btNext"_s); // to the account page
      // The user name is fixed to the current user. The run-level box is checked disabled as well.
      QVERIFY(!Child<QLineEdit>(Dialog, u"edUser"_s)->isEnabled());
      QCOMPARE(Child<QLineEdit>(Dialog, u"edUser"_s)->text(), CurrentUserName());
      QVERIFY(!Child<QCheckBox>(Dialog, u"cbRunLevel"_s)->isEnabled());
      // Choosing any user asks the power backend for lingering. When the backend refuses, a box
      // explains that the task runs as the logged-on user, and the stored type falls back to
      // ltToken.
      Click(Dialog, u"rbAnyUser"_s);
      if (Refused)
        AnswerBox(u"The task runs as logged-on user."_s, mrCancel);
    });
  });
  int TaskNr = -1, TrgNr = -1;
  QCOMPARE(Wizard->Execute(-1, paKeldraMail, Dir.path(), u"Work"_s, u" /force"_s, TaskNr, TrgNr, false),
           int(mrOk));
  QCOMPARE(int(Folder().GetTask(TaskNr).Definition().LogonType()), Logon);
  // The record file exists only if the backend was asked and granted.
  QCOMPARE(QFile::exists(Record), !Refused);
  // The wizard's save asks the system once.
  if (!Refused) {
    QFile Requests(Record);
    QVERIFY(Requests.open(QIODevice::ReadOnly));
    // Exactly one request, made when the task is saved.
    QCOMPARE(Requests.readAll(), QByteArray("enable-linger\n"));
  }
}

void TSchedulingWindowsTest::triggersThatCannotBeEditedAreLeftAlone()
{
  // An idle trigger cannot be edited in the wizard.
  const int Index = Register(u"Idle mail"_s, u"/usr/bin/KeldraMail"_s, {ttIdle});
  const QString Before = Folder().GetTask(Index).Xml();
  AnswerBox(u"\"On idle (not run on this system)\" is not supported by Keldra"_s, mrCancel);
  // The wizard shows the box instead of opening and returns mrCancel.
  QCOMPARE(Wizard->Execute(Index + 1, paKeldraMail, Dir.path(), u"Work"_s, QString(), false), int(mrCancel));
  // The stored definition stays the same down to its XML text.
  QCOMPARE(Folder().GetTask(Index).Xml(), Before);
}

void TSchedulingWindowsTest::backupTaskProgramPage()
{
  const QString Tasks = Dir.filePath(u"jobs"_s);
  QDir().mkpath(Tasks);
  QFile Daily(Tasks + u"/daily.buj"_s);
  QVERIFY(Daily.open(QIODevice::WriteOnly));
  Daily.close();
  // A program other than KeldraMail and KeldraStarter gets the program page first.
  Wizard->SetProgramFile(u"/usr/bin/KeldraPlanner"_s);
  QString Options;
  AnswerNamePrompt(u"Backup-daily"_s, nullptr, [&] {
    WhenDialogOpens([&](QDialog* Dialog) {
      QCOMPARE(Child<QStackedWidget>(Dialog, u"pcPages"_s)->currentIndex(), 0);
      // The job file passed to Execute is shown by its file name, relative to the tasks folder.
      QCOMPARE(Child<QLineEdit>(Dialog, u"edTasks"_s)->text(), u"daily.buj"_s);
      QVERIFY(Child<QPushButton>(Dialog, u"bbErrorAction"_s)->isVisible());
      // The error-action button is visible but starts out disabled.
      QVERIFY(!Child<QPushButton>(Dialog, u"bbErrorAction"_s)->isEnabled());
      Click(Dialog, u"rbEnd4"_s); // Shutdown
      Child<QComboBox>(Dialog, u"cbxPrompt"_s)->setCurrentIndex(0);
      // Read after the end action and the prompt choice were set, so it holds the options as the
      // page built them.
      Options = Child<QLineEdit>(Dialog, u"edOptions"_s)->text();
      // A missing task file keeps the page.
      Child<QLineEdit>(Dialog, u"edTasks"_s)->setText(u"daily.buj,weekly"_s);
      AnswerBox(Tasks + u"/weekly.buj"_s, mrCancel);
      // The page refuses to advance while a listed file is missing.
      Click(Dialog, u"btNext"_s);
      QCOMPARE(Child<QStackedWidget>(Dialog, u"pcPages"_s)->currentIndex(), 0);
      // A name without ".buj" is accepted.
      Child<QLineEdit>(Dialog, u"edTasks"_s)->setText(u"daily"_s);
      // Three clicks take the wizard from the program page through the schedule and account pages
      // to Done.
      for (int Step = 0; Step < 3; ++Step)
        Click(Dialog, u"btNext"_s);
    });
  });
  int TaskNr = -1, TrgNr = -1;
  QCOMPARE(Wizard->Execute(-1, paBackup, Tasks, Tasks + u"/daily.buj"_s, QString(), TaskNr, TrgNr, false),
           int(mrOk));
  QCOMPARE(Options, u"/force /startapp:scheduler /hide /prompt:wait /end:shutdown"_s);
  TWinTask& Task = Folder().GetTask(TaskNr).Definition();
  // Backup tasks carry "Backup" as their user data.
  QCOMPARE(Task.UserData(), u"Backup"_s);
  // The action runs the job path without its extension, followed by the options.
  QCOMPARE(Task.GetAction(0).ExecArguments(),
           Tasks + u"/daily  /force /startapp:scheduler /hide /prompt:wait /end:shutdown"_s);
}

void TSchedulingWindowsTest::noticeWithoutServiceManager()
{
  // Without a service manager nothing can start the timers, so the wizard shows its notice.
  auto Plain = std::make_shared<TTaskService>(TTaskStore(Dir.filePath(u"tasks"_s), Dir.filePath(u"state"_s)),
                                              CreateNoUnitManager(), u"/usr/lib/keldra/keldra-taskrun"_s,
                                              Dir.filePath(u"units"_s));
  TWinTaskScheduler Unmanaged(Plain);
  QCOMPARE(Unmanaged.Init(), 0);
  Wizard->InitTaskScheduler(&Unmanaged);
  QString Notice;
  AnswerNamePrompt(u"Mail"_s, nullptr, [&] {
    WhenDialogOpens([&](QDialog* Dialog) {
      auto* Label = Child<QLabel>(Dialog, u"laNotice"_s);
      // An invisible label counts as no notice, so the comparison checks that the label was both
      // shown and worded.
      Notice = Label->isVisible() ? Label->text() : QString();
      Click(Dialog, u"btCancel"_s);
    });
  });
  QCOMPARE(Wizard->Execute(-1, paKeldraMail, Dir.path(), u"Work"_s, QString(), false), int(mrCancel));
  QCOMPARE(Notice, NoUnitManagerText());
  QCOMPARE(Unmanaged.TaskFolder()->TaskCount(), 0);
  // Unmanaged is destroyed when this test returns, so the wizard is pointed back at the shared
  // scheduler.
  Wizard->InitTaskScheduler(Scheduler.get());
}

void TSchedulingWindowsTest::deleteTriggerRunAndDeleteByNumber()
{
  const int Index = Register(u"Mail"_s, u"/usr/bin/KeldraMail"_s, {ttDaily, ttLogon});
  QVERIFY(Index >= 0);
  // The task runs as the logged-on user: registered again without a question.
  QCOMPARE(Wizard->DeleteTrigger(Index + 1, 0), int(mrOk));
  const int Again = Folder().IndexOfTask(u"Mail"_s);
  QCOMPARE(Folder().GetTask(Again).Definition().TriggerCount(), 1);
  QCOMPARE(Folder().GetTask(Again).Definition().GetTrigger(0).TriggerType(), ttLogon);
  // The box counts schedules from 1: trigger index 5 is "schedule 6".
  AnswerBox(u"Error deleting schedule 6"_s, mrCancel);
  QCOMPARE(Wizard->DeleteTrigger(Again + 1, 5), int(mrCancel));
  // A task number past the last task returns mrCancel. No answer is queued for this call, so it
  // must open no box.
  QCOMPARE(Wizard->DeleteTrigger(Folder().TaskCount() + 1, 0), int(mrCancel));

  // Running on demand calls the runner with "--demand" and the task's id, which the script writes
  // to its .args file.
  Wizard->RunTask(Again + 1);
  QFile Asked(Dir.filePath(u"keldra-taskrun.args"_s));
  QVERIFY(Asked.open(QIODevice::ReadOnly));
  QCOMPARE(Asked.readAll(), "--demand " + TaskIdOf(u"\\Mail"_s).toLatin1() + '\n');
  // Task numbers start at 1, so 0 is out of range and runs nothing.
  Wizard->RunTask(0); // out of range: nothing
  Wizard->DeleteTask(Again + 1);
  QCOMPARE(Folder().TaskCount(), 0);
}

// --- Task list ---

void TSchedulingWindowsTest::taskListShowsStatesAndActs()
{
  QVERIFY(Register(u"Alpha"_s, u"/usr/bin/KeldraMail"_s, {ttDaily, ttWeekly}) >= 0);
  QVERIFY(Register(u"Beta"_s, u"/usr/bin/KeldraMail"_s, {ttLogon}) >= 0);
  QVERIFY(Register(u"Gamma"_s, u"/usr/bin/KeldraMail"_s, {ttIdle}) >= 0);
  // Its program is KeldraStarter, so the KeldraMail list leaves it out and shows three rows.
  QVERIFY(Register(u"Other"_s, u"/usr/bin/KeldraStarter"_s, {ttDaily}) >= 0);
  Folder().GetTask(Folder().IndexOfTask(u"Beta"_s)).SetEnabled(false);
  TTaskState State;
  // Exit code 4 becomes Alpha's tooltip.
  State.LastResult = 4;
  QVERIFY(Service->Store().WriteState(TaskIdOf(u"\\Alpha"_s), State).Ok());
  // Held through a shared pointer so the list's handler can release it while the list is open.
  auto Lock = std::make_shared<TTaskLock>();
  // A held run lock makes Gamma show as running.
  QVERIFY(Service->Store().LockForRun(TaskIdOf(u"\\Gamma"_s), *Lock).Ok());

  WhenDialogOpens([Lock](QDialog* List) {
    auto* Tasks = Child<QTreeWidget>(List, u"lvTasks"_s);
    QCOMPARE(Tasks->topLevelItemCount(), 3);
    QCOMPARE(Tasks->topLevelItem(0)->text(0), u"Alpha"_s);
    QCOMPARE(Tasks->topLevelItem(0)->toolTip(0), u"Exit code 4"_s);
    QCOMPARE(Tasks->topLevelItem(1)->text(1), u"Disabled"_s);
    QCOMPARE(Tasks->topLevelItem(1)->text(2), u"Not yet run"_s);
    QCOMPARE(Tasks->topLevelItem(2)->text(1), u"Running"_s);
    // Names sort descending after a click on their header.
    Tasks->header()->sectionClicked(0);
    QCOMPARE(Tasks->topLevelItem(0)->text(0), u"Gamma"_s);
    Tasks->setCurrentItem(Tasks->topLevelItem(0));
    auto* Run = Child<QToolButton>(List, u"btRun"_s);
    auto* Enabled = Child<QPushButton>(List, u"tsEnabled"_s);
    // For a running task, the run button offers to stop it and the enabled switch is locked.
    QCOMPARE(Run->text(), u"Stop task"_s);
    QVERIFY(!Enabled->isEnabled());
    QCOMPARE(Child<QListWidget>(List, u"lbTriggers"_s)->item(0)->text(),
             u"1: When computer is idle (not run on this system)"_s);
    // The running task ends meanwhile; the list follows within a second.
    Lock->Release();
    // The list polls the store; QTRY keeps checking for up to five seconds.
    QTRY_COMPARE_WITH_TIMEOUT(Tasks->topLevelItem(0)->text(1), u"Ready"_s, 5000);

    Tasks->setCurrentItem(Tasks->findItems(u"Beta"_s, Qt::MatchExactly).constFirst());
    // A disabled task cannot be run until it is enabled again.
    QVERIFY(!Run->isEnabled());
    QCOMPARE(Enabled->text(), u"No"_s);
    Enabled->click();
    QCOMPARE(Enabled->text(), u"Yes"_s);
    QVERIFY(Run->isEnabled());

    Tasks->setCurrentItem(Tasks->findItems(u"Alpha"_s, Qt::MatchExactly).constFirst());
    QCOMPARE(Child<QListWidget>(List, u"lbTriggers"_s)->count(), 2);
    // Edit closes the list with mrOk and returns the selected task.
    Click(List, u"btEdit"_s);
  });
  int TaskIndex = -2, TrgIndex = -2;
  QCOMPARE(SelectScheduledTask(u"Thunderbird mail backup"_s, Scheduler.get(), u"KeldraMail"_s, TaskIndex,
                               TrgIndex),
           int(mrOk));
  QCOMPARE(Folder().GetTask(TaskIndex).TaskName(), u"Alpha"_s);
  // No trigger line was selected, so trigger index 0 is returned.
  QCOMPARE(TrgIndex, 0); // no schedule line chosen
  QVERIFY(Folder().GetTask(Folder().IndexOfTask(u"Beta"_s)).Enabled());
}

void TSchedulingWindowsTest::deletingTheLastListedTaskCloses()
{
  QVERIFY(Register(u"Only"_s, u"/usr/bin/KeldraMail"_s, {ttDaily}) >= 0);
  WhenDialogOpens([](QDialog* List) {
    // Queued before the click, because Delete opens the question modally.
    AnswerBox(u"Delete selected task?"_s, mrYes);
    Click(List, u"btDelete"_s);
  });
  int TaskIndex = -2, TrgIndex = -2;
  // After its last task is deleted the list closes with mrYes.
  QCOMPARE(SelectScheduledTask(u"Mail"_s, Scheduler.get(), u"KeldraMail"_s, TaskIndex, TrgIndex), int(mrYes));
  QCOMPARE(Folder().TaskCount(), 0);
  // The task's timer was stopped and disabled through the unit manager.
  QVERIFY(Log().contains(u"disable --now keldra-task-"_s));
}

void TSchedulingWindowsTest::listFollowsTasksThatVanish()
{
  QVERIFY(Register(u"First"_s, u"/usr/bin/KeldraMail"_s, {ttDaily}) >= 0);
  QVERIFY(Register(u"Second"_s, u"/usr/bin/KeldraMail"_s, {ttDaily}) >= 0);
  // The lambda captures its own copy of the service pointer.
  auto Store = Service;
  WhenDialogOpens([Store](QDialog* List) {
    auto* Tasks = Child<QTreeWidget>(List, u"lvTasks"_s);
    // Another program deletes a task while the list shows it.
    QVERIFY(Store->DeleteTask(u"\\Second"_s).Ok());
    // The row stays, and its state becomes "Unknown".
    QTRY_COMPARE_WITH_TIMEOUT(Tasks->topLevelItem(1)->text(1), u"Unknown"_s, 5000);
    Tasks->setCurrentItem(Tasks->topLevelItem(1));
    // The row still shows the one trigger that the list loaded before the deletion.
    QCOMPARE(Child<QListWidget>(List, u"lbTriggers"_s)->count(), 1);
    Click(List, u"btClose"_s);
  });
  int TaskIndex = -2, TrgIndex = -2;
  QCOMPARE(SelectScheduledTask(u"Mail"_s, Scheduler.get(), u"KeldraMail"_s, TaskIndex, TrgIndex),
           int(mrCancel));
  // Closing reports the row that was current.
  QCOMPARE(TaskIndex, 1);
}

// A detail too long for its field ends with "…" and has the whole text as
// its hint; once the field is wide enough the whole text shows, without a
// hint.
void TSchedulingWindowsTest::taskDetailsEndACutTextWithAnEllipsis()
{
  // 200 characters make the text far wider than the field.
  const QString Long = u"/force /backupdir:/home/user/"_s + QString(200, u'x') + u"/end"_s;
  QVERIFY(Register(u"Long"_s, u"/usr/bin/KeldraMail"_s, {ttDaily}, Long) >= 0);
  WhenDialogOpens([Long](QDialog* List) {
    auto* Edit = Child<QLineEdit>(List, u"edParameters"_s);
    // U+2026 is the horizontal ellipsis that ends a cut text.
    QTRY_VERIFY(Edit->text().endsWith(QChar(0x2026)));
    // Without the ellipsis, the shown text is the start of the full text.
    QVERIFY(Long.startsWith(Edit->text().chopped(1)));
    // The cut text fits inside the field with 8 pixels to spare.
    QVERIFY(Edit->fontMetrics().horizontalAdvance(Edit->text()) <= Edit->contentsRect().width() - 8);
    QCOMPARE(Edit->toolTip(), Long);
    auto* Application = Child<QLineEdit>(List, u"edApplication"_s);
    QCOMPARE(Application->text(), u"/usr/bin/KeldraMail"_s);
    QVERIFY(Application->toolTip().isEmpty());
    // Widening the list by the full text's width lets the whole text fit.
    List->resize(Edit->fontMetrics().horizontalAdvance(Long) + List->width(), List->height());
    QTRY_COMPARE(Edit->text(), Long);
    QVERIFY(Edit->toolTip().isEmpty());
    Click(List, u"btClose"_s);
  });
  int TaskIndex = -2, TrgIndex = -2;
  QCOMPARE(SelectScheduledTask(u"Mail"_s, Scheduler.get(), u"KeldraMail"_s, TaskIndex, TrgIndex),
           int(mrCancel));
}

void TSchedulingWindowsTest::datePickersShowFourDigitYears_data()
{
  QTest::addColumn<QString>("Locale");
  QTest::addColumn<QString>("Shown");
  // Each row pairs a locale with how 15 December 2026 must appear in it.
  QTest::newRow("month first") << u"en_US"_s << u"12/15/2026"_s;
  QTest::newRow("day first") << u"de_DE"_s << u"15.12.2026"_s;
  QTest::newRow("year first") << u"sv_SE"_s << u"2026-12-15"_s;
}

// The date fields of the scheduling windows show the suite's date format of
// the user's locale, its years with four digits.
void TSchedulingWindowsTest::datePickersShowFourDigitYears()
{
  QFETCH(QString, Locale);
  QFETCH(QString, Shown);
  // These formats are global; the guard restores them however the test ends, including on a failed
  // QCOMPARE.
  const QString Was[] = {DatePickerFormat, TimePickerFormat, DateFormatText, ShortTimeFormatText,
                         LongTimeFormatText};
  const auto Restore = qScopeGuard([&Was] {
    DatePickerFormat = Was[0];
    TimePickerFormat = Was[1];
    DateFormatText = Was[2];
    ShortTimeFormatText = Was[3];
    LongTimeFormatText = Was[4];
  });
  QLocale::setDefault(QLocale(Locale));
  SetDateTimeFormatsFromLocale(QLocale(Locale));
  // Made after the formats change, so it picks them up.
  TAdvancedScheduleDialog Dialog;
  auto* Expire = Child<QDateEdit>(&Dialog, u"dpExpire"_s);
  Expire->setDate(QDate(2026, 12, 15));
  QCOMPARE(Expire->text(), Shown);
}

void TSchedulingWindowsTest::namesThatReadAsOptionsAreRefused()
{
  // The name is refused before any dialog opens, and Execute returns mrCancel.
  AnswerBox(u"\"-x\" begins with \"/\" or \"-\" and would be read as an option!"_s, mrCancel);
  QCOMPARE(Wizard->Execute(-1, paKeldraMail, Dir.path(), u"-x"_s, u" /force"_s, false), int(mrCancel));
  QCOMPARE(Folder().TaskCount(), 0);
}

// --- Option dialogs ---

void TSchedulingWindowsTest::advancedScheduleKeepsValuesOnOk()
{
  TAdvancedSettings AdvSet;
  AdvSet.RepeatTask = true;
  // 90 is not a whole number of hours, so it is shown in minutes.
  AdvSet.MinutesInterval = 90;
  // 720 minutes are shown as 12 hours.
  AdvSet.MinutesDuration = 720;
  AdvSet.UseLimit = true;
  // 10140 minutes are 169 hours, and 169 is not a whole number of days, so the limit shows as 169
  // hour(s).
  AdvSet.MinutesLimit = 10140;
  AdvSet.WakeUp = true;
  const TAdvancedSettings Before = AdvSet;
  WhenDialogOpens([](QDialog* Dialog) {
    QCOMPARE(Child<QLineEdit>(Dialog, u"edInterval"_s)->text(), u"90"_s);
    QCOMPARE(Child<QComboBox>(Dialog, u"cbRepUnit"_s)->currentText(), u"minute(s)"_s);
    QCOMPARE(Child<QLineEdit>(Dialog, u"edDuration"_s)->text(), u"12"_s);
    QCOMPARE(Child<QLineEdit>(Dialog, u"edLimit"_s)->text(), u"169"_s);
    QCOMPARE(Child<QComboBox>(Dialog, u"cbLimitUnit"_s)->currentText(), u"hour(s)"_s);
    QVERIFY(!Child<QCheckBox>(Dialog, u"cbWakeUp"_s)->isEnabled());
    // UseEndDate is false here, so the expiry date cannot be edited.
    QVERIFY(!Child<QDateEdit>(Dialog, u"dpExpire"_s)->isEnabled());
    Click(Dialog, u"OKBtn"_s);
  });
  QVERIFY(EditAdvancedSchedule(AdvSet));
  // OK stores the values back unchanged after the unit conversions.
  QVERIFY(AdvSet == Before);

  WhenDialogOpens([](QDialog* Dialog) {
    auto* Unit = Child<QComboBox>(Dialog, u"cbLimitUnit"_s);
    Unit->setCurrentIndex(0);
    // setCurrentIndex does not emit activated, so the signal is emitted by hand to run the unit
    // switch.
    Unit->activated(0); // day(s)
    QCOMPARE(Child<QLineEdit>(Dialog, u"edLimit"_s)->text(), u"3"_s);
    Click(Dialog, u"cbRepeat"_s);
    Click(Dialog, u"CancelBtn"_s);
  });
  // Cancel returns false and leaves AdvSet as it was, despite the edits made in the dialog.
  QVERIFY(!EditAdvancedSchedule(AdvSet));
  QVERIFY(AdvSet == Before);
}

void TSchedulingWindowsTest::errorActionMask()
{
  // 5 sets the boxes for 1 and 4. 0x40 is a bit outside the five boxes.
  std::int32_t Mask = 5 | 0x40;
  WhenDialogOpens([](QDialog* Dialog) {
    // The group's title names the action passed in, "Logoff".
    QCOMPARE(Child<QGroupBox>(Dialog, u"gbErrors"_s)->title(), u"No Logoff on these errors"_s);
    QVERIFY(Child<QCheckBox>(Dialog, u"cbErr1"_s)->isChecked());
    QVERIFY(!Child<QCheckBox>(Dialog, u"cbErr2"_s)->isChecked());
    QVERIFY(Child<QCheckBox>(Dialog, u"cbErr4"_s)->isChecked());
    Click(Dialog, u"cbErr16"_s);
    Click(Dialog, u"OKBtn"_s);
  });
  QVERIFY(EditErrorActions(QPoint(40, 40), u"Logoff"_s, Mask));
  // 1 + 4 + 16 = 21; bit 0x40 is gone.
  QCOMPARE(Mask, 21); // bits other than the five are cleared
  WhenDialogOpens([](QDialog* Dialog) {
    // Clicking the three ticked boxes clears them all, so the mask becomes 0.
    for (const char* Name : {"cbErr1", "cbErr4", "cbErr16"})
      Click(Dialog, QString::fromLatin1(Name));
    Click(Dialog, u"OKBtn"_s);
  });
  QVERIFY(EditErrorActions(QPoint(40, 40), u"Logoff"_s, Mask));
  QCOMPARE(Mask, 0);
}

void TSchedulingWindowsTest::starterShortcutChecksBeforeClosing()
{
  QString Name;
  QString CmdLine = u"/force /logmode:1 /lockscreen"_s;
  WhenDialogOpens([](QDialog* Dialog) {
    // The box is ticked because the command line passed in contains /lockscreen.
    QVERIFY(Child<QCheckBox>(Dialog, u"cbLockScreen"_s)->isChecked());
    auto* Groups = Child<QListWidget>(Dialog, u"lbConfigs"_s);
    // Each AnswerBox is queued before the OK click that opens its box, and each refusal keeps the
    // dialog open.
    AnswerBox(u"Please select at least one backup group!"_s, mrCancel);
    Click(Dialog, u"OKBtn"_s);
    // Item 1 is "/odd" from the group list given below; a group name that begins with "/" is
    // refused.
    Groups->item(1)->setSelected(true); // "/odd"
    AnswerBox(u"\"/odd\" begins with \"/\" or \"-\""_s, mrCancel);
    Click(Dialog, u"OKBtn"_s);
    Groups->item(1)->setSelected(false);
    Groups->item(0)->setSelected(true);
    AnswerBox(u"Please specify a name for this task!"_s, mrCancel);
    Click(Dialog, u"OKBtn"_s);
    // The colon is one of the characters refused in names.
    Child<QLineEdit>(Dialog, u"edName"_s)->setText(u"Back: up"_s);
    AnswerBox(u"\"Back: up\" contains invalid characters (* ? < > : \" / \\ |)!"_s, mrCancel);
    Click(Dialog, u"OKBtn"_s);
    QVERIFY(Dialog->isVisible());
    // The terminate box serves the actions that end the session only.
    Click(Dialog, u"rbAction3"_s);
    QVERIFY(!Child<QCheckBox>(Dialog, u"cbTerm"_s)->isEnabled());
    // Action 6 ends with a restart, shown in the result as /end:restart together with /term.
    Click(Dialog, u"rbAction6"_s);
    Click(Dialog, u"cbTerm"_s);
    Child<QLineEdit>(Dialog, u"edName"_s)->setText(u"Backup at noon"_s);
    Click(Dialog, u"OKBtn"_s);
  });
  QVERIFY(EditStarterShortcut(u"Create Desktop shortcut"_s, u"Name of shortcut:"_s, true,
                              u"\"My Docs\",/odd"_s, Name, CmdLine, QString()));
  QCOMPARE(Name, u"Backup at noon"_s);
  // The chosen group comes first, then the options passed in, then the end action and /term.
  QCOMPARE(CmdLine, u"\"My Docs\" /force /logmode:1 /lockscreen /end:restart /term"_s);
}

void TSchedulingWindowsTest::desktopShortcutOptions()
{
  QString Shortcut = u"Backup"_s;
  QString Description = u"Thunderbird mail backup: Work"_s;
  QString Options = u" /prompt:silent /status:normal /hide /force"_s;
  WhenDialogOpens([](QDialog* Dialog) {
    // The task names passed in as "My Work" are shown as a count.
    QCOMPARE(Child<QLineEdit>(Dialog, u"edTasks"_s)->text(), u"2 selected tasks"_s);
    QVERIFY(Child<QCheckBox>(Dialog, u"cbParallel"_s)->isVisible());
    QVERIFY(!Child<QCheckBox>(Dialog, u"cbRunAs"_s)->isVisible());
    QVERIFY(Child<QRadioButton>(Dialog, u"rbStatus4"_s)->isChecked());
    auto* Errors = Child<QPushButton>(Dialog, u"bbErrorAction"_s);
    // The error-action button starts out disabled.
    QVERIFY(!Errors->isEnabled());
    Click(Dialog, u"rbStandby"_s);
    // With standby chosen, the button's tooltip names standby.
    QCOMPARE(Errors->toolTip(), u"Disable Standby on errors"_s);
    // Queued before the button is clicked, because the click opens the mask dialog modally.
    WhenDialogOpens([](QDialog* Mask) {
      // Boxes 1 and 2 make mask 3, which appears as /erractions:3.
      Click(Mask, u"cbErr1"_s);
      Click(Mask, u"cbErr2"_s);
      Click(Mask, u"OKBtn"_s);
    });
    Errors->click();
    // Logoff replaces standby as the end action.
    Click(Dialog, u"rbLogoff"_s);
    Click(Dialog, u"OKBtn"_s);
  });
  QVERIFY(EditDesktopShortcut(u"Mail"_s, u"My Work"_s, Shortcut, Description, Options));
  // The end action and error mask come after /hide, and /status:normal is moved to just before
  // /force.
  QCOMPARE(Options, u" /prompt:silent /hide /end:logoff /erractions:3 /status:normal /force"_s);
}

// --- What the user sees is what is stored ---

// The start shows hours and minutes: a user who sets 10:00 while the clock
// stands at :35 gets a task and a timer at 10:00:00.
void TSchedulingWindowsTest::startTimeIsWhatTheUserSees()
{
  // The clock has seconds at 35, so the stored start must not inherit them.
  Service->SetClock([] { return QDateTime(QDate(2025, 3, 29), QTime(9, 58, 35), QTimeZone::utc()); });
  AnswerNamePrompt(u"Mail at ten"_s, nullptr, [] {
    FinishWizard([](QDialog* Dialog) {
      auto* Time = Child<QTimeEdit>(Dialog, u"dtStartDaily"_s);
      Time->setFocus();
      // As the user types: the hours, then the minutes.
      Time->setSelectedSection(QDateTimeEdit::HourSection);
      QTest::keyClicks(Time, u"10"_s);
      Time->setSelectedSection(QDateTimeEdit::MinuteSection);
      QTest::keyClicks(Time, u"00"_s);
      QCOMPARE(Time->time().hour(), 10);
      QCOMPARE(Time->time().minute(), 0);
    });
  });
  int TaskNr = -1, TrgNr = -1;
  QCOMPARE(Wizard->Execute(-1, paKeldraMail, Dir.path(), u"Work"_s, u" /force"_s, TaskNr, TrgNr, false),
           int(mrOk));
  QFile File(Service->Store().TaskFileName(u"\\Mail at ten"_s));
  QVERIFY(File.open(QIODevice::ReadOnly));
  const QByteArray Bytes = File.readAll();
  // The task file may start with a byte order mark; without one it is read as UTF-8.
  QStringDecoder Decode(QStringConverter::encodingForData(Bytes).value_or(QStringConverter::Utf8));
  const QString Xml = Decode(Bytes);
  QVERIFY2(Xml.contains(u"<StartBoundary>2025-03-29T10:00:00</StartBoundary>"_s), qPrintable(Xml));
  // The timer unit is written to the units folder under the name TaskTimerUnit gives the task's
  // id.
  QFile Timer(Dir.filePath(u"units/"_s) + TaskTimerUnit(TaskIdOf(u"\\Mail at ten"_s)));
  QVERIFY(Timer.open(QIODevice::ReadOnly));
  const QString Unit = QString::fromUtf8(Timer.readAll());
  // The timer fires at the same wall time, written with its UTC zone.
  QVERIFY2(Unit.contains(u"OnCalendar=2025-03-29 10:00:00 UTC"_s), qPrintable(Unit));
  QCOMPARE(Folder().GetTask(TaskNr).Definition().GetTrigger(0).Data().StartBoundary,
           u"2025-03-29T10:00:00"_s);
}

// "Delete selected task?" answers No to Enter, so two presses of Enter on
// "Delete task" keep the task.
void TSchedulingWindowsTest::enterNeverDeletesATask()
{
  QVERIFY(Register(u"Kept"_s, u"/usr/bin/KeldraMail"_s, {ttDaily}) >= 0);
  QString Asked;
  WhenDialogOpens([&Asked](QDialog* List) {
    auto* Delete = Child<QPushButton>(List, u"btDelete"_s);
    // The focused button is the one that Return presses.
    Delete->setFocus();
    // Queued before Return is pressed, because the press opens the question modally.
    WhenDialogOpens([&Asked](QDialog* Box) {
      Asked = MessageBoxText(Box);
      // Return picks the box's default button, which keeps the task.
      QTest::keyClick(Box, Qt::Key_Return);
    });
    QTest::keyClick(Delete, Qt::Key_Return);
    // The task is still listed.
    QCOMPARE(Child<QTreeWidget>(List, u"lvTasks"_s)->topLevelItemCount(), 1);
    Click(List, u"btClose"_s);
  });
  int TaskIndex = -2, TrgIndex = -2;
  QCOMPARE(SelectScheduledTask(u"Mail"_s, Scheduler.get(), u"KeldraMail"_s, TaskIndex, TrgIndex),
           int(mrCancel));
  QCOMPARE(Asked, u"Delete selected task?"_s);
  QCOMPARE(Folder().TaskCount(), 1);
}

// The wizard's title names no other system, and a wizard cancelled on a new
// task gives task number 0, as callers expect.
void TSchedulingWindowsTest::cancelledWizardNamesNoTask()
{
  QString Title;
  AnswerNamePrompt(u"Mail"_s, nullptr, [&Title] {
    WhenDialogOpens([&Title](QDialog* Dialog) {
      Title = Dialog->windowTitle();
      Click(Dialog, u"btCancel"_s);
    });
  });
  int TaskNr = -1, TrgNr = -1;
  QCOMPARE(Wizard->Execute(-1, paKeldraMail, Dir.path(), u"Work"_s, u" /force"_s, TaskNr, TrgNr, false),
           int(mrCancel));
  // The title names only the program's action.
  QCOMPARE(Title, u"Scheduled Task Wizard (Thunderbird mail backup)"_s);
  // A wizard cancelled on a new task reports task number 0.
  QCOMPARE(TaskNr, 0);
  QCOMPARE(Folder().TaskCount(), 0);
}

// --- Every window as a desktop user sees it ---

void TSchedulingWindowsTest::windowsLookRight_data()
{
  QTest::addColumn<QString>("Window");
  QTest::addColumn<QString>("Variant"); // "light", "dark" or "German"
  // Six windows in three variants each give 18 rows.
  for (const char* Window :
       {"wizard", "task list", "advanced schedule", "error actions", "starter shortcut", "desktop shortcut"})
    for (const char* Variant : {"light", "dark", "German"})
      QTest::addRow("%s, %s", Window, Variant) << QString::fromLatin1(Window) << QString::fromLatin1(Variant);
}

// Inside the work area, nothing cut or overlapped, every text and outline
// readable; in German no text a catalog translates is left in English.
void TSchedulingWindowsTest::windowsLookRight()
{
  QFETCH(QString, Window);
  QFETCH(QString, Variant);
  const bool German = Variant == u"German";
  // The style and language set here hold until cleanup resets them.
  ApplyDarkStyle(Variant == u"dark");
  if (German) {
    UseLanguage(u"de"_s, {QStringLiteral(KELDRA_LOCALE_DIR)});
    QLocale::setDefault(QLocale(u"de_DE"_s));
  }
  QStringList Faults;
  int Checked = 0;
  // Waits until the window is shown on screen, then collects geometry and contrast findings and,
  // in German, texts from the "dialogs" and "Units" catalogs that are still English. Each finding
  // gets the window's place in front, and every call is counted.
  const auto Check = [&](QWidget* Shown, const QString& Where) {
    QVERIFY(QTest::qWaitForWindowExposed(Shown));
    QStringList Found = WindowGeometryFaults(Shown) + WindowContrastFaults(Shown);
    if (German)
      Found += EnglishTexts(Shown, {u"dialogs"_s, u"Units"_s});
    for (const QString& Fault : Found)
      Faults << Where + u": "_s + Fault;
    ++Checked;
  };

  if (Window == u"wizard") {
    // Made in the language of the row: its lists take their day names then.
    TTaskScheduleDialog Pages;
    Pages.InitTaskScheduler(Scheduler.get());
    Pages.SetProgramFile(u"/usr/bin/KeldraPlaner"_s);
    QDir().mkpath(Dir.filePath(u"jobs"_s));
    // The program page needs an existing job file to list.
    QFile Job(Dir.filePath(u"jobs/Documents daily.buj"_s));
    QVERIFY(Job.open(QIODevice::WriteOnly));
    Job.close();
    AnswerNamePrompt(u"Documents daily"_s, nullptr, [&] {
      WhenDialogOpens([&](QDialog* Dialog) {
        Click(Dialog, u"rbEnd4"_s);
        Check(Dialog, u"program page"_s);
        Click(Dialog, u"btNext"_s);
        const char* const Kinds[] = {"daily", "weekly", "monthly", "one time", "logon", "wake-up"};
        for (int Cycle = 0; Cycle < 6; ++Cycle) {
          Click(Dialog, u"rbCycle"_s + QString::number(Cycle));
          Check(Dialog, QString::fromLatin1(Kinds[Cycle]) + u" page"_s);
        }
        Click(Dialog, u"btNext"_s);
        Check(Dialog, u"account page"_s);
        Click(Dialog, u"btCancel"_s);
      });
    });
    Pages.Execute(-1, paBackup, Dir.filePath(u"jobs"_s), Dir.filePath(u"jobs/Documents daily.buj"_s),
                  QString(), false);
    // 8 checks: the program page, the six schedule pages and the account page.
    QCOMPARE(Checked, 8);
  } else if (Window == u"task list") {
    QVERIFY(Register(u"Mail at night"_s, u"/usr/bin/KeldraMail"_s, {ttDaily, ttWeekly}) >= 0);
    QVERIFY(Register(u"Mail at logon"_s, u"/usr/bin/KeldraMail"_s, {ttLogon}) >= 0);
    Folder().GetTask(Folder().IndexOfTask(u"Mail at logon"_s)).SetEnabled(false);
    WhenDialogOpens([&](QDialog* List) {
      Check(List, u"task list"_s);
      Click(List, u"btClose"_s);
    });
    int TaskIndex = -2, TrgIndex = -2;
    // The title comes from ActionText, so it follows the row's language.
    SelectScheduledTask(ActionText(paKeldraMail), Scheduler.get(), u"KeldraMail"_s, TaskIndex, TrgIndex);
  } else if (Window == u"advanced schedule") {
    TAdvancedSettings AdvSet;
    AdvSet.RepeatTask = true;
    AdvSet.MinutesInterval = 90;
    AdvSet.MinutesDuration = 720;
    AdvSet.UseLimit = true;
    AdvSet.MinutesLimit = 10140;
    WhenDialogOpens([&](QDialog* Dialog) {
      Check(Dialog, Window);
      Click(Dialog, u"CancelBtn"_s);
    });
    EditAdvancedSchedule(AdvSet);
  } else if (Window == u"error actions") {
    std::int32_t Mask = 5;
    WhenDialogOpens([&](QDialog* Dialog) {
      Check(Dialog, Window);
      Click(Dialog, u"CancelBtn"_s);
    });
    EditErrorActions(QPoint(40, 40), DialogsText("Shutdown"), Mask);
  } else if (Window == u"starter shortcut") {
    QString Name = u"Backups at noon"_s;
    QString CmdLine = u"Daily \"My Docs\" /force /logmode:1 /end:shutdown /term"_s;
    WhenDialogOpens([&](QDialog* Dialog) {
      Check(Dialog, Window);
      Click(Dialog, u"CancelBtn"_s);
    });
    EditStarterShortcut(DialogsText("Create Desktop shortcut"), DialogsText("Name of shortcut:"), true,
                        u"Daily,\"My Docs\",Weekly,\"Photos and music\""_s, Name, CmdLine, QString());
  } else if (Window == u"desktop shortcut") {
    QString Shortcut = u"Work mail"_s;
    QString Description = ActionText(paKeldraMail) + u": Work"_s;
    QString Options = u" /prompt:silent /hide /force"_s;
    WhenDialogOpens([&](QDialog* Dialog) {
      Click(Dialog, u"rbLogoff"_s);
      Check(Dialog, Window);
      Click(Dialog, u"CancelBtn"_s);
    });
    EditDesktopShortcut(DialogsText("Create Desktop shortcut"), u"\"My Work\" Archive"_s, Shortcut,
                        Description, Options);
  }
  // At least one window must have been checked. A dialog that never opened would otherwise pass
  // with no findings.
  QVERIFY(Checked > 0);
  // All findings of the row are reported together, one per line.
  QVERIFY2(Faults.isEmpty(), qPrintable(Faults.join(u'\n')));
}

// QTEST_MAIN creates the application and runs every private slot as a test; the .moc include below
// provides the code that Q_OBJECT needs.
QTEST_MAIN(TSchedulingWindowsTest)
#include "SchedulingWindowsTest.moc"

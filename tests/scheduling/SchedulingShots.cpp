// Takes pictures of the scheduled-task windows in the light and the dark
// style and in German and writes them as PNG files into the folder given as
// the only argument: the wizard's program page, each schedule page and the account
// page, the task list with three tasks (one disabled, one running), the
// advanced schedule, the error actions, and the starter and desktop shortcut
// dialogs. The tasks live in a temporary folder; en_US, UTC. Run it through
// screenshots.sh, which provides a virtual display.

#include "common/BuConsts.h"
#include "common/WinApiUtils.h"
#include "dialogs/StyleUtils.h"
#include "platform/tasksched/TaskService.h"
#include "scheduling/WinTask.h"
#include "scheduling/ui/AdvancedScheduleDlg.h"
#include "scheduling/ui/DesktopIconDlg.h"
#include "scheduling/ui/SelSchedTaskDlg.h"
#include "scheduling/ui/ShortcutDlg.h"
#include "scheduling/ui/TaskSchedDlg.h"
#include "tests/dialogs/ShotSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <functional>

namespace {

using namespace Qt::StringLiterals;

TShots Shots;

void Save(QWidget* Widget, const QString& Name)
{
  Shots.Save(*Widget, Shots.FileName(Name));
}

// Lets the event loop run for a while, so that what changed is painted.
void Settle()
{
  QEventLoop Loop;
  QTimer::singleShot(300, &Loop, &QEventLoop::quit);
  Loop.exec();
}

// Runs Act on the next modal dialog once it is open and has settled.
void WhenOpen(std::function<void(QDialog*)> Act)
{
  QTimer::singleShot(500, [Act = std::move(Act)] {
    QPointer<QDialog> Dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!Dialog) {
      std::fprintf(stderr, "no dialog opened\n");
      ++Shots.Failures;
      return;
    }
    Act(Dialog);
  });
}

void Click(QWidget* Parent, const QString& Name)
{
  if (auto* Button = Parent->findChild<QAbstractButton*>(Name))
    Button->click();
  else
    std::fprintf(stderr, "no %s\n", qPrintable(Name));
}

std::shared_ptr<TTaskService> NewService(const QString& Folder, bool Managed)
{
  auto Service = std::make_shared<TTaskService>(
      TTaskStore(Folder + u"/tasks"_s, Folder + u"/state"_s),
      Managed ? CreateRecordUnitManager(Folder + u"/systemctl.log"_s) : CreateNoUnitManager(),
      u"/usr/lib/keldra/keldra-taskrun"_s, Folder + u"/units"_s);
  Service->SetClock([] { return QDateTime(QDate(2025, 3, 29), QTime(9, 30), QTimeZone::utc()); });
  Service->SetTimeZone(QTimeZone::utc());
  return Service;
}

// The wizard for a new backup task: the program page, every kind of
// schedule and the account page. Without a service manager, so that its
// notice shows.
void ShootWizard(const QString& Folder)
{
  QDir().mkpath(Folder + u"/jobs"_s);
  QFile Job(Folder + u"/jobs/Documents daily.buj"_s);
  if (Job.open(QIODevice::WriteOnly))
    Job.close();
  TWinTaskScheduler Scheduler(NewService(Folder, false));
  Scheduler.Init();
  TTaskScheduleDialog Wizard;
  Wizard.InitTaskScheduler(&Scheduler);
  Wizard.SetProgramFile(u"/usr/bin/KeldraPlaner"_s);

  WhenOpen([](QDialog* Prompt) {
    WhenOpen([](QDialog* Dialog) {
      Dialog->findChild<QLineEdit*>(u"edUserOptions"_s)->setText(u"/nosound"_s);
      Click(Dialog, u"rbEnd4"_s);
      Settle();
      Save(Dialog, u"wizard-program"_s);
      Click(Dialog, u"btNext"_s);
      const char* const Pages[] = {"wizard-daily",   "wizard-weekly", "wizard-monthly",
                                   "wizard-onetime", "wizard-logon",  "wizard-wakeup"};
      for (int Cycle = 0; Cycle < 6; ++Cycle) {
        Click(Dialog, u"rbCycle"_s + QString::number(Cycle));
        Settle();
        Save(Dialog, QString::fromLatin1(Pages[Cycle]));
      }
      Click(Dialog, u"btNext"_s);
      Settle();
      Save(Dialog, u"wizard-account"_s);
      Dialog->done(mrCancel);
    });
    Prompt->done(mrOk);
  });
  Wizard.Execute(-1, paBackup, Folder + u"/jobs"_s, Folder + u"/jobs/Documents daily.buj"_s, QString(),
                 false);
}

// The list of KeldraMail's tasks: one that failed, one disabled, one
// running.
void ShootTaskList(const QString& Folder)
{
  auto Service = NewService(Folder, true);
  TWinTaskScheduler Scheduler(Service);
  Scheduler.Init();
  struct TTask
  {
    const char* Name;
    TWinTaskTriggerType Kind;
    const char* Arguments;
  };
  // The arguments of Work are too long for their field.
  const TTask Tasks[] = {{"KeldraMail-Work", ttDaily,
                          "Work /prompt:delay /hide /force /backupdir:/media/backup/Thunderbird/mail of the "
                          "whole family since 2019"},
                         {"KeldraMail-Private", ttWeekly, "Private /prompt:silent /force"},
                         {"KeldraMail-Archive", ttLogon, "Archive /force"}};
  for (const TTask& Each : Tasks) {
    auto Task = Scheduler.NewTask();
    Task->SetLogonType(ltToken);
    Task->SetUserId(CurrentUserName());
    Task->SetAuthor(CurrentUserName());
    Task->SetDescription(UnitsText("This task was created by Keldra"));
    Task->SetDate(DateTimeOfWall(QDateTime(QDate(2025, 3, 1), QTime(18, 12))));
    TWinTaskAction& Action = Task->NewAction(taExec);
    Action.SetExecPath(u"/usr/bin/KeldraMail"_s);
    Action.SetExecArguments(QString::fromLatin1(Each.Arguments));
    TWinTaskTrigger& Trigger = Task->NewTrigger(Each.Kind);
    Trigger.SetStartTime(DateTimeOfWall(QDateTime(QDate(2025, 3, 3), QTime(20, 0))));
    if (Each.Kind == ttWeekly)
      Trigger.SetDaysOfWeek(0x22);
    Scheduler.TaskFolder()->RegisterTask(QString::fromLatin1(Each.Name), *Task, QString(), QString());
  }
  TTaskState State;
  State.LastRunTime = QDateTime(QDate(2025, 3, 28), QTime(20, 0), QTimeZone::utc());
  State.LastResult = 4;
  Service->Store().WriteState(TaskIdOf(u"\\KeldraMail-Work"_s), State);
  TWinTaskFolder& Folder2 = *Scheduler.TaskFolder();
  Folder2.GetTask(Folder2.IndexOfTask(u"KeldraMail-Private"_s)).SetEnabled(false);
  TTaskLock Lock;
  Service->Store().LockForRun(TaskIdOf(u"\\KeldraMail-Archive"_s), Lock);

  WhenOpen([](QDialog* List) {
    auto* Rows = List->findChild<QTreeWidget*>(u"lvTasks"_s);
    Rows->setCurrentItem(Rows->topLevelItem(2));
    Settle();
    Save(List, u"task-list"_s);
    Rows->setCurrentItem(Rows->topLevelItem(1));
    Settle();
    Save(List, u"task-list-disabled"_s);
    List->done(mrCancel);
  });
  int TaskIndex = -1, TrgIndex = -1;
  SelectScheduledTask(u"Thunderbird mail backup"_s, &Scheduler, u"KeldraMail"_s, TaskIndex, TrgIndex);
  Lock.Release();
}

void ShootAdvanced()
{
  TAdvancedSettings AdvSet;
  AdvSet.UseEndDate = true;
  AdvSet.EndDate = DateTimeOfWall(QDateTime(QDate(2026, 3, 31), QTime(23, 59)));
  AdvSet.RepeatTask = true;
  AdvSet.MinutesInterval = 90;
  AdvSet.MinutesDuration = 720;
  AdvSet.UseLimit = true;
  AdvSet.MinutesLimit = 10140;
  AdvSet.ReRun = true;
  WhenOpen([](QDialog* Dialog) {
    Save(Dialog, u"advanced-schedule"_s);
    Dialog->done(mrCancel);
  });
  EditAdvancedSchedule(AdvSet);

  std::int32_t Mask = 5;
  WhenOpen([](QDialog* Dialog) {
    Save(Dialog, u"error-actions"_s);
    Dialog->done(mrCancel);
  });
  EditErrorActions(QPoint(200, 200), u"Shutdown"_s, Mask);
}

void ShootShortcuts()
{
  QString Name = u"Backups at noon"_s;
  QString CmdLine = u"Daily \"My Docs\" /force /logmode:1 /end:shutdown /term"_s;
  WhenOpen([](QDialog* Dialog) {
    Save(Dialog, u"starter-shortcut"_s);
    Dialog->done(mrCancel);
  });
  EditStarterShortcut(u"Create Desktop shortcut"_s, u"Name of shortcut:"_s, true,
                      u"Daily,\"My Docs\",Weekly,\"Photos and music\""_s, Name, CmdLine, QString());

  QString Shortcut = u"Backup Work"_s;
  QString Description = u"Thunderbird mail backup: Work"_s;
  QString Options = u" /prompt:silent /status:normal /hide /force"_s;
  WhenOpen([](QDialog* Dialog) {
    Click(Dialog, u"rbLogoff"_s);
    Settle();
    Save(Dialog, u"desktop-shortcut"_s);
    Dialog->done(mrCancel);
  });
  EditDesktopShortcut(u"Create Desktop shortcut"_s, u"Work"_s, Shortcut, Description, Options);
}

} // namespace

int main(int argc, char** argv)
{
  QTemporaryDir Temporary;
  const QString Home = UseShotHome(Temporary.path());
  setenv("TZ", "UTC", 1);
  QLocale::setDefault(QLocale(u"en_US"_s));

  QApplication Application(argc, argv);
  SettingsFolder = Home + u"/.config/Keldra6/"_s;
  if (const int Code = Shots.Open(argc, argv))
    return Code;
  SetDarkStyleName(DarkStyleName);
  Shots.InStylesAndGerman(QStringLiteral(KELDRA_LOCALE_DIR), [&] {
    // A German desktop names its days and months in German too.
    QLocale::setDefault(QLocale(Shots.Variant.endsWith(u"german"_s) ? u"de_DE"_s : u"en_US"_s));
    // The formats of the date and time fields, as the programs' start sets them.
    SetDateTimeFormatsFromLocale(QLocale());
    const QString Folder = Temporary.path() + u'/' + Shots.Variant;
    ShootWizard(Folder + u"/wizard"_s);
    ShootTaskList(Folder + u"/list"_s);
    ShootAdvanced();
    ShootShortcuts();
  });
  return Shots.ExitCode();
}

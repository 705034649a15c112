#pragma once

#include "dialogs/TKeldraDialog.h"
#include "scheduling/KeldraAction.h"
#include "scheduling/ProgramOptions.h"
#include "scheduling/ScheduleForm.h"
#include "scheduling/TaskForm.h"

#include <QList>
#include <QString>
#include <QStringList>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTimeEdit;
class QToolButton;
class TCheckComboBox;
class TNumberBox;
class TSpanBox;
class TWinRegisteredTask;
class TWinTask;
class TWinTaskFolder;
class TWinTaskScheduler;

// The wizard that creates and edits the scheduled tasks that start a
// program of the suite unattended: a program page with the task files and
// command-line options (not for KeldraStarter and KeldraMail, whose
// arguments are the caller's option string), a schedule page with one
// trigger and an account page. One form serves a program for its lifetime;
// the scheduler is the caller's and only borrowed.
//
// On this system a task runs as the user who registers it: "As logged-on
// user" while the user's session runs, "As any user with password" also
// without one, by asking the system to keep the user's service manager
// running (lingering); no password is asked or kept. Waking the computer and
// running with highest privileges are not available.
class TTaskScheduleDialog : public TKeldraDialog
{
  Q_OBJECT

public:
  explicit TTaskScheduleDialog(QWidget* Parent = nullptr);
  ~TTaskScheduleDialog() override;

  void InitTaskScheduler(TWinTaskScheduler* ATaskSchedule);
  bool IsAvailable() const { return FScheduler != nullptr; }
  TWinTaskScheduler* TaskSchedule() const { return FScheduler; }

  // The program new tasks start and whose tasks the list shows; the running
  // program at first.
  void SetProgramFile(const QString& FileName) { FProgramFile = FileName; }
  const QString& ProgramFile() const { return FProgramFile; }

  // The names of the tasks of the current folder that start a program
  // named AFilter; Indexes, when given, receives their folder indexes.
  QStringList GetActiveTasks(const QString& AFilter, QList<int>* Indexes = nullptr);
  // The 1-based number of the first task tagged for AKeldraAction and
  // UserId (letter case ignored); 0 when none.
  int GetUserTask(TKeldraAction AKeldraAction, const QString& UserId);
  // "Status: ..." CR LF "Last run time: ..." CR LF "Next run time: ..." of
  // task AIndex (1-based); empty out of range.
  QString GetStatus(int AIndex);
  // Starts or deletes task AIndex (1-based); out of range does nothing. A
  // refusal is shown in an error box.
  void RunTask(int AIndex);
  void DeleteTask(int AIndex);

  // The wizard; returns mrOk (registered: ATaskNr is its folder index and
  // ATrgNr the trigger written), mrCancel, mrRetry (the registration was
  // refused for its account or a value: the caller calls again with the
  // same arguments and Retry set), mrYes (the list closed after deleting
  // or without a choice) or mrNo (the list found no task of this program).
  // AIndex: -2 a new task from the task file ATask, -1 a new task, 0 one
  // chosen from the list, n the n-th task of the folder; ATrgIndex the
  // trigger to edit of such a task. ATask: the task files, schedule, group
  // or profile the task is for; AOptions: the option string of a new task,
  // or the comma text of the groups when a starter task is chosen from the
  // list. Retry keeps what the previous call left on an existing task.
  int Execute(int AIndex, int ATrgIndex, TKeldraAction AKeldraAction, const QString& APath,
              const QString& ATask, const QString& AOptions, int& ATaskNr, int& ATrgNr, bool Retry);
  int Execute(int AIndex, TKeldraAction AKeldraAction, const QString& APath, const QString& ATask,
              const QString& AOptions, int& ATaskNr, int& ATrgNr, bool Retry);
  int Execute(int AIndex, TKeldraAction AKeldraAction, const QString& APath, const QString& ATask,
              const QString& AOptions, bool Retry);

  // Removes trigger ATrgIndex of task AIndex (1-based) and registers the
  // task again: mrOk, mrCancel, or mrRetry when the account was refused.
  int DeleteTrigger(int AIndex, int ATrgIndex);

  bool ShowProgPage = true;

protected:
  bool PreviewKey(QKeyEvent* Event) override;

private:
  // Pages (TaskSchedPages.cpp).
  QWidget* BuildProgramPage();
  QWidget* BuildSchedulePage();
  QWidget* BuildDailyPage();
  QWidget* BuildWeeklyPage();
  QWidget* BuildMonthlyPage();
  QWidget* BuildOneTimePage();
  QWidget* BuildEventPage();
  QWidget* BuildAccountPage();
  QWidget* StartRow(QWidget* Parent, const QString& Suffix);
  QPushButton* AdvancedButton(QWidget* Parent, const QString& Name);

  void ShowProgram(const TProgramOptions& Options);
  TProgramOptions ReadProgram() const;
  void ShowSchedule(const TScheduleForm& Form);
  TScheduleForm ReadSchedule() const;
  void ShowAccount(const TAccountPage& Account);
  TAccountPage ReadAccount() const;

  void SetActionTexts();
  void ShowTriggerPage();
  void RefreshOptions();
  void UpdateWaitControls();
  void UpdateDayControls();
  void UpdateUserFields();
  void SetStart(const QDateTime& Start);
  void KeepOneBox(const QList<QCheckBox*>& Boxes, QCheckBox* Changed, QCheckBox* Fallback);
  void ErrorActionsClicked();
  void AddTaskClicked();
  void WorkDirClicked();
  void AdvancedClicked();

  // Navigation (TaskSchedDlg.cpp).
  void NextClicked();
  void BackClicked();
  bool OnAccountPage() const;

  // The steps of Execute.
  QDateTime WallNow() const;
  TWinTaskFolder* Folder() const;
  int ResolveExecAction(TWinTask& Task);
  QString AskTaskName(const QString& Proposed, bool& Confirmed);
  int Register(TWinTaskFolder& Folder, const QString& TaskName, TWinTask& Task, bool NewTask);

  TWinTaskScheduler* FScheduler = nullptr;
  QString FProgramFile;
  TKeldraAction KeldraAction = paBackup;
  QString FPath;
  QString FArgs;
  QString FSubscription;
  int FActionIndex = -1;
  TAdvancedSettings FAdvSet;
  std::int32_t FActErr = 0;
  bool FSyncing = false;

  // Frame.
  QLineEdit* edName;
  QStackedWidget* pcPages;
  QLabel* laWarning;
  QLabel* laNotice;
  QPushButton* btBack;
  QPushButton* btNext;
  QPushButton* btCancel;

  // Program page.
  QWidget* tsSettings;
  QLabel* laTasks;
  QLineEdit* edTasks;
  QToolButton* btnTask;
  QLineEdit* edOptions;
  QLineEdit* edUserOptions;
  QLineEdit* edWorkDir;
  QToolButton* btWorkDir;
  QLineEdit* edIniFile;
  QComboBox* cbxPrompt;
  QLabel* laWait;
  TNumberBox* reWait;
  QLabel* laSeconds;
  QCheckBox* cbHide;
  QCheckBox* cbParallel;
  QComboBox* cbLog;
  QComboBox* cbxPriority;
  QGroupBox* rgEnd;
  QButtonGroup* FEnd;
  QPushButton* bbErrorAction;

  // Schedule page.
  QLabel* laTrigger;
  QGroupBox* rgCycle;
  QButtonGroup* FCycle;
  QCheckBox* cbEnabled;
  QStackedWidget* pcSteps;
  QList<QDateEdit*> FDates;
  QList<QTimeEdit*> FTimes;
  QRadioButton* rbEveryDay;
  QRadioButton* rbSkipDays;
  TNumberBox* reDays;
  QLabel* laDays;
  TNumberBox* reWeeks;
  QList<QCheckBox*> FWeekDays;
  QRadioButton* rbDayOfMonth;
  QRadioButton* rbSpecialday;
  TCheckComboBox* ccMonthDays;
  TCheckComboBox* ccMonthStart;
  TCheckComboBox* ccWeekdays;
  QList<QCheckBox*> FMonths;
  QCheckBox* cbRandom;
  TSpanBox* Random;
  QLabel* laEvent;
  QLabel* laUser;
  QCheckBox* cbActivate;
  QCheckBox* cbDelay;
  TSpanBox* Delay;
  QPushButton* btUserEvent;
  QPushButton* btResetEvent;

  // Account page.
  QLineEdit* leDesc;
  QRadioButton* rbLoggedUser;
  QRadioButton* rbAnyUser;
  QLineEdit* edUser;
  QCheckBox* cbRunLevel;
};

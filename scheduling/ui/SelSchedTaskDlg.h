#pragma once

#include "dialogs/TKeldraDialog.h"
#include "scheduling/TaskListRows.h"

#include <QString>

#include <vector>

class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTimer;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

// The scheduled tasks of the scheduler's current folder that start one
// program: their state, details and schedules. The user runs or stops a
// task, enables or disables it, deletes it, or chooses the task and
// schedule to edit. A timer shows changes of state made from outside.
class TSelectSchedTaskDialog : public TKeldraDialog
{
  Q_OBJECT

public:
  explicit TSelectSchedTaskDialog(QWidget* Parent = nullptr);

  // The modal result: mrNo when no task of AFilter's program is in the
  // folder (nothing is shown); mrYes when a task was deleted or none is
  // shown when the dialog closes; mrOk with a task to edit; else mrCancel.
  // ATaskIndex receives the folder index of the task shown last (-1 none),
  // ATrgIndex for mrOk the selected schedule line (0 when none is selected,
  // -1 when the task has none).
  int Execute(const QString& ATitle, TWinTaskScheduler* ATaskSchedule, const QString& AFilter,
              int& ATaskIndex, int& ATrgIndex);

  // The number of listed tasks after reading them again (Refresh: from the
  // store) and showing the selected one.
  int FillTaskList(bool Refresh);

protected:
  void hideEvent(QHideEvent* Event) override;
  bool PreviewKey(QKeyEvent* Event) override;

private:
  TWinTaskFolder* Folder() const;
  TWinRegisteredTask* ShownTask() const;
  void ShowTaskDetails(QTreeWidgetItem* Item);
  void ShowEnabledState(TWinTaskStatus Status);
  void UpdateRunButton(TWinTaskStatus Status);
  void SetDetailText(QLineEdit* Edit, const QString& Text);
  void CheckStatuses();
  void EnableClicked(bool Checked);
  void RunClicked();
  void DeleteClicked();
  void EditClicked();
  void HeaderClicked(int Column);

  QTreeWidget* lvTasks;
  QGroupBox* gbDetails;
  QLineEdit* edApplication;
  QLineEdit* edParameters;
  QLineEdit* edWorkDir;
  QLineEdit* edDescription;
  QLineEdit* edCreator;
  QLineEdit* edCreated;
  QLineEdit* edUser;
  QPushButton* tsEnabled;
  QListWidget* lbTriggers;
  QToolButton* btRun;
  QPushButton* btEdit;
  QPushButton* btDelete;
  QPushButton* btClose;
  QLabel* laNotice;
  QTimer* Timer;

  TWinTaskScheduler* FWinTask = nullptr;
  QString FFilter;
  int SelectedTaskIndex = -1;
  bool Changed = false;
  std::vector<TWinTaskStatus> LastStatus;
  TTaskSort FSort;
  bool FFilling = false;
};

// Execute on a dialog of its own, centred on the screen.
int SelectScheduledTask(const QString& ATitle, TWinTaskScheduler* ATaskSchedule, const QString& AFilter,
                        int& ATaskIndex, int& ATrgIndex);

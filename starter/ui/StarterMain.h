#pragma once

#include "dialogs/KeldraForm.h"
#include "starter/core/StarterRunner.h"
#include "starter/ui/StarterStart.h"
#include "starter/ui/StarterUiBridge.h"

#include <memory>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QToolButton;
class TAppDialog;
class TNumberBox;
class TRunAsBackend;
class TTaskScheduleDialog;
class TWinTaskScheduler;
namespace Starter {
class TMailDialog;
}

namespace Starter {

// The main window of KeldraStarter: the backup groups, their task files,
// account and options, the error mail, and from there a run of the current
// group, the main program's log of a task, editing a task in the main
// program, a scheduled task or a desktop shortcut that starts groups
// unattended, and other programs under the group's account.
class TMainForm : public TKeldraForm
{
  Q_OBJECT

public:
  explicit TMainForm(TStarterStart Start, QWidget* Parent = nullptr);
  ~TMainForm() override;

  // A run or an edit in the main program is on: the window waits for it.
  bool Running() const { return FRunning; }
  const TStarterSettings& Settings() const { return FSettings; }
  int TaskIndex() const { return FTaskIndex; }
  TGroupRunner& Runner() { return *FRunner; }
  // The folder new desktop shortcuts go to; the desktop folder at first.
  void SetDesktopFolder(const QString& Folder) { FDesktopFolder = Folder; }

  // The handlers of the window's buttons, for tests.
  void bbStartClick();
  void bbDesktopClick();
  void bbNewWinTaskClick();
  void bbEditWinTaskClick();

protected:
  void closeEvent(QCloseEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;

private:
  void BuildForm();
  void FormShow() override;
  void ShowGroup(int Index);
  void StoreGroup();
  void UpdateDelayControls();
  void UpdateStatusControls();
  void UpdateTaskButtons();
  // A task list entry for the file Path, marked when the file is not there.
  void AddTaskItem(const QString& Path, bool Checked);
  bool SaveToIni();
  // After a change the user made: the group and the settings are saved.
  void SaveChanges();
  // Closes the question a close asks while a run waits, once the run has
  // ended beneath it.
  void CloseQuestionOfRun();
  // Disables what would start another run or close the window while one
  // waits; the window stays responsive.
  void SetRunning(bool Value);
  QString StarterOptionText() const;

  void cbTasksActivated(int Index);
  void bbNewGroupClick();
  void bbEditGroupsClick();
  void btnUserPwdClick();
  void rbPwdFixedClick();
  void rbPwdPromptClick();
  void cbDelayClick();
  void bbAddTaskClick();
  void bbRemTaskClick();
  void MoveTask(int Step);
  void bbEditClick();
  void bbShowKeldraLogClick();
  void bbLogDirClick();
  void cbMailClick();
  void MailBtnClick();
  void bbStartAppClick();
  void bbShowLogClick();
  void bbHelpClick();
  void bbInfoClick();
  void ShowFocusedHint();

  TStarterStart FStart;
  TStarterSettings& FSettings;
  int FTaskIndex = -1;
  QString FUserPwd;
  bool FRunning = false;
  bool FShowing = false; // the controls are being filled with a group
  QString FSaveError;    // the last failure to save, said once
  TRunClosing FRunClosing{this};
  QString FDesktopFolder;
  std::unique_ptr<TRunAsBackend> FRunAs;
  std::unique_ptr<TGroupRunner> FRunner;
  TStarterUiBridge FUi{this};
  std::unique_ptr<TWinTaskScheduler> FTaskScheduler;
  int FTaskSchedStatus = 0;
  TTaskScheduleDialog* FTaskDialog = nullptr;
  Starter::TMailDialog* FMailDialog = nullptr;
  TAppDialog* FAppDialog = nullptr;

  QComboBox* cbTasks;
  QPushButton* bbNewGroup;
  QPushButton* bbEditGroups;
  QLineEdit* edAccount;
  QPushButton* btnUserPwd;
  QGroupBox* gbPassword;
  QRadioButton* rbPwdPrompt;
  QRadioButton* rbPwdFixed;
  QCheckBox* cbRunAs;
  QGroupBox* rgStatus;
  QButtonGroup* FStatusButtons;
  QWidget* paStat;
  TNumberBox* reWait;
  QGroupBox* paSettings;
  QCheckBox* cbSplash;
  QCheckBox* cbSound;
  QCheckBox* cbParallel;
  QCheckBox* cbDelay;
  TNumberBox* reDelay;
  QListWidget* lbTasks;
  QToolButton* bbAddTask;
  QToolButton* bbRemTask;
  QToolButton* UpBtn;
  QToolButton* DownBtn;
  QToolButton* bbEdit;
  QToolButton* bbShowKeldraLog;
  QLineEdit* edLogDir;
  QToolButton* bbLogDir;
  QCheckBox* cbMail;
  QToolButton* MailBtn;
  QPushButton* bbNewWinTask;
  QPushButton* bbEditWinTask;
  QPushButton* bbDesktop;
  QPushButton* bbStartApp;
  QPushButton* bbStart;
  QPushButton* bbShowLog;
  QPushButton* bbHelp;
  QPushButton* bbInfo;
  QPushButton* bbQuit;
  QLabel* laVersion;
};

} // namespace Starter

// The arguments of a desktop shortcut or task from a starter option string.
QStringList StarterShortcutArguments(const QString& Options);

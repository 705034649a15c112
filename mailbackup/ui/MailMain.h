#pragma once

#include "dialogs/KeldraForm.h"
#include "dialogs/QuestionBridge.h"
#include "mailbackup/core/MailRunner.h"

#include <QString>
#include <QStringList>

#include <memory>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QToolButton;
class TCheckGroupBox;
class TMailDialogUi;
class TTaskScheduleDialog;
class TWinTaskScheduler;
class TmMailer;

namespace MailBackup {

// The main window of KeldraMail. It shows the selected profile, its mail
// folder and the backup folder, holds the settings of the profile's backup
// task, and hands every action to the runner: backup, restore, the move of
// the mail folder, the desktop shortcut and the scheduled task. It reads no
// task file and starts no program itself.
//
// KeldraMail.ini is written when a setting that unattended runs read is
// made (the backup folder, the exclusions, "Include calendar data"), before
// every shortcut and task, and at every close; the task file on Quit when
// its settings changed (and before every run, shortcut and task). While the
// main program runs or the mail folder moves, the actions that would start
// another run wait; the main program's run and the copy of a move can be
// stopped (the status window's Stop, or a close that says so).
class TMainForm : public TKeldraForm
{
  Q_OBJECT

public:
  // Runner: the started state (TMailRunner::Start), owned by the window.
  explicit TMainForm(std::unique_ptr<TMailRunner> Runner, QWidget* Parent = nullptr);
  ~TMainForm() override;

  TMailRunner& Runner() { return *FRunner; }
  // A run or a move is on.
  bool Busy() const { return FBusy; }

protected:
  void closeEvent(QCloseEvent* Event) override;
  void changeEvent(QEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  // --- Building ---
  void BuildTopPanel(QWidget* Panel);
  void BuildBackupGroup(QGroupBox* Group);
  QWidget* BuildSettingsPage();
  QWidget* BuildOptionsPage();
  QWidget* BuildStatusPage();
  QWidget* BuildSelectionsPage();
  void BuildBottomPanel(QWidget* Panel);
  void SetGlyphs();
  // The scheduler and its wizard (MailMainCommands.cpp).
  void CreateTaskDialog();
  void InitTaskDialog();

  // --- The life of the window ---
  // The start's questions and checks (ShowStartProfile); after a killed
  // move once the window is on the screen.
  void FormShow() override;
  // The profile and its task the window starts with, a profile chosen when
  // none is set; FCloseAfterShow when the user gave up.
  void ShowStartProfile();
  void FormClose() override;
  // The profile's fields and task file names after a change of profile.
  void ShowProfile();
  // The task's settings into the controls, and back.
  void ShowTask();
  void ReadControls();
  // KeldraMail.ini from the controls now: what the unattended runs of a
  // shortcut or a scheduled task read is there as soon as it is made.
  void SaveSettingsNow();
  void SetBusy(bool Busy);
  // The end of a run started from the window: a close that waited for it goes on.
  void CloseAfterRun();
  void UpdateStatusControls();
  QPoint MessagePoint() const;
  // The dialogs that answer the runner.
  TMailUi& Ui();
  void ShowError(const QString& Text);

  // --- Handlers ---
  void bbProfileClick();
  void bbShowFilesClick();
  void leBackupDirChange(const QString& Text);
  void btDestClick();
  void btnVolumeClick();
  void btnPlaceholderClick();
  void bbBackupClick();
  void bbShowLogClick();
  // The controls read for a scheduled task or a shortcut that backs the
  // profile up unattended; false, and said, when such a backup lacks what it
  // needs (MailMainCommands.cpp).
  bool ReadUnattendedBackup();
  void bbWinTaskClick();
  void bbBackupShortcutClick();
  void gbEncryptClick(bool Checked);
  void cbFixPwdClick(bool Checked);
  void btnCryptPasswordClick();
  void cbSyncClick(bool Checked);
  void cbMailClick(bool Checked);
  void MailBtnClick();
  void bbEditFilesClick();
  void bbEditTypesClick();
  bool EditExclusionList(const QString& Caption, QString& List);
  void bbRestoreClick();
  void bbMoveClick();
  void bbInfoClick();
  void bbHelpClick();
  void bbQuitClick();
  void ShowFocusedHint();
  // The mail settings dialog; true on OK.
  bool EditMailSettings();

  std::unique_ptr<TMailRunner> FRunner;
  std::unique_ptr<TMailDialogUi> FUi;
  std::unique_ptr<TmMailer> FMailer;
  std::unique_ptr<TWinTaskScheduler> FTaskScheduler;
  int FTaskSchedStatus = 0;
  TTaskScheduleDialog* FTaskDialog = nullptr;
  bool FBusy = false;
  TRunClosing FRunClosing{this};
  bool FCloseAfterShow = false;
  bool FSettingControls = false;

  // Components, by the names the tests know.
  QWidget* pnTop;
  QLabel* laProfile;
  QLineEdit* leProfile;
  QToolButton* bbShowFiles;
  QToolButton* bbProfile;
  QLabel* laMailDir;
  QLineEdit* leMailDir;
  QLabel* laBackupDir;
  QLineEdit* leBackupDir;
  QToolButton* btnVolume;
  QToolButton* btnPlaceholder;
  QToolButton* btDest;

  QGroupBox* gbBackup;
  QCheckBox* cbCalendar;
  QTabWidget* pcOptions;
  TCheckGroupBox* gbEncrypt;
  QCheckBox* cbFixPwd;
  QPushButton* btnCryptPassword;
  QGroupBox* rgLogFile;
  QRadioButton* rbShortLog;
  QRadioButton* rbLongLog;
  QCheckBox* cbSync;
  QCheckBox* cbRecycler;
  QCheckBox* cbNoCompression;
  QCheckBox* cbMail;
  QPushButton* MailBtn;
  QComboBox* cbxStatus;
  QLabel* laWait;
  QSpinBox* reWait;
  QLabel* laSeconds;
  QCheckBox* cbStatusOnTop;
  QLabel* laFiles;
  QListWidget* lbFiles;
  QToolButton* bbEditFiles;
  QLabel* laTypes;
  QListWidget* lbTypes;
  QToolButton* bbEditTypes;
  QPushButton* bbShowLog;
  QPushButton* bbWinTask;
  QPushButton* bbBackupShortcut;
  QPushButton* bbBackup;

  QGroupBox* gbRestore;
  QPushButton* bbRestore;
  QGroupBox* gbTools;
  QPushButton* bbMove;

  QLabel* laVersion;
  QToolButton* bbHelp;
  QToolButton* bbInfo;
  QToolButton* bbQuit;
};

} // namespace MailBackup

#pragma once

#include "dialogs/TKeldraDialog.h"
#include "scheduling/ShortcutOptions.h"

#include <QString>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

// A desktop shortcut that starts backups: its name and description, the
// status window during the run, the action after the backup, the errors
// that cancel that action, parallel processing and the splash screen. It
// returns the name, the description and an option string
// (ShortcutOptions.h).
class TDesktopIconDialog : public TKeldraDialog
{
  Q_OBJECT

public:
  explicit TDesktopIconDialog(QWidget* Parent = nullptr);

  // ATasks: the task text (blank-separated, quoted where needed); AAutoTasks:
  // the comma text of automatic backups ("number:text"), empty for none.
  // RunAsStat below 0 hides the run-as box, otherwise it receives 1 or 0;
  // AutoTask receives the chosen automatic backup or -1. True when
  // confirmed; only then are the var arguments replaced.
  bool Execute(const QString& ACaption, const QString& ATasks, const QString& AAutoTasks, QString& Shortcut,
               QString& Description, QString& Options, int& RunAsStat, int& AutoTask);

protected:
  bool PreviewKey(QKeyEvent* Event) override;

private:
  void ActionChosen(int Action);
  void EditErrors();
  void AutoTaskChosen(int Index);
  void ParallelChanged();
  TDesktopOptions CurrentOptions() const;

  QLineEdit* edShortcut;
  QLineEdit* edDescription;
  QLineEdit* edTasks;
  QToolButton* btAutoTask;
  QComboBox* cbAutoTask;
  QGroupBox* rgStatus;
  QButtonGroup* FStatus;
  QGroupBox* gbAction;
  QButtonGroup* FActions;
  QCheckBox* cbAction;
  QPushButton* bbErrorAction;
  QCheckBox* cbSplash;
  QCheckBox* cbRunAs;
  QLabel* laRunAsNote;
  QCheckBox* cbParallel;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;

  int AutoTaskNr = -1;
  QStringList FOpt;
  QString FTask;
  QString FAct;
  QString FDesc;
  std::int32_t ActErr = 0;
};

// Execute on a form of its own; unattended it answers Cancel.
bool EditDesktopShortcutEx(const QString& ACaption, const QString& ATasks, const QString& AAutoTasks,
                           QString& Shortcut, QString& Description, QString& Options, int& RunAsStat,
                           int& AutoTask);
// Without automatic backups and without the run-as box.
bool EditDesktopShortcut(const QString& ACaption, const QString& ATasks, QString& Shortcut,
                         QString& Description, QString& Options);

#pragma once

#include "dialogs/TKeldraDialog.h"
#include "scheduling/ShortcutOptions.h"

#include <QString>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

// What a desktop shortcut or a scheduled task that starts KeldraStarter
// shall do: the backup groups, the action after the backups, terminating
// programs, the log and locking the screen. It returns a name and the
// starter option string (ShortcutOptions.h).
class TShortcutDialog : public TKeldraDialog
{
  Q_OBJECT

public:
  explicit TShortcutDialog(QWidget* Parent = nullptr);

  // ATitle is the caption, ACaption the label of the name field (no name
  // field when empty), APrompt the OK button's text ("OK" when empty).
  // ConfigList is the comma text of all group names; CmdLine comes in as the
  // current option string and goes out as the new one. True when confirmed;
  // only then are AName and CmdLine replaced. The option ini and the error
  // mask have no control and go out as they came.
  bool Execute(const QString& ATitle, const QString& ACaption, bool AShowLock, const QString& ConfigList,
               QString& AName, QString& CmdLine, const QString& APrompt);

protected:
  void FormShow() override;

private:
  void ActionChosen();
  // The close check of OK: a group chosen, none that reads as an option, a
  // valid name.
  void CheckAndClose();
  TStarterOptions Options() const;

  QLabel* Label2;
  QLabel* laName;
  QLineEdit* edName;
  QLabel* Label1;
  QListWidget* lbConfigs;
  QGroupBox* rgAction;
  QButtonGroup* FActions;
  QCheckBox* cbTerm;
  QCheckBox* cbWritelog;
  QCheckBox* cbLockScreen;
  QLabel* Label3;
  QLabel* lbIniPath;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
  std::int32_t FActErr = 0;
  QString FIniPath;
};

// Execute on a form of its own; unattended it answers Cancel.
bool EditStarterShortcut(const QString& ATitle, const QString& ACaption, bool AShowLock,
                         const QString& ConfigList, QString& AName, QString& CmdLine, const QString& APrompt);

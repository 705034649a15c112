#pragma once

#include "dialogs/TKeldraDialog.h"

#include <QPoint>
#include <QSize>
#include <QString>

#include <optional>

class QComboBox;
class QLineEdit;
class QPushButton;
class QToolButton;
class TRunAsBackend;

// Starts a file manager or another program under the account of the current
// backup group, for instance to look at a destination only that account may
// open. Its settings and program history live in [Applications] of
// KeldraStarter.ini.
class TAppDialog : public TKeldraDialog
{
  Q_OBJECT

public:
  enum TAppMode
  {
    amFileMgr,
    amApp
  };

  TAppDialog(TRunAsBackend& RunAs, const QString& ProgPath, QWidget* Parent = nullptr);
  ~TAppDialog() override;

  // Binds the dialog to Section of AIniName and reads its settings there.
  void LoadFromIni(const QString& AIniName, const QString& ASection);
  // Writes them back when they were read; also done when the dialog goes.
  // Its place and size only once it has been shown.
  void SaveToIni();

  // User and Pwd come in as the group's account and password. True when a
  // program is to be started: User is then the account, Pwd the password to
  // use (asked when the account needs one and none is known for it) and App
  // the program text, which the dialog checked to name an existing program
  // (a path, or a command name found on PATH). It opens where it was left,
  // fitted into the screen, else centred on the main window.
  bool Execute(QString& User, QString& Pwd, QString& App);

  TAppMode Mode() const { return FMode; }
  void done(int Result) override;

protected:
  void FormShow() override;

private:
  void SelectFile(bool FileManager);

  TRunAsBackend& FRunAs;
  QString FProgPath;
  QString FIniName, FSection;
  TAppMode FMode = amFileMgr;
  // Where the dialog was left, as read; unset where the file tells none.
  std::optional<QPoint> FStoredPlace;
  std::optional<QSize> FStoredSize;
  bool FShown = false;

  QLineEdit* edFileMgr;
  QToolButton* bbSelFileMgr;
  QPushButton* bbStartFileMgr;
  QComboBox* cbApp;
  QToolButton* bbSelApp;
  QPushButton* bbStartApp;
  QLineEdit* edAccount;
  QPushButton* CloseBtn;
};

#pragma once

#include "dialogs/TKeldraDialog.h"
#include "starter/core/StarterMail.h"

#include <QString>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;
class TRangeEdit;

namespace Starter {

// KeldraStarter's mail settings: server, account, security, sender,
// recipients and subject of the error mail, with the histories of servers,
// user names and addresses kept in the main program's settings file (the
// sections the report-mail dialog of the task files uses too).
class TMailDialog : public TKeldraDialog
{
  Q_OBJECT

public:
  explicit TMailDialog(QWidget* Parent = nullptr);
  ~TMailDialog() override;

  // The first call with a name binds the histories to that file.
  void LoadFromIni(const QString& AIniName);
  // Writes the histories back, when a file is bound; also done when the
  // dialog goes.
  void SaveHistories();

  // Edits AMailDat. Prompt is the caption of the "Enable mail delivery" box
  // (no box when empty), ShowPwd offers "Show password". True on OK, which
  // needs a server and a recipient; only then is AMailDat changed.
  bool Execute(const QString& Prompt, bool ShowPwd, TMailData& AMailDat);

  void done(int Result) override;

private:
  void SetPasswordText();
  void bbPasswordClick();
  void cbSecureActivated(int Index);
  void btnAddClick();
  void btnRemoveClick();
  void btnEditClick();
  QStringList RecipientList() const;

  QComboBox* cbServer;
  TRangeEdit* edPort;
  QComboBox* cbUser;
  QLineEdit* edSmtpPwd;
  QToolButton* bbPassword;
  QCheckBox* cbShowPwd;
  QGroupBox* gbSecure;
  QComboBox* cbSecure;
  QComboBox* cbSender;
  QComboBox* cbReply;
  QListWidget* lbRecipients;
  QToolButton* btnAdd;
  QToolButton* btnRemove;
  QToolButton* btnEdit;
  QLineEdit* edSubject;
  QCheckBox* cbMailLog;
  QCheckBox* cbMail;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;

  QString FIniName;
  QString MailPwd;
  QStringList hl;
  TSecTransfer fSecureMode = stNone;
};

} // namespace Starter

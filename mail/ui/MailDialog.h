#pragma once

#include "dialogs/TKeldraDialog.h"
#include "mail/core/MailData.h"

#include <QByteArray>
#include <QPoint>
#include <QString>
#include <QStringList>

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QTabWidget;
class QPushButton;
class QToolButton;
class THistoryCombo;
class TRangeEdit;
class TStatusWindow;
class TmMailer;

// The report-mail settings of a task and the task's send mode, with histories
// of servers, user names, subjects and addresses kept in the main program's
// settings file, and a test mail through the caller's mailer.
class TMailDialog : public TKeldraDialog
{
  Q_OBJECT

public:
  explicit TMailDialog(QWidget* Parent = nullptr);
  ~TMailDialog() override;

  // Binds the histories to AIniName: the server, user-name and subject boxes
  // to [SmtpServer], [MailUser] and [Subjects], the addresses to [MailTo].
  // Nothing when a file is bound already or AIniName is empty.
  void Init(const QString& AIniName);

  // Edits AMailDat and AMode for the task ATask ("Caption: more"). True when
  // the user confirmed with OK, which passes the settings check; only then
  // are AMailDat and AMode changed. The histories are written back either way.
  bool Execute(TmMailer* AMailer, const QString& ATask, TMailData& AMailDat, TMailMode& AMode);

  // Closing with mrOk passes the settings check first.
  void done(int Result) override;
  // The close box does nothing while the test mail is on its way.
  void reject() override;

protected:
  // F1 opens the help topic of the dialog.
  bool PreviewKey(QKeyEvent* Event) override;

private:
  // Shows the fault's error and moves the focus to the field at fault; true
  // when there is none. A port outside its range is a fault too, since Enter
  // confirms without leaving the port field.
  bool CheckSettings();
  // Shows the page that holds Control.
  void ShowPageOf(QWidget* Control);
  // The settings as the controls show them.
  TMailData ControlData() const;
  // Writes the address history; the boxes write their own.
  void SaveAddressHistory();
  void SetPasswordText();

  void bbPasswordClick();
  void cbSecureActivated(int Index);
  void gbLogClicked();
  void rgZipClicked(int Index);
  // The address entry with the address history; false when cancelled or
  // left empty.
  bool InputAddress(const QString& Title, QString& Address);
  void btnAddRecClick();
  void btnEditRecClick();
  void btnRemRecClick();
  void btnPhSubjectClick();
  void btnAddAttClick();
  void btnEditAttClick();
  void btnRemAttClick();
  void btnTestClick();
  // The pop-up menu of a history box, for Box.
  void ShowHistMenu(QComboBox* Box, const QPoint& Pos);
  void miEditListClick();
  // False, after the error box, when the list holds the most attachments the
  // buttons add.
  bool AttachmentRoomLeft();

  QLabel* lbTask;
  QTabWidget* pcMail;
  THistoryCombo* edServer;
  TRangeEdit* edPort;
  THistoryCombo* edUsername;
  QLineEdit* edtSmtpPwd;
  QToolButton* bbPassword;
  QGroupBox* gbSecure;
  QComboBox* cbSecure;
  QComboBox* edSender;
  QComboBox* edReply;
  QListWidget* lbRecipients;
  QToolButton* btnAddRec;
  QToolButton* btnRemRec;
  QToolButton* btnEditRec;
  THistoryCombo* edSubject;
  QToolButton* btnPhSubject;
  QGroupBox* gbLog;
  QButtonGroup* FLogButtons;
  QGroupBox* rgZip;
  QButtonGroup* FZipButtons;
  QListWidget* lbAttach;
  QToolButton* btnAddAtt;
  QToolButton* btnRemAtt;
  QToolButton* btnEditAtt;
  QGroupBox* gbSendMail;
  QButtonGroup* FSendButtons;
  QPushButton* btnTest;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
  QMenu* pmHistList;
  QComboBox* FMenuBox = nullptr; // the box pmHistList was opened for
  TStatusWindow* FStatus = nullptr;

  QString FIniName;
  QString Action;
  QByteArray CryptPwd;
  QString MailPwd;
  QStringList hl;
  TSecTransfer fSecureMode = stNone;
  TmMailer* fMailer = nullptr;
  bool FSending = false;
};

// The most attachments the add buttons put into the list; more may come
// from a task file, and all are kept.
inline constexpr int MaxAddedAttachments = 10;

// Runs a TMailDialog bound to the main program's settings file
// (MainSettingsFile) for AMailer, the task caption ATask, AMailDat and
// AMode. Unattended it answers Cancel: false, nothing changed.
bool ShowMailDialog(TmMailer* AMailer, const QString& ATask, TMailData& AMailDat, TMailMode& AMode);

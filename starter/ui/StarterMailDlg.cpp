/*
 * Implements the mail settings dialog. Execute copies a TMailData into the controls and runs the
 * dialog modally. Only on OK does it copy the trimmed values back and add the sender and Reply-To
 * addresses to the shared address history hl. The password is never edited in place: it lives in
 * MailPwd, is entered through a separate password dialog and is only mirrored into the read-only
 * field, masked unless "Show password" is ticked. LoadFromIni binds the server, user and address
 * histories once; SaveHistories writes them back, and the destructor calls it before wiping the
 * password.
 */
#include "starter/ui/StarterMailDlg.h"

#include "common/AesLib.h"
#include "common/Exceptions.h"
#include "common/ListUtils.h"
#include "common/StringUtils.h"
#include "common/ExtSysUtils.h"
#include "dialogs/ComboHistory.h"
#include "dialogs/InpText.h"
#include "dialogs/NewPwdDlg.h"
#include "dialogs/NumberEd.h"
#include "dialogs/ReadableColors.h"
#include "dialogs/ShowMessageDlg.h"
#include "starter/core/StarterMail.h"
#include "starter/core/StarterRules.h"
#include "starter/ui/StarterWidgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace Starter {

namespace {

using namespace Qt::StringLiterals;

// Number of history entries loaded and saved for the server and user boxes; also the number of
// rows their drop-down shows.
constexpr int HistoryLines = 15;

QComboBox* NewHistoryBox(QWidget* Parent, const char* Name)
{
  auto* Box = new QComboBox(Parent);
  Box->setObjectName(QLatin1String(Name));
  Box->setEditable(true);
  // Typed text is not added to the list; the histories change only through the load and save
  // calls.
  Box->setInsertPolicy(QComboBox::NoInsert);
  Box->setMaxVisibleItems(HistoryLines);
  return Box;
}

// A button of the column beside a list, as wide as the column.
QToolButton* NewListButton(QWidget* Parent, const char* Name, const QString& Caption, const QString& Hint)
{
  return NewToolButton(Parent, Name, Caption, Hint, QSizePolicy::Expanding);
}

} // namespace

TMailDialog::TMailDialog(QWidget* Parent) : TKeldraDialog(Parent)
{
  setObjectName(u"MailDialog"_s);
  setWindowTitle(StarterText("Mail settings"));
  auto* Form = new QFormLayout;
  cbServer = NewHistoryBox(this, "cbServer");
  Form->addRow(StarterText("SMTP server:"), cbServer);
  edPort = new TRangeEdit(this);
  edPort->setObjectName(u"edPort"_s);
  // Allows ports 1 to 32767. The start value 25 is also what cbSecureActivated picks for every
  // mode except the implicit one.
  edPort->SetRange(1, 32767);
  edPort->SetValue(25);
  // Wide enough for seven digits plus a 16 px allowance for the control around the text.
  edPort->setMaximumWidth(fontMetrics().horizontalAdvance(u"0000000"_s) + 16);
  Form->addRow(StarterText("Port:"), edPort);
  cbUser = NewHistoryBox(this, "cbUser");
  Form->addRow(StarterText("User name:"), cbUser);
  edSmtpPwd = new QLineEdit(this);
  edSmtpPwd->setObjectName(u"edSmtpPwd"_s);
  // Read-only because the text is only a view of MailPwd, written by SetPasswordText.
  edSmtpPwd->setReadOnly(true);
  edSmtpPwd->setToolTip(StarterText("Click button to enter password"));
  bbPassword = NewListButton(this, "bbPassword", StarterText("Change..."), StarterText("Enter password"));
  cbShowPwd = new QCheckBox(StarterText("Show password"), this);
  cbShowPwd->setObjectName(u"cbShowPwd"_s);
  auto* PwdRow = new QHBoxLayout;
  PwdRow->addWidget(edSmtpPwd, 1);
  PwdRow->addWidget(bbPassword);
  PwdRow->addWidget(cbShowPwd);
  Form->addRow(StarterText("Password:"), PwdRow);
  gbSecure = new QGroupBox(StarterText("Use secure data connection"), this);
  gbSecure->setObjectName(u"gbSecure"_s);
  cbSecure = new QComboBox(gbSecure);
  cbSecure->setObjectName(u"cbSecure"_s);
  // The row order matters: Execute and cbSecureActivated treat the row index as the TSecTransfer
  // value, so the implicit mode must stay the fourth row.
  cbSecure->addItems({StarterText("None"), StarterText("If available (explicit)"), StarterText("Require (explicit)"),
                      StarterText("Always (implicit)")});
  (new QVBoxLayout(gbSecure))->addWidget(cbSecure);
  cbSender = NewHistoryBox(this, "cbSender");
  cbReply = NewHistoryBox(this, "cbReply");
  auto* Addresses = new QFormLayout;
  Addresses->addRow(StarterText("Sender:"), cbSender);
  Addresses->addRow(StarterText("Reply-To:"), cbReply);

  lbRecipients = new QListWidget(this);
  lbRecipients->setObjectName(u"lbRecipients"_s);
  lbRecipients->setMinimumHeight(fontMetrics().height() * 5);
  btnAdd = NewListButton(this, "btnAdd", StarterText("Add..."), StarterText("Add recipient"));
  btnRemove = NewListButton(this, "btnRemove", StarterText("Remove"), StarterText("Remove recipient"));
  btnEdit = NewListButton(this, "btnEdit", StarterText("Edit..."), StarterText("Edit recipient"));
  auto* ListButtons = new QVBoxLayout;
  ListButtons->addWidget(btnAdd);
  ListButtons->addWidget(btnRemove);
  ListButtons->addWidget(btnEdit);
  ListButtons->addStretch();
  auto* Recipients = new QHBoxLayout;
  Recipients->addWidget(lbRecipients, 1);
  Recipients->addLayout(ListButtons);
  auto* RecipientLabel = new QLabel(StarterText("Recipients:"), this);
  RecipientLabel->setBuddy(lbRecipients);

  edSubject = new QLineEdit(this);
  edSubject->setObjectName(u"edSubject"_s);
  auto* SubjectForm = new QFormLayout;
  SubjectForm->addRow(StarterText("Subject:"), edSubject);
  cbMailLog = new QCheckBox(StarterText("Write communication log to file"), this);
  cbMailLog->setObjectName(u"cbMailLog"_s);
  cbMail = new QCheckBox(StarterText("Enable mail delivery"), this);
  cbMail->setObjectName(u"cbMail"_s);

  MakeOkCancel(OKBtn, CancelBtn, StarterText("OK"), StarterText("Cancel"));
  OKBtn->setIcon(ButtonGlyph(QStyle::SP_DialogOkButton, OKBtn));
  CancelBtn->setIcon(ButtonGlyph(QStyle::SP_DialogCancelButton, CancelBtn));
  auto* Buttons = new QHBoxLayout;
  Buttons->addWidget(cbMail);
  Buttons->addStretch();
  Buttons->addWidget(OKBtn);
  Buttons->addWidget(CancelBtn);

  auto* Main = new QVBoxLayout(this);
  Main->addLayout(Form);
  Main->addWidget(gbSecure);
  Main->addLayout(Addresses);
  Main->addWidget(RecipientLabel);
  Main->addLayout(Recipients, 1);
  Main->addLayout(SubjectForm);
  Main->addWidget(cbMailLog);
  Main->addLayout(Buttons);
  // The width is 75 average characters; the height is left to the layout's own hint.
  resize(fontMetrics().averageCharWidth() * 75, sizeHint().height());

  connect(bbPassword, &QToolButton::clicked, this, &TMailDialog::bbPasswordClick);
  connect(cbShowPwd, &QCheckBox::toggled, this, &TMailDialog::SetPasswordText);
  connect(cbSecure, &QComboBox::activated, this, &TMailDialog::cbSecureActivated);
  connect(btnAdd, &QToolButton::clicked, this, &TMailDialog::btnAddClick);
  connect(btnRemove, &QToolButton::clicked, this, &TMailDialog::btnRemoveClick);
  connect(btnEdit, &QToolButton::clicked, this, &TMailDialog::btnEditClick);
  // A double-click on a recipient opens the same edit as the Edit button.
  connect(lbRecipients, &QListWidget::itemDoubleClicked, this, &TMailDialog::btnEditClick);
}

TMailDialog::~TMailDialog()
{
  try {
    SaveHistories();
  } catch (const EKeldraError&) {
    // The histories are a convenience; a program that ends cannot report.
  }
  // The password is not part of the histories, so it is wiped after they are saved.
  Wipe(MailPwd);
}

void TMailDialog::LoadFromIni(const QString& AIniName)
{
  // Only the first non-empty name binds. Later calls, and empty names, change nothing, so edits
  // made since the first load are not overwritten by a reload.
  if (!FIniName.isEmpty() || AIniName.isEmpty())
    return;
  FIniName = AIniName;
  LoadComboHistory(FIniName, u"SmtpServer"_s, cbServer, HistoryLines, false);
  LoadComboHistory(FIniName, u"MailUser"_s, cbUser, HistoryLines, false);
  // One address list, hl, serves both the sender and Reply-To boxes and the input history for
  // recipients.
  LoadHistory(FIniName, u"MailTo"_s, u"Address"_s, hl, false);
}

void TMailDialog::SaveHistories()
{
  if (FIniName.isEmpty())
    return;
  SaveComboHistory(FIniName, u"SmtpServer"_s, true, cbServer, HistoryLines, false);
  SaveComboHistory(FIniName, u"MailUser"_s, true, cbUser, HistoryLines, false);
  SaveHistory(FIniName, u"MailTo"_s, u"Address"_s, true, hl, false);
}

void TMailDialog::SetPasswordText()
{
  // The mask shows one black circle per character, so the length stays visible: a six-character
  // password shows six circles.
  edSmtpPwd->setText(cbShowPwd->isChecked() ? MailPwd : QString(MailPwd.size(), QChar(0x25CF)));
}

bool TMailDialog::Execute(const QString& Prompt, bool ShowPwd, TMailData& D)
{
  cbShowPwd->setVisible(ShowPwd);
  // The box starts unticked on every call, so each Execute opens with the password hidden.
  cbShowPwd->setChecked(false);
  cbMail->setText(Prompt);
  // An empty prompt hides the enable box, but its checked state is still read back into D.Enabled
  // on OK.
  cbMail->setVisible(!Prompt.isEmpty());
  cbServer->setEditText(D.SMTP);
  cbUser->setEditText(D.Username);
  MailPwd = D.Password;
  SetPasswordText();
  // Both address boxes are refilled from hl on each call, so addresses added by the previous OK
  // show up.
  for (QComboBox* Box : {cbSender, cbReply}) {
    Box->clear();
    Box->addItems(hl);
  }
  cbSender->setEditText(D.Sender);
  cbReply->setEditText(D.ReplyTo);
  lbRecipients->clear();
  lbRecipients->addItems(SplitCommaList(D.Recipients));
  // fSecureMode mirrors the combo box so that cbSecureActivated can tell a real change and reset
  // the port only then.
  fSecureMode = D.SecureMode;
  cbSecure->setCurrentIndex(int(D.SecureMode));
  // setCurrentIndex does not emit activated, so loading the mode leaves the stored port as it is.
  edPort->SetValue(D.Port);
  edSubject->setText(D.Subject);
  cbMailLog->setChecked(D.WriteLog);
  cbMail->setChecked(D.Enabled);
  // On cancel, D stays exactly as it came in.
  if (exec() != mrOk)
    return false;
  D.SMTP = cbServer->currentText().trimmed();
  D.Port = std::int32_t(edPort->Value());
  D.Username = cbUser->currentText().trimmed();
  D.Password = MailPwd;
  D.Sender = cbSender->currentText().trimmed();
  // Addresses used on OK join the history that SaveHistories writes back later.
  AddToHistory(hl, D.Sender);
  D.ReplyTo = cbReply->currentText().trimmed();
  AddToHistory(hl, D.ReplyTo);
  // The recipients go back into the comma list that SplitCommaList read in Execute.
  D.Recipients = JoinCommaList(RecipientList());
  D.SecureMode = fSecureMode;
  // The subject keeps its surrounding spaces; the other texts are trimmed.
  D.Subject = edSubject->text();
  D.WriteLog = cbMailLog->isChecked();
  D.Enabled = cbMail->isChecked();
  return true;
}

void TMailDialog::done(int Result)
{
  if (Result == mrOk) {
    if (cbServer->currentText().trimmed().isEmpty()) {
      ErrorDialog(StarterText("Please specify an SMTP server!"));
      cbServer->setFocus();
      return;
    }
    // With no recipient, the add dialog opens right after the error so one can be entered.
    if (lbRecipients->count() == 0) {
      ErrorDialog(StarterText("Please specify at least one recipient!"));
      btnAddClick();
      return;
    }
    // A sender name needs the Reply-To address: the mail goes from there.
    if (MailFromOf(cbSender->currentText().trimmed(), cbReply->currentText().trimmed()).Address.isEmpty()) {
      ErrorDialog(StarterText("Please specify a sender address, or a Reply-To address for the sender name!"));
      cbSender->setFocus();
      return;
    }
  }
  TKeldraDialog::done(Result);
}

QStringList TMailDialog::RecipientList() const
{
  QStringList List;
  // Recipients are returned in the list's order, exactly as shown.
  for (int i = 0; i < lbRecipients->count(); ++i)
    List << lbRecipients->item(i)->text();
  return List;
}

void TMailDialog::bbPasswordClick()
{
  QByteArray Pwd;
  // The entry dialog opens at the button's top-left corner. On cancel, MailPwd and the field stay
  // as they were.
  if (EnterPassword(TopLeftPos(bbPassword), windowTitle(), Pwd)) {
    MailPwd = PasswordText(Pwd);
    SetPasswordText();
  }
  // The byte buffer is wiped on both paths, accepted or not.
  Wipe(Pwd);
}

void TMailDialog::cbSecureActivated(int Index)
{
  // Choosing the current mode again, or an index below 0, keeps a port the user may have typed.
  if (Index == int(fSecureMode) || Index < 0)
    return;
  // For example, switching to "Always (implicit)" sets 465, and switching from it to "Require
  // (explicit)" sets 25.
  edPort->SetValue(Index == stImplicit ? 465 : 25);
  fSecureMode = TSecTransfer(Index);
}

void TMailDialog::btnAddClick()
{
  QString Address;
  // A copy of the history is passed, so the input dialog cannot change hl.
  QStringList History = hl;
  if (!InputTextEx(CursorPos(), StarterText("New mail recipient"), StarterText("Address:"), false, QString(),
                   &History, false, Address))
    return;
  Address = Address.trimmed();
  if (Address.isEmpty())
    return;
  // The duplicate check ignores case: adding "Admin@Host" while "admin@host" is listed does
  // nothing.
  for (int i = 0; i < lbRecipients->count(); ++i)
    if (lbRecipients->item(i)->text().compare(Address, Qt::CaseInsensitive) == 0)
      return;
  lbRecipients->addItem(Address);
  // The new recipient becomes the selected row, ready for Remove or Edit.
  lbRecipients->setCurrentRow(lbRecipients->count() - 1);
}

void TMailDialog::btnRemoveClick()
{
  const int Row = lbRecipients->currentRow();
  if (Row < 0)
    return;
  // Enter keeps the recipient.
  if (!ConfirmDialogAt(
          CenterPos,
          FormatSafe(StarterText("Remove recipient:\r\n%s\r\nfrom list?"), {lbRecipients->item(Row)->text()}),
          mbNo, dmActiveForm))
    return;
  // takeItem hands over ownership of the item, so it is deleted here.
  delete lbRecipients->takeItem(Row);
  // The selection stays on the same row, or moves to the new last row. Removing the only recipient
  // asks for row -1, which clears the selection.
  lbRecipients->setCurrentRow(std::min(Row, lbRecipients->count() - 1));
}

void TMailDialog::btnEditClick()
{
  const int Row = lbRecipients->currentRow();
  if (Row < 0)
    return;
  QString Address = lbRecipients->item(Row)->text();
  QStringList History = hl;
  // A cancelled or emptied edit keeps the old address; an accepted one is stored trimmed.
  if (InputTextEx(CursorPos(), StarterText("Edit mail recipient"), StarterText("Address:"), false, QString(),
                  &History, false, Address) &&
      !Address.trimmed().isEmpty())
    lbRecipients->item(Row)->setText(Address.trimmed());
}

} // namespace Starter

#include "moc_StarterMailDlg.cpp"

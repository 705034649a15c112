/*
 * Builds and runs the mail settings dialog, with three pages for the server and account, the
 * addresses and the message. Execute fills the controls from a TMailData, and ControlData reads
 * them back once OK has passed CheckSettings. The passwords live in MailPwd and CryptPwd rather
 * than in controls; they are wiped when replaced and when the dialog is destroyed. The sender and
 * reply-to boxes and the recipient entry share the address history hl, which Init loads from the
 * settings file and which is saved after each Execute. The Test button sends a mail through the
 * caller's mailer with the values shown, and the dialog stays disabled while it does.
 */
#include "mail/ui/MailDialog.h"

#include "common/AesLib.h"
#include "common/BuConsts.h"
#include "common/Exceptions.h"
#include "common/ListUtils.h"
#include "common/StringUtils.h"
#include "dialogs/EditHistListDlg.h"
#include "dialogs/HListBox.h"
#include "dialogs/HelpUtils.h"
#include "dialogs/InpText.h"
#include "dialogs/NewPwdDlg.h"
#include "dialogs/NumberEd.h"
#include "dialogs/PhDlg.h"
#include "dialogs/ShowMessageDlg.h"
#include "dialogs/StatWind.h"
#include "dialogs/StyleUtils.h"
#include "dialogs/WinUtils.h"
#include "mail/core/Mailer.h"
#include "mail/core/TestMail.h"
#include "mail/ui/MailTestDlg.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

namespace {

// The history boxes keep this many entries.
constexpr int HistoryItems = 15;
// The address history of the sender, reply-to and recipient entries keeps
// this many.
constexpr int AddressItems = HistoryDefaultCount;
// Upper end of the port field's range, the largest port a 16-bit number holds.
constexpr int MaxPort = 65535;

// Shown once for each password character, so the field tells the length but never the text.
const QChar PasswordCircle(0x25CF);

// A hint is always there for F11; it shows as a tool tip only when the main
// program's settings ask for tool tips.
void SetHint(QWidget* Control, const char* Hint)
{
  // The What's This text also serves as the list description that miEditListClick passes to the
  // list editor.
  Control->setWhatsThis(QString::fromUtf8(Hint));
  if (KeldraSettings.ViewSettings.ShowToolTips)
    Control->setToolTip(QString::fromUtf8(Hint));
}

// An editable box that offers earlier entries.
template <typename TBox> TBox* NewHistoryBox(QWidget* Parent, const char* Name)
{
  auto* Box = new TBox(Parent);
  Box->setObjectName(QLatin1String(Name));
  Box->setEditable(true);
  // Typing and Enter never add to the list; entries are added explicitly in done and InputAddress.
  Box->setInsertPolicy(QComboBox::NoInsert);
  Box->setMaxVisibleItems(HistoryItems);
  Box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  // With the minimum-contents size policy, a long history entry does not widen the dialog beyond
  // 18 characters.
  Box->setMinimumContentsLength(18);
  return Box;
}

THistoryCombo* NewHistoryCombo(QWidget* Parent, const char* Name)
{
  auto* Box = NewHistoryBox<THistoryCombo>(Parent, Name);
  // Only THistoryCombo boxes keep a limit of their own; the plain address boxes take their list
  // from hl.
  Box->SetMaxItems(HistoryItems);
  return Box;
}

QToolButton* NewToolButton(QWidget* Parent, const char* Name, const char* Icon, const char* Caption,
                           const char* Hint)
{
  auto* Button = new QToolButton(Parent);
  Button->setObjectName(QLatin1String(Name));
  Button->setIcon(QIcon::fromTheme(QLatin1String(Icon)));
  Button->setText(QString::fromUtf8(Caption));
  Button->setAutoRaise(false);
  SetHint(Button, Hint);
  return Button;
}

// A group of radio buttons, numbered in order.
QGroupBox* NewRadioGroup(QWidget* Parent, const char* Name, const char* Title,
                         std::initializer_list<const char*> Items, QButtonGroup*& Buttons)
{
  auto* Group = new QGroupBox(QString::fromUtf8(Title), Parent);
  Group->setObjectName(QLatin1String(Name));
  // The button group belongs to the group box; the radios get ids 0, 1, 2 … in the order of Items,
  // and callers treat these ids as enum values.
  Buttons = new QButtonGroup(Group);
  auto* Layout = new QVBoxLayout(Group);
  int Id = 0;
  for (const char* Item : Items) {
    auto* Radio = new QRadioButton(QString::fromUtf8(Item), Group);
    // Object names are Name plus the id, for example gbLog0, gbLog1 and gbLog2.
    Radio->setObjectName(QLatin1String(Name) + QString::number(Id));
    Buttons->addButton(Radio, Id++);
    Layout->addWidget(Radio);
  }
  Layout->addStretch();
  return Group;
}

QLabel* NewLabel(QWidget* Parent, const char* Caption, QWidget* Buddy)
{
  auto* Label = new QLabel(QString::fromUtf8(Caption), Parent);
  Label->setBuddy(Buddy);
  return Label;
}

void SetState(QListWidgetItem* Item, TRecipientState State)
{
  // Tristate lets a click cycle through the three states: unchecked for rsNever, partial for
  // rsOnError, checked for rsAlways.
  Item->setFlags(Item->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsUserTristate);
  Item->setCheckState(State == rsAlways    ? Qt::Checked
                      : State == rsOnError ? Qt::PartiallyChecked
                                           : Qt::Unchecked);
}

TRecipientState StateOf(const QListWidgetItem* Item)
{
  // Unchecked, and any state not listed, yields rsNever.
  switch (Item->checkState()) {
  case Qt::Checked:
    return rsAlways;
  case Qt::PartiallyChecked:
    return rsOnError;
  case Qt::Unchecked:
    break;
  }
  return rsNever;
}

QStringList ItemTexts(const QListWidget* List)
{
  QStringList Texts;
  for (int I = 0; I < List->count(); ++I)
    Texts << List->item(I)->text();
  return Texts;
}

} // namespace

TMailDialog::TMailDialog(QWidget* Parent) : TKeldraDialog(Parent)
{
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setWindowTitle(FormText("E-Mail configuration"));

  lbTask = new QLabel(this);
  lbTask->setObjectName(QStringLiteral("lbTask"));
  // Plain text, so a task name that holds markup characters shows literally.
  lbTask->setTextFormat(Qt::PlainText);
  QFont Bold = lbTask->font();
  Bold.setBold(true);
  lbTask->setFont(Bold);

  pcMail = new QTabWidget(this);
  pcMail->setObjectName(QStringLiteral("pcMail"));
  // The pages stand on the window's own background, against which the
  // style makes its outlines readable.
  pcMail->setDocumentMode(true);

  // --- Server, account and send mode ---
  auto* tsServer = new QWidget(pcMail);
  tsServer->setObjectName(QStringLiteral("tsServer"));
  edServer = NewHistoryCombo(tsServer, "edServer");
  edServer->lineEdit()->setPlaceholderText(FormText("Server name"));
  SetHint(edServer, TextId("SMTP server:"));
  edPort = new TRangeEdit(tsServer);
  edPort->setObjectName(QStringLiteral("edPort"));
  edPort->SetRange(0, MaxPort);
  // The standard SMTP port, until Execute puts in the stored one.
  edPort->SetValue(25);
  edPort->setAlignment(Qt::AlignRight);
  // Room for the largest port, however narrow the column gets.
  edPort->setMinimumWidth(edPort->fontMetrics().horizontalAdvance(QStringLiteral("65535")) +
                          edPort->minimumSizeHint().width());
  edUsername = NewHistoryCombo(tsServer, "edUsername");
  edUsername->lineEdit()->setPlaceholderText(FormText("User name"));
  SetHint(edUsername, TextId("User name"));
  edtSmtpPwd = new QLineEdit(tsServer);
  edtSmtpPwd->setObjectName(QStringLiteral("edtSmtpPwd"));
  // The password can only be typed through bbPassword's dialog; this field only shows the circles.
  edtSmtpPwd->setReadOnly(true);
  SetHint(edtSmtpPwd, TextId("Click button to enter password"));
  bbPassword = NewToolButton(tsServer, "bbPassword", "dialog-password", "...",
                             TextId("Click button to enter password"));
  gbSecure = new QGroupBox(FormText("Use secure data connection"), tsServer);
  gbSecure->setObjectName(QStringLiteral("gbSecure"));
  cbSecure = new QComboBox(gbSecure);
  cbSecure->setObjectName(QStringLiteral("cbSecure"));
  // The item order has to follow the TSecTransfer values, because Execute uses the mode as the
  // combo index and cbSecureActivated casts the index back to a mode.
  for (const char* Item : {TextId("None"), TextId("If available (explicit)"), TextId("Require (explicit)"),
                           TextId("Always (implicit)")})
    cbSecure->addItem(MailText(Item));
  (new QVBoxLayout(gbSecure))->addWidget(cbSecure);
  // Ids 0, 1 and 2 stand for never, on errors and as in the list; Execute maps mmNone, mmError and
  // mmAlways onto them and back.
  gbSendMail =
      NewRadioGroup(tsServer, "gbSendMail", TextId("Send mail after action"),
                    {TextId("Never"), TextId("Only on errors"), TextId("As specified in list of recipients")},
                    FSendButtons);

  auto* ServerLayout = new QGridLayout(tsServer);
  ServerLayout->addWidget(NewLabel(tsServer, TextId("SMTP &server:"), edServer), 0, 0);
  ServerLayout->addWidget(edServer, 0, 1);
  ServerLayout->addWidget(NewLabel(tsServer, TextId("P&ort:"), edPort), 0, 2);
  ServerLayout->addWidget(edPort, 0, 3);
  ServerLayout->addWidget(NewLabel(tsServer, TextId("&User name:"), edUsername), 1, 0);
  ServerLayout->addWidget(edUsername, 1, 1, 1, 3);
  ServerLayout->addWidget(NewLabel(tsServer, TextId("Password:"), bbPassword), 2, 0);
  auto* PasswordRow = new QHBoxLayout;
  PasswordRow->addWidget(edtSmtpPwd, 1);
  PasswordRow->addWidget(bbPassword);
  ServerLayout->addLayout(PasswordRow, 2, 1, 1, 3);
  ServerLayout->addWidget(gbSecure, 3, 0, 1, 4);
  ServerLayout->addWidget(gbSendMail, 4, 0, 1, 4);
  ServerLayout->setColumnStretch(1, 1);
  ServerLayout->setRowStretch(5, 1);
  pcMail->addTab(tsServer, FormText("Mail server"));

  // --- Addresses ---
  auto* tsAddresses = new QWidget(pcMail);
  tsAddresses->setObjectName(QStringLiteral("tsAddresses"));
  edSender = NewHistoryBox<QComboBox>(tsAddresses, "edSender");
  edSender->addItem(QStringLiteral("Keldra"));
  // The description of its list in the list editor, and its F11 hint.
  SetHint(edSender, TextId("Sender:"));
  edReply = NewHistoryBox<QComboBox>(tsAddresses, "edReply");
  SetHint(edReply, TextId("Reply-to address:"));
  lbRecipients = new QListWidget(tsAddresses);
  lbRecipients->setObjectName(QStringLiteral("lbRecipients"));
  lbRecipients->setMinimumHeight(90);
  SetHint(lbRecipients,
          TextId("The recipients marked with a square will receive a mail only in case of errors"));
  btnAddRec = NewToolButton(tsAddresses, "btnAddRec", "list-add", "+", TextId("Add recipient"));
  btnRemRec = NewToolButton(tsAddresses, "btnRemRec", "list-remove", "-", TextId("Remove recipient"));
  btnEditRec = NewToolButton(tsAddresses, "btnEditRec", "document-edit", "...", TextId("Edit recipient"));
  auto* lbNote =
      new QLabel(FormText("The recipients marked with a square will receive a mail only in case of errors"),
                 tsAddresses);
  lbNote->setObjectName(QStringLiteral("lbNote"));
  lbNote->setWordWrap(true);

  auto* AddressLayout = new QGridLayout(tsAddresses);
  AddressLayout->addWidget(NewLabel(tsAddresses, TextId("S&ender:"), edSender), 0, 0);
  AddressLayout->addWidget(edSender, 0, 1, 1, 2);
  AddressLayout->addWidget(NewLabel(tsAddresses, TextId("Reply-&to address:"), edReply), 1, 0);
  AddressLayout->addWidget(edReply, 1, 1, 1, 2);
  AddressLayout->addWidget(NewLabel(tsAddresses, TextId("&Recipients:"), lbRecipients), 2, 0, 1, 3);
  AddressLayout->addWidget(lbRecipients, 3, 0, 1, 2);
  auto* RecipientButtons = new QVBoxLayout;
  RecipientButtons->addWidget(btnAddRec);
  RecipientButtons->addWidget(btnRemRec);
  RecipientButtons->addWidget(btnEditRec);
  RecipientButtons->addStretch();
  AddressLayout->addLayout(RecipientButtons, 3, 2);
  AddressLayout->addWidget(lbNote, 4, 0, 1, 3);
  AddressLayout->setColumnStretch(1, 1);
  AddressLayout->setRowStretch(3, 1);
  pcMail->addTab(tsAddresses, FormText("Addresses"));

  // --- Message ---
  auto* tsMessage = new QWidget(pcMail);
  tsMessage->setObjectName(QStringLiteral("tsMessage"));
  edSubject = NewHistoryCombo(tsMessage, "edSubject");
  SetHint(edSubject, TextId("Subject:"));
  btnPhSubject = NewToolButton(tsMessage, "btnPhSubject", "", "%...", TextId("Insert placeholder"));
  // Here the ids are Never 0, Always 1 and Only on errors 2, an order that differs from
  // gbSendMail; the LogMode value is used as the id directly.
  gbLog = NewRadioGroup(tsMessage, "gbLog", TextId("Attach log file"),
                        {TextId("Never"), TextId("Always"), TextId("Only on errors")}, FLogButtons);
  rgZip = NewRadioGroup(tsMessage, "rgZip", TextId("Pack as zip file"),
                        {TextId("No"), TextId("Plain text"), TextId("Encrypted")}, FZipButtons);
  SetHint(rgZip, TextId("Compress attached log file"));
  lbAttach = new QListWidget(tsMessage);
  lbAttach->setObjectName(QStringLiteral("lbAttach"));
  // Several attachments can be selected for removal; editing works only on the current item, and
  // only while it is selected.
  lbAttach->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lbAttach->setMinimumHeight(60);
  btnAddAtt = NewToolButton(tsMessage, "btnAddAtt", "list-add", "+", TextId("Select files to be attached"));
  btnRemAtt =
      NewToolButton(tsMessage, "btnRemAtt", "list-remove", "-", TextId("Remove attachments from list"));
  btnEditAtt =
      NewToolButton(tsMessage, "btnEditAtt", "document-edit", "...", TextId("Edit selected attachment"));

  auto* MessageLayout = new QGridLayout(tsMessage);
  MessageLayout->addWidget(NewLabel(tsMessage, TextId("Su&bject:"), edSubject), 0, 0);
  auto* SubjectRow = new QHBoxLayout;
  SubjectRow->addWidget(edSubject, 1);
  SubjectRow->addWidget(btnPhSubject);
  MessageLayout->addLayout(SubjectRow, 0, 1, 1, 2);
  auto* LogRow = new QHBoxLayout;
  LogRow->addWidget(gbLog);
  LogRow->addWidget(rgZip);
  MessageLayout->addLayout(LogRow, 1, 0, 1, 3);
  MessageLayout->addWidget(NewLabel(tsMessage, TextId("Other &attachments:"), lbAttach), 2, 0, 1, 3);
  MessageLayout->addWidget(lbAttach, 3, 0, 1, 2);
  auto* AttachButtons = new QVBoxLayout;
  AttachButtons->addWidget(btnAddAtt);
  AttachButtons->addWidget(btnRemAtt);
  AttachButtons->addWidget(btnEditAtt);
  AttachButtons->addStretch();
  MessageLayout->addLayout(AttachButtons, 3, 2);
  MessageLayout->setColumnStretch(1, 1);
  MessageLayout->setRowStretch(3, 1);
  pcMail->addTab(tsMessage, FormText("Message"));

  btnTest = new QPushButton(FormText("&Test"), this);
  btnTest->setObjectName(QStringLiteral("btnTest"));
  SetHint(btnTest, TextId("Send mail to check settings"));
  MakeOkCancel(OKBtn, CancelBtn, FormText("OK"), FormText("Cancel"));
  OKBtn->setIcon(ButtonGlyph(QStyle::SP_DialogOkButton, OKBtn));
  CancelBtn->setIcon(ButtonGlyph(QStyle::SP_DialogCancelButton, CancelBtn));

  // The settings stand on three pages, so that the dialog keeps every
  // control at its size on a small screen and at twice the scale.
  auto* Buttons = new QHBoxLayout;
  Buttons->addWidget(btnTest);
  Buttons->addStretch();
  Buttons->addWidget(OKBtn);
  Buttons->addWidget(CancelBtn);
  auto* FormLayout = new QVBoxLayout(this);
  FormLayout->addWidget(lbTask);
  FormLayout->addWidget(pcMail, 1);
  FormLayout->addLayout(Buttons);

  connect(bbPassword, &QToolButton::clicked, this, &TMailDialog::bbPasswordClick);
  // activated fires only on a user's choice, not on the setCurrentIndex in Execute, so a stored
  // port survives opening the dialog.
  connect(cbSecure, &QComboBox::activated, this, &TMailDialog::cbSecureActivated);
  connect(FLogButtons, &QButtonGroup::idClicked, this, &TMailDialog::gbLogClicked);
  connect(FZipButtons, &QButtonGroup::idClicked, this, &TMailDialog::rgZipClicked);
  connect(btnAddRec, &QToolButton::clicked, this, &TMailDialog::btnAddRecClick);
  connect(btnEditRec, &QToolButton::clicked, this, &TMailDialog::btnEditRecClick);
  // A double click makes the item current, and the edit then works on it.
  connect(lbRecipients, &QListWidget::itemDoubleClicked, this, &TMailDialog::btnEditRecClick);
  connect(btnRemRec, &QToolButton::clicked, this, &TMailDialog::btnRemRecClick);
  connect(btnPhSubject, &QToolButton::clicked, this, &TMailDialog::btnPhSubjectClick);
  connect(btnAddAtt, &QToolButton::clicked, this, &TMailDialog::btnAddAttClick);
  connect(btnEditAtt, &QToolButton::clicked, this, &TMailDialog::btnEditAttClick);
  connect(btnRemAtt, &QToolButton::clicked, this, &TMailDialog::btnRemAttClick);
  connect(btnTest, &QPushButton::clicked, this, &TMailDialog::btnTestClick);

  // The boxes' own pop-up menu: their history, not the edit commands.
  pmHistList = new QMenu(this);
  pmHistList->setObjectName(QStringLiteral("pmHistList"));
  QAction* miEditList = pmHistList->addAction(MailText("Edit list ..."));
  miEditList->setObjectName(QStringLiteral("miEditList"));
  pmHistList->addSeparator();
  pmHistList->addAction(MailText("Cancel"))->setObjectName(QStringLiteral("miCancel"));
  connect(miEditList, &QAction::triggered, this, &TMailDialog::miEditListClick);
  // Both the box and its line edit get the menu, because a right click on the editable text
  // reaches the line edit and not the box.
  for (QComboBox* Box : std::initializer_list<QComboBox*>{edServer, edUsername, edSender, edReply, edSubject})
    for (QWidget* Target : std::initializer_list<QWidget*>{Box, Box->lineEdit()}) {
      Target->setContextMenuPolicy(Qt::CustomContextMenu);
      connect(Target, &QWidget::customContextMenuRequested, this,
              [this, Box, Target](const QPoint& Pos) { ShowHistMenu(Box, Target->mapToGlobal(Pos)); });
    }

  TranslateWidgetTexts(this, "mail");
  SetReadOnlyTabStops(this, ScreenReaderFlag);
}

TMailDialog::~TMailDialog()
{
  // Neither password stays in the dialog's memory after it is gone.
  Wipe(MailPwd);
  Wipe(CryptPwd);
}

void TMailDialog::Init(const QString& AIniName)
{
  // The histories load only once per dialog and never from an empty name; a second call does
  // nothing.
  if (!FIniName.isEmpty() || AIniName.isEmpty())
    return;
  FIniName = AIniName;
  try {
    // The boxes write their histories back when they are destroyed.
    edServer->LoadFromIni(FIniName, QStringLiteral("SmtpServer"));
    edUsername->LoadFromIni(FIniName, QStringLiteral("MailUser"));
    edSubject->LoadFromIni(FIniName, QStringLiteral("Subjects"));
    // One list serves sender, reply-to and recipients alike.
    LoadHistory(FIniName, QStringLiteral("MailTo"), QStringLiteral("Address"), hl, false);
  } catch (const EKeldraError& Error) {
    // A load error is only reported; the dialog still works with whatever has been loaded.
    ErrorDialog(Error.Message());
  }
}

bool TMailDialog::Execute(TmMailer* AMailer, const QString& ATask, TMailData& AMailDat, TMailMode& AMode)
{
  PlaceFormAt(this, ScreenCenterPos, false);
  lbTask->setText(ATask);
  fMailer = AMailer;
  // Without a mailer there is nothing to send the test mail with.
  btnTest->setEnabled(fMailer != nullptr);
  // The text before the first colon of the task, for example "Backup" from "Backup: Daily"; a task
  // with no colon is taken whole. It selects the placeholders offered for the subject.
  Action = ATask.section(u':', 0, 0);

  // mmAlways maps to button 2, mmError to 1 and every other mode to 0.
  FSendButtons->button(AMode == mmAlways ? 2 : AMode == mmError ? 1 : 0)->setChecked(true);
  edServer->setCurrentText(AMailDat.SMTP);
  edUsername->setCurrentText(AMailDat.Username);
  MailPwd = AMailDat.Password;
  SetPasswordText();

  // Both boxes are refilled from hl each time, so they offer the current address history.
  for (QComboBox* Box : {edSender, edReply}) {
    Box->clear();
    Box->addItems(hl);
  }
  // An empty stored sender shows the default sender name.
  edSender->setCurrentText(AMailDat.Sender.isEmpty() ? QStringLiteral("Keldra") : AMailDat.Sender);
  edReply->setCurrentText(AMailDat.ReplyTo);

  lbRecipients->clear();
  for (const TMailRecipient& Recipient : SplitRecipients(AMailDat.Recipients))
    SetState(new QListWidgetItem(Recipient.Address, lbRecipients), Recipient.State);

  // The mode is kept apart from the combo so that cbSecureActivated can tell a real change.
  fSecureMode = AMailDat.SecureMode;
  cbSecure->setCurrentIndex(fSecureMode);
  edPort->SetValue(AMailDat.Port);
  // LogMode and ZipMode are used directly as button ids, matching the radio order.
  FLogButtons->button(AMailDat.LogMode)->setChecked(true);
  FZipButtons->button(AMailDat.ZipMode)->setChecked(true);
  // The zip choice only matters while a log is attached.
  rgZip->setEnabled(AMailDat.LogMode != mmNone);
  // The key is loaded whatever the zip mode, but ControlData gives it back only for encryption.
  CryptPwd = AMailDat.CryptKey;
  edSubject->setCurrentText(AMailDat.Subject);
  lbAttach->clear();
  lbAttach->addItems(SplitCommaList(AMailDat.Attachments));
  pcMail->setCurrentIndex(0);
  edServer->setFocus();

  // The dialog may be destroyed while exec runs; then no member is touched and the result counts
  // as cancelled.
  const QPointer<TMailDialog> Guard(this);
  const int Result = exec();
  if (!Guard)
    return false;
  // Saved after Cancel too, since addresses entered through InputAddress are already in hl.
  SaveAddressHistory();
  if (Result != mrOk)
    return false;

  const int Send = FSendButtons->checkedId();
  // The reverse of the mapping that filled the buttons.
  AMode = Send == 1 ? mmError : Send == 2 ? mmAlways : mmNone;
  AMailDat = ControlData();
  return true;
}

TMailData TMailDialog::ControlData() const
{
  TMailData Data;
  // Server, user and addresses are trimmed; the subject is kept as typed, with its blanks.
  Data.SMTP = edServer->currentText().trimmed();
  Data.Port = int(edPort->Value());
  Data.Username = edUsername->currentText().trimmed();
  Data.Password = MailPwd;
  Data.Sender = edSender->currentText().trimmed();
  Data.ReplyTo = edReply->currentText().trimmed();
  QList<TMailRecipient> Recipients;
  for (int I = 0; I < lbRecipients->count(); ++I)
    Recipients.append({lbRecipients->item(I)->text(), StateOf(lbRecipients->item(I))});
  Data.Recipients = JoinRecipients(Recipients);
  Data.SecureMode = fSecureMode;
  // checkedId is -1 when no button is checked; std::max turns that into the first mode.
  Data.LogMode = TMailMode(std::max(0, FLogButtons->checkedId()));
  Data.ZipMode = TZipMode(std::max(0, FZipButtons->checkedId()));
  // For any other zip mode the key stays at the TMailData default, so an old key is not passed on.
  if (Data.ZipMode == zmEncrypt)
    Data.CryptKey = CryptPwd;
  Data.Subject = edSubject->currentText();
  // Joined into a comma list, the reverse of the SplitCommaList in Execute.
  Data.Attachments = JoinCommaList(ItemTexts(lbAttach));
  return Data;
}

void TMailDialog::done(int Result)
{
  // OK closes only when CheckSettings passes; otherwise the dialog stays open with the faulty
  // field shown.
  if (Result == mrOk && !CheckSettings())
    return;
  if (Result == mrOk) {
    // As leaving the boxes would; Enter confirms without leaving them.
    for (THistoryCombo* Box : {edServer, edUsername, edSubject})
      Box->AddItem(Box->currentText());
    // Sender and reply-to go into the shared address history, trimmed.
    AddToHistory(hl, edSender->currentText().trimmed());
    AddToHistory(hl, edReply->currentText().trimmed());
  }
  TKeldraDialog::done(Result);
}

void TMailDialog::reject()
{
  // Closing or Esc is ignored while a test mail is on its way.
  if (!FSending)
    TKeldraDialog::reject();
}

bool TMailDialog::PreviewKey(QKeyEvent* Event)
{
  // Only a plain F1 opens the mail section of the help; every other key goes to the base dialog.
  if (Event->key() == Qt::Key_F1 && Event->modifiers() == Qt::NoModifier) {
    ShowProgramHelp(QStringLiteral("keldra-options.html#mail"));
    return true;
  }
  return TKeldraDialog::PreviewKey(Event);
}

bool TMailDialog::CheckSettings()
{
  const TMailSettingsFault Fault =
      CheckMailSettings(edServer->currentText(), edUsername->currentText(), lbRecipients->count(),
                        edSender->currentText(), edReply->currentText());
  if (Fault == mfNone) {
    // The port is checked only once every other setting has passed.
    if (!IsOutOfRange(edPort->Value(), edPort->MinValue(), edPort->MaxValue()))
      return true;
    ShowPageOf(edPort);
    ErrorDialogAt(BottomLeftPos(edPort),
                  RangeErrorText(edPort->MinValue(), edPort->MaxValue(), edPort->NumMode()), dmActiveForm);
    edPort->setFocus();
    return false;
  }
  // The field at fault is shown, on its page, before the error is told.
  QWidget* const AtFault = Fault == mfNoServer      ? static_cast<QWidget*>(edServer)
                           : Fault == mfNoUser      ? static_cast<QWidget*>(edUsername)
                           : Fault == mfNoRecipient ? static_cast<QWidget*>(lbRecipients)
                                                    : static_cast<QWidget*>(edReply);
  ShowPageOf(AtFault);
  ErrorDialog(MailSettingsFaultText(Fault));
  // A missing recipient opens the entry for a new one instead of just focusing the list.
  switch (Fault) {
  case mfNoServer:
  case mfNoUser:
  case mfNoReplyAddress:
    AtFault->setFocus();
    break;
  case mfNoRecipient:
    btnAddRecClick();
    break;
  case mfNone:
    break;
  }
  return false;
}

void TMailDialog::ShowPageOf(QWidget* Control)
{
  // The pages do not overlap, so at most one page contains the control.
  for (int I = 0; I < pcMail->count(); ++I)
    if (pcMail->widget(I)->isAncestorOf(Control))
      pcMail->setCurrentIndex(I);
}

void TMailDialog::SaveAddressHistory()
{
  // Without Init there is no file to write the history to.
  if (FIniName.isEmpty())
    return;
  try {
    SaveHistory(FIniName, QStringLiteral("MailTo"), QStringLiteral("Address"), true, hl, false);
  } catch (const EKeldraError& Error) {
    ErrorDialog(Error.Message());
  }
}

void TMailDialog::SetPasswordText()
{
  // One circle for each character of MailPwd.
  edtSmtpPwd->setText(QString(MailPwd.size(), PasswordCircle));
}

void TMailDialog::bbPasswordClick()
{
  QByteArray Password;
  // The old password is wiped before it is replaced; the typed bytes are wiped afterwards whether
  // or not the entry was confirmed.
  if (EnterPassword(TopLeftPos(bbPassword), windowTitle(), Password)) {
    Wipe(MailPwd);
    MailPwd = PasswordText(Password);
    SetPasswordText();
  }
  Wipe(Password);
}

void TMailDialog::cbSecureActivated(int Index)
{
  // Picking the same mode again, or no item (-1), changes nothing.
  if (Index == fSecureMode || Index < 0)
    return;
  fSecureMode = TSecTransfer(Index);
  // Each change of mode overwrites the port: 465 for implicit TLS, and 25 for every other mode,
  // even if the user had typed another port.
  edPort->SetValue(fSecureMode == stImplicit ? 465 : 25);
}

void TMailDialog::gbLogClicked()
{
  // The ids are TMailMode values, so "Never" is mmNone.
  rgZip->setEnabled(FLogButtons->checkedId() != mmNone);
}

void TMailDialog::rgZipClicked(int Index)
{
  // A key is asked for only when Encrypted is clicked while the dialog is shown.
  if (Index != zmEncrypt || !isVisible())
    return;
  // The entry starts from the current key; on cancel CryptPwd stays as it was.
  QByteArray Password = CryptPwd;
  if (NewPassword(TopRightPos(rgZip), MailText("File encryption"), Password, true, false,
                  KeldraSettings.OtherSettings.MinPwdLength)) {
    Wipe(CryptPwd);
    CryptPwd = Password;
  }
}

bool TMailDialog::InputAddress(const QString& Title, QString& Address)
{
  // The entry would put the address on top as typed and drop nothing; the
  // history takes it without the blanks around it and keeps its limit.
  QStringList Offered = hl;
  // The entry works on a copy, so hl changes only through InsertIntoHistory below.
  if (!InputTextEx(CursorPos(), Title, MailText("Address:"), false, QString(), &Offered, false, Address))
    return false;
  Address = Address.trimmed();
  InsertIntoHistory(hl, Address, AddressItems);
  // Confirming an empty or blank entry counts as no address.
  return !Address.isEmpty();
}

void TMailDialog::btnAddRecClick()
{
  QString Address;
  // An address already in the list, with the same text, is not added twice.
  if (!InputAddress(MailText("New mail recipient"), Address) || ItemTexts(lbRecipients).contains(Address))
    return;
  auto* Item = new QListWidgetItem(Address, lbRecipients);
  // A new recipient starts out receiving every mail.
  SetState(Item, rsAlways);
  lbRecipients->setCurrentItem(Item);
}

void TMailDialog::btnEditRecClick()
{
  QListWidgetItem* Item = lbRecipients->currentItem();
  if (!Item)
    return;
  QString Address = Item->text();
  // The edited address replaces the text and keeps the item's state; it is not checked against the
  // other entries.
  if (InputAddress(MailText("Edit mail recipient"), Address))
    Item->setText(Address);
}

void TMailDialog::btnRemRecClick()
{
  const int Row = lbRecipients->currentRow();
  if (Row < 0)
    return;
  if (!ConfirmDialogAt(
          CenterPos,
          FormatSafe(MailText("Remove recipient:\r\n%s\r\nfrom list?"), {lbRecipients->item(Row)->text()}),
          mbNo, dmActiveForm))
    return;
  // takeItem hands the item over, and deleting it frees it.
  delete lbRecipients->takeItem(Row);
  // The row that moved up is selected, or the new last row: removing row 3 of four leaves three
  // rows and selects row min(3, 2) = 2.
  if (lbRecipients->count() > 0)
    lbRecipients->setCurrentRow(std::min(Row, lbRecipients->count() - 1));
}

void TMailDialog::btnPhSubjectClick()
{
  // An empty result means that no placeholder was chosen.
  const QString Placeholder = SelectPlaceholder(BottomRightPos(btnPhSubject), ptMail, Action);
  if (Placeholder.isEmpty())
    return;
  // The placeholder goes in at the cursor and replaces any selected text.
  edSubject->lineEdit()->insert(Placeholder);
  edSubject->setFocus();
}

bool TMailDialog::AttachmentRoomLeft()
{
  // The limit counts only the listed attachments, not the log file.
  if (lbAttach->count() < MaxAddedAttachments)
    return true;
  ErrorDialogAt(CursorPos(),
                FormatSafe(MailText("The maximum number of attachments is %u!"), {MaxAddedAttachments}),
                dmActiveForm);
  return false;
}

void TMailDialog::btnAddAttClick()
{
  if (!AttachmentRoomLeft())
    return;
  const QString Title = MailText("Select files to be attached");
  int Answer = mrCancel;
  // When the answer is given without a dialog, no file dialog opens.
  if (AnswerWithoutDialog(UnattendedText(Title, QString()), mrCancel, Answer))
    return;
  QString Folder;
  // The file dialog starts in the folder of the current attachment; with no current item it opens
  // at its own default.
  if (const QListWidgetItem* Item = lbAttach->currentItem())
    Folder = QFileInfo(AttachmentPath(Item->text())).path();
  // Every chosen file is taken, also when that passes the limit.
  lbAttach->addItems(
      QFileDialog::getOpenFileNames(this, Title, Folder, MailText("All files") + QStringLiteral(" (*)")));
}

void TMailDialog::btnEditAttClick()
{
  QListWidgetItem* Item = lbAttach->currentItem();
  // Without a selected current item the button adds a typed path instead of editing one.
  if (!Item || !Item->isSelected()) {
    if (!AttachmentRoomLeft())
      return;
    QString Path;
    if (InputText(CursorPos(), MailText("Add attachment"), MailText("File path:"), false, Path) &&
        !Path.trimmed().isEmpty())
      lbAttach->addItem(Path.trimmed());
    return;
  }
  QString Path = Item->text();
  if (InputText(CursorPos(), MailText("Edit attachment"), MailText("File path:"), false, Path) &&
      !Path.trimmed().isEmpty())
    Item->setText(Path.trimmed());
}

void TMailDialog::btnRemAttClick()
{
  const QList<QListWidgetItem*> Selected = lbAttach->selectedItems();
  if (Selected.isEmpty() ||
      !ConfirmDialogAt(CursorPos(), MailText("Remove selected attachments?"), mbNo, dmActiveForm))
    return;
  // Deleting a QListWidgetItem also removes it from its list.
  qDeleteAll(Selected);
}

void TMailDialog::btnTestClick()
{
  // The settings are checked first, so the test never starts with a field at fault.
  if (!fMailer || FSending || !CheckSettings())
    return;
  // The status window is created once and reused for later tests.
  if (!FStatus)
    FStatus = new TStatusWindow(this);
  FStatus->ShowStatus(CenterPos, MailText("Checking mail settings"), MailText("Sending mail"), false, 5);

  // Nothing that would start the mail again or close the dialog works while
  // the mail is on its way.
  setEnabled(false);
  FSending = true;
  // The test uses the values shown in the controls; AMailDat and the stored settings stay
  // untouched.
  const TMailData Settings = ControlData();
  PrepareTestMail(*fMailer, Settings, ItemTexts(lbRecipients), QDateTime::currentDateTime());
  bool Sent = false;
  // The protocol log is written only for this send and is switched off again afterwards.
  fMailer->SetWriteLogFile(true);
  try {
    Sent = fMailer->Send();
  } catch (const std::exception&) {
    Sent = false;
  }
  fMailer->SetWriteLogFile(false);
  FStatus->hide();
  FSending = false;
  setEnabled(true);

  bool Failed = false;
  const QString Report = TestMailReport(*fMailer, Sent, Failed);
  ShowMailTestResult(Report, fMailer->Logname(), Failed ? mtError : mtInformation);
}

void TMailDialog::ShowHistMenu(QComboBox* Box, const QPoint& Pos)
{
  // Remembers which box asked, because the menu and its action are shared by all five boxes.
  FMenuBox = Box;
  pmHistList->popup(Pos);
}

void TMailDialog::miEditListClick()
{
  QComboBox* Box = FMenuBox;
  if (!Box)
    return;
  const QString Description = Box->whatsThis();
  // Sender and reply-to edit the shared hl; both boxes are then refilled and keep the text they
  // show.
  if (Box == edSender || Box == edReply) {
    if (!EditHistoryList(BottomLeftPos(Box), QString(), Description, hl))
      return;
    for (QComboBox* Address : {edSender, edReply}) {
      const QString Kept = Address->currentText();
      Address->clear();
      Address->addItems(hl);
      Address->setCurrentText(Kept);
    }
    return;
  }
  // The other boxes are history combos whose own list is edited and assigned back.
  auto* History = qobject_cast<THistoryCombo*>(Box);
  if (!History)
    return;
  QStringList Items = History->HistoryList()->Strings();
  if (EditHistoryList(BottomLeftPos(Box), QString(), Description, Items))
    History->AssignList(Items);
}

bool ShowMailDialog(TmMailer* AMailer, const QString& ATask, TMailData& AMailDat, TMailMode& AMode)
{
  int Result = mrCancel;
  // When the answer is given without a dialog, the result is false and AMailDat and AMode stay as
  // they were.
  if (AnswerWithoutDialog(UnattendedText(MailText("E-Mail configuration"), ATask), mrCancel, Result))
    return false;
  const QPointer<TMailDialog> Dialog = new TMailDialog(DialogParent());
  Dialog->Init(MainSettingsFile);
  const bool Confirmed = Dialog->Execute(AMailer, ATask, AMailDat, AMode);
  // If the dialog was already destroyed during Execute, the pointer is null and the delete does
  // nothing.
  delete Dialog.data();
  return Confirmed;
}

#include "moc_MailDialog.cpp"

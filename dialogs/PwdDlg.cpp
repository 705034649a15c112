/*
 * Builds the modal password form: a plain-text prompt, a password row with a paste button, an
 * optional AES depth group, and OK, Skip and Cancel. All Execute overloads funnel into the one
 * that fills a QString. It sizes the form to the prompt, runs it, then clears the edit and wipes
 * its own copy of the text. The Ask functions first try an answer without a dialog, then create,
 * run and delete a form. The byte variants turn the text into bytes with PasswordBytes and wipe
 * the text either way.
 */
#include "dialogs/PwdDlg.h"

#include "common/AesLib.h"
#include "dialogs/FormControls.h"
#include "dialogs/ShowMessageDlg.h"
#include "dialogs/StyleUtils.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The designed client width at 96 dpi: the least the form takes.
constexpr int DesignWidth = 526;

} // namespace

QLineEdit* NewPasswordEdit(QWidget* Parent, const QString& Name, const QString& Hint)
{
  auto* Edit = new QLineEdit(Parent);
  Edit->setObjectName(Name);
  // Password echo hides what is typed; the hint goes to placeholder text, which
  // ShowPlaceholderHint shows on F11.
  Edit->setEchoMode(QLineEdit::Password);
  Edit->setPlaceholderText(Hint);
  return Edit;
}

TPasswordRow NewPasswordRow(QWidget* Panel, const QString& Caption, const QString& ButtonName,
                            const QString& Icon, const QString& Text, const QString& Hint)
{
  auto* Label = new QLabel(Caption, Panel);
  Label->setObjectName(QStringLiteral("lblPwd"));
  // The edit's hint is always "Password"; the Hint argument becomes the button's tooltip.
  QLineEdit* Edit = NewPasswordEdit(Panel, QStringLiteral("edtPwd"), FormText("Password"));
  // With the buddy, the caption's mnemonic moves focus to the edit.
  Label->setBuddy(Edit);
  auto* Button = new QToolButton(Panel);
  Button->setObjectName(ButtonName);
  Button->setIcon(QIcon::fromTheme(Icon));
  Button->setText(Text);
  Button->setToolTip(Hint);
  auto* Layout = new QGridLayout(Panel);
  Layout->setContentsMargins(0, 0, 0, 0);
  // The caption spans both columns above the edit and the button.
  Layout->addWidget(Label, 0, 0, 1, 2);
  Layout->addWidget(Edit, 1, 0);
  Layout->addWidget(Button, 1, 1);
  return {Edit, Button};
}

bool ShowPlaceholderHint(const QWidget* Focused)
{
  const auto* Edit = qobject_cast<const QLineEdit*>(Focused);
  // Only a line edit with a non-empty placeholder counts; true tells the caller the key was used.
  if (!Edit || Edit->placeholderText().isEmpty())
    return false;
  MessageDialog(Edit->placeholderText(), mdtCustom);
  return true;
}

bool TakePasswordBytes(bool Ok, QString& Text, QByteArray& Pwd)
{
  // Pwd is left untouched when Ok is false, but Text is wiped in both cases.
  if (Ok)
    Pwd = PasswordBytes(Text);
  Wipe(Text);
  return Ok;
}

TEncDepth EncDepthOfMode(std::int32_t EncMode)
{
  switch (EncMode) {
  // Mode 0, negatives and unknown modes all read as automatic. Modes 2 and 3 both read as 256 bit.
  case 1:
    return ed128;
  case 2:
  case 3:
    return ed256;
  default:
    return edAuto;
  }
}

std::int32_t EncModeOfDepth(TEncDepth Depth)
{
  switch (Depth) {
  case ed128:
    return 1;
  case ed256:
    // 256 bit always maps back to 3. Example: mode 2 in, OK with 256 bit kept, gives 3 out.
    return 3;
  case edAuto:
    break;
  }
  return 0;
}

TPasswordDialog::TPasswordDialog(QWidget* Parent) : TKeldraDialog(Parent)
{
  // The close box is Cancel.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

  pnTop = MakePanel(this, "pnTop");
  // Plain text: a prompt may quote a file name, which must never be read as
  // markup.
  lblPrompt = new TDialogText(pnTop);
  lblPrompt->setObjectName(QStringLiteral("lblPrompt"));
  auto* TopLayout = new QVBoxLayout(pnTop);
  TopLayout->setContentsMargins(0, 0, 0, 0);
  TopLayout->addWidget(lblPrompt);

  pnInput = MakePanel(this, "pnInput");
  const TPasswordRow Row =
      NewPasswordRow(pnInput, FormText("&Password:"), QStringLiteral("bbPaste"), QStringLiteral("edit-paste"),
                     FormText("Pas&te"), FormText("Paste from clipboard"));
  edtPwd = Row.Edit;
  bbPaste = Row.Button;

  // One exclusive group: Tab enters it at the checked length, the arrow keys
  // choose another.
  gbEncrypt = new QGroupBox(FormText("AES encryption depth:"), this);
  gbEncrypt->setObjectName(QStringLiteral("gbEncrypt"));
  rbEncAuto = new QRadioButton(FormText("&Automatic"), gbEncrypt);
  rbEncAuto->setObjectName(QStringLiteral("rbEncAuto"));
  rbEnc128 = new QRadioButton(FormText("&128 bit"), gbEncrypt);
  rbEnc128->setObjectName(QStringLiteral("rbEnc128"));
  rbEnc256 = new QRadioButton(FormText("&256 bit"), gbEncrypt);
  rbEnc256->setObjectName(QStringLiteral("rbEnc256"));
  auto* Lengths = new QButtonGroup(gbEncrypt);
  auto* EncryptLayout = new QHBoxLayout(gbEncrypt);
  for (QRadioButton* Radio : {rbEncAuto, rbEnc128, rbEnc256}) {
    Lengths->addButton(Radio);
    EncryptLayout->addWidget(Radio);
  }
  EncryptLayout->addStretch();

  pnBottom = MakePanel(this, "pnBottom");
  OKBtn = new QPushButton(FormText("&OK"), pnBottom);
  OKBtn->setObjectName(QStringLiteral("OKBtn"));
  btnSkip = new QPushButton(FormText("&Skip"), pnBottom);
  btnSkip->setObjectName(QStringLiteral("btnSkip"));
  CancelBtn = new QPushButton(FormText("&Cancel"), pnBottom);
  CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
  OKBtn->setIcon(ButtonGlyph(QStyle::SP_DialogOkButton, OKBtn));
  btnSkip->setIcon(ButtonGlyph(QStyle::SP_MediaSkipForward, btnSkip));
  CancelBtn->setIcon(ButtonGlyph(QStyle::SP_DialogCancelButton, CancelBtn));
  auto* BottomLayout = new QHBoxLayout(pnBottom);
  BottomLayout->setContentsMargins(0, 0, 0, 0);
  BottomLayout->addStretch();
  BottomLayout->addWidget(OKBtn);
  BottomLayout->addWidget(btnSkip);
  BottomLayout->addWidget(CancelBtn);
  // Skip ends the form with mrYes, so callers tell it apart from OK and Cancel by the result.
  SetModalResult(OKBtn, mrOk);
  SetModalResult(btnSkip, mrYes);
  SetModalResult(CancelBtn, mrCancel);
  SetDefaultButton(OKBtn);
  SetCancelButton(CancelBtn);

  auto* FormLayout = new QVBoxLayout(this);
  FormLayout->addWidget(pnTop);
  FormLayout->addWidget(pnInput);
  FormLayout->addWidget(gbEncrypt);
  FormLayout->addWidget(pnBottom);

  connect(bbPaste, &QToolButton::clicked, this, &TPasswordDialog::bbPasteClick);
  // Runs after every widget is created and named.
  TranslateForm();
}

int TPasswordDialog::Execute(const QPoint& APos, const QString& Title, const QString& Prompt, bool Skip,
                             bool Enc, QString& Pwd, std::int32_t& EncMode)
{
  PlaceFormAt(this, APos, false);
  setWindowTitle(Title);

  // The edit is cleared on every run, so a reused form never shows an earlier password.
  edtPwd->setText(QString());
  btnSkip->setVisible(Skip);
  edtPwd->setFocus();
  // With the group hidden, EncMode is never written back, though the radios are still set from it
  // below.
  gbEncrypt->setVisible(Enc);

  // The form keeps its designed width (while the screen has room) unless the
  // prompt needs more, within the width a dialog may take; a wider prompt
  // wraps, a taller one scrolls.
  const QSize Limit = DialogSizeLimit(this);
  const QMargins Margins = layout()->contentsMargins();
  const int Sides = Margins.left() + Margins.right();
  lblPrompt->SetText(Prompt);
  lblPrompt->SetLimits(0, Limit.width() - Sides, Limit.height() / 2);
  // The prompt's width plus the margins, capped by the limit, is raised to at least 526, then
  // capped by DialogSizeLimit(this, 100). Example: a 700-pixel prompt with 22 pixels of margins
  // gives 722 when both limits allow it.
  const int Width =
      std::min(std::max(DesignWidth, std::min(lblPrompt->sizeHint().width() + Sides, Limit.width())),
               DialogSizeLimit(this, 100).width());
  // Height comes from the layout at that width, so a wrapped prompt's extra lines are counted; the
  // fixed size stops the user from resizing.
  setFixedSize(Width, layout()->totalHeightForWidth(Width));

  switch (EncDepthOfMode(EncMode)) {
  case edAuto:
    rbEncAuto->setChecked(true);
    break;
  case ed128:
    rbEnc128->setChecked(true);
    break;
  case ed256:
    rbEnc256->setChecked(true);
    break;
  }

  const QPointer<TPasswordDialog> Guard(this);
  const int Result = exec();
  // If the form was destroyed while exec ran, no member may be touched, so the result is Cancel.
  if (!Guard)
    return mrCancel;
  QString Typed = edtPwd->text();
  // The edit keeps no copy of the password once the form is done.
  edtPwd->setText(QString());
  // Skip and Cancel leave Pwd and EncMode as the caller passed them.
  if (Result == mrOk) {
    Pwd = Typed;
    if (Enc)
      EncMode = EncModeOfDepth(rbEnc128->isChecked() ? ed128 : rbEnc256->isChecked() ? ed256 : edAuto);
  }
  Wipe(Typed);
  return Result;
}

int TPasswordDialog::Execute(const QPoint& APos, const QString& Title, const QString& Prompt, bool Skip, bool,
                             QByteArray& Pwd, std::int32_t& EncMode)
{
  QString Typed;
  // The Enc argument is ignored; passing false hides the depth group and keeps EncMode unchanged.
  const int Result = Execute(APos, Title, Prompt, Skip, false, Typed, EncMode);
  TakePasswordBytes(Result == mrOk, Typed, Pwd);
  return Result;
}

int TPasswordDialog::Execute(const QPoint& APos, const QString& Title, const QString& Prompt, QByteArray& Pwd)
{
  std::int32_t EncMode = 0;
  // This overload shows no Skip button and never offers the depth choice.
  return Execute(APos, Title, Prompt, false, false, Pwd, EncMode);
}

int TPasswordDialog::Execute(const QString& Title, const QString& Prompt, QByteArray& Pwd)
{
  return Execute(CenterPos, Title, Prompt, Pwd);
}

bool TPasswordDialog::PreviewKey(QKeyEvent* Event)
{
  // F11 on a password edit shows its hint and stops there; all other keys go on to the base
  // handling.
  if (Event->key() == Qt::Key_F11 && ShowPlaceholderHint(focusWidget()))
    return true;
  return TKeldraDialog::PreviewKey(Event);
}

void TPasswordDialog::bbPasteClick()
{
  // Clearing first makes the clipboard replace the text rather than insert at the cursor.
  edtPwd->clear();
  edtPwd->paste();
  edtPwd->setFocus();
}

int AskPassword(const QPoint& APos, const QString& Title, const QString& Prompt, bool Skip, bool Enc,
                QString& Pwd, std::int32_t& EncMode)
{
  int Result = mrCancel;
  QString Queued;
  // An answer found without a dialog follows the same rules: Pwd only on mrOk, and the queued text
  // wiped.
  if (AnswerPasswordWithoutDialog(UnattendedText(Title, Prompt), Result, Queued)) {
    if (Result == mrOk)
      Pwd = Queued;
    Wipe(Queued);
    return Result;
  }
  const QPointer<TPasswordDialog> Dialog = new TPasswordDialog(DialogParent());
  Result = Dialog->Execute(APos, Title, Prompt, Skip, Enc, Pwd, EncMode);
  // If the form is already gone, data() is null and deleting null does nothing.
  delete Dialog.data();
  return Result;
}

int AskAnsiPassword(const QPoint& APos, const QString& Title, const QString& Prompt, bool Skip, bool,
                    QByteArray& Pwd, std::int32_t& EncMode)
{
  QString Typed;
  // As with the byte Execute, Enc is ignored and EncMode is never written.
  const int Result = AskPassword(APos, Title, Prompt, Skip, false, Typed, EncMode);
  TakePasswordBytes(Result == mrOk, Typed, Pwd);
  return Result;
}

int AskAnsiPasswordSimple(const QString& Title, const QString& Prompt, bool Skip, QByteArray& Pwd)
{
  // The encryption mode this call passes is a local value, and the caller never sees it.
  std::int32_t EncMode = 0;
  return AskAnsiPassword(CenterPos, Title, Prompt, Skip, false, Pwd, EncMode);
}

#include "moc_PwdDlg.cpp"

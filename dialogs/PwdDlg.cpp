#include "dialogs/PwdDlg.h"

#include "common/AesLib.h"
#include "dialogs/ShowMessageDlg.h"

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

// The layout at 96 dpi: a client area of 526 pixels wide; the input panel,
// the key-length group and the button panel are 55, 54 and 41 pixels high;
// the prompt starts 8 pixels from the left.
constexpr int DesignWidth = 526;
constexpr int InputHeight = 55;
constexpr int EncryptHeight = 54;
constexpr int BottomHeight = 41;
constexpr int PromptLeft = 8;

QWidget* NewPanel(QWidget* Parent, const QString& Name)
{
  auto* Panel = new QWidget(Parent);
  Panel->setObjectName(Name);
  return Panel;
}

} // namespace

TEncDepth EncDepthOfMode(std::int32_t EncMode)
{
  switch (EncMode) {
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
    return 3;
  case edAuto:
    break;
  }
  return 0;
}

TPasswordDialog::TPasswordDialog(QWidget* Parent) : TKeldraDialog(Parent)
{
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

  pnTop = NewPanel(this, QStringLiteral("pnTop"));
  // Plain text: a prompt may quote a file name, which must never be read as
  // markup. It takes the focus with Tab, so that screen readers read it.
  lblPrompt = new QLabel(pnTop);
  lblPrompt->setObjectName(QStringLiteral("lblPrompt"));
  lblPrompt->setTextFormat(Qt::PlainText);
  lblPrompt->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  lblPrompt->setFocusPolicy(Qt::TabFocus);

  pnInput = NewPanel(this, QStringLiteral("pnInput"));
  pnInput->setFixedHeight(InputHeight);
  auto* lblPwd = new QLabel(QStringLiteral("Password:"), pnInput);
  lblPwd->setObjectName(QStringLiteral("lblPwd"));
  edtPwd = new QLineEdit(pnInput);
  edtPwd->setObjectName(QStringLiteral("edtPwd"));
  edtPwd->setEchoMode(QLineEdit::Password);
  edtPwd->setPlaceholderText(QStringLiteral("Password"));
  lblPwd->setBuddy(edtPwd);
  // Without an icon theme the button shows its text instead of the glyph.
  bbPaste = new QToolButton(pnInput);
  bbPaste->setObjectName(QStringLiteral("bbPaste"));
  bbPaste->setIcon(QIcon::fromTheme(QStringLiteral("edit-paste")));
  bbPaste->setText(QStringLiteral("Paste"));
  bbPaste->setToolTip(QStringLiteral("Paste from clipboard"));
  auto* InputLayout = new QGridLayout(pnInput);
  InputLayout->setContentsMargins(PromptLeft, 2, PromptLeft, 4);
  InputLayout->setVerticalSpacing(2);
  InputLayout->addWidget(lblPwd, 0, 0, 1, 2);
  InputLayout->addWidget(edtPwd, 1, 0);
  InputLayout->addWidget(bbPaste, 1, 1);

  gbEncrypt = new QGroupBox(QStringLiteral("AES encryption depth:"), this);
  gbEncrypt->setObjectName(QStringLiteral("gbEncrypt"));
  gbEncrypt->setFixedHeight(EncryptHeight);
  rbEncAuto = new QRadioButton(QStringLiteral("Automatic"), gbEncrypt);
  rbEncAuto->setObjectName(QStringLiteral("rbEncAuto"));
  rbEnc128 = new QRadioButton(QStringLiteral("128 bit"), gbEncrypt);
  rbEnc128->setObjectName(QStringLiteral("rbEnc128"));
  rbEnc256 = new QRadioButton(QStringLiteral("256 bit"), gbEncrypt);
  rbEnc256->setObjectName(QStringLiteral("rbEnc256"));
  auto* EncryptLayout = new QHBoxLayout(gbEncrypt);
  EncryptLayout->addWidget(rbEncAuto);
  EncryptLayout->addWidget(rbEnc128);
  EncryptLayout->addWidget(rbEnc256);
  EncryptLayout->addStretch();

  pnBottom = NewPanel(this, QStringLiteral("pnBottom"));
  pnBottom->setFixedHeight(BottomHeight);
  OKBtn = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), QStringLiteral("OK"), pnBottom);
  OKBtn->setObjectName(QStringLiteral("OKBtn"));
  btnSkip =
      new QPushButton(style()->standardIcon(QStyle::SP_MediaSkipForward), QStringLiteral("Skip"), pnBottom);
  btnSkip->setObjectName(QStringLiteral("btnSkip"));
  CancelBtn = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), QStringLiteral("Cancel"),
                              pnBottom);
  CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
  auto* BottomLayout = new QHBoxLayout(pnBottom);
  BottomLayout->setContentsMargins(PromptLeft, 4, PromptLeft, 4);
  BottomLayout->addStretch();
  BottomLayout->addWidget(OKBtn);
  BottomLayout->addWidget(btnSkip);
  BottomLayout->addWidget(CancelBtn);
  SetModalResult(OKBtn, mrOk);
  SetModalResult(btnSkip, mrYes);
  SetModalResult(CancelBtn, mrCancel);
  SetDefaultButton(OKBtn);
  SetCancelButton(CancelBtn);

  auto* FormLayout = new QVBoxLayout(this);
  FormLayout->setContentsMargins(0, 0, 0, 0);
  FormLayout->setSpacing(0);
  FormLayout->addWidget(pnTop);
  FormLayout->addWidget(pnInput);
  FormLayout->addWidget(gbEncrypt);
  FormLayout->addWidget(pnBottom);

  connect(bbPaste, &QToolButton::clicked, this, &TPasswordDialog::bbPasteClick);
  resize(DesignWidth, height());

  TranslateForm();
}

int TPasswordDialog::Execute(const QPoint& APos, const QString& Title, const QString& Prompt, bool Skip,
                             bool Enc, QString& Pwd, std::int32_t& EncMode)
{
  PlaceFormAt(this, APos, false);
  setWindowTitle(Title);

  // The prompt area: one line height and a gap of 2 pixels per line, and the
  // gap above and below.
  const QString Lines = WithCrLf(Prompt);
  const QFont Font = lblPrompt->font();
  const int PromptWidth = MultiLineTextWidthOfFont(Lines, Font);
  const int Gap = ScaleToFormDpi(2, this);
  const int PromptHeight = CountTextLines(Lines) * (QFontMetrics(Font).lineSpacing() + Gap) + 2 * Gap;
  lblPrompt->setGeometry(PromptLeft, Gap, PromptWidth, PromptHeight);
  lblPrompt->setText(QString(Lines).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  pnTop->setFixedHeight(2 * Gap + PromptHeight);

  edtPwd->setText(QString());
  btnSkip->setVisible(Skip);
  edtPwd->setFocus();
  gbEncrypt->setVisible(Enc);

  // The form keeps its width unless the prompt needs more room.
  const int ClientWidth = std::max(width(), PromptWidth + 2 * PromptLeft);
  int ClientHeight = 2 * Gap + PromptHeight + InputHeight + BottomHeight;
  if (Enc)
    ClientHeight += EncryptHeight;
  setFixedSize(ClientWidth, ClientHeight);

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
  if (!Guard)
    return mrCancel;
  QString Typed = edtPwd->text();
  // The edit keeps no copy of the password once the form is done.
  edtPwd->setText(QString());
  if (Result == mrOk) {
    Pwd = Typed;
    if (Enc)
      EncMode = EncModeOfDepth(rbEnc128->isChecked() ? ed128 : rbEnc256->isChecked() ? ed256 : edAuto);
  }
  WipeText(Typed);
  return Result;
}

int TPasswordDialog::Execute(const QPoint& APos, const QString& Title, const QString& Prompt, bool Skip, bool,
                             QByteArray& Pwd, std::int32_t& EncMode)
{
  QString Typed;
  const int Result = Execute(APos, Title, Prompt, Skip, false, Typed, EncMode);
  if (Result == mrOk)
    Pwd = PasswordBytes(Typed);
  WipeText(Typed);
  return Result;
}

int TPasswordDialog::Execute(const QPoint& APos, const QString& Title, const QString& Prompt, QByteArray& Pwd)
{
  std::int32_t EncMode = 0;
  return Execute(APos, Title, Prompt, false, false, Pwd, EncMode);
}

int TPasswordDialog::Execute(const QString& Title, const QString& Prompt, QByteArray& Pwd)
{
  return Execute(CenterPos, Title, Prompt, Pwd);
}

bool TPasswordDialog::PreviewKey(QKeyEvent* Event)
{
  if (Event->key() == Qt::Key_F11)
    if (const auto* Edit = qobject_cast<QLineEdit*>(focusWidget());
        Edit && !Edit->placeholderText().isEmpty()) {
      MessageDialog(Edit->placeholderText(), mdtCustom);
      return true;
    }
  return TKeldraDialog::PreviewKey(Event);
}

void TPasswordDialog::bbPasteClick()
{
  edtPwd->clear();
  edtPwd->paste();
  edtPwd->setFocus();
}

int AskPassword(const QPoint& APos, const QString& Title, const QString& Prompt, bool Skip, bool Enc,
                QString& Pwd, std::int32_t& EncMode)
{
  int Result = mrCancel;
  if (AnswerWithoutDialog(UnattendedText(Title, Prompt), mrCancel, Result))
    return Result;
  const QPointer<TPasswordDialog> Dialog = new TPasswordDialog(DialogParent());
  Result = Dialog->Execute(APos, Title, Prompt, Skip, Enc, Pwd, EncMode);
  delete Dialog.data();
  return Result;
}

int AskAnsiPassword(const QPoint& APos, const QString& Title, const QString& Prompt, bool Skip, bool,
                    QByteArray& Pwd, std::int32_t& EncMode)
{
  QString Typed;
  const int Result = AskPassword(APos, Title, Prompt, Skip, false, Typed, EncMode);
  if (Result == mrOk)
    Pwd = PasswordBytes(Typed);
  WipeText(Typed);
  return Result;
}

int AskAnsiPasswordSimple(const QString& Title, const QString& Prompt, bool Skip, QByteArray& Pwd)
{
  std::int32_t EncMode = 0;
  return AskAnsiPassword(CenterPos, Title, Prompt, Skip, false, Pwd, EncMode);
}

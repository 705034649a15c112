#include "dialogs/NewPwdDlg.h"

#include "common/AesLib.h"
#include "dialogs/FormControls.h"
#include "dialogs/PasswordQuality.h"
#include "dialogs/PwdDlg.h"
#include "dialogs/ShowMessageDlg.h"
#include "dialogs/StyleUtils.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The designed client width at 96 dpi, the least the form takes; the bar is
// 236 x 21 pixels at the least.
constexpr int DesignWidth = 486;
constexpr int BarWidth = 236;
constexpr int BarHeight = 21;

QColor Blend(const QColor& From, const QColor& To, double Fraction)
{
  const auto Channel = [Fraction](int A, int B) { return qRound(A + (B - A) * Fraction); };
  return {Channel(From.red(), To.red()), Channel(From.green(), To.green()), Channel(From.blue(), To.blue())};
}

// The colour of column Offset of a bar Width pixels wide: red to yellow up to
// the middle, yellow to green beyond it. The right edge of an odd width
// stays green.
QColor QualityBarColor(int Offset, int Width)
{
  static const QColor Red(255, 0, 0);
  static const QColor Yellow(255, 255, 0);
  static const QColor Green(0, 128, 0);
  const int Half = Width / 2;
  if (Half == 0)
    return Red;
  if (Offset <= Half)
    return Blend(Red, Yellow, double(Offset) / Half);
  return Blend(Yellow, Green, std::min(1.0, double(Offset - Half) / Half));
}

// The caption above an edit.
QLabel* NewEditLabel(QWidget* Panel, const QString& Name, const QString& Caption, QWidget* Edit)
{
  auto* Label = new QLabel(Caption, Panel);
  Label->setObjectName(Name);
  Label->setBuddy(Edit);
  return Label;
}

} // namespace

std::int32_t QualityBarPercent(const QString& Pwd, std::int32_t MinLen)
{
  return Pwd.size() < MinLen ? 0 : PasswordQuality(Pwd);
}

TNewPwdCheck CheckNewPassword(const QString& Pwd, const QString& RepPwd, std::int32_t MinLen)
{
  if (Pwd == RepPwd && (Pwd.isEmpty() || Pwd.size() >= MinLen))
    return npAccepted;
  return Pwd.size() < MinLen ? npTooShort : npMismatch;
}

TQualityBar::TQualityBar(QWidget* Parent) : QWidget(Parent)
{
  setMinimumSize(BarWidth, BarHeight);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TQualityBar::SetPercent(std::int32_t Percent)
{
  Percent = std::clamp(Percent, 0, 100);
  if (Percent == FPercent)
    return;
  FPercent = Percent;
  update();
}

void TQualityBar::paintEvent(QPaintEvent*)
{
  QPainter Painter(this);
  const QRect Area = rect();
  const int Width = Area.width();
  for (int Offset = 0; Offset <= Width; ++Offset) {
    Painter.setPen(QualityBarColor(Offset, Width));
    Painter.drawLine(Area.left() + Offset, Area.top(), Area.left() + Offset, Area.bottom());
  }
  const int Shown = MulDiv(Width, FPercent, 100);
  const QColor Window = palette().color(QPalette::Window);
  const QRect Rest(Area.left() + Shown, Area.top(), Width - Shown, Area.height());
  Painter.fillRect(Rest, Window);
  // A black frame, lighter where the window is too dark for black.
  Painter.setPen(ReadableColor(Qt::black, Window, OutlineContrast));
  Painter.setBrush(Qt::NoBrush);
  Painter.drawRect(Area.adjusted(0, 0, -1, -1));
  // The text in the middle: black or white, whichever reads better, on the
  // gradient; the window's text colour on the rest.
  const QRect TextArea(Area.left(), Area.top(), Width / 2 * 2, Area.height());
  const QString Text = QString::number(FPercent) + u'%';
  const QColor Under = QualityBarColor(Width / 2, Width);
  Painter.setClipRect(QRect(Area.left(), Area.top(), Shown, Area.height()));
  Painter.setPen(ContrastRatio(Qt::black, Under) >= ContrastRatio(Qt::white, Under) ? Qt::black : Qt::white);
  Painter.drawText(TextArea, Qt::AlignCenter, Text);
  Painter.setClipRect(Rest);
  Painter.setPen(ReadableColor(palette().color(QPalette::WindowText), Window, TextContrast));
  Painter.drawText(TextArea, Qt::AlignCenter, Text);
}

TNewPwdDialog::TNewPwdDialog(QWidget* Parent) : TKeldraDialog(Parent)
{
  // The close box is Cancel.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

  paPwd = MakePanel(this, "paPwd");
  const TPasswordRow Row =
      NewPasswordRow(paPwd, FormText("&Enter password:"), QStringLiteral("btnShow"),
                     QStringLiteral("view-visible"), FormText("S&how"), FormText("Show password"));
  edtPwd = Row.Edit;
  btnShow = Row.Button;
  btnShow->setCheckable(true);
  // Like a speed button it is clicked, never tabbed to.
  btnShow->setFocusPolicy(Qt::NoFocus);

  paConfirm = MakePanel(this, "paConfirm");
  edtRepPwd = NewPasswordEdit(paConfirm, QStringLiteral("edtRepPwd"), FormText("Confirm password"));
  QLabel* lblRepPwd =
      NewEditLabel(paConfirm, QStringLiteral("lblRepPwd"), FormText("&Repeat password:"), edtRepPwd);
  auto* ConfirmLayout = new QVBoxLayout(paConfirm);
  ConfirmLayout->setContentsMargins(0, 0, 0, 0);
  ConfirmLayout->addWidget(lblRepPwd);
  ConfirmLayout->addWidget(edtRepPwd);

  paBottom = MakePanel(this, "paBottom");
  auto* lblQuality = new QLabel(FormText("Quality:"), paBottom);
  lblQuality->setObjectName(QStringLiteral("lblQuality"));
  imgBar = new TQualityBar(paBottom);
  imgBar->setObjectName(QStringLiteral("imgBar"));
  MakeOkCancel(OKBtn, CancelBtn, FormText("&OK"), FormText("&Cancel"), paBottom);
  OKBtn->setIcon(ButtonGlyph(QStyle::SP_DialogOkButton, OKBtn));
  CancelBtn->setIcon(ButtonGlyph(QStyle::SP_DialogCancelButton, CancelBtn));
  auto* BottomLayout = new QHBoxLayout(paBottom);
  BottomLayout->setContentsMargins(0, 0, 0, 0);
  BottomLayout->addWidget(lblQuality);
  BottomLayout->addWidget(imgBar, 1);
  BottomLayout->addWidget(OKBtn);
  BottomLayout->addWidget(CancelBtn);

  auto* FormLayout = new QVBoxLayout(this);
  FormLayout->addWidget(paPwd);
  FormLayout->addWidget(paConfirm);
  FormLayout->addWidget(paBottom);

  // The bar follows every keystroke.
  connect(edtPwd, &QLineEdit::textChanged, this,
          [this](const QString& Text) { imgBar->SetPercent(QualityBarPercent(Text, FMinLen)); });
  connect(btnShow, &QToolButton::toggled, this, [this](bool Down) {
    const QLineEdit::EchoMode Mode = Down ? QLineEdit::Normal : QLineEdit::Password;
    edtPwd->setEchoMode(Mode);
    edtRepPwd->setEchoMode(Mode);
  });

  TranslateForm();
}

bool TNewPwdDialog::Execute(const QPoint& APos, const QString& Title, QString& Pwd, bool Confirm, bool Show,
                            std::int32_t MinLen)
{
  PlaceFormAt(this, APos, false);
  setWindowTitle(Title);

  edtPwd->setText(Show ? Pwd : QString());
  edtRepPwd->setText(Show ? Pwd : QString());
  FConfirm = Confirm;
  FMinLen = MinLen;
  // The bar rates what the edit holds: an old password that is not shown is
  // not rated either.
  imgBar->SetPercent(QualityBarPercent(edtPwd->text(), FMinLen));
  btnShow->setVisible(Show);
  // A hidden button never leaves the text in clear.
  if (!Show)
    btnShow->setChecked(false);
  // Without confirmation the second edit is out of sight and out of the Tab
  // order.
  paConfirm->setVisible(Confirm);
  const int Width =
      std::min(std::max(DesignWidth, layout()->sizeHint().width()), DialogSizeLimit(this, 100).width());
  setFixedSize(Width, layout()->sizeHint().height());
  edtPwd->setFocus();

  const QPointer<TNewPwdDialog> Guard(this);
  const int Result = exec();
  if (!Guard)
    return false;
  if (Result == mrOk)
    Pwd = edtPwd->text();
  // The edits keep no copy of the password once the form is done.
  edtPwd->setText(QString());
  edtRepPwd->setText(QString());
  return Result == mrOk;
}

bool TNewPwdDialog::Execute(const QPoint& APos, const QString& Title, QByteArray& Pwd, bool Confirm,
                            bool Show, std::int32_t MinLen)
{
  QString Text = Show ? PasswordText(Pwd) : QString();
  return TakePasswordBytes(Execute(APos, Title, Text, Confirm, Show, MinLen), Text, Pwd);
}

bool TNewPwdDialog::Execute(const QString& Title, QString& Pwd, bool Confirm, bool Show, std::int32_t MinLen)
{
  return Execute(CenterPos, Title, Pwd, Confirm, Show, MinLen);
}

bool TNewPwdDialog::Execute(const QString& Title, QByteArray& Pwd, bool Confirm, bool Show,
                            std::int32_t MinLen)
{
  return Execute(CenterPos, Title, Pwd, Confirm, Show, MinLen);
}

void TNewPwdDialog::done(int Result)
{
  if (Result == mrOk && FConfirm)
    switch (CheckNewPassword(edtPwd->text(), edtRepPwd->text(), FMinLen)) {
    case npAccepted:
      break;
    case npTooShort:
      ErrorDialog(FormatSafe(DialogsText("Minimum length of password is %u characters"), {FMinLen}));
      edtPwd->setFocus();
      return;
    case npMismatch:
      ErrorDialog(DialogsText("Passwords do not match!"));
      edtRepPwd->setFocus();
      return;
    }
  TKeldraDialog::done(Result);
}

bool TNewPwdDialog::PreviewKey(QKeyEvent* Event)
{
  if (Event->key() == Qt::Key_F11 && ShowPlaceholderHint(focusWidget()))
    return true;
  return TKeldraDialog::PreviewKey(Event);
}

bool NewPassword(const QPoint& APos, const QString& Title, QByteArray& Pwd, bool Confirm, bool Show,
                 std::int32_t MinLen)
{
  int Result = mrCancel;
  if (AnswerWithoutDialog(UnattendedText(Title, DialogsText("Enter password:")), mrCancel, Result))
    return Result == mrOk;
  const QPointer<TNewPwdDialog> Dialog = new TNewPwdDialog(DialogParent());
  const bool Ok = Dialog->Execute(APos, Title, Pwd, Confirm, Show, MinLen);
  delete Dialog.data();
  return Ok;
}

bool EnterPassword(const QPoint& APos, const QString& Title, QByteArray& Pwd)
{
  return NewPassword(APos, Title, Pwd, false, false, 8);
}

#include "moc_NewPwdDlg.cpp"

#include "dialogs/NumberEd.h"

#include "common/Exceptions.h"
#include "common/StringUtils.h"
#include "dialogs/MathUtils.h"
#include "dialogs/ShowMessageDlg.h"
#include "dialogs/StyleUtils.h"
#include "dialogs/TKeldraDialog.h"
#include "dialogs/WinUtils.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QStyleOption>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace {

constexpr int UpDownWidth = 16;

int RadixOf(TNumMode Mode)
{
  switch (Mode) {
  case nmHex:
    return 16;
  case nmOctal:
    return 8;
  case nmBin:
    return 2;
  case nmDecimal:
  case nmZeroDec:
    break;
  }
  return 10;
}

QString PrefixOf(TNumMode Mode)
{
  switch (Mode) {
  case nmHex:
    return QStringLiteral("$");
  case nmOctal:
    return QStringLiteral("%");
  case nmBin:
    return QStringLiteral("!");
  case nmDecimal:
  case nmZeroDec:
    break;
  }
  return {};
}

// The text of one value with a given digit count: hex, octal and binary of the
// low 32 bits.
QString ValueText(std::int64_t Value, const TNumberFormat& Format, int Digits)
{
  const auto Low = static_cast<std::uint32_t>(Value);
  const QString Prefix = Format.Prefix ? PrefixOf(Format.NumMode) : QString();
  switch (Format.NumMode) {
  case nmHex:
    return Prefix + IntToHexStr(Low, Digits, Format.GroupDigits);
  case nmOctal:
    return Prefix + IntToOctStr(Low, Digits, Format.GroupDigits);
  case nmBin:
    return Prefix + IntToBinStr(Low, Digits, Format.GroupDigits);
  case nmZeroDec:
    return IntToDecStr(Value, Digits, Format.GroupDigits, true);
  case nmDecimal:
    break;
  }
  return IntToDecStr(Value, Digits, Format.GroupDigits, false);
}

// The digits of one byte group.
int ByteDigits(TNumMode Mode)
{
  switch (Mode) {
  case nmHex:
    return 2;
  case nmBin:
    return 8;
  case nmDecimal:
  case nmOctal:
  case nmZeroDec:
    break;
  }
  return 3;
}

bool ReadGroup(const QString& Group, TNumMode Mode, std::int64_t& Value)
{
  switch (Mode) {
  case nmHex:
    return TryHexStrToInt(Group, Value);
  case nmOctal:
    return TryOctStrToInt(Group, Value);
  case nmBin:
    return TryBinStrToInt(Group, Value);
  case nmDecimal:
  case nmZeroDec:
    break;
  }
  bool Ok = false;
  Value = RemoveSpaces(Group).toInt(&Ok, 10);
  return Ok;
}

// A button that closes its form with mrCancel (TKeldraDialog::SetModalResult
// keeps the result in this property).
bool IsCancelButton(const QWidget* Widget)
{
  const QVariant Result = Widget ? Widget->property("keldraModalResult") : QVariant();
  return qobject_cast<const QAbstractButton*>(Widget) && Result.isValid() && Result.toInt() == mrCancel;
}

// Eats the mouse click that took the focus away from Field, which keeps it,
// so the control clicked does not act; only in Field's window, so the error
// box stays usable. Ends with the click's release, or when deleted.
class TClickSwallower : public QObject
{
public:
  explicit TClickSwallower(QWidget* Field) : QObject(Field), FWindow(Field->window())
  {
    qApp->installEventFilter(this);
  }

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override
  {
    const auto* Widget = qobject_cast<QWidget*>(Watched);
    if (!Widget || Widget->window() != FWindow)
      return false;
    switch (Event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      return true;
    case QEvent::MouseButtonRelease:
      deleteLater();
      return true;
    default:
      return false;
    }
  }

private:
  QPointer<QWidget> FWindow;
};

} // namespace

// --- Text rules ---

int NumberEditDigits(TNumMode Mode, int Bits, int Digits)
{
  if (Digits != 0 || Mode == nmDecimal)
    return Digits;
  const int Width = std::clamp(Bits, 1, 64);
  const std::uint64_t Largest = Width == 64 ? std::numeric_limits<std::uint64_t>::max()
                                            : static_cast<std::uint64_t>(PowerOfTwo(Width)) - 1;
  const auto Radix = static_cast<std::uint64_t>(RadixOf(Mode));
  int Count = 0;
  for (std::uint64_t Rest = Largest; Rest != 0; Rest /= Radix)
    ++Count;
  return Count;
}

QString NumberEditText(std::int64_t Value, const TNumberFormat& Format)
{
  const int Bits = std::clamp(Format.Bits, 1, 64);
  if (!Format.Bytes)
    return ValueText(Value, Format, NumberEditDigits(Format.NumMode, Bits, Format.Digits));
  QString Text;
  for (int Group = (Bits - 1) / 8 + 1; Group > 0; --Group) {
    const QString Byte = ValueText(Value & 255, Format, ByteDigits(Format.NumMode));
    Text = Text.isEmpty() ? Byte : Byte + QLatin1Char('_') + Text;
    Value /= 256;
  }
  return Text;
}

TNumMode NumModeOfPrefix(QChar First)
{
  if (First == u'$')
    return nmHex;
  if (First == u'%')
    return nmOctal;
  if (First == u'!')
    return nmBin;
  return nmDecimal;
}

std::int64_t ReadNumberEditText(const QString& Text, bool Prefix, TNumMode InputMode, bool& ConvertError)
{
  ConvertError = false;
  QString Rest = Text.trimmed();
  if (Rest.isEmpty() || Rest == u"+" || Rest == u"-")
    return 0;
  const TNumMode Mode = Prefix ? NumModeOfPrefix(Rest.front()) : InputMode;
  std::uint64_t Result = 0;
  while (!Rest.isEmpty()) {
    const qsizetype Cut = Rest.indexOf(u'_');
    const QString Group = Cut < 0 ? Rest : Rest.left(Cut);
    Rest = Cut < 0 ? QString() : Rest.mid(Cut + 1);
    std::int64_t Value = 0;
    if (!ReadGroup(Group, Mode, Value)) {
      Value = 0;
      ConvertError = true;
    }
    Result = Result * 256 + static_cast<std::uint64_t>(Value);
  }
  return static_cast<std::int64_t>(Result);
}

TNumMode TypingNumMode(QChar Key, const QString& Text, bool AllSelected, bool Prefix, TNumMode InputMode)
{
  if (!Prefix)
    return InputMode;
  const QString Trimmed = Text.trimmed();
  return NumModeOfPrefix(Trimmed.isEmpty() || AllSelected ? Key : Trimmed.front());
}

bool IsValidNumberChar(QChar Key, TNumMode Mode)
{
  const char16_t C = Key.unicode();
  if (C <= 32)
    return true;
  if (C > 255)
    return false;
  const bool Digit = C >= u'0' && C <= u'9';
  switch (Mode) {
  case nmHex:
    return C == u'$' || Digit || (C >= u'A' && C <= u'F') || (C >= u'a' && C <= u'f');
  case nmOctal:
    return C == u'%' || (C >= u'0' && C <= u'7');
  case nmBin:
    return C == u'!' || C == u'0' || C == u'1';
  case nmDecimal:
  case nmZeroDec:
    break;
  }
  return C == u'+' || C == u'-' || Digit;
}

std::int64_t ClampToRange(std::int64_t Value, std::int64_t Min, std::int64_t Max)
{
  if (Min == Max)
    return Value;
  if (Value < Min)
    return Min;
  if (Value > Max)
    return Max;
  return Value;
}

bool IsOutOfRange(std::int64_t Value, std::int64_t Min, std::int64_t Max)
{
  return Min != Max && (Value < Min || Value > Max);
}

std::int64_t StepValue(std::int64_t Value, std::int64_t Delta)
{
  std::int64_t Result = 0;
  if (__builtin_add_overflow(Value, Delta, &Result))
    return Delta > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  return Result;
}

QString RangeErrorText(std::int64_t Min, std::int64_t Max, TNumMode Mode)
{
  const auto Limit = [Mode](std::int64_t Value) {
    const auto Low = static_cast<std::int32_t>(static_cast<std::uint32_t>(Value));
    if (Mode == nmDecimal || Mode == nmZeroDec)
      return QString::number(Low);
    TNumberFormat Format;
    Format.NumMode = Mode;
    return ValueText(Low, Format, 1);
  };
  return DialogsText("Range check error") + QStringLiteral(" (") + Limit(Min) + QStringLiteral(" .. ") +
         Limit(Max) + QLatin1Char(')');
}

// --- TCustomNumEdit ---

TCustomNumEdit::TCustomNumEdit(QWidget* Parent) : QLineEdit(Parent) {}

bool TCustomNumEdit::IsValidChar(QChar)
{
  return true;
}

void TCustomNumEdit::IncrementValue(std::int64_t) {}

bool TCustomNumEdit::LeavesField(const QFocusEvent* Event) const
{
  const Qt::FocusReason Reason = Event->reason();
  return Reason != Qt::PopupFocusReason && Reason != Qt::ActiveWindowFocusReason && window()->isVisible() &&
         isVisible() && isEnabled();
}

void TCustomNumEdit::keyPressEvent(QKeyEvent* Event)
{
  const QString Typed = Event->text();
  if (!isReadOnly() && !(Event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
    for (QChar Key : Typed)
      if (!IsValidChar(Key)) {
        QApplication::beep();
        Event->accept();
        return;
      }
  QLineEdit::keyPressEvent(Event);
}

void TCustomNumEdit::focusInEvent(QFocusEvent* Event)
{
  QLineEdit::focusInEvent(Event);
  if (FAutoSelect && !(QApplication::mouseButtons() & Qt::LeftButton))
    selectAll();
}

// --- TNumberEdit ---

TNumberEdit::TNumberEdit(QWidget* Parent) : TCustomNumEdit(Parent)
{
  setText(NumberEditText(0, FFormat));
}

std::int64_t TNumberEdit::Value() const
{
  const std::int64_t Result = ReadNumberEditText(text(), FFormat.Prefix, FInpNumMd, FConvertError);
  if (FConvertError)
    QApplication::beep();
  return Result;
}

void TNumberEdit::SetValue(std::int64_t Value)
{
  const bool Changed = Value != FValue;
  FValue = Value;
  setText(NumberEditText(Value, FFormat));
  setModified(Changed);
}

void TNumberEdit::SetFormat(const TNumberFormat& Format)
{
  FFormat = Format;
  const bool Modified = isModified();
  setText(NumberEditText(FValue, FFormat));
  setModified(Modified);
}

void TNumberEdit::SetBits(int Value)
{
  TNumberFormat Format = FFormat;
  Format.Bits = Value == 0 ? 32 : std::clamp(Value, 1, 64);
  SetFormat(Format);
}

void TNumberEdit::SetDigits(int Value)
{
  TNumberFormat Format = FFormat;
  Format.Digits = std::max(Value, 0);
  SetFormat(Format);
}

void TNumberEdit::SetGroupDigits(int Value)
{
  TNumberFormat Format = FFormat;
  Format.GroupDigits = std::max(Value, 0);
  SetFormat(Format);
}

void TNumberEdit::SetPrefix(bool Value)
{
  TNumberFormat Format = FFormat;
  Format.Prefix = Value;
  SetFormat(Format);
}

void TNumberEdit::SetBytes(bool Value)
{
  TNumberFormat Format = FFormat;
  Format.Bytes = Value;
  SetFormat(Format);
}

void TNumberEdit::SetNumMode(TNumMode Value)
{
  FInpNumMd = Value;
  TNumberFormat Format = FFormat;
  Format.NumMode = Value;
  SetFormat(Format);
}

bool TNumberEdit::IsValidChar(QChar Key)
{
  const bool AllSelected = hasSelectedText() && selectedText() == text();
  FInpNumMd = TypingNumMode(Key, text(), AllSelected, FFormat.Prefix, FInpNumMd);
  return IsValidNumberChar(Key, FInpNumMd);
}

void TNumberEdit::IncrementValue(std::int64_t Delta)
{
  SetValue(StepValue(Value(), Delta));
}

void TNumberEdit::focusOutEvent(QFocusEvent* Event)
{
  if (LeavesField(Event))
    SetValue(Value());
  TCustomNumEdit::focusOutEvent(Event);
}

// --- TRangeEdit ---

TRangeEdit::TRangeEdit(QWidget* Parent) : TNumberEdit(Parent) {}

void TRangeEdit::SetMinValue(std::int64_t Value)
{
  SetRange(Value, FMaxValue);
}

void TRangeEdit::SetMaxValue(std::int64_t Value)
{
  SetRange(FMinValue, Value);
}

void TRangeEdit::SetRange(std::int64_t Min, std::int64_t Max)
{
  FMinValue = Min;
  FMaxValue = Max;
  SetValue(FValue);
}

void TRangeEdit::SetValue(std::int64_t Value)
{
  TNumberEdit::SetValue(ClampToRange(Value, FMinValue, FMaxValue));
}

void TRangeEdit::focusOutEvent(QFocusEvent* Event)
{
  // Nothing is checked or rewritten on the way to the cancel button, whose
  // click must go through.
  if (IsCancelButton(QApplication::focusWidget()) || !LeavesField(Event)) {
    TCustomNumEdit::focusOutEvent(Event);
    return;
  }
  const std::int64_t Typed = Value();
  FRangeError = FRangeCheck && IsOutOfRange(Typed, FMinValue, FMaxValue);
  if (FRangeError) {
    ReportRangeError(Event->reason());
    return;
  }
  SetValue(Typed);
  TCustomNumEdit::focusOutEvent(Event);
}

void TRangeEdit::ReportRangeError(Qt::FocusReason Reason)
{
  QApplication::beep();
  if (Reason == Qt::MouseFocusReason) {
    delete FSwallower.data();
    FSwallower = new TClickSwallower(this);
  }
  // Taking the focus back while it moves away ends the move here: the control
  // that was to get it never does.
  setFocus(Qt::OtherFocusReason);
  if (FReporting)
    return;
  FReporting = true;
  const QString Message = RangeErrorText(FMinValue, FMaxValue, NumMode());
  QTimer::singleShot(0, this, [this, Message] {
    const QPointer<TRangeEdit> Self(this);
    ErrorDialogAt(BottomLeftPos(this), Message, dmActiveForm);
    if (!Self)
      return;
    // A release the box kept from the form ends no click.
    delete FSwallower.data();
    FReporting = false;
  });
}

// --- TNumUpDown ---

TNumUpDown::TNumUpDown(QWidget* Parent) : QWidget(Parent)
{
  resize(UpDownWidth, 21);
  setFocusPolicy(Qt::NoFocus);
}

QSize TNumUpDown::sizeHint() const
{
  return {UpDownWidth, FAssociate ? FAssociate->height() : 21};
}

void TNumUpDown::SetTabStop(bool Value)
{
  setFocusPolicy(Value ? Qt::TabFocus : Qt::NoFocus);
}

void TNumUpDown::SetAssociate(QWidget* Value)
{
  if (Value && parentWidget())
    for (const TNumUpDown* Other : parentWidget()->findChildren<TNumUpDown*>(Qt::FindDirectChildrenOnly))
      if (Other != this && Other->FAssociate == Value)
        throw EKeldraError(FormatSafe(DialogsText("%s is already associated with %s"),
                                      {Value->objectName(), Other->objectName()}));
  if (FAssociate)
    FAssociate->removeEventFilter(this);
  FAssociate = nullptr;
  auto* Edit = qobject_cast<TCustomNumEdit*>(Value);
  if (!Edit || !parentWidget() || Edit->parentWidget() != parentWidget())
    return;
  FAssociate = Edit;
  Edit->installEventFilter(this);
  AlignToAssociate();
  update();
}

void TNumUpDown::SetAlignButton(TUDAlignButton Value)
{
  FAlignButton = Value;
  AlignToAssociate();
}

void TNumUpDown::AlignToAssociate()
{
  if (!FAssociate)
    return;
  const QRect Edit = FAssociate->geometry();
  const int Left = FAlignButton == udRight ? Edit.x() + Edit.width() : Edit.x() - UpDownWidth;
  setGeometry(Left, Edit.y(), UpDownWidth, Edit.height());
}

bool TNumUpDown::eventFilter(QObject* Watched, QEvent* Event)
{
  if (Watched == FAssociate.data() && (Event->type() == QEvent::Move || Event->type() == QEvent::Resize))
    AlignToAssociate();
  return QWidget::eventFilter(Watched, Event);
}

QRect TNumUpDown::UpRect() const
{
  return {0, 0, width(), height() / 2 + 1};
}

QRect TNumUpDown::DownRect() const
{
  return {0, height() / 2, width(), height() - height() / 2};
}

void TNumUpDown::Click(bool Up)
{
  if (TCustomNumEdit* Edit = Associate())
    Edit->IncrementValue(Up ? FIncrement : -static_cast<std::int64_t>(FIncrement));
  if (Up)
    Q_EMIT UpClicked();
  else
    Q_EMIT DownClicked();
}

void TNumUpDown::paintEvent(QPaintEvent*)
{
  QPainter Painter(this);
  const QPalette::ColorGroup Group = isEnabled() ? QPalette::Active : QPalette::Disabled;
  const struct
  {
    QRect Area;
    bool Down;
    QStyle::PrimitiveElement Arrow;
  } Halves[] = {{UpRect(), FUpDown, QStyle::PE_IndicatorArrowUp},
                {DownRect(), FDownDown, QStyle::PE_IndicatorArrowDown}};
  for (const auto& Half : Halves) {
    Painter.fillRect(Half.Area, palette().color(Group, Half.Down ? QPalette::Mid : QPalette::Button));
    QStyleOption Option;
    Option.initFrom(this);
    Option.rect = Half.Area.adjusted(3, 1, -3, -1).translated(Half.Down ? 1 : 0, Half.Down ? 1 : 0);
    style()->drawPrimitive(Half.Arrow, &Option, &Painter, this);
    // The frame stands out against the window, as the edit's frame does.
    Painter.setPen(isEnabled() ? ReadableColor(palette().color(Group, QPalette::Dark),
                                               palette().color(Group, QPalette::Window), OutlineContrast)
                               : palette().color(Group, QPalette::Mid));
    Painter.drawRect(Half.Area.adjusted(0, 0, -1, -1));
  }
  if (hasFocus()) {
    QStyleOptionFocusRect Focus;
    Focus.initFrom(this);
    Focus.rect = rect().adjusted(1, 1, -1, -1);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &Focus, &Painter, this);
  }
}

void TNumUpDown::mousePressEvent(QMouseEvent* Event)
{
  if (Event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(Event);
    return;
  }
  if (UpRect().contains(Event->position().toPoint()))
    FUpDown = true;
  else
    FDownDown = true;
  update();
}

void TNumUpDown::mouseReleaseEvent(QMouseEvent* Event)
{
  if (Event->button() != Qt::LeftButton) {
    QWidget::mouseReleaseEvent(Event);
    return;
  }
  const bool OverUp = UpRect().contains(Event->position().toPoint());
  const bool Up = OverUp && FUpDown;
  const bool Down = !OverUp && FDownDown;
  FUpDown = FDownDown = false;
  update();
  if (Up || Down)
    Click(Up);
}

void TNumUpDown::keyPressEvent(QKeyEvent* Event)
{
  if (Event->key() == Qt::Key_Plus)
    Click(true);
  else if (Event->key() == Qt::Key_Minus)
    Click(false);
  else
    QWidget::keyPressEvent(Event);
}

#include "moc_NumberEd.cpp"

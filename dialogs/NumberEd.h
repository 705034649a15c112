#pragma once

#include "common/NumberUtils.h"

#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>

// Number edits of the suite's forms: TNumberEdit holds a 64-bit value and
// shows it in decimal, hexadecimal, octal or binary; TRangeEdit keeps it
// between two limits; TNumUpDown is a pair of arrow buttons that steps one of
// them. The text rules are the free functions below, which the widgets bind.
// Everything runs on the GUI thread.

// --- Text rules; plain functions, no widgets ---

// How a number edit writes its value.
struct TNumberFormat
{
  TNumMode NumMode = nmDecimal;
  int Bits = 32;       // width of the value, 1 to 64
  int Digits = 0;      // 0: outside nmDecimal, as many as Bits need
  int GroupDigits = 0; // blank-separated groups of this many digits; 0: none
  bool Prefix = true;  // "$", "%" or "!" in front of hex, octal and binary
  bool Bytes = false;  // one group per byte, highest first, joined by "_"
};

// The digits a value's text has: Digits when it is not 0 or in nmDecimal;
// otherwise as many as the largest unsigned value of Bits (1 to 64) needs in
// the mode's radix, counted in integers: 8, 16, 32 bits give 2, 4, 8
// hexadecimal, 3, 6, 11 octal, 8, 16, 32 binary and 3, 5, 10 zero-padded
// decimal digits; 12 bits give 3 hexadecimal digits.
int NumberEditDigits(TNumMode Mode, int Bits, int Digits);

// The text of Value. Hexadecimal, octal and binary show the low 32 bits with
// their prefix when Format.Prefix is set; nmDecimal is the full value in a
// field of Digits characters, nmZeroDec zero-padded to the digit count. With
// Bytes every byte (Bits rounded up to whole bytes) is a group of its own with
// 3, 2, 3, 8, 3 digits for decimal, hex, octal, binary, zero-padded decimal,
// each with its prefix: 511 in hex at 32 bits is "$00_$00_$01_$FF".
QString NumberEditText(std::int64_t Value, const TNumberFormat& Format);

// The number system a text's first character selects: "$" hexadecimal, "%"
// octal, "!" binary, anything else decimal.
TNumMode NumModeOfPrefix(QChar First);

// Reads a number edit's text. Blanks around it are ignored; "", "+" and "-"
// are 0. With Prefix the first character chooses the number system, else
// InputMode. Groups separated by "_" are bytes, highest first: each is read on
// its own (decimal ones without their blanks, as a signed 32-bit number) and
// the result is result * 256 + group, wrapping in 64 bits. A group that does
// not convert counts as 0 and sets ConvertError, which is cleared otherwise.
std::int64_t ReadNumberEditText(const QString& Text, bool Prefix, TNumMode InputMode, bool& ConvertError);

// The number system a typed Key is checked against. Without Prefix it is
// InputMode; with Prefix, NumModeOfPrefix of the first character of the
// trimmed Text, or of Key itself when that text is empty or AllSelected (the
// key replaces the whole text).
TNumMode TypingNumMode(QChar Key, const QString& Text, bool AllSelected, bool Prefix, TNumMode InputMode);

// Whether Key may be typed in Mode: hexadecimal "$", 0-9, A-F, a-f; octal "%",
// 0-7; binary "!", 0, 1; decimal blank, "+", "-", 0-9. Control codes and the
// blank (up to 32) always pass; codes above 255 never do.
bool IsValidNumberChar(QChar Key, TNumMode Mode);

// Value kept inside [Min, Max]; unchanged when Min equals Max, which switches
// the range off.
std::int64_t ClampToRange(std::int64_t Value, std::int64_t Min, std::int64_t Max);

// True when Value lies outside [Min, Max] and Min differs from Max.
bool IsOutOfRange(std::int64_t Value, std::int64_t Min, std::int64_t Max);

// Value + Delta, held at the ends of the 64-bit range instead of wrapping.
std::int64_t StepValue(std::int64_t Value, std::int64_t Delta);

// "Range check error (1 .. 99)": the limits as signed 32-bit numbers (their low
// 32 bits), written in Mode with its prefix and no padding ("$1 .. $FF").
QString RangeErrorText(std::int64_t Min, std::int64_t Max, TNumMode Mode);

// --- The controls ---

// The base of the number edits: filters typed characters through IsValidChar
// (a refused one beeps and is dropped; pasted text is not checked) and, with
// AutoSelect, selects the whole text when the edit gets the focus other than
// by a click.
class TCustomNumEdit : public QLineEdit
{
  Q_OBJECT

public:
  explicit TCustomNumEdit(QWidget* Parent = nullptr);

  // Whether a typed character is accepted; here always.
  virtual bool IsValidChar(QChar Key);
  // Changes the value by Delta; here nothing.
  virtual void IncrementValue(std::int64_t Delta);

  bool AutoSelect() const { return FAutoSelect; }
  void SetAutoSelect(bool Value) { FAutoSelect = Value; }

protected:
  // True when the focus leaves the field for another control of its window:
  // not for a pop-up menu, not for another window, not while the window
  // closes.
  bool LeavesField(const QFocusEvent* Event) const;

  void keyPressEvent(QKeyEvent* Event) override;
  void focusInEvent(QFocusEvent* Event) override;

private:
  bool FAutoSelect = true;
};

// A 64-bit value shown in the format of TNumberFormat. Starts decimal, 32
// bits, with prefix, showing "0". Leaving the field rewrites the text in the
// format; Value reads the text at any time.
class TNumberEdit : public TCustomNumEdit
{
  Q_OBJECT

public:
  explicit TNumberEdit(QWidget* Parent = nullptr);

  // The value of the current text (ReadNumberEditText); a group that does not
  // convert beeps and sets CheckError. Reading never changes the text.
  std::int64_t Value() const;
  // Writes the text of Value, caret at its end; the modified flag tells
  // whether the value differs from the one written before.
  virtual void SetValue(std::int64_t Value);

  // The format; each setter rewrites the text from the last value written.
  // Bits 0 is 32, more than 64 is 64.
  int Bits() const { return FFormat.Bits; }
  void SetBits(int Value);
  int Digits() const { return FFormat.Digits; }
  void SetDigits(int Value);
  int GroupDigits() const { return FFormat.GroupDigits; }
  void SetGroupDigits(int Value);
  bool Prefix() const { return FFormat.Prefix; }
  void SetPrefix(bool Value);
  bool Bytes() const { return FFormat.Bytes; }
  void SetBytes(bool Value);
  TNumMode NumMode() const { return FFormat.NumMode; }
  // Also the number system typed characters are checked against.
  void SetNumMode(TNumMode Value);

  // True when the last reading met a group that did not convert.
  bool CheckError() const { return FConvertError; }

  bool IsValidChar(QChar Key) override;
  // Steps from the value of the text as it is now, saturating.
  void IncrementValue(std::int64_t Delta) override;

protected:
  void focusOutEvent(QFocusEvent* Event) override;

  std::int64_t FValue = 0; // the value last written

private:
  void SetFormat(const TNumberFormat& Format);

  TNumberFormat FFormat;
  TNumMode FInpNumMd = nmDecimal;
  mutable bool FConvertError = false;
};

// A number edit kept between MinValue and MaxValue (0 and 100 at first; equal
// limits switch the range off). Every value written is clamped. Leaving the
// field with a value outside the range shows "Range check error (min .. max)"
// in the error box below the edit and keeps the focus there, when RangeCheck
// is set; without it the value is clamped. Leaving for the window's cancel
// button (a button that closes it with mrCancel) and closing the window are
// never held up. Set the range before the value: a value written first is
// clamped to the range of that moment.
class TRangeEdit : public TNumberEdit
{
  Q_OBJECT

public:
  explicit TRangeEdit(QWidget* Parent = nullptr);

  std::int64_t MinValue() const { return FMinValue; }
  std::int64_t MaxValue() const { return FMaxValue; }
  // Each limit setter clamps the value shown at once.
  void SetMinValue(std::int64_t Value);
  void SetMaxValue(std::int64_t Value);
  void SetRange(std::int64_t Min, std::int64_t Max);

  bool RangeCheck() const { return FRangeCheck; }
  void SetRangeCheck(bool Value) { FRangeCheck = Value; }
  // True when the field was last left with a value outside the range.
  bool RangeError() const { return FRangeError; }

  void SetValue(std::int64_t Value) override;

protected:
  void focusOutEvent(QFocusEvent* Event) override;

private:
  // Beeps, takes the focus back (a click that took it away does nothing) and
  // shows the error box once the focus change is over.
  void ReportRangeError(Qt::FocusReason Reason);

  std::int64_t FMinValue = 0;
  std::int64_t FMaxValue = 100;
  bool FRangeError = false;
  bool FRangeCheck = true;
  bool FReporting = false;
  QPointer<QObject> FSwallower; // eats the click that tried to leave
};

enum TUDAlignButton
{
  udLeft,
  udRight
};

// Two arrow buttons, up over down, 16 pixels wide, that step the number edit
// they are bound to (Associate) by Increment and then emit UpClicked or
// DownClicked; unbound, they only emit. "+" and "-" click them while they
// have the focus; they take the focus only with Tab, never from the edit by a
// click. Bound, they stand beside the edit, as high as it is, and follow it
// when it moves or changes size.
class TNumUpDown : public QWidget
{
  Q_OBJECT

public:
  explicit TNumUpDown(QWidget* Parent = nullptr);

  TCustomNumEdit* Associate() const { return qobject_cast<TCustomNumEdit*>(FAssociate.data()); }
  // Binds Value when it is a number edit with the same parent as the
  // up-down; anything else leaves the up-down unbound. Throws EKeldraError
  // "%s is already associated with %s" when another up-down of the parent
  // serves Value.
  void SetAssociate(QWidget* Value);

  TUDAlignButton AlignButton() const { return FAlignButton; }
  void SetAlignButton(TUDAlignButton Value);

  int Increment() const { return FIncrement; }
  void SetIncrement(int Value) { FIncrement = Value; }

  // Tab reaches the buttons only when set; false at first.
  void SetTabStop(bool Value);

  QSize sizeHint() const override;

Q_SIGNALS:
  void UpClicked();
  void DownClicked();

protected:
  void paintEvent(QPaintEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  void Click(bool Up);
  void AlignToAssociate();
  QRect UpRect() const;
  QRect DownRect() const;

  // A plain widget pointer: the filter still sees the edit while it is
  // destroyed, when it is no number edit any more.
  QPointer<QWidget> FAssociate;
  int FIncrement = 1;
  bool FUpDown = false;
  bool FDownDown = false;
  TUDAlignButton FAlignButton = udRight;
};

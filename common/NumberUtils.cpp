#include "common/NumberUtils.h"

#include "common/Exceptions.h"
#include "common/StringUtils.h"
#include "common/Translate.h"

#include <QLocale>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// Magnitude of Value; also right for the most negative value.
std::uint64_t Magnitude(std::int64_t Value)
{
  return Value < 0 ? 0 - static_cast<std::uint64_t>(Value) : static_cast<std::uint64_t>(Value);
}

// Digits with Separator between the groups of three, counted from the right.
QString InsertThousands(const QString& Digits, const QString& Separator)
{
  QString Result;
  for (qsizetype I = 0; I < Digits.size(); ++I) {
    if (I > 0 && (Digits.size() - I) % 3 == 0)
      Result += Separator;
    Result += Digits[I];
  }
  return Result;
}

// Accumulates Digits in base 2^BitsPerDigit; false on a foreign character or
// when the value needs more than 64 bits.
bool ReadDigits(QStringView Digits, int BitsPerDigit, std::uint64_t& Value)
{
  Value = 0;
  for (QChar Ch : Digits) {
    const int Digit = HexDigitValue(Ch);
    if (Digit < 0 || Digit >= 1 << BitsPerDigit || (Value >> (64 - BitsPerDigit)) != 0)
      return false;
    Value = (Value << BitsPerDigit) | static_cast<std::uint64_t>(Digit);
  }
  return true;
}

QString WithoutBlanks(QString Text)
{
  return Text.remove(QLatin1Char(' '));
}

// The 64-bit pattern as a signed value, negated modulo 2^64 when Negative.
std::int64_t SignedValue(std::uint64_t Value, bool Negative)
{
  return static_cast<std::int64_t>(Negative ? 0 - Value : Value);
}

// Octal and binary: "-", one Prefix, blanks, then digits (possibly none).
bool TryPrefixedStrToInt(const QString& Text, QChar Prefix, int BitsPerDigit, std::int64_t& Value)
{
  Value = 0;
  if (Text.isEmpty())
    return false;
  QStringView Rest(Text);
  const bool Negative = Rest.startsWith(QLatin1Char('-'));
  if (Negative)
    Rest = Rest.mid(1);
  if (Rest.startsWith(Prefix))
    Rest = Rest.mid(1);
  std::uint64_t Pattern = 0;
  if (!ReadDigits(WithoutBlanks(Rest.toString()), BitsPerDigit, Pattern))
    return false;
  Value = SignedValue(Pattern, Negative);
  return true;
}

// Message is a translated template holding %s for the rejected text.
[[noreturn]] void ThrowConvertError(QString Message, const QString& Text)
{
  throw EConvertError(Message.replace(QLatin1String("%s"), Text));
}

} // namespace

QString ZeroPadded(std::int64_t Value, int Digits)
{
  const QString Text = PadLeftChar(QString::number(Magnitude(Value)), QLatin1Char('0'), Digits);
  return Value < 0 ? QLatin1Char('-') + Text : Text;
}

QString WidthDecimal(std::int64_t Value, int Digits)
{
  const qsizetype Width = Digits < 0 ? -static_cast<qsizetype>(Digits) : Digits;
  const QString Sign = Value < 0 ? QStringLiteral("-") : QString();
  const QString Number = QString::number(Magnitude(Value));
  const QString Padding(qMax<qsizetype>(0, Width - Sign.size() - Number.size()), QLatin1Char(' '));
  if (Digits >= 0)
    return Padding + Sign + Number;
  return Padding + Sign + InsertThousands(Number, QLocale().groupSeparator());
}

QString GroupDigitText(const QString& Text, int GroupSize, QChar Separator)
{
  if (GroupSize <= 0)
    return Text;
  QString Result;
  Result.reserve(Text.size() + Text.size() / GroupSize);
  for (qsizetype I = 0; I < Text.size(); ++I) {
    if (I > 0 && (Text.size() - I) % GroupSize == 0)
      Result += Separator;
    Result += Text[I];
  }
  return Result;
}

QString PadLeftChar(const QString& Text, QChar Ch, int Len)
{
  if (Text.size() >= Len)
    return Text;
  return QString(Len - Text.size(), Ch) + Text;
}

QString IntToHexStr(std::uint32_t Value, int Digits, int GroupSize)
{
  const QString Text = QString::number(Value, 16).toUpper();
  return GroupDigitText(PadLeftChar(Text, QLatin1Char('0'), Digits), GroupSize, QLatin1Char(' '));
}

QString IntToDecStr(std::int64_t Value, int Digits, int GroupSize, bool ZeroPad)
{
  const QString Text = ZeroPad ? ZeroPadded(Value, Digits) : WidthDecimal(Value, Digits);
  return GroupDigitText(Text, GroupSize, QLatin1Char(' '));
}

QString IntToOctStr(std::uint32_t Value, int Digits, int GroupSize)
{
  const QString Text = QString::number(Value, 8);
  return GroupDigitText(PadLeftChar(Text, QLatin1Char('0'), Digits), GroupSize, QLatin1Char(' '));
}

QString IntToBinStr(std::uint32_t Value, int Digits, int GroupSize)
{
  const QString Text = QString::number(Value, 2);
  return GroupDigitText(PadLeftChar(Text, QLatin1Char('0'), Digits), GroupSize, QLatin1Char(' '));
}

bool IsNearlyWhole(double Value, int Decimals)
{
  if (Decimals < 1)
    return true;
  if (Decimals > 2)
    return false;
  return std::fabs(Value - std::round(Value)) < (Decimals == 1 ? 0.1 : 0.01);
}

QString FormatByteSize(std::int64_t Size, bool DecimalUnits, bool DropWholeDecimals, QChar DecimalSeparator)
{
  const std::int64_t Base = DecimalUnits ? 1000 : 1024;
  if (Size < Base)
    return QString::number(Size) + QStringLiteral(" B");

  static const char* const BinaryUnits[] = {"KiB", "MiB", "GiB"};
  static const char* const DecimalUnitNames[] = {"kB", "MB", "GB"};
  double Value = static_cast<double>(Size) / Base;
  int Unit = 0;
  while (Unit < 2 && Value >= Base) {
    Value /= Base;
    ++Unit;
  }

  int Decimals = 2;
  if (Unit < 2)
    Decimals = Value < 10 ? 2 : Value < 100 ? 1 : 0;
  if (DropWholeDecimals && IsNearlyWhole(Value, Decimals))
    Decimals = 0;

  QString Text = QString::number(Value, 'f', Decimals);
  const QString Separator = DecimalSeparator.isNull() ? QLocale().decimalPoint() : QString(DecimalSeparator);
  Text.replace(QLatin1Char('.'), Separator);
  return Text + QLatin1Char(' ') + QLatin1String(DecimalUnits ? DecimalUnitNames[Unit] : BinaryUnits[Unit]);
}

bool TryHexStrToInt(const QString& Text, std::int64_t& Value)
{
  Value = 0;
  if (Text.isEmpty())
    return false;
  QString Rest = Text;
  const bool Negative = Rest.startsWith(QLatin1Char('-'));
  if (Negative)
    Rest.remove(0, 1);
  if (!Rest.startsWith(QLatin1Char('$')))
    Rest.prepend(QLatin1Char('$'));
  Rest = WithoutBlanks(Rest);
  std::uint64_t Pattern = 0;
  if (Rest.size() < 2 || !ReadDigits(QStringView(Rest).mid(1), 4, Pattern))
    return false;
  Value = SignedValue(Pattern, Negative);
  return true;
}

bool TryOctStrToInt(const QString& Text, std::int64_t& Value)
{
  return TryPrefixedStrToInt(Text, QLatin1Char('%'), 3, Value);
}

bool TryBinStrToInt(const QString& Text, std::int64_t& Value)
{
  return TryPrefixedStrToInt(Text, QLatin1Char('!'), 1, Value);
}

std::int64_t HexStrToInt(const QString& Text)
{
  std::int64_t Value = 0;
  if (!TryHexStrToInt(Text, Value))
    ThrowConvertError(UnitsText("%s is not a valid hex value"), Text);
  return Value;
}

std::int64_t OctStrToInt(const QString& Text)
{
  std::int64_t Value = 0;
  if (!TryOctStrToInt(Text, Value))
    ThrowConvertError(UnitsText("%s is not a valid octal value"), Text);
  return Value;
}

std::int64_t BinStrToInt(const QString& Text)
{
  std::int64_t Value = 0;
  if (!TryBinStrToInt(Text, Value))
    ThrowConvertError(UnitsText("%s is not a valid binary value"), Text);
  return Value;
}

bool TryStrToByteSize(const QString& Text, std::int64_t& Size, QChar DecSep)
{
  Size = 0;
  QString Rest = Text.trimmed();
  if (Rest.isEmpty())
    return true;
  if (Rest.endsWith(QLatin1Char('B'), Qt::CaseInsensitive))
    Rest.chop(1);
  double Factor = 1000;
  if (Rest.endsWith(QLatin1Char('I'), Qt::CaseInsensitive)) {
    Rest.chop(1);
    Factor = 1024;
  }
  Rest = Rest.trimmed();
  if (Rest.isEmpty())
    return false;

  double Multiplier = 1;
  const QChar Unit = Rest.back().toUpper();
  if (Unit < QLatin1Char('0'))
    return false;
  if (Unit > QLatin1Char('9')) {
    const qsizetype Power = QStringView(u"KMGT").indexOf(Unit);
    if (Power < 0)
      return false;
    Multiplier = std::pow(Factor, double(Power + 1));
    Rest.chop(1);
    Rest = Rest.trimmed();
  }

  // Only the chosen separator may stand for the decimal point.
  const QString Point = DecSep.isNull() ? QLocale().decimalPoint() : QString(DecSep);
  if (Point != QLatin1String(".") && Rest.contains(QLatin1Char('.')))
    return false;
  Rest.replace(Point, QStringLiteral("."));
  bool Ok = false;
  const double Number = Rest.toDouble(&Ok);
  if (!Ok)
    return false;
  const double Value = std::round(Number * Multiplier);
  // 2^63 is the first double outside the signed 64-bit range.
  if (!std::isfinite(Value) || std::fabs(Value) >= 9223372036854775808.0)
    return false;
  Size = static_cast<std::int64_t>(Value);
  return true;
}

int MulDiv(int Number, int Numerator, int Denominator)
{
  if (Denominator == 0)
    return -1;
  const std::int64_t Product = std::int64_t(Number) * Numerator;
  const bool Negative = (Product < 0) != (Denominator < 0);
  const std::int64_t P = std::llabs(Product);
  const std::int64_t D = std::llabs(std::int64_t(Denominator));
  std::int64_t Result = (P + D / 2) / D;
  if (Negative)
    Result = -Result;
  if (Result > std::numeric_limits<int>::max() || Result < std::numeric_limits<int>::min())
    return -1;
  return int(Result);
}

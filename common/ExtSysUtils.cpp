#include "common/ExtSysUtils.h"

#include "common/Translate.h"

#include <QLocale>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <span>
#include <string>

namespace {

QString Hex8(std::uint32_t Code)
{
  return QString::number(Code, 16).toUpper().rightJustified(8, u'0');
}

// Widths, precisions and indexes above this are refused, so a broken pattern
// cannot ask for a huge text.
constexpr int MaxSpecifierNumber = 99999;

// Most decimals and significant digits a float is shown with.
constexpr int MaxFloatDigits = 18;

// Formats one pattern; no value when the pattern and the arguments disagree.
class TFormatter
{
public:
  TFormatter(QStringView Pattern, std::span<const TFormatArg> Args) : FPattern(Pattern), FArgs(Args) {}

  std::optional<QString> Run()
  {
    QString Result;
    Result.reserve(FPattern.size() + 16 * qsizetype(FArgs.size()));
    while (FPos < FPattern.size()) {
      // The text up to the next field, in one piece.
      const qsizetype Percent = FPattern.indexOf(u'%', FPos);
      const qsizetype End = Percent < 0 ? FPattern.size() : Percent;
      Result += FPattern.sliced(FPos, End - FPos);
      if (Percent < 0)
        break;
      FPos = Percent + 1;
      if (FPos < FPattern.size() && FPattern[FPos] == u'%') {
        Result += u'%';
        ++FPos;
        continue;
      }
      std::optional<QString> Field = Specifier();
      if (!Field)
        return std::nullopt;
      Result += *Field;
    }
    return Result;
  }

private:
  QStringView FPattern;
  std::span<const TFormatArg> FArgs;
  qsizetype FPos = 0;
  std::size_t FNextArg = 0;

  const TFormatArg* NextArg() { return FNextArg < FArgs.size() ? &FArgs[FNextArg++] : nullptr; }

  // Reads digits or "*" into Value (-1 when neither is there); false when
  // the number is out of range or "*" has no integer argument.
  bool Number(int& Value)
  {
    Value = -1;
    if (FPos < FPattern.size() && FPattern[FPos] == u'*') {
      ++FPos;
      const TFormatArg* Arg = NextArg();
      if (!Arg)
        return false;
      if (const auto* Signed = std::get_if<std::int64_t>(&Arg->Value); Signed && *Signed >= 0)
        Value = int(std::min<std::int64_t>(*Signed, MaxSpecifierNumber + 1));
      else if (const auto* Unsigned = std::get_if<std::uint64_t>(&Arg->Value))
        Value = int(std::min<std::uint64_t>(*Unsigned, MaxSpecifierNumber + 1));
      return Value >= 0 && Value <= MaxSpecifierNumber;
    }
    while (FPos < FPattern.size() && FPattern[FPos] >= u'0' && FPattern[FPos] <= u'9') {
      Value = std::max(Value, 0) * 10 + (FPattern[FPos++].unicode() - u'0');
      if (Value > MaxSpecifierNumber)
        return false;
    }
    return true;
  }

  std::optional<QString> Specifier()
  {
    int First = -1;
    if (!Number(First))
      return std::nullopt;
    if (First >= 0 && FPos < FPattern.size() && FPattern[FPos] == u':') {
      ++FPos;
      FNextArg = std::size_t(First);
      First = -1;
    }
    bool Left = false;
    int Width = First;
    if (Width < 0) {
      if (FPos < FPattern.size() && FPattern[FPos] == u'-') {
        Left = true;
        ++FPos;
      }
      if (!Number(Width))
        return std::nullopt;
    }
    int Precision = -1;
    if (FPos < FPattern.size() && FPattern[FPos] == u'.') {
      ++FPos;
      if (!Number(Precision))
        return std::nullopt;
      Precision = std::max(Precision, 0);
    }
    if (FPos >= FPattern.size())
      return std::nullopt;
    const char16_t Type = FPattern[FPos++].toLower().unicode();
    const TFormatArg* Arg = NextArg();
    if (!Arg)
      return std::nullopt;
    std::optional<QString> Field = Convert(Type, *Arg, Precision);
    if (Field && Field->size() < Width)
      *Field = Left ? Field->leftJustified(Width) : Field->rightJustified(Width);
    return Field;
  }

  static std::optional<QString> Convert(char16_t Type, const TFormatArg& Arg, int Precision)
  {
    const auto* Signed = std::get_if<std::int64_t>(&Arg.Value);
    const auto* Unsigned = std::get_if<std::uint64_t>(&Arg.Value);
    const auto* Float = std::get_if<double>(&Arg.Value);
    const auto* Text = std::get_if<QString>(&Arg.Value);
    // The bit pattern shown by the unsigned conversions.
    const auto Pattern = [&] {
      if (Unsigned)
        return *Unsigned;
      return Arg.FromInt ? std::uint64_t(std::uint32_t(*Signed)) : std::uint64_t(*Signed);
    };
    switch (Type) {
    case u'd':
      if (Signed)
        return Integer(*Signed < 0, *Signed < 0 ? 0 - std::uint64_t(*Signed) : std::uint64_t(*Signed), 10,
                       Precision);
      if (Unsigned)
        return Integer(false, *Unsigned, 10, Precision);
      return std::nullopt;
    case u'u':
    case u'x':
      if (!Signed && !Unsigned)
        return std::nullopt;
      return Integer(false, Pattern(), Type == u'x' ? 16 : 10, Precision);
    case u'p':
      if (!Signed && !Unsigned)
        return std::nullopt;
      return Integer(false, Pattern(), 16, int(2 * sizeof(void*)));
    case u'e':
    case u'f':
    case u'g':
    case u'n':
    case u'm':
      if (!Float)
        return std::nullopt;
      return FloatText(Type, *Float, Precision);
    case u's':
      if (!Text)
        return std::nullopt;
      return Precision >= 0 ? Text->left(Precision) : *Text;
    default:
      return std::nullopt;
    }
  }

  static QString Integer(bool Negative, std::uint64_t Magnitude, int Base, int Precision)
  {
    QString Digits = QString::number(Magnitude, Base).toUpper();
    if (Digits.size() < Precision)
      Digits = Digits.rightJustified(Precision, u'0');
    return Negative ? u'-' + Digits : Digits;
  }

  static std::string ToChars(double Value, std::chars_format Format, int Precision)
  {
    // The longest fixed form of a double: 309 integer digits and the decimals.
    char Buffer[400];
    const std::to_chars_result Done = std::to_chars(Buffer, Buffer + sizeof Buffer, Value, Format, Precision);
    return std::string(Buffer, Done.ptr);
  }

  static QString FloatText(char16_t Type, double Value, int Precision)
  {
    const QLocale Locale;
    if (Type == u'm')
      return Locale.toCurrencyString(Value, QString(), std::min(Precision, MaxFloatDigits));
    if (std::isnan(Value))
      return QStringLiteral("NAN");
    if (std::isinf(Value))
      return Value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    switch (Type) {
    case u'e':
      return Exponent(Value, Precision < 0 ? 15 : Precision, Locale);
    case u'g':
      return General(Value, Precision < 0 ? 15 : Precision, Locale);
    default:
      return Fixed(Value, Precision < 0 ? 2 : Precision, Type == u'n', Locale);
    }
  }

  static QString Fixed(double Value, int Decimals, bool Grouped, const QLocale& Locale)
  {
    Decimals = std::min(Decimals, MaxFloatDigits);
    const std::string Text = ToChars(std::fabs(Value), std::chars_format::fixed, Decimals);
    const std::size_t Point = Text.find('.');
    QString Whole = QString::fromLatin1(Text.substr(0, Point));
    if (Grouped)
      for (qsizetype At = Whole.size() - 3; At > 0; At -= 3)
        Whole.insert(At, Locale.groupSeparator());
    QString Result = Whole;
    if (Point != std::string::npos)
      Result += Locale.decimalPoint() + QString::fromLatin1(Text.substr(Point + 1));
    // A value that rounds to zero shows no sign.
    const bool Zero = Text.find_first_not_of("0.") == std::string::npos;
    return Value < 0 && !Zero ? u'-' + Result : Result;
  }

  // Significant digits of Value rounded to Precision of them, without
  // trailing zeros unless Keep, and the decimal exponent of the first one.
  static std::string Digits(double Value, int Precision, bool Keep, int& Exp)
  {
    const std::string Text = ToChars(std::fabs(Value), std::chars_format::scientific, Precision - 1);
    const std::size_t E = Text.find('e');
    std::from_chars(Text.data() + E + (Text[E + 1] == '+' ? 2 : 1), Text.data() + Text.size(), Exp);
    std::string Result;
    for (std::size_t I = 0; I < E; ++I)
      if (Text[I] != '.')
        Result += Text[I];
    if (!Keep)
      while (Result.size() > 1 && Result.back() == '0')
        Result.pop_back();
    return Result;
  }

  static QString Mantissa(const std::string& Digits, const QLocale& Locale)
  {
    const QString Lead = QString::fromLatin1(Digits.substr(0, 1));
    return Digits.size() > 1 ? Lead + Locale.decimalPoint() + QString::fromLatin1(Digits.substr(1)) : Lead;
  }

  static QString Exponent(double Value, int Precision, const QLocale& Locale)
  {
    int Exp = 0;
    const std::string D = Digits(Value, std::clamp(Precision, 1, MaxFloatDigits), true, Exp);
    const QString Sign = Value < 0 ? QStringLiteral("-") : QString();
    return Sign + Mantissa(D, Locale) + (Exp < 0 ? QStringLiteral("E-") : QStringLiteral("E+")) +
           QString::number(std::abs(Exp)).rightJustified(3, u'0');
  }

  // Fixed while the integer part has at most Precision digits and the value
  // is at least 0.00001, otherwise scientific with an unpadded exponent.
  static QString General(double Value, int Precision, const QLocale& Locale)
  {
    if (Value == 0)
      return QStringLiteral("0");
    Precision = std::clamp(Precision, 1, MaxFloatDigits);
    int Exp = 0;
    std::string D = Digits(Value, Precision, false, Exp);
    const QString Sign = Value < 0 ? QStringLiteral("-") : QString();
    if (Exp >= Precision || Exp < -5)
      return Sign + Mantissa(D, Locale) + u'E' + QString::number(Exp);
    if (Exp < 0)
      return Sign + u'0' + Locale.decimalPoint() + QString(-Exp - 1, u'0') + QString::fromLatin1(D);
    if (D.size() < std::size_t(Exp + 1))
      D.append(std::size_t(Exp + 1) - D.size(), '0');
    QString Result = Sign + QString::fromLatin1(D.substr(0, Exp + 1));
    if (D.size() > std::size_t(Exp + 1))
      Result += Locale.decimalPoint() + QString::fromLatin1(D.substr(Exp + 1));
    return Result;
  }
};

} // namespace

QString SystemErrorText(int Code)
{
  // strerrordesc_np tells whether the system has a text for the number.
  if (!strerrordesc_np(Code))
    return UnitsText("Error code") + QStringLiteral(" = 0x") + Hex8(std::uint32_t(Code));
  // The text as the system's catalog gives it in the user's language,
  // where it has one; strerror_r (GNU) is safe on every thread.
  char Buffer[256];
  QString Text = QString::fromLocal8Bit(strerror_r(Code, Buffer, sizeof Buffer));
  while (!Text.isEmpty() && (Text.back().unicode() <= 32 || Text.back() == u'.'))
    Text.chop(1);
  return Text;
}

QString PlainErrorText(int Code)
{
  return SystemErrorText(Code);
}

QString FormatSafe(const QString& Pattern, std::initializer_list<TFormatArg> Args)
{
  TFormatter Formatter(Pattern, std::span<const TFormatArg>(Args.begin(), Args.size()));
  if (std::optional<QString> Result = Formatter.Run())
    return *Result;
  return QStringLiteral("Format error: ") + Pattern;
}

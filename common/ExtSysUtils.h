#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <initializer_list>
#include <variant>

// The text of a system error number (an errno value) as a person reads
// it: the system's description ("Not a directory"), in the user's language
// where the system's catalog has it, without trailing blanks and full
// stops. A number the system has no text for gives its code: "Error code =
// 0x20000001".
QString SystemErrorText(int Code);
// The same text; kept for the callers that name it so.
QString PlainErrorText(int Code);

// One argument of FormatSafe: a signed or unsigned integer, a floating-point
// number or a text (const char* is UTF-8).
struct TFormatArg
{
  TFormatArg(int Value) : Value(std::int64_t(Value)), FromInt(true) {}
  TFormatArg(long Value) : Value(std::int64_t(Value)) {}
  TFormatArg(long long Value) : Value(std::int64_t(Value)) {}
  TFormatArg(unsigned Value) : Value(std::uint64_t(Value)) {}
  TFormatArg(unsigned long Value) : Value(std::uint64_t(Value)) {}
  TFormatArg(unsigned long long Value) : Value(std::uint64_t(Value)) {}
  TFormatArg(double Value) : Value(Value) {}
  TFormatArg(const QString& Value) : Value(Value) {}
  TFormatArg(QStringView Value) : Value(Value.toString()) {}
  TFormatArg(const char* Value) : Value(QString::fromUtf8(Value)) {}

  std::variant<std::int64_t, std::uint64_t, double, QString> Value;
  // An int shows its 32-bit pattern under %u, %x and %p, so a negative code
  // comes out as "80070005", not with eight more F digits.
  bool FromInt = false;
};

// Pattern with its specifiers replaced by Args. A specifier is
//   "%" [index ":"] ["-"] [width] ["." precision] type
// where index, width and precision are decimal numbers or "*" (taken from the
// next argument, which must be an integer), "-" justifies left in the width
// (blanks fill it), and an index N selects argument N (0-based); unindexed
// specifiers go on from the argument after the last one used. "%%" is "%".
// Types, in either case:
//   d  integer; precision is the least number of digits ("%.4d" of -5: "-0005")
//   u  integer without sign       x  integer in upper-case hexadecimal digits
//   p  integer as a 16-digit hexadecimal address
//   e  float, scientific; precision counts all digits (15): "1.50000000000000E+003"
//   f  float, fixed; precision is the number of decimals (2)
//   g  float, the shorter of fixed and scientific; precision: significant digits (15)
//   n  as f, with thousands separators
//   m  float as money in the user's locale; precision: decimals (the locale's)
//   s  text; precision is the most characters shown
// Floats use the decimal point and thousands separator of the user's locale
// (QLocale()). A wrong kind of argument, a missing argument, an unknown type or
// a malformed specifier gives "Format error: " followed by Pattern; nothing is
// thrown.
QString FormatSafe(const QString& Pattern, std::initializer_list<TFormatArg> Args);

#pragma once

#include <QChar>
#include <QString>

#include <cstdint>

// Text form of a number edit: plain decimal, hexadecimal, octal, binary,
// zero-padded decimal.
enum TNumMode
{
  nmDecimal,
  nmHex,
  nmOctal,
  nmBin,
  nmZeroDec
};

// Decimal text with at least Digits digits, zeros on the left; a negative
// value keeps its "-" in front of the zeros ("-007").
QString ZeroPadded(std::int64_t Value, int Digits);

// Digits 0: the plain decimal text. Otherwise the text right-aligned with
// blanks in a field of |Digits| characters (a longer number is not cut). A
// negative Digits also puts the user locale's thousands separator between the
// groups of three digits; the field width counts digits, sign and padding
// only, so the separators come on top of it.
QString WidthDecimal(std::int64_t Value, int Digits);

// Text with Separator inserted every GroupSize characters counted from the
// right end (never in front of the first character); unchanged when
// GroupSize <= 0.
QString GroupDigitText(const QString& Text, int GroupSize, QChar Separator);

// Ch put in front of Text until it has Len characters; a longer Text is
// returned unchanged.
QString PadLeftChar(const QString& Text, QChar Ch, int Len);

// Upper-case hexadecimal digits, at least Digits of them, grouped with blanks.
QString IntToHexStr(std::uint32_t Value, int Digits, int GroupSize);

// ZeroPadded(Value, Digits) when ZeroPad, else WidthDecimal(Value, Digits);
// the whole text is then grouped with blanks.
QString IntToDecStr(std::int64_t Value, int Digits, int GroupSize, bool ZeroPad);

// Octal digits (at least one), zero-padded to Digits, grouped with blanks.
QString IntToOctStr(std::uint32_t Value, int Digits, int GroupSize);

// Binary digits (at least one), zero-padded to Digits, grouped with blanks.
QString IntToBinStr(std::uint32_t Value, int Digits, int GroupSize);

// Human-readable size: below the base (1000 with DecimalUnits, else 1024) the
// byte count and " B" (a negative size always stays in bytes); otherwise the
// value in kB/KiB, MB/MiB or GB/GiB with 2, 1 or 0 decimals (always 2 for
// GB/GiB), no decimals when DropWholeDecimals and the value is nearly whole.
// DecimalSeparator QChar(0) means the user locale's.
QString FormatByteSize(std::int64_t Size, bool DecimalUnits, bool DropWholeDecimals, QChar DecimalSeparator);

// Decimals < 1: true; > 2: false; 1 or 2: Value lies closer than 0.1 or 0.01
// to the nearest whole number.
bool IsNearlyWhole(double Value, int Decimals);

// The parsers set Value to 0, then read Text after removing every blank, so
// grouped texts parse back. An empty Text fails. A leading "-" negates the
// result; an optional prefix follows it: "$" hex, "%" octal, "!" binary.
// A value needs at most 64 bits; it is read as the unsigned 64-bit pattern,
// so 16 hex digits "FFFFFFFFFFFFFFFF" (or 64 binary ones) give -1, and
// negation wraps modulo 2^64. Anything wider fails.
//
// Hex needs at least one digit 0-9, A-F, a-f and nothing else. Octal and
// binary accept a text without digits (only "-", prefix or blanks) as 0.
[[nodiscard]] bool TryHexStrToInt(const QString& Text, std::int64_t& Value);
[[nodiscard]] bool TryOctStrToInt(const QString& Text, std::int64_t& Value);
[[nodiscard]] bool TryBinStrToInt(const QString& Text, std::int64_t& Value);

// As the Try forms; a text they reject raises EConvertError naming Text.
std::int64_t HexStrToInt(const QString& Text);
std::int64_t OctStrToInt(const QString& Text);
std::int64_t BinStrToInt(const QString& Text);

// Reads a size text: a number, an optional blank, an optional unit K, M, G or
// T (any case), an optional "i" and an optional "B" ("1.5 GB", "2KiB", "10 kb",
// "7"). A unit multiplies by 1000 per step, or by 1024 with "i". The number
// may have decimals, written with DecSep, or the locale's decimal separator
// when DecSep is QChar(0); the byte count is rounded to the nearest whole.
// An empty text is 0. Anything else, or a count beyond the 64-bit range,
// fails; Size is 0 then.
[[nodiscard]] bool TryStrToByteSize(const QString& Text, std::int64_t& Size, QChar DecSep);

// Number * Numerator / Denominator in 64 bits, rounded to the nearest integer
// with halves away from zero. -1 when Denominator is 0 or the result does not
// fit 32 bits.
int MulDiv(int Number, int Numerator, int Denominator);

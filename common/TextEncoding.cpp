#include "common/TextEncoding.h"

#include <algorithm>
#include <array>

namespace {

// Characters of the bytes 0x80 to 0x9F; the rest of Windows-1252 is Latin-1.
constexpr std::array<char16_t, 32> HighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Characters of the code page 437 bytes 0x80 to 0xFF.
constexpr std::array<char16_t, 128> Cp437High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Below 0x80 code page 437 is ASCII, but for 0x14 and 0x15, which file names
// use with their glyphs, the pilcrow and the section sign.
char16_t Cp437Char(unsigned char Byte)
{
  if (Byte >= 0x80)
    return Cp437High[Byte - 0x80];
  return Byte == 0x14 ? u'\u00B6' : Byte == 0x15 ? u'\u00A7' : char16_t(Byte);
}

// The byte for a character, or -1 when code page 437 has none.
int Cp437Byte(char16_t Ch)
{
  if (Ch == 0x14 || Ch == 0x15)
    return -1;
  if (Ch < 0x80)
    return Ch;
  if (Ch == 0x00B6)
    return 0x14;
  if (Ch == 0x00A7)
    return 0x15;
  for (int I = 0; I < int(Cp437High.size()); ++I)
    if (Cp437High[I] == Ch)
      return 0x80 + I;
  return -1;
}

// The byte for a character, or -1 when Windows-1252 has none.
int Windows1252Byte(char16_t Ch)
{
  if (Ch < 0x80 || (Ch >= 0xA0 && Ch <= 0xFF))
    return Ch;
  for (int I = 0; I < int(HighControls.size()); ++I)
    if (HighControls[I] == Ch)
      return 0x80 + I;
  return -1;
}

// Text in a code page of one byte a character, ByteOf giving each byte (-1:
// none, written as '?', which clears Exact).
template <class TByteOf> QByteArray EncodeSingleBytes(QStringView Text, bool* Exact, TByteOf ByteOf)
{
  QByteArray Result(Text.size(), Qt::Uninitialized);
  for (qsizetype I = 0; I < Text.size(); ++I) {
    const int Byte = ByteOf(Text[I].unicode());
    if (Byte < 0 && Exact)
      *Exact = false;
    Result[I] = char(Byte < 0 ? '?' : Byte);
  }
  return Result;
}

} // namespace

QString DecodeWindows1252(const char* Data, qsizetype Size)
{
  QString Result(Size, Qt::Uninitialized);
  QChar* Out = Result.data();
  for (qsizetype I = 0; I < Size; ++I) {
    const auto Byte = static_cast<unsigned char>(Data[I]);
    Out[I] = QChar(Byte >= 0x80 && Byte < 0xA0 ? HighControls[Byte - 0x80] : char16_t(Byte));
  }
  return Result;
}

QByteArray EncodeWindows1252(QStringView Text, bool* Exact)
{
  return EncodeSingleBytes(Text, Exact, Windows1252Byte);
}

bool FitsWindows1252(QStringView Text)
{
  for (QChar Ch : Text)
    if (Windows1252Byte(Ch.unicode()) < 0)
      return false;
  return true;
}

namespace {

// The length of the well-formed UTF-8 sequence at P (1 to 4 bytes, P < End)
// with its code point in Code; 0 when none starts there.
int Utf8SequenceAt(const unsigned char* P, const unsigned char* End, char32_t& Code)
{
  const unsigned char Lead = *P;
  if (Lead < 0x80) {
    Code = Lead;
    return 1;
  }
  int Follow;
  if (Lead >= 0xC2 && Lead <= 0xDF) {
    Follow = 1;
    Code = Lead & 0x1F;
  } else if (Lead >= 0xE0 && Lead <= 0xEF) {
    Follow = 2;
    Code = Lead & 0x0F;
  } else if (Lead >= 0xF0 && Lead <= 0xF4) {
    Follow = 3;
    Code = Lead & 0x07;
  } else {
    return 0;
  }
  if (End - P - 1 < Follow)
    return 0;
  for (int I = 1; I <= Follow; ++I) {
    if ((P[I] & 0xC0) != 0x80)
      return 0;
    Code = (Code << 6) | (P[I] & 0x3F);
  }
  // Overlong forms, surrogates and code points beyond U+10FFFF.
  if ((Follow == 2 && Code < 0x800) || (Follow == 3 && Code < 0x10000) || Code > 0x10FFFF ||
      (Code >= 0xD800 && Code <= 0xDFFF))
    return 0;
  return Follow + 1;
}

// The surrogates that stand for the bytes of a file name that are no UTF-8.
constexpr char16_t EscapedByteBase = 0xDC00;
constexpr bool IsEscapedByte(char16_t Unit)
{
  return Unit >= EscapedByteBase + 0x80 && Unit <= EscapedByteBase + 0xFF;
}

} // namespace

bool IsValidUtf8(const char* Data, qsizetype Size)
{
  const auto* P = reinterpret_cast<const unsigned char*>(Data);
  const auto* End = P + Size;
  char32_t Code;
  while (P < End) {
    const int Length = Utf8SequenceAt(P, End, Code);
    if (Length == 0)
      return false;
    P += Length;
  }
  return true;
}

QString DecodeFileName(const char* Data, qsizetype Size)
{
  if (IsValidUtf8(Data, Size))
    return QString::fromUtf8(Data, Size);
  QString Name;
  Name.reserve(Size);
  const auto* P = reinterpret_cast<const unsigned char*>(Data);
  const auto* End = P + Size;
  char32_t Code;
  while (P < End) {
    const int Length = Utf8SequenceAt(P, End, Code);
    if (Length == 0) {
      Name += QChar(char16_t(EscapedByteBase + *P++));
      continue;
    }
    Name += QChar::fromUcs4(Code);
    P += Length;
  }
  return Name;
}

QByteArray EncodeFileName(QStringView Name)
{
  const auto Escaped = [](QChar Ch) { return IsEscapedByte(Ch.unicode()); };
  if (std::none_of(Name.begin(), Name.end(), Escaped))
    return Name.toUtf8();
  QByteArray Native;
  Native.reserve(Name.size());
  qsizetype Start = 0;
  for (qsizetype I = 0; I < Name.size(); ++I) {
    // A lone low surrogate: a surrogate pair starts with a high one.
    if (!Escaped(Name[I]) || (I > 0 && Name[I - 1].isHighSurrogate()))
      continue;
    Native += Name.mid(Start, I - Start).toUtf8();
    Native += char(Name[I].unicode() - EscapedByteBase);
    Start = I + 1;
  }
  Native += Name.mid(Start).toUtf8();
  return Native;
}

QString DecodeCp437(const char* Data, qsizetype Size)
{
  QString Result(Size, Qt::Uninitialized);
  QChar* Out = Result.data();
  for (qsizetype I = 0; I < Size; ++I)
    Out[I] = QChar(Cp437Char(static_cast<unsigned char>(Data[I])));
  return Result;
}

QByteArray EncodeCp437(QStringView Text, bool* Exact)
{
  return EncodeSingleBytes(Text, Exact, Cp437Byte);
}

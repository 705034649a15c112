#include "common/TextEncoding.h"

#include <array>

namespace {

// Characters of the bytes 0x80 to 0x9F; the rest of Windows-1252 is Latin-1.
constexpr std::array<char16_t, 32> HighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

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
  QByteArray Result(Text.size(), Qt::Uninitialized);
  for (qsizetype I = 0; I < Text.size(); ++I) {
    const int Byte = Windows1252Byte(Text[I].unicode());
    if (Byte < 0 && Exact)
      *Exact = false;
    Result[I] = char(Byte < 0 ? '?' : Byte);
  }
  return Result;
}

bool FitsWindows1252(QStringView Text)
{
  for (QChar Ch : Text)
    if (Windows1252Byte(Ch.unicode()) < 0)
      return false;
  return true;
}

bool IsValidUtf8(const char* Data, qsizetype Size)
{
  const auto* P = reinterpret_cast<const unsigned char*>(Data);
  const auto* End = P + Size;
  while (P < End) {
    const unsigned char Lead = *P++;
    if (Lead < 0x80)
      continue;
    int Follow;
    char32_t Code;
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
      return false;
    }
    if (End - P < Follow)
      return false;
    for (int I = 0; I < Follow; ++I, ++P) {
      if ((*P & 0xC0) != 0x80)
        return false;
      Code = (Code << 6) | (*P & 0x3F);
    }
    // Overlong forms, surrogates and code points beyond U+10FFFF.
    if ((Follow == 2 && Code < 0x800) || (Follow == 3 && Code < 0x10000) || Code > 0x10FFFF ||
        (Code >= 0xD800 && Code <= 0xDFFF))
      return false;
  }
  return true;
}

/*
 * Maps object formats to protocol codes and file extensions through one table indexed by
 * TObjectFormat, and tests content types against the FileContentTypes bit mask. It also converts
 * id bytes to and from their escaped text form. Out-of-range formats and types give 0, empty text
 * or false rather than reading past the table.
 */
#include "platform/device/DeviceTypes.h"

#include "common/StringUtils.h"

#include <array>

namespace {

struct TFormatEntry
{
  std::uint16_t Code;
  const char* Ext;
};

// In TObjectFormat order.
constexpr std::array<TFormatEntry, ObjectFormatCount> Formats = {{
    {0x3000, ""},     {0x3002, "txt"},  {0x3003, ""},     {0x3004, "txt"},    {0x3005, "html"},
    {0x3006, "dpof"}, {0x3007, "aiff"}, {0x3008, "wav"},  {0x3009, "mp3"},    {0x300A, "avi"},
    {0x300B, "mpeg"}, {0x300C, "asf"},  {0x3801, "jpg"},  {0x3802, "tiffep"}, {0x3803, "flashpix"},
    {0x3804, "bmp"},  {0x3805, "ciff"}, {0x3807, "gif"},  {0x3808, "jfif"},   {0x3809, "pcd"},
    {0x380A, "pict"}, {0x380B, "png"},  {0x380D, "tiff"}, {0x380E, "tiffit"}, {0x380F, "jp2"},
    {0x3810, "jpx"},  {0xB881, "wim"},  {0xB901, "wma"},  {0xB981, "wmv"},    {0xBA10, "wpl"},
    {0xBA11, "m3u"},  {0xBA12, "mpl"},  {0xBA13, "asx"},  {0xBA14, "pls"},    {0xBA06, ""},
    {0xBA0B, ""},     {0xBE02, "vcs"},  {0xBE03, "ics"},  {0xBB81, ""},       {0xBB82, "vcf"},
    {0xBB83, "vcf"},  {0, "ico"},       {0xBA82, "xml"},  {0xB903, "aac"},    {0xB904, "aax"},
    {0xB906, "flac"}, {0xB902, "ogg"},  {0xB982, "mp4"},  {0, "m4a"},         {0xB983, "mp2"},
    {0xBA83, "doc"},  {0xBA84, "chm"},  {0xBA85, "xls"},  {0xBA86, "pps"},    {0xB102, ""},
    {0xB103, "x509"}, {0xB104, "wfc"},  {0xB984, "3gp"},  {0, "gpa"},         {0x3001, ""},
}};

} // namespace

bool IsFileContentType(TContentType Type)
{
  // The bound keeps the shift below ContentTypeCount bits, within the 32-bit mask; ctFolder (2),
  // for example, tests bit 2.
  return Type < ContentTypeCount && (FileContentTypes >> Type & 1) != 0;
}

std::uint16_t FormatCode(TObjectFormat Format)
{
  return Format < ObjectFormatCount ? Formats[Format].Code : 0;
}

QString FormatExtension(TObjectFormat Format)
{
  return Format < ObjectFormatCount ? QString::fromLatin1(Formats[Format].Ext) : QString();
}

TObjectFormat ObjectFormatOfExtension(QStringView Ext)
{
  if (Ext.isEmpty())
    return ofUnknown;
  // Searching backwards returns the last entry with the extension. The length test skips the
  // compare for most entries, and entries with an empty Ext never match because Ext is not empty
  // here.
  for (int I = ObjectFormatCount - 1; I >= 0; --I) {
    const QLatin1StringView Known(Formats[I].Ext);
    if (Known.size() == Ext.size() && Ext.compare(Known, Qt::CaseInsensitive) == 0)
      return TObjectFormat(I);
  }
  return ofUnknown;
}

void AppendIdText(QString& Text, QByteArrayView Bytes)
{
  static constexpr char Hex[] = "0123456789abcdef";
  const auto Kept = [](std::uint8_t B) {
    return (B >= 'a' && B <= 'z') || (B >= '0' && B <= '9') || B == '.' || B == '-';
  };
  // Two passes: the first sizes the output (one character for a kept byte, three for an escaped
  // one) so that Text grows once, and the second writes into it; "a/b" adds 5 characters.
  qsizetype Size = Bytes.size();
  for (const char C : Bytes)
    Size += Kept(std::uint8_t(C)) ? 0 : 2;
  qsizetype At = Text.size();
  Text.resize(At + Size);
  QChar* Out = Text.data();
  for (const char C : Bytes) {
    const auto B = std::uint8_t(C);
    if (Kept(B)) {
      Out[At++] = QLatin1Char(char(B));
    } else {
      Out[At++] = QLatin1Char('_');
      Out[At++] = QLatin1Char(Hex[B >> 4]);
      Out[At++] = QLatin1Char(Hex[B & 15]);
    }
  }
}

QString EncodeIdText(const QByteArray& Bytes)
{
  QString Result;
  AppendIdText(Result, Bytes);
  return Result;
}

bool DecodeIdText(QStringView Text, QByteArray& Bytes)
{
  Bytes.clear();
  Bytes.reserve(Text.size());
  for (qsizetype I = 0; I < Text.size(); ++I) {
    // Lowering first lets upper-case letters pass as kept characters, so ids given in any case
    // decode to the same bytes.
    const char16_t C = QChar::toLower(Text[I].unicode());
    if ((C >= u'a' && C <= u'z') || (C >= u'0' && C <= u'9') || C == u'.' || C == u'-') {
      Bytes += char(C);
      continue;
    }
    // An escape needs two more characters, so a trailing "_" or "_x" fails rather than reading
    // past Text.
    if (C != u'_' || I + 2 >= Text.size())
      return false;
    const int High = HexDigitValue(Text[I + 1]);
    const int Low = HexDigitValue(Text[I + 2]);
    if (High < 0 || Low < 0)
      return false;
    Bytes += char(High << 4 | Low);
    I += 2;
  }
  return true;
}

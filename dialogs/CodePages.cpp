/*
 * Maps code page numbers to display names and to converter names, and decodes bytes in a given
 * code page. Lookups search the fixed CodePages table by number and build a stateless
 * QStringDecoder from the converter name. CpAnsi and CpOem do not use the table: they always
 * decode through the fixed windows-1252 and code page 437 routines. ListCodePages offers only the
 * pages whose decoder exists on this system, sorted by name.
 */
#include "dialogs/CodePages.h"

#include "common/TextEncoding.h"

#include <QStringDecoder>

#include <algorithm>

namespace {

struct TCodePage
{
  // The number callers pass in and the value stored in the list items.
  int Number;
  const char* Name;      // as Windows names the code page
  const char* Converter; // the name the system's converters know it by
};

// The code pages Windows offers for text files, minus the rarely used EBCDIC
// and ISCII ones.
const TCodePage CodePages[] = {
    {437, "OEM - United States", "IBM437"},
    {737, "OEM - Greek 437G", "IBM737"},
    {775, "OEM - Baltic", "IBM775"},
    {850, "OEM - Multilingual Latin I", "IBM850"},
    {852, "OEM - Latin II", "IBM852"},
    {855, "OEM - Cyrillic", "IBM855"},
    {857, "OEM - Turkish", "IBM857"},
    {858, "OEM - Multilingual Latin I + Euro", "IBM858"},
    {860, "OEM - Portuguese", "IBM860"},
    {861, "OEM - Icelandic", "IBM861"},
    {862, "OEM - Hebrew", "IBM862"},
    {863, "OEM - Canadian French", "IBM863"},
    {864, "OEM - Arabic", "IBM864"},
    {865, "OEM - Nordic", "IBM865"},
    {866, "OEM - Russian", "IBM866"},
    {869, "OEM - Modern Greek", "IBM869"},
    {874, "ANSI/OEM - Thai", "windows-874"},
    {932, "ANSI/OEM - Japanese Shift-JIS", "Shift_JIS"},
    {936, "ANSI/OEM - Simplified Chinese GBK", "GBK"},
    {949, "ANSI/OEM - Korean", "windows-949"},
    {950, "ANSI/OEM - Traditional Chinese Big5", "Big5"},
    {1200, "Unicode UTF-16, little endian", "UTF-16LE"},
    {1201, "Unicode UTF-16, big endian", "UTF-16BE"},
    {1250, "ANSI - Central Europe", "windows-1250"},
    {1251, "ANSI - Cyrillic", "windows-1251"},
    {1252, "ANSI - Latin I", "windows-1252"},
    {1253, "ANSI - Greek", "windows-1253"},
    {1254, "ANSI - Turkish", "windows-1254"},
    {1255, "ANSI - Hebrew", "windows-1255"},
    {1256, "ANSI - Arabic", "windows-1256"},
    {1257, "ANSI - Baltic", "windows-1257"},
    {1258, "ANSI/OEM - Viet Nam", "windows-1258"},
    {10000, "MAC - Roman", "macintosh"},
    {10007, "MAC - Cyrillic", "x-mac-cyrillic"},
    {20866, "Russian - KOI8", "KOI8-R"},
    {21866, "Ukrainian - KOI8-U", "KOI8-U"},
    {28591, "ISO 8859-1 Latin I", "ISO-8859-1"},
    {28592, "ISO 8859-2 Central Europe", "ISO-8859-2"},
    {28593, "ISO 8859-3 Latin 3", "ISO-8859-3"},
    {28594, "ISO 8859-4 Baltic", "ISO-8859-4"},
    {28595, "ISO 8859-5 Cyrillic", "ISO-8859-5"},
    {28596, "ISO 8859-6 Arabic", "ISO-8859-6"},
    {28597, "ISO 8859-7 Greek", "ISO-8859-7"},
    {28598, "ISO 8859-8 Hebrew: Visual Ordering", "ISO-8859-8"},
    {28599, "ISO 8859-9 Latin 5", "ISO-8859-9"},
    {28603, "ISO 8859-13 Latin 7", "ISO-8859-13"},
    {28605, "ISO 8859-15 Latin 9", "ISO-8859-15"},
    {50220, "ISO 2022 Japanese with no halfwidth Katakana", "ISO-2022-JP"},
    {51932, "EUC Japanese", "EUC-JP"},
    {51949, "EUC Korean", "EUC-KR"},
    {54936, "GB18030 Simplified Chinese", "GB18030"},
    {65001, "UTF-8", "UTF-8"},
};

// Linear search; an unlisted number gives nullptr.
const TCodePage* FindCodePage(int Number)
{
  const auto* Found = std::find_if(std::begin(CodePages), std::end(CodePages),
                                   [Number](const TCodePage& Page) { return Page.Number == Number; });
  return Found == std::end(CodePages) ? nullptr : Found;
}

// Stateless: a sequence cut off at the end is an error, not a wait for more.
QStringDecoder DecoderFor(const TCodePage& Page)
{
  return QStringDecoder(Page.Converter, QStringConverter::Flag::Stateless);
}

} // namespace

bool CodePageAvailable(int CodePage)
{
  // These two never depend on the system's converters, since they are decoded by fixed routines.
  if (CodePage == CpAnsi || CodePage == CpOem)
    return true;
  const TCodePage* Page = FindCodePage(CodePage);
  // A listed page counts as available only when the system has a converter for its name.
  return Page && DecoderFor(*Page).isValid();
}

// The byte order mark a file in this code page starts with; empty for the pages that have none.
QByteArray CodePageBom(int CodePage)
{
  switch (CodePage) {
  case CpUtf8:
    return QByteArrayLiteral("\xEF\xBB\xBF");
  case CpUtf16Le:
    return QByteArrayLiteral("\xFF\xFE");
  case CpUtf16Be:
    return QByteArrayLiteral("\xFE\xFF");
  case 54936:
    return QByteArrayLiteral("\x84\x31\x95\x33");
  default:
    return {};
  }
}

bool DecodeCodePage(const QByteArray& Data, int CodePage, QString& Text)
{
  // CpAnsi and CpOem always succeed and do not follow the system's locale.
  if (CodePage == CpAnsi) {
    Text = DecodeWindows1252(Data);
    return true;
  }
  if (CodePage == CpOem) {
    Text = DecodeCp437(Data);
    return true;
  }
  const TCodePage* Page = FindCodePage(CodePage);
  // An unlisted number, or a listed one without a converter, leaves Text empty and answers false.
  if (!Page) {
    Text.clear();
    return false;
  }
  QStringDecoder Decoder = DecoderFor(*Page);
  if (!Decoder.isValid()) {
    Text.clear();
    return false;
  }
  // With a stateless decoder, bytes cut off at the end set the error flag.
  Text = Decoder(Data);
  // The converter replaces a lone last UTF-16 byte without calling it an error.
  const bool OddUtf16 = (CodePage == CpUtf16Le || CodePage == CpUtf16Be) && Data.size() % 2 != 0;
  return !Decoder.hasError() && !OddUtf16;
}

bool ListCodePages(QList<TListSelectItem>& List, const QString& FirstEntry)
{
  QList<TListSelectItem> Built;
  // The leading blank sorts the first entry ahead of every name; its value 0 names no code page.
  if (!FirstEntry.isEmpty())
    Built.append({u' ' + FirstEntry, 0});
  for (const TCodePage& Page : CodePages)
    if (CodePageAvailable(Page.Number))
      Built.append({QStringLiteral("%1 - (%2)").arg(QLatin1String(Page.Name)).arg(Page.Number), Page.Number});
  // The order is by name, case-insensitive, not by number; the stable sort keeps the table's order
  // among equal names.
  std::stable_sort(Built.begin(), Built.end(), [](const TListSelectItem& A, const TListSelectItem& B) {
    return A.Text.compare(B.Text, Qt::CaseInsensitive) < 0;
  });
  // The list is always replaced, and the answer is always true.
  List = std::move(Built);
  return true;
}

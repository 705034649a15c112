#include "common/StringUtils.h"

#include "common/ExtSysUtils.h"

#include <QFileInfo>

#include <algorithm>
#include <utility>

namespace {

// Text with every code point mapped to its simple upper or lower case. The
// length never changes (a mapping that would change it is not applied), so a
// position found in the mapped text is a position in Text.
QString MapCase(QStringView Text, bool Upper)
{
  QString Result = Text.toString();
  const auto Map = [Upper](char32_t Code) { return Upper ? QChar::toUpper(Code) : QChar::toLower(Code); };
  for (qsizetype I = 0; I < Result.size(); ++I) {
    const QChar Ch = Result[I];
    if (Ch.isHighSurrogate() && I + 1 < Result.size() && Result[I + 1].isLowSurrogate()) {
      const char32_t Mapped = Map(QChar::surrogateToUcs4(Ch, Result[I + 1]));
      if (QChar::requiresSurrogates(Mapped)) {
        Result[I] = QChar(QChar::highSurrogate(Mapped));
        Result[I + 1] = QChar(QChar::lowSurrogate(Mapped));
      }
      ++I;
    } else {
      const char32_t Mapped = Map(Ch.unicode());
      if (!QChar::requiresSurrogates(Mapped))
        Result[I] = QChar(char16_t(Mapped));
    }
  }
  return Result;
}

bool IsControlOrBlank(QChar Ch)
{
  return Ch.unicode() <= 32;
}

void TrimLeftControls(QString& Text)
{
  qsizetype Count = 0;
  while (Count < Text.size() && IsControlOrBlank(Text[Count]))
    ++Count;
  Text.remove(0, Count);
}

bool InSet(const TCharSet& Set, QChar Ch)
{
  return Ch.unicode() < Set.size() && Set.test(Ch.unicode());
}

// Reads the whole of Token as a signed 64-bit integer; false when any of it
// is left over, no digit is present, or the value does not fit.
bool ReadInt64(QStringView Token, std::int64_t& Value)
{
  const qsizetype Size = Token.size();
  qsizetype I = 0;
  while (I < Size && Token[I] == u' ')
    ++I;
  bool Negative = false;
  if (I < Size && (Token[I] == u'-' || Token[I] == u'+'))
    Negative = Token[I++] == u'-';
  int Base = 10;
  if (I < Size && (Token[I] == u'$' || Token[I] == u'x' || Token[I] == u'X')) {
    Base = 16;
    ++I;
  } else if (I + 1 < Size && Token[I] == u'0' && (Token[I + 1] == u'x' || Token[I + 1] == u'X')) {
    Base = 16;
    I += 2;
  }
  if (I == Size)
    return false;
  // The magnitude of INT64_MIN is one more than that of INT64_MAX.
  const std::uint64_t Limit = (std::uint64_t(1) << 63) - (Negative ? 0 : 1);
  std::uint64_t Magnitude = 0;
  for (; I < Size; ++I) {
    const int Digit = HexDigitValue(Token[I]);
    if (Digit < 0 || Digit >= Base || Magnitude > (Limit - std::uint64_t(Digit)) / std::uint64_t(Base))
      return false;
    Magnitude = Magnitude * std::uint64_t(Base) + std::uint64_t(Digit);
  }
  Value = Negative ? std::int64_t(0 - Magnitude) : std::int64_t(Magnitude);
  return true;
}

} // namespace

QString Dequote(QStringView Token, QChar Quote, bool& Closed)
{
  QString Result;
  Closed = false;
  for (qsizetype I = 1; I < Token.size(); ++I) {
    if (Token[I] != Quote) {
      Result += Token[I];
    } else if (I + 1 < Token.size() && Token[I + 1] == Quote) {
      Result += Quote;
      ++I;
    } else {
      Closed = true;
      break;
    }
  }
  return Result;
}

TCharSet MakeCharSet(QStringView Chars)
{
  TCharSet Result;
  for (QChar Ch : Chars)
    if (Ch.unicode() < Result.size())
      Result.set(Ch.unicode());
  return Result;
}

qsizetype PosIgnoreCase(const QString& SubText, const QString& Text)
{
  return PosExIgnoreCase(SubText, Text, 1);
}

qsizetype PosExIgnoreCase(const QString& SubText, const QString& Text, qsizetype Offset)
{
  if (SubText.isEmpty() || Offset < 1 || Offset - 1 + SubText.size() > Text.size())
    return 0;
  return MapCase(Text, true).indexOf(MapCase(SubText, true), Offset - 1) + 1;
}

QString ChangeCase(const QString& Text, TTextChange Change)
{
  switch (Change) {
  case tcLower:
    return Text.toLower();
  case tcUpper:
    return Text.toUpper();
  case tcNone:
    break;
  }
  return Text;
}

QString RemoveSpaces(const QString& Text)
{
  return QString(Text).remove(u' ');
}

QString RemoveChars(const QString& Text, QStringView Chars)
{
  QString Result;
  Result.reserve(Text.size());
  for (QChar Ch : Text)
    if (!Chars.contains(Ch))
      Result += Ch;
  return Result;
}

QString RepeatChar(QChar Ch, std::uint8_t Count)
{
  return QString(Count, Ch);
}

namespace {

// Whether LogName shows Ch as it is, whatever stands beside it.
bool ShownAsItIs(char16_t Code)
{
  return Code >= 0x20 && Code != u'\\' && (Code < 0x7F || Code > 0x9F) && Code != 0x2028 && Code != 0x2029 &&
         !QChar::isSurrogate(Code);
}

} // namespace

QString LogName(const QString& Name)
{
  // Most names show as they are: no copy made.
  if (std::all_of(Name.cbegin(), Name.cend(), [](QChar Ch) { return ShownAsItIs(Ch.unicode()); }))
    return Name;
  QString Text;
  Text.reserve(Name.size());
  for (qsizetype I = 0; I < Name.size(); ++I) {
    const QChar Ch = Name[I];
    const char16_t Code = Ch.unicode();
    // A surrogate without its partner: a byte of a file name that is no
    // UTF-8 (DecodeFileName) shows as that byte.
    const bool Paired = Ch.isHighSurrogate() ? I + 1 < Name.size() && Name[I + 1].isLowSurrogate()
                                             : Ch.isLowSurrogate() && I > 0 && Name[I - 1].isHighSurrogate();
    if (Code == u'\\')
      Text += QStringLiteral("\\\\"); // so that no name reads like an escape
    else if (Code < 0x20 || (Code >= 0x7F && Code <= 0x9F))
      Text += QStringLiteral("\\x") + QStringLiteral("%1").arg(unsigned(Code), 2, 16, QChar(u'0')).toUpper();
    else if (Code >= 0xDC80 && Code <= 0xDCFF && !Paired)
      Text += QStringLiteral("\\x") +
              QStringLiteral("%1").arg(unsigned(Code - 0xDC00), 2, 16, QChar(u'0')).toUpper();
    else if (Code == 0x2028 || Code == 0x2029 || (Ch.isSurrogate() && !Paired))
      Text += QStringLiteral("\\u") + QStringLiteral("%1").arg(unsigned(Code), 4, 16, QChar(u'0')).toUpper();
    else
      Text += Ch;
  }
  return Text;
}

bool TextIsEmpty(const QString& Text)
{
  return Text.isEmpty();
}

QString ReplaceChar(const QString& Text, QChar OldCh, QChar NewCh)
{
  return QString(Text).replace(OldCh, NewCh);
}

QString StripLeadingChar(const QString& Text, QChar Ch)
{
  qsizetype Count = 0;
  while (Count < Text.size() && Text[Count] == Ch)
    ++Count;
  return Text.mid(Count);
}

QString StripTrailingChar(const QString& Text, QChar Ch)
{
  qsizetype Size = Text.size();
  while (Size > 0 && Text[Size - 1] == Ch)
    --Size;
  return Text.left(Size);
}

QString CutToken(QString& Text, QChar Separator)
{
  const qsizetype At = Text.indexOf(Separator);
  if (At < 0)
    return std::exchange(Text, QString());
  QString Result = Text.left(At);
  Text.remove(0, At + 1);
  return Result;
}

QString FirstToken(const QString& Text, QChar Separator)
{
  QString Rest = Text;
  return CutToken(Rest, Separator);
}

std::int64_t CutIntTokenSet(QString& Text, const TCharSet& Separators, std::int64_t Default, bool& Failed)
{
  TrimLeftControls(Text);
  if (Text.isEmpty())
    return Default;
  qsizetype End = 0;
  while (End < Text.size() && !InSet(Separators, Text[End]))
    ++End;
  std::int64_t Value = 0;
  const bool Valid = ReadInt64(QStringView(Text).left(End), Value);
  Text.remove(0, std::min(End + 1, Text.size()));
  if (!Valid) {
    Failed = true;
    return Default;
  }
  return Value;
}

std::int64_t CutIntTokenErr(QString& Text, QChar Separator, std::int64_t Default, bool& Failed)
{
  return CutIntTokenSet(Text, MakeCharSet(QStringView(&Separator, 1)), Default, Failed);
}

std::int64_t CutIntToken(QString& Text, QChar Separator, std::int64_t Default)
{
  bool Failed = false;
  return CutIntTokenErr(Text, Separator, Default, Failed);
}

QString CutQuotedToken(QString& Text, QChar Separator, QChar Quote)
{
  TrimLeftControls(Text);
  if (Text.isEmpty())
    return {};
  if (Text[0] != Quote)
    return CutToken(Text, Separator);

  // Length of the token: up to the first Separator outside quotes.
  qsizetype Length = Text.size();
  bool Inside = true;
  for (qsizetype I = 1; I < Text.size(); ++I) {
    if (Text[I] == Quote) {
      Inside = !Inside;
    } else if (Text[I] == Separator && !Inside) {
      Length = I;
      break;
    }
  }

  QString Result;
  if (Length > 2) {
    QStringView Token = QStringView(Text).left(Length);
    while (!Token.isEmpty() && IsControlOrBlank(Token.back()))
      Token.chop(1);
    bool Closed = false;
    Result = Dequote(Token, Quote, Closed);
    // A token that is not properly quoted stays as the user wrote it.
    if ((Result.isEmpty() || !Closed) && !Token.endsWith(Quote))
      Result = Token.toString();
  }
  Text.remove(0, std::min(Length + 1, Text.size()));
  return Result;
}

QStringList SplitCommaList(const QString& Text)
{
  QStringList Entries;
  QString Rest = Text;
  for (TrimLeftControls(Rest); !Rest.isEmpty(); TrimLeftControls(Rest)) {
    const bool Quoted = Rest.front() == u'"';
    QString Entry = CutQuotedToken(Rest, u',', u'"');
    while (!Quoted && !Entry.isEmpty() && IsControlOrBlank(Entry.back()))
      Entry.chop(1);
    if (!Entry.isEmpty())
      Entries << Entry;
  }
  return Entries;
}

QString JoinCommaList(const QStringList& Entries)
{
  QStringList Quoted;
  for (const QString& Entry : Entries)
    Quoted << QuoteIfNeeded(Entry, u" ,\"");
  return Quoted.join(u',');
}

QString QuotedListToLines(const QString& Text, QChar Separator, QChar Quote, int& Count)
{
  QString Rest = Text;
  QString Result = CutQuotedToken(Rest, Separator, Quote);
  Count = Result.isEmpty() ? 0 : 1;
  while (!Rest.isEmpty()) {
    Result += QStringLiteral("\r\n") + CutQuotedToken(Rest, Separator, Quote);
    ++Count;
  }
  return Result;
}

QString NextEnclosedToken(const QString& Text, QChar Delimiter, qsizetype& Pos)
{
  if (Pos < 1)
    return {};
  const qsizetype First = Text.indexOf(Delimiter, Pos - 1);
  if (First < 0)
    return {};
  const qsizetype Second = Text.indexOf(Delimiter, First + 1);
  if (Second < 0)
    return {};
  Pos = Second + 2;
  return Text.mid(First, Second - First + 1);
}

QString QuoteIfNeeded(const QString& Text, QStringView Chars)
{
  if (Text.isEmpty())
    return Text;
  if (!Chars.isEmpty() &&
      std::none_of(Text.begin(), Text.end(), [Chars](QChar Ch) { return Chars.contains(Ch); }))
    return Text;
  return u'"' + QString(Text).replace(QStringLiteral("\""), QStringLiteral("\"\"")) + u'"';
}

bool IsOptionArgument(const QString& Arg)
{
  if (Arg.startsWith(u'-'))
    return true;
  if (!Arg.startsWith(u'/'))
    return false;
  const qsizetype Colon = Arg.indexOf(u':');
  const QStringView Keyword = QStringView(Arg).mid(1, (Colon < 0 ? Arg.size() : Colon) - 1);
  if (Keyword.isEmpty() ||
      !std::all_of(Keyword.begin(), Keyword.end(), [](QChar Ch) { return Ch.isLetter(); }))
    return false;
  // "/tmp" is a folder, not the option "tmp"; a dangling link is a name too.
  const QFileInfo Info(Arg);
  return !Info.exists() && !Info.isSymLink();
}

bool SplitOptionArgument(const QString& Arg, QString& Option)
{
  if (!IsOptionArgument(Arg))
    return false;
  Option = Arg.mid(1);
  return true;
}

bool MatchesOptionName(const QString& Typed, const QString& Name)
{
  return Typed.size() <= Name.size() && MapCase(Typed, false) == QStringView(Name).left(Typed.size());
}

bool StripOptionName(QString& Option, const QString& Name)
{
  const qsizetype Colon = Option.indexOf(u':');
  if (Colon < 0 || !MatchesOptionName(Option.left(Colon), Name))
    return false;
  Option.remove(0, Colon + 1);
  return true;
}

namespace {

// Counts above 9999 get thousands separators when the caller asks for them.
bool UseThousandsFor(std::int32_t Count, bool UseThousands)
{
  return UseThousands && Count > 9999;
}

// Format with every "%u" turned into a float without decimals but with
// thousands separators; the count must then go in as a floating-point number.
QString WithThousands(const QString& Format)
{
  return QString(Format).replace(QStringLiteral("%u"), QStringLiteral("%.0n"));
}

} // namespace

QString CountPhrase(const QString& NoneText, const QString& OneText, const QString& Format,
                    std::int32_t Count, bool UseThousands)
{
  if (Count == 1)
    return OneText;
  if (Count == 0 && !NoneText.isEmpty())
    return NoneText;
  if (UseThousandsFor(Count, UseThousands))
    return FormatSafe(WithThousands(Format), {double(Count)});
  return FormatSafe(Format, {Count});
}

QString CountPhraseStr(const QString& NoneText, const QString& OneFormat, const QString& ManyFormat,
                       std::int32_t Count, const QString& S, bool UseThousands)
{
  if (Count == 1)
    return FormatSafe(OneFormat, {S});
  if (Count == 0 && !NoneText.isEmpty())
    return NoneText;
  if (UseThousandsFor(Count, UseThousands))
    return FormatSafe(WithThousands(ManyFormat), {double(Count), S});
  return FormatSafe(ManyFormat, {Count, S});
}

bool ContainsAnyChar(const QString& Text, QStringView Chars)
{
  for (QChar Ch : Chars)
    if (PosIgnoreCase(QString(Ch), Text) > 0)
      return true;
  return false;
}

QString DeleteChars(const QString& Text, qsizetype Index, qsizetype Count)
{
  if (Index < 1 || Index > Text.size() || Count < 1)
    return Text;
  return QString(Text).remove(Index - 1, Count);
}

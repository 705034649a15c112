#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <bitset>
#include <cstdint>

// Free text routines. Positions are 1-based; 0 means "not found". Upper and
// lower case are the Unicode case pairs that the user's locale applies.

// Case change applied by ChangeCase.
enum TTextChange
{
  tcNone,
  tcLower,
  tcUpper
};

// Separators of the integer token readers: characters 0 to 255. A character
// above 255 is never a member.
using TCharSet = std::bitset<256>;

// The set of the characters of Chars; characters above 255 are ignored.
TCharSet MakeCharSet(QStringView Chars);

// --- Search, case and characters ---

// Position of SubText in Text, ignoring case; 0 when SubText is empty or absent.
// Characters are compared one by one, so the position is one in Text itself.
qsizetype PosIgnoreCase(const QString& SubText, const QString& Text);

// PosIgnoreCase begun at position Offset; 0 when Offset is below 1 or SubText
// does not fit after it.
qsizetype PosExIgnoreCase(const QString& SubText, const QString& Text, qsizetype Offset);

QString ChangeCase(const QString& Text, TTextChange Change);

// Text without any blank (U+0020); tabs and other white space stay.
QString RemoveSpaces(const QString& Text);

// Text without any of the characters of Chars; an empty Chars removes nothing.
QString RemoveChars(const QString& Text, QStringView Chars);

// Count copies of Ch.
QString RepeatChar(QChar Ch, std::uint8_t Count);

// Name as it may stand in a log line: every control character written as
// "\xNN" (line and paragraph separators as "\uNNNN"), so that a file or
// device name cannot start a line of its own or hide what follows it; a byte
// of a file name that is no UTF-8 (DecodeFileName) shows as "\xNN" too, and
// any other surrogate without its partner as "\uNNNN". A backslash of the
// name is doubled, so that an escape and a name that reads like one (a file
// named "a\x09b") never look the same.
QString LogName(const QString& Name);

// 0 to 15 for a hexadecimal digit (0-9, A-F, a-f); -1 for any other character.
// Inline, so that the device backends' own library (which decodes ids with
// it) takes nothing else of this library along.
inline int HexDigitValue(QChar Ch)
{
  const char16_t C = Ch.unicode();
  if (C >= u'0' && C <= u'9')
    return C - u'0';
  if (C >= u'a' && C <= u'f')
    return C - u'a' + 10;
  if (C >= u'A' && C <= u'F')
    return C - u'A' + 10;
  return -1;
}

bool TextIsEmpty(const QString& Text);
QString ReplaceChar(const QString& Text, QChar OldCh, QChar NewCh);

// Text without its leading (trailing) run of Ch.
QString StripLeadingChar(const QString& Text, QChar Ch);
QString StripTrailingChar(const QString& Text, QChar Ch);

// --- Token readers ---
// A routine that takes Text by reference deletes from its front what it read,
// the separator that ended the token included.

// The text before the first Separator, or all of Text when there is none.
QString CutToken(QString& Text, QChar Separator);

// CutToken without changing Text.
QString FirstToken(const QString& Text, QChar Separator);

// Reads an integer token that ends at the first character of Separators.
// Leading characters up to U+0020 are skipped; when nothing is left, returns
// Default and leaves Failed alone. The token may hold leading blanks, a sign
// and decimal digits, or hexadecimal digits after "$", "x", "X", "0x" or "0X";
// it must be used up and lie in the signed 64-bit range. An invalid token gives
// Default and sets Failed; Failed is never cleared, so one flag can serve
// several calls.
std::int64_t CutIntTokenSet(QString& Text, const TCharSet& Separators, std::int64_t Default, bool& Failed);

// CutIntTokenSet with Separator alone; a Separator above U+00FF ends no token.
std::int64_t CutIntTokenErr(QString& Text, QChar Separator, std::int64_t Default, bool& Failed);

// CutIntTokenErr without the failure flag.
std::int64_t CutIntToken(QString& Text, QChar Separator, std::int64_t Default);

// Reads a token that may be enclosed in Quote characters and then hold
// Separator; a doubled Quote inside stands for one. An unquoted token is not
// trimmed on the right. A quoted token comes back without its quotes, unless
// it has no closing Quote (or nothing between the quotes) and does not end
// with Quote: then it comes back as written. A token that begins with Quote
// and is two characters long or shorter is empty.
QString CutQuotedToken(QString& Text, QChar Separator, QChar Quote);

// The entries of a comma list as JoinCommaList writes it: an entry may be
// enclosed in double quotes and then hold commas, blanks and doubled quotes
// (CutQuotedToken). Blanks and control characters around an entry are not
// part of it, those inside its quotes are; empty entries are left out.
QStringList SplitCommaList(const QString& Text);

// Entries joined with ",", each one holding a blank, a comma or a double
// quote enclosed in double quotes (QuoteIfNeeded): SplitCommaList gives them
// back unchanged.
QString JoinCommaList(const QStringList& Entries);

// The tokens of Text (read by CutQuotedToken) joined with CR LF. Count is the
// number of tokens, where an empty first token does not count; the first token
// always starts the result.
QString QuotedListToLines(const QString& Text, QChar Separator, QChar Quote, int& Count);

// The text from the first Delimiter at or after Pos up to the next Delimiter,
// both included; Pos then points just past it. Empty, Pos unchanged, when
// there is no such pair.
QString NextEnclosedToken(const QString& Text, QChar Delimiter, qsizetype& Pos);

// --- Quoting ---

// The text after the opening Quote of Token (its first character) up to its
// closing Quote, each doubled Quote made one. Closed tells whether a closing
// Quote was found.
QString Dequote(QStringView Token, QChar Quote, bool& Closed);

// Text in double quotes, with each double quote in it doubled, when Chars is
// empty or Text holds any character of Chars; otherwise Text. Empty stays empty.
QString QuoteIfNeeded(const QString& Text, QStringView Chars);

// --- Command-line options ---

// True when Arg is an option rather than a name: it starts with "-", or it
// starts with "/", the text up to the first ":" (or the end) is one or more
// letters, and Arg names no existing file or folder. "/f", "/lang:de" and
// "/ini:/home/u/k.ini" are options; "/home/u/x.gz" and "/" are names.
bool IsOptionArgument(const QString& Arg);

// When Arg is an option, sets Option to Arg without its sign and returns true;
// otherwise returns false and leaves Option alone.
bool SplitOptionArgument(const QString& Arg, QString& Option);

// True when Typed, in lower case, is a leading part of the keyword Name (given
// in lower case). An empty Typed matches every keyword.
bool MatchesOptionName(const QString& Typed, const QString& Name);

// When the text of Option before its first ":" matches Name, deletes that text
// and the ":" and returns true, leaving the value (possibly empty). An Option
// without ":" never matches.
bool StripOptionName(QString& Option, const QString& Name);

// --- Count phrases and character tests ---

// OneText for Count 1; NoneText for Count 0 unless NoneText is empty;
// otherwise Format filled with Count (FormatSafe). With UseThousands and a
// Count above 9999, every "%u" of Format shows the count with the locale's
// thousands separators ("12,345 files").
QString CountPhrase(const QString& NoneText, const QString& OneText, const QString& Format,
                    std::int32_t Count, bool UseThousands);

// CountPhrase with a second argument S: OneFormat is filled with S alone,
// ManyFormat with Count and S.
QString CountPhraseStr(const QString& NoneText, const QString& OneFormat, const QString& ManyFormat,
                       std::int32_t Count, const QString& S, bool UseThousands);

// True when any character of Chars occurs in Text, ignoring case; false for an
// empty Chars.
bool ContainsAnyChar(const QString& Text, QStringView Chars);

// Text without the Count characters from the 1-based position Index on. An
// Index outside Text or a Count below 1 removes nothing; a Count beyond the
// end removes up to the end.
QString DeleteChars(const QString& Text, qsizetype Index, qsizetype Count);

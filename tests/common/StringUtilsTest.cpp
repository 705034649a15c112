#include "common/StringUtils.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <gtest/gtest.h>

#include <limits>
#include <utility>

using namespace Qt::StringLiterals;

TEST(StringUtils, CaseInsensitiveSearch)
{
  struct TCase
  {
    QString SubText, Text;
    qsizetype Offset, Expected;
  } const Cases[] = {
      {u"LO"_s, u"Hello"_s, 1, 4},
      {u"hEL"_s, u"hello hello"_s, 2, 7},
      {u"\u00E9t\u00E9"_s, u"\u00C9T\u00C9"_s, 1, 1}, // the case pairs apply beyond ASCII
      {u""_s, u"abc"_s, 1, 0},
      {u"x"_s, u"abc"_s, 1, 0},
      {u"b"_s, u"abc"_s, 0, 0},
      {u"c"_s, u"abc"_s, 3, 3},
      {u"bc"_s, u"abc"_s, 3, 0},      // does not fit after the offset
      {u"ab"_s, u"\u00DFab"_s, 1, 2}, // "ß" is one character of Text, not "SS"
  };
  for (const TCase& Case : Cases) {
    EXPECT_EQ(PosExIgnoreCase(Case.SubText, Case.Text, Case.Offset), Case.Expected)
        << Case.Text.toStdString();
    if (Case.Offset == 1) {
      EXPECT_EQ(PosIgnoreCase(Case.SubText, Case.Text), Case.Expected) << Case.Text.toStdString();
    }
  }
}

TEST(StringUtils, CharacterRoutines)
{
  EXPECT_EQ(ChangeCase(u"Ab\u00C9"_s, tcLower), u"ab\u00E9"_s);
  EXPECT_EQ(ChangeCase(u"Ab\u00E9"_s, tcUpper), u"AB\u00C9"_s);
  EXPECT_EQ(ChangeCase(u"Ab"_s, tcNone), u"Ab"_s);
  EXPECT_EQ(RemoveSpaces(u" a b\tc "_s), u"ab\tc"_s);
  EXPECT_EQ(RemoveChars(u"a,b;c"_s, u",;"), u"abc"_s);
  EXPECT_EQ(RemoveChars(u"a,b"_s, u""), u"a,b"_s);
  EXPECT_EQ(RepeatChar(u'x', 0), u""_s);
  EXPECT_EQ(RepeatChar(u'x', 255).size(), 255);
  EXPECT_EQ(ReplaceChar(u"a\\b\\c"_s, u'\\', u'/'), u"a/b/c"_s);
  EXPECT_EQ(StripLeadingChar(u"00100"_s, u'0'), u"100"_s);
  EXPECT_EQ(StripTrailingChar(u"/a//"_s, u'/'), u"/a"_s);
  EXPECT_EQ(StripTrailingChar(u"///"_s, u'/'), u""_s);
}

// A name cannot start a log line of its own, hide what follows or pass for
// another name.
TEST(StringUtils, LogNamesEscapeControlCharacters)
{
  struct TCase
  {
    QString Name, Expected;
  } const Cases[] = {
      {u"plain name.txt"_s, u"plain name.txt"_s},
      {u"a\r\n  *** b"_s, u"a\\x0D\\x0A  *** b"_s},
      {u"tab\tdel\x7f"_s, u"tab\\x09del\\x7F"_s},
      // A name that reads like an escape is told from the escape itself.
      {u"a\\x09b"_s, u"a\\\\x09b"_s},
      {u"a\tb"_s, u"a\\x09b"_s},
      {u"a\nb\x01"_s, u"a\\x0Ab\\x01"_s},
      {u"line\u2028sep\u0085"_s, u"line\\u2028sep\\x85"_s},
      {u"para\u2029\u00A0"_s, u"para\\u2029\u00A0"_s}, // a no-break space is no control
      // Bytes of a file name that are no UTF-8, and a lone surrogate.
      {u"caf"_s + QChar(0xDCE9) + QChar(0xDCFF) + QChar(0xD800), u"caf\\xE9\\xFF\\uD800"_s},
      {u"smile \U0001F600"_s, u"smile \U0001F600"_s},
  };
  for (const TCase& Case : Cases)
    EXPECT_EQ(LogName(Case.Name), Case.Expected) << Case.Name.toStdString();
}

TEST(StringUtils, HexDigitValue)
{
  struct TCase
  {
    char16_t Ch;
    int Expected;
  } const Cases[] = {
      {u'0', 0},
      {u'9', 9},
      {u'a', 10},
      {u'f', 15},
      {u'A', 10},
      {u'F', 15},
      {u'/', -1},
      {u':', -1},
      {u'@', -1},
      {u'G', -1},
      {u'`', -1},
      {u'g', -1},
      {u' ', -1},
      {u'\0', -1},
      // A full-width "A", an Arabic-Indic one (a digit, but no hexadecimal
      // one) and a capital dotted I (no letter of the digits in any case).
      {u'\uFF21', -1},
      {u'\u0661', -1},
      {u'\u0130', -1},
  };
  for (const TCase& Case : Cases)
    EXPECT_EQ(HexDigitValue(QChar(Case.Ch)), Case.Expected) << int(Case.Ch);
}

TEST(StringUtils, CutToken)
{
  QString Text = u"a;b;;c"_s;
  EXPECT_EQ(FirstToken(Text, u';'), u"a"_s);
  EXPECT_EQ(CutToken(Text, u';'), u"a"_s);
  EXPECT_EQ(CutToken(Text, u';'), u"b"_s);
  EXPECT_EQ(CutToken(Text, u';'), u""_s);
  EXPECT_EQ(Text, u"c"_s);
  EXPECT_EQ(CutToken(Text, u';'), u"c"_s);
  EXPECT_TRUE(Text.isEmpty());
  EXPECT_EQ(CutToken(Text, u';'), u""_s);
}

TEST(StringUtils, CutIntToken)
{
  constexpr std::int64_t Default = -99;
  struct TCase
  {
    QString Text;
    std::int64_t Expected;
    bool Failed;
    QString Rest;
  } const Cases[] = {
      {u"12,34"_s, 12, false, u"34"_s},
      {u",34"_s, Default, true, u"34"_s},
      {u"  7"_s, 7, false, u""_s},
      {u"1 ,2"_s, Default, true, u"2"_s}, // the token holds a trailing blank
      {u"$1F"_s, 31, false, u""_s},
      {u"0x1f,"_s, 31, false, u""_s},
      {u"-X10"_s, -16, false, u""_s},
      {u"+5"_s, 5, false, u""_s},
      {u"0x,1"_s, Default, true, u"1"_s},
      {u"12abc"_s, Default, true, u""_s},
      {u"\t\n"_s, Default, false, u""_s}, // nothing left to read: not a failure
      {u"9223372036854775807"_s, std::numeric_limits<std::int64_t>::max(), false, u""_s},
      {u"-9223372036854775808"_s, std::numeric_limits<std::int64_t>::min(), false, u""_s},
      {u"9223372036854775808"_s, Default, true, u""_s},
      {u"$8000000000000000"_s, Default, true, u""_s},
      {u"\uFF11"_s, Default, true, u""_s}, // only ASCII digits count
  };
  for (const TCase& Case : Cases) {
    QString Text = Case.Text;
    bool Failed = false;
    EXPECT_EQ(CutIntTokenErr(Text, u',', Default, Failed), Case.Expected) << Case.Text.toStdString();
    EXPECT_EQ(Failed, Case.Failed) << Case.Text.toStdString();
    EXPECT_EQ(Text, Case.Rest) << Case.Text.toStdString();
  }

  // The flag is never cleared, so one check after several reads is enough.
  QString Text = u"x,2"_s;
  bool Failed = false;
  CutIntTokenErr(Text, u',', 0, Failed);
  EXPECT_EQ(CutIntTokenErr(Text, u',', 0, Failed), 2);
  EXPECT_TRUE(Failed);

  Text = u"1;2 3"_s;
  EXPECT_EQ(CutIntToken(Text, u';', 0), 1);
  const TCharSet Separators = MakeCharSet(u" ;");
  EXPECT_EQ(CutIntTokenSet(Text, Separators, 0, Failed), 2);
  EXPECT_EQ(CutIntTokenSet(Text, Separators, 0, Failed), 3);
}

TEST(StringUtils, CutQuotedToken)
{
  struct TCase
  {
    QString Text, Expected, Rest;
  } const Cases[] = {
      {u"~a,b~,c"_s, u"a,b"_s, u"c"_s}, {u"~~,c"_s, u""_s, u"c"_s},
      {u"ab ,c"_s, u"ab "_s, u"c"_s},   {u"~say ~~hi~~~"_s, u"say ~hi~"_s, u""_s},
      {u"~abc"_s, u"~abc"_s, u""_s},                             // not closed: kept as written
      {u"~ab~x ,c"_s, u"ab"_s, u"c"_s},                          // after the closing quote is dropped
      {u"~~x,c"_s, u"~~x"_s, u"c"_s},                            // nothing between the quotes
      {u"~a~  ,c"_s, u"a"_s, u"c"_s},   {u"~x"_s, u""_s, u""_s}, // too short to hold a quoted token
      {u"  \tx"_s, u"x"_s, u""_s},      {u"   "_s, u""_s, u""_s},
  };
  for (const TCase& Case : Cases) {
    QString Text = Case.Text;
    EXPECT_EQ(CutQuotedToken(Text, u',', u'~'), Case.Expected) << Case.Text.toStdString();
    EXPECT_EQ(Text, Case.Rest) << Case.Text.toStdString();
  }
}

// Addresses and file names in one comma list: blanks around an entry go,
// those inside its quotes stay, and what JoinCommaList writes reads back.
TEST(StringUtils, CommaLists)
{
  // Each text with the entries it holds.
  const std::pair<QString, QStringList> Cases[] = {
      {u"a@x.org, b@y.org"_s, {u"a@x.org"_s, u"b@y.org"_s}},
      {u" a@x.org \t,\tb@y.org\r\n"_s, {u"a@x.org"_s, u"b@y.org"_s}},
      {u",, a ,,"_s, {u"a"_s}},
      {u""_s, {}},
      {u"  ,  "_s, {}},
      {u"/logs/run 1.log"_s, {u"/logs/run 1.log"_s}},
      {u"\" /data/x \" , /data/y"_s, {u" /data/x "_s, u"/data/y"_s}}, // quoted blanks stay
      {u"\"a,b\",\"say \"\"hi\"\"\""_s, {u"a,b"_s, u"say \"hi\""_s}}, // quoted comma and quote
      {u"\"open ,x"_s, {u"\"open ,x"_s}},                             // not closed: as written
  };
  for (const auto& [Text, Expected] : Cases)
    EXPECT_EQ(SplitCommaList(Text), Expected) << Text.toStdString();

  const QStringList Entries{u"plain"_s, u" lead"_s,   u"trail "_s,
                            u"a,b"_s,   u"q\"uote"_s, u"\"Doe, J\" <j@x.org>"_s};
  EXPECT_EQ(JoinCommaList(Entries),
            u"plain,\" lead\",\"trail \",\"a,b\",\"q\"\"uote\",\"\"\"Doe, J\"\" <j@x.org>\""_s);
  EXPECT_EQ(SplitCommaList(JoinCommaList(Entries)), Entries);
}

TEST(StringUtils, QuotedListToLines)
{
  struct TCase
  {
    QString Text, Expected;
    int Count;
  } const Cases[] = {
      {u",a"_s, u"\r\na"_s, 1},
      {u"\"x,y\",z,"_s, u"x,y\r\nz"_s, 2},
      {u"a,,b"_s, u"a\r\n\r\nb"_s, 3},
      {u""_s, u""_s, 0},
  };
  for (const TCase& Case : Cases) {
    int Count = -1;
    EXPECT_EQ(QuotedListToLines(Case.Text, u',', u'"', Count), Case.Expected) << Case.Text.toStdString();
    EXPECT_EQ(Count, Case.Count) << Case.Text.toStdString();
  }
}

TEST(StringUtils, NextEnclosedToken)
{
  const QString Text = u"x %date% y %time%"_s;
  qsizetype Pos = 1;
  EXPECT_EQ(NextEnclosedToken(Text, u'%', Pos), u"%date%"_s);
  EXPECT_EQ(Pos, 9);
  EXPECT_EQ(NextEnclosedToken(Text, u'%', Pos), u"%time%"_s);
  EXPECT_EQ(Pos, Text.size() + 1);
  EXPECT_EQ(NextEnclosedToken(Text, u'%', Pos), u""_s);
  EXPECT_EQ(Pos, Text.size() + 1);

  Pos = 1;
  EXPECT_EQ(NextEnclosedToken(u"50% off"_s, u'%', Pos), u""_s);
  EXPECT_EQ(Pos, 1);
  Pos = 0;
  EXPECT_EQ(NextEnclosedToken(Text, u'%', Pos), u""_s);
  EXPECT_EQ(Pos, 0);
}

TEST(StringUtils, QuoteIfNeeded)
{
  struct TCase
  {
    QString Text;
    QStringView Chars;
    QString Expected;
  } const Cases[] = {
      {u"/home/u/My Files"_s, u" ", u"\"/home/u/My Files\""_s},
      {u"/home/u/x"_s, u" ", u"/home/u/x"_s},
      {u"a,b"_s, u" ,", u"\"a,b\""_s},
      {u"say \"hi\""_s, u" ", u"\"say \"\"hi\"\"\""_s},
      {u"a\"b"_s, u"", u"\"a\"\"b\""_s}, // no characters: always quoted
      {u""_s, u"", u""_s},
  };
  for (const TCase& Case : Cases)
    EXPECT_EQ(QuoteIfNeeded(Case.Text, Case.Chars), Case.Expected) << Case.Text.toStdString();
}

TEST(StringUtils, OptionNames)
{
  struct TMatch
  {
    QString Typed;
    bool Expected;
  } const Matches[] = {
      {u"L"_s, true},      {u"lan"_s, true}, {u"LANG"_s, true},
      {u"langs"_s, false}, {u""_s, true},    {u"x"_s, false},
  };
  for (const TMatch& Case : Matches)
    EXPECT_EQ(MatchesOptionName(Case.Typed, u"lang"_s), Case.Expected) << Case.Typed.toStdString();

  struct TStrip
  {
    QString Option;
    bool Expected;
    QString Rest;
  } const Strips[] = {
      {u"Lang:de"_s, true, u"de"_s},
      {u"lang"_s, false, u"lang"_s},
      {u"x:1"_s, false, u"x:1"_s},
      {u"l:"_s, true, u""_s},
      {u"ini:/home/u/k.ini"_s, false, u"ini:/home/u/k.ini"_s},
      {u"la:a:b"_s, true, u"a:b"_s}, // the value starts after the first colon
  };
  for (const TStrip& Case : Strips) {
    QString Option = Case.Option;
    EXPECT_EQ(StripOptionName(Option, u"lang"_s), Case.Expected) << Case.Option.toStdString();
    EXPECT_EQ(Option, Case.Rest) << Case.Option.toStdString();
  }
}

TEST(StringUtils, OptionArguments)
{
  ASSERT_TRUE(QDir(u"/tmp"_s).exists());
  ASSERT_FALSE(QFileInfo::exists(u"/tmpx"_s));

  struct TCase
  {
    QString Arg;
    bool Option;
  } const Cases[] = {
      {u"/f"_s, true},
      {u"/close"_s, true},
      {u"/lang:de"_s, true},
      {u"/ini:/home/u/k.ini"_s, true},
      {u"-x"_s, true},
      {u"--help"_s, true},
      {u"/tmpx"_s, true},
      {u"/tmp"_s, false}, // letters only, but an existing folder
      {u"/home/u/x.gz"_s, false},
      {u"/"_s, false},
      {u"/:x"_s, false},
      {u"/a1"_s, false},
      {u"x.gz"_s, false},
      {u""_s, false},
  };
  for (const TCase& Case : Cases) {
    EXPECT_EQ(IsOptionArgument(Case.Arg), Case.Option) << Case.Arg.toStdString();
    QString Option = u"unchanged"_s;
    EXPECT_EQ(SplitOptionArgument(Case.Arg, Option), Case.Option) << Case.Arg.toStdString();
    EXPECT_EQ(Option, Case.Option ? Case.Arg.mid(1) : u"unchanged"_s) << Case.Arg.toStdString();
  }
}

TEST(StringUtils, CountPhrasesAndCharacters)
{
  const QLocale Saved;
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  const QString Files = u"%u files"_s;
  const QString Many = u"%u files totaling %s"_s;
  struct TCase
  {
    const char* Name;
    QString Actual;
    QString Expected;
  } const Cases[] = {
      {"one", CountPhrase(u"No files"_s, u"1 file"_s, Files, 1, true), u"1 file"_s},
      {"none", CountPhrase(u"No files"_s, u"1 file"_s, Files, 0, true), u"No files"_s},
      {"none without text", CountPhrase(u""_s, u"1 file"_s, Files, 0, true), u"0 files"_s},
      {"thousands", CountPhrase(u""_s, u""_s, Files, 12345, true), u"12,345 files"_s},
      {"thousands off", CountPhrase(u""_s, u""_s, Files, 12345, false), u"12345 files"_s},
      {"thousands from 10000 on", CountPhrase(u""_s, u""_s, Files, 9999, true), u"9999 files"_s},
      {"str one", CountPhraseStr(u""_s, u"1 file totaling %s"_s, Many, 1, u"5 KB"_s, true),
       u"1 file totaling 5 KB"_s},
      {"str none", CountPhraseStr(u"No files"_s, u""_s, Many, 0, u"0 B"_s, true), u"No files"_s},
      {"str many", CountPhraseStr(u"No files"_s, u""_s, Many, 12345, u"5 MB"_s, true),
       u"12,345 files totaling 5 MB"_s},
      {"delete middle", DeleteChars(u"abcdef"_s, 2, 3), u"aef"_s},
      {"delete past the end", DeleteChars(u"abcdef"_s, 5, 100), u"abcd"_s},
      {"delete huge count", DeleteChars(u"abcdef"_s, 2, std::numeric_limits<qsizetype>::max()), u"a"_s},
      {"delete index 0", DeleteChars(u"abcdef"_s, 0, 2), u"abcdef"_s},
      {"delete beyond", DeleteChars(u"abcdef"_s, 7, 1), u"abcdef"_s},
      {"delete nothing", DeleteChars(u"abcdef"_s, 1, 0), u"abcdef"_s},
  };
  for (const TCase& Case : Cases)
    EXPECT_EQ(Case.Actual, Case.Expected) << Case.Name;
  QLocale::setDefault(Saved);

  struct TChars
  {
    QString Text, Chars;
    bool Expected;
  } const CharCases[] = {
      {u"Hello"_s, u"xL"_s, true},   {u"\u00E4pfel"_s, u"\u00C4"_s, true},
      {u"Hello"_s, u"xyz"_s, false}, {u"Hello"_s, u""_s, false},
      {u""_s, u"a"_s, false},
  };
  for (const TChars& Case : CharCases)
    EXPECT_EQ(ContainsAnyChar(Case.Text, Case.Chars), Case.Expected) << Case.Text.toStdString();
}

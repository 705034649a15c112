#include "engine/TextFilter.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

enum TKind
{
  kMasks,     // mask list, not a file filter
  kFileMasks, // mask list of a file filter
  kRegex,     // case-sensitive regular expression
  kRegexCase  // regular expression without regard to case
};

TTextFilter MakeFilter(TKind Kind)
{
  return TTextFilter(Kind == kFileMasks, Kind == kRegexCase);
}

} // namespace

TEST(TextFilter, NewAndResetFiltersPassEverything)
{
  for (bool FileFilter : {false, true})
    for (bool IgnoreCase : {false, true}) {
      TTextFilter Filter(FileFilter, IgnoreCase);
      EXPECT_EQ(Filter.Mode(), fmOff);
      EXPECT_TRUE(Filter.MatchesFilter(u"a.txt"_s));
      Filter.SetMode(fmInclude);
      EXPECT_TRUE(Filter.MatchesFilter(u"Makefile"_s));
      Filter.SetRegular(true);
      EXPECT_EQ(Filter.Filter(), Filter.MatchAll());
      EXPECT_TRUE(Filter.MatchesFilter(u"Makefile"_s));
    }

  TTextFilter Filter(true, true);
  Filter.SetMode(fmInclude);
  Filter.SetFilter(u"*.txt"_s);
  Filter.Reset();
  EXPECT_EQ(Filter.Mode(), fmOff);
  EXPECT_FALSE(Filter.Regular());
  EXPECT_EQ(Filter.Filter(), u"*"_s);
}

TEST(TextFilter, Matching)
{
  const QString LongRun(5000, u'a');
  struct TCase
  {
    const char* Name;
    TKind Kind;
    TFilterMode Mode;
    QString Filter;
    QString Text;
    bool Passes;
    QChar Separator = u'|'; // set after the filter text
  } const Cases[] = {
      {"one of two masks", kFileMasks, fmInclude, u"*.txt|*.doc"_s, u"a.txt"_s, true},
      {"neither mask", kFileMasks, fmInclude, u"*.txt|*.doc"_s, u"a.pdf"_s, false},
      {"exclude inverts a hit", kFileMasks, fmExclude, u"*.txt|*.doc"_s, u"a.txt"_s, false},
      {"exclude inverts a miss", kFileMasks, fmExclude, u"*.txt|*.doc"_s, u"a.pdf"_s, true},
      {"off ignores the filter", kFileMasks, fmOff, u"*.txt"_s, u"a.pdf"_s, true},
      {"bare name means any extension", kFileMasks, fmInclude, u"readme"_s, u"README.md"_s, true},
      {"star-dot matches no extension", kFileMasks, fmInclude, u"*."_s, u"Makefile"_s, true},
      {"star-dot misses an extension", kFileMasks, fmInclude, u"*."_s, u"a.txt"_s, false},
      {"star-dot only for file filters", kMasks, fmInclude, u"*."_s, u"Makefile"_s, false},
      {"the dot is literal", kMasks, fmInclude, u"*.*"_s, u"Makefile"_s, false},
      {"plus: all match", kFileMasks, fmInclude, u"+*.txt|!temp*"_s, u"notes.txt"_s, true},
      {"plus: negated item fails", kFileMasks, fmInclude, u"+*.txt|!temp*"_s, u"temp1.txt"_s, false},
      {"plus: first item fails", kFileMasks, fmInclude, u"+*.txt|!temp*"_s, u"notes.doc"_s, false},
      {"negated mask passes others", kMasks, fmInclude, u"!*.bak"_s, u"a.txt"_s, true},
      {"negated mask ignores case", kMasks, fmInclude, u"!*.bak"_s, u"a.BAK"_s, false},
      {"empty first item passes all", kMasks, fmInclude, u"|*.txt"_s, u"a.pdf"_s, true},
      {"empty item stays empty", kFileMasks, fmInclude, u"|*.txt"_s, u"a.pdf"_s, true},
      {"empty item after a miss", kMasks, fmInclude, u"*.txt|"_s, u"a.pdf"_s, false},
      {"question mark is one char", kMasks, fmInclude, u"data?.csv"_s, u"data12.csv"_s, false},
      {"non-ASCII case", kMasks, fmInclude, u"\u00C4*"_s, u"\u00E4pfel.txt"_s, true},
      {"question mark over a surrogate pair", kMasks, fmInclude, u"?.txt"_s, u"\U0001F600.TXT"_s, true},
      {"range ignores case", kMasks, fmInclude, u"[a-c]*"_s, u"Banana"_s, true},
      {"negated set", kMasks, fmInclude, u"[!a-c]*"_s, u"banana"_s, false},
      {"negated set miss", kMasks, fmInclude, u"[!a-c]*"_s, u"dog"_s, true},
      {"dash at the edge is literal", kMasks, fmInclude, u"[-x]y"_s, u"-y"_s, true},
      {"many stars, long text, no hit", kMasks, fmInclude, u"*a*a*a*a*a*a*a*a*b*"_s, LongRun, false},
      {"many stars, long text, hit", kMasks, fmInclude, u"*a*a*a*a*a*a*a*a*b*"_s, LongRun + u'b', true},
      {"prefix and end may not overlap", kMasks, fmInclude, u"ab*bc"_s, u"abc"_s, false},
      {"star between prefix and end", kMasks, fmInclude, u"ab*bc"_s, u"abbc"_s, true},
      {"list cut at a new separator", kMasks, fmInclude, u"*.txt;*.doc"_s, u"a.doc"_s, true, u';'},
      {"illegal item fails, negated or not", kMasks, fmInclude, u"!x[y;z]"_s, u"a"_s, false, u';'},
      {"old separator is literal", kMasks, fmInclude, u"*.txt|*.doc"_s, u"a.doc"_s, false, u';'},
      {"regex anchors", kRegex, fmInclude, u"^a.*z$"_s, u"abcz"_s, true},
      {"regex anchors miss", kRegex, fmInclude, u"^a.*z$"_s, u"abc"_s, false},
      {"regex exclude", kRegex, fmExclude, u"^a.*z$"_s, u"abcz"_s, false},
      {"regex matches anywhere", kRegex, fmInclude, u"txt"_s, u"a.txt.bak"_s, true},
      {"regex keeps case", kRegex, fmInclude, u"^a.*z$"_s, u"ABCZ"_s, false},
      {"regex ignores case", kRegexCase, fmInclude, u"^a.*z$"_s, u"ABCZ"_s, true},
      {"regex non-ASCII case", kRegexCase, fmInclude, u"^\u00E4"_s, u"\u00C4pfel"_s, true},
      {"regex word chars are Unicode", kRegex, fmInclude, u"^\\w+$"_s, u"\u00C4pfel"_s, true},
      {"regex dot is one code point", kRegex, fmInclude, u"^.\\.txt$"_s, u"\U0001F600.txt"_s, true},
      {"regex lone surrogate", kRegex, fmInclude, u"^x.y$"_s, u"x"_s + QChar(0xD800) + u"y"_s, true},
  };
  for (const TCase& Case : Cases) {
    TTextFilter Filter = MakeFilter(Case.Kind);
    Filter.SetRegular(Case.Kind == kRegex || Case.Kind == kRegexCase);
    Filter.SetMode(Case.Mode);
    Filter.SetFilter(Case.Filter);
    Filter.SetSeparator(Case.Separator);
    EXPECT_EQ(Filter.MatchesFilter(Case.Text), Case.Passes) << Case.Name;
  }
}

TEST(TextFilter, StoredFilterTexts)
{
  struct TCase
  {
    TKind Kind;
    QString Value, Stored;
  } const Cases[] = {
      {kFileMasks, u"readme|*.txt||!temp*"_s, u"readme.*|*.txt||!temp*.*"_s},
      {kFileMasks, u"*.|a."_s, u"*.|a."_s},
      {kMasks, u"readme"_s, u"readme"_s},
      {kMasks, u""_s, u"*"_s},
      {kRegex, u""_s, u"."_s},
  };
  for (const TCase& Case : Cases) {
    TTextFilter Filter = MakeFilter(Case.Kind);
    Filter.SetRegular(Case.Kind == kRegex);
    Filter.SetFilter(Case.Value);
    EXPECT_EQ(Filter.Filter(), Case.Stored) << Case.Value.toStdString();
  }
}

TEST(TextFilter, IllegalFiltersFallBackToMatchAll)
{
  struct TCase
  {
    TKind Kind;
    QString Value;
    QString Error;
  } const Cases[] = {
      {kRegex, u"("_s, u"Illegal regular expression!"_s},
      {kRegexCase, u"a[b"_s, u"Illegal regular expression!"_s},
      {kMasks, u"["_s, u"Illegal mask!"_s},
      {kMasks, u"*.txt|[]"_s, u"Illegal mask!"_s},
      {kMasks, u"*.txt|[z-a]"_s, u"Illegal mask!"_s},
      {kFileMasks, u"[!"_s, u"Illegal mask!"_s},
  };
  for (const TCase& Case : Cases) {
    const bool Regular = Case.Kind == kRegex || Case.Kind == kRegexCase;
    TTextFilter Filter = MakeFilter(Case.Kind);
    Filter.SetRegular(Regular);
    Filter.SetMode(fmInclude);
    Filter.SetFilter(u"zzz"_s);
    try {
      Filter.SetFilter(Case.Value);
      ADD_FAILURE() << "no error for " << Case.Value.toStdString();
    } catch (const EFilterError& Error) {
      EXPECT_EQ(Error.Message(), Case.Error) << Case.Value.toStdString();
    }
    EXPECT_EQ(Filter.Regular(), Regular) << Case.Value.toStdString();
    EXPECT_EQ(Filter.Filter(), Filter.MatchAll()) << Case.Value.toStdString();
    EXPECT_TRUE(Filter.MatchesFilter(u"anything"_s)) << Case.Value.toStdString();
  }
}

TEST(TextFilter, AssignTakesKindModeTextAndSeparator)
{
  TTextFilter Source(false, false);
  Source.SetSeparator(u';');
  Source.SetMode(fmExclude);
  Source.SetFilter(u"*.bak;*.tmp"_s);

  TTextFilter Target(true, true);
  Target.SetRegular(true);
  Target.Assign(Source);
  EXPECT_FALSE(Target.Regular());
  EXPECT_EQ(Target.Mode(), fmExclude);
  EXPECT_EQ(Target.Separator(), u';');
  EXPECT_EQ(Target.Filter(), u"*.bak;*.tmp"_s);
  EXPECT_FALSE(Target.MatchesFilter(u"a.tmp"_s));
  EXPECT_TRUE(Target.MatchesFilter(u"a.txt"_s));

  // The target's own case option applies to the expression it takes over.
  Source.SetRegular(true);
  Source.SetMode(fmInclude);
  Source.SetFilter(u"^x"_s);
  Target.Assign(Source);
  EXPECT_TRUE(Target.Regular());
  EXPECT_EQ(Target.Filter(), u"^x"_s);
  EXPECT_TRUE(Target.MatchesFilter(u"X.txt"_s));
  EXPECT_FALSE(Source.MatchesFilter(u"X.txt"_s));
}

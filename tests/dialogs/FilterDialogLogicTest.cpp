/*
 * Uses GoogleTest to check the filter form's text helpers. These cover swapping the match-all text
 * when the regular-expression box changes and adding or dropping the leading plus that marks AND
 * evaluation. They also cover splitting and joining masks at the bar and the error text for
 * invalid input. The second half runs AcceptFilterChoice on a TTextFilter. An accepted choice sets
 * mode, expression flag, text and history, and clears the error. A rejected one leaves the filter
 * as it was, keeps the history empty and names examples of the expected kind.
 */
#include "dialogs/FilterDlg.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace Qt::StringLiterals;

// GoogleTest uses a PrintTo overload for a value's type when it prints a failed expectation; this
// one shows the text in quotes.
[[maybe_unused]] static void PrintTo(const QString& Text, std::ostream* Out)
{
  *Out << '"' << Text.toStdString() << '"';
}

[[maybe_unused]] static void PrintTo(const QStringList& Texts, std::ostream* Out)
{
  *Out << '[' << Texts.join(u',').toStdString() << ']';
}

TEST(FilterText, RegularExpressionBoxSwapsOnlyTheMatchAllText)
{
  const struct
  {
    QString Text;
    bool Regular;
    QString Expected;
  } Cases[] = {
      {u"*"_s, true, u"."_s}, {u"."_s, false, u"*"_s},        {u"*"_s, false, u"*"_s},
      {u"."_s, true, u"."_s}, {u"*.txt"_s, true, u"*.txt"_s}, {u".*"_s, false, u".*"_s},
      {u""_s, true, u""_s},
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(FilterTextForRegExp(Case.Text, Case.Regular), Case.Expected)
        << Case.Text.toStdString() << (Case.Regular ? " checked" : " unchecked");
}

TEST(FilterText, EvaluationModeIsALeadingPlus)
{
  const struct
  {
    QString Text;
    bool AndMode;
    QString Expected;
  } Cases[] = {
      {u"a|b"_s, true, u"+a|b"_s}, {u"+a|b"_s, true, u"+a|b"_s}, {u"+a|b"_s, false, u"a|b"_s},
      {u"a|b"_s, false, u"a|b"_s}, {u""_s, true, u"+"_s},        {u"+"_s, false, u""_s},
      {u"++a"_s, false, u"+a"_s},
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(FilterTextWithEval(Case.Text, Case.AndMode), Case.Expected) << Case.Text.toStdString();
  EXPECT_TRUE(FilterTextNeedsAll(u"+a|b"_s));
  // Only a plus at the very start counts; one after a bar does not.
  EXPECT_FALSE(FilterTextNeedsAll(u"a|+b"_s));
}

TEST(FilterText, MasksSplitAtTheBarAndJoinBack)
{
  // A leading plus is dropped and the text is split at each bar, keeping empty masks. Both an
  // empty text and "+" give one empty mask.
  EXPECT_EQ(SplitFilterMasks(u"+*.txt|*.doc"_s), (QStringList{u"*.txt"_s, u"*.doc"_s}));
  EXPECT_EQ(SplitFilterMasks(u"a||b"_s), (QStringList{u"a"_s, u""_s, u"b"_s}));
  EXPECT_EQ(SplitFilterMasks(QString()), QStringList{QString()});
  EXPECT_EQ(SplitFilterMasks(u"+"_s), QStringList{QString()});

  EXPECT_EQ(JoinFilterMasks({u"*.txt"_s, u"*.doc"_s}, true), u"+*.txt|*.doc"_s);
  EXPECT_EQ(JoinFilterMasks({u"*.txt"_s, u"*.doc"_s}, false), u"*.txt|*.doc"_s);
  // Empty masks in front vanish; later ones keep their place.
  EXPECT_EQ(JoinFilterMasks({u""_s, u""_s, u"a"_s, u""_s, u"b"_s}, false), u"a||b"_s);
  EXPECT_EQ(JoinFilterMasks({u""_s}, false), QString());

  // Splitting and then joining with the plus state read from the text returns each text unchanged.
  for (const QString& Text : {u"+a.*|b.*"_s, u"x|y|z"_s, u"readme.*"_s})
    EXPECT_EQ(JoinFilterMasks(SplitFilterMasks(Text), FilterTextNeedsAll(Text)), Text);
}

TEST(FilterText, InvalidTextNamesExamplesOfItsKind)
{
  // A regular-expression error and a mask error each name examples of their own kind.
  EXPECT_EQ(InvalidFilterText(true), u"Invalid filter mask!\r\nShould resemble \\D or A+[bc]."_s);
  EXPECT_EQ(InvalidFilterText(false), u"Invalid filter mask!\r\nShould resemble * or [ab]*"_s);
}

// --- Accepting the choice ---

struct TFilterState
{
  TFilterMode Mode;
  bool Regular;
  QString Text;
};

// StateOf takes a snapshot of mode, expression flag and text, so a later check can compare against
// it.
static TFilterState StateOf(const TTextFilter& Filter)
{
  return {Filter.Mode(), Filter.Regular(), Filter.Filter()};
}

static void ExpectState(const TTextFilter& Filter, const TFilterState& Expected, const char* Name)
{
  EXPECT_EQ(Filter.Mode(), Expected.Mode) << Name;
  EXPECT_EQ(Filter.Regular(), Expected.Regular) << Name;
  EXPECT_EQ(Filter.Filter(), Expected.Text) << Name;
}

TEST(FilterChoice, AcceptedChoicesSetTheFilter)
{
  const struct
  {
    const char* Name;
    TFilterChoice Choice;
    TFilterState Expected;
    QString History;
  } Cases[] = {
      {"masks", {fmInclude, false, u"*.txt|*.doc"_s}, {fmInclude, false, u"*.txt|*.doc"_s}, u"*.txt|*.doc"_s},
      {"a mask without extension is a file mask",
       {fmExclude, false, u"readme|*.log"_s},
       {fmExclude, false, u"readme.*|*.log"_s},
       u"readme.*|*.log"_s},
      {"AND",
       {fmInclude, false, u"+*.txt|!temp*"_s},
       {fmInclude, false, u"+*.txt|!temp*.*"_s},
       u"+*.txt|!temp*.*"_s},
      {"empty text lets everything pass", {fmInclude, true, QString()}, {fmInclude, false, u"*"_s}, u"*"_s},
      {"regular expression", {fmInclude, true, u"^a.*z$"_s}, {fmInclude, true, u"^a.*z$"_s}, u"^a.*z$"_s},
      {"All keeps the text and clears the expression flag",
       {fmOff, false, u"*"_s},
       {fmOff, false, u"*.bak"_s},
       QString()},
  };
  // Each case starts from "*.bak" in exclude mode, with stale history and error texts. Acceptance
  // must return true, clear the error and overwrite the history.
  for (const auto& Case : Cases) {
    TTextFilter Filter(true, true);
    Filter.SetFilter(u"*.bak"_s);
    Filter.SetMode(fmExclude);
    QString History = u"stale"_s;
    QString Error = u"stale"_s;
    EXPECT_TRUE(AcceptFilterChoice(Filter, Case.Choice, History, Error)) << Case.Name;
    ExpectState(Filter, Case.Expected, Case.Name);
    EXPECT_EQ(History, Case.History) << Case.Name;
    EXPECT_TRUE(Error.isEmpty()) << Case.Name;
  }

  TTextFilter Filter(true, true);
  QString History;
  QString Error;
  // The regular expression is anchored at both ends: "abcz" matches, while "abc" does not end in
  // z.
  ASSERT_TRUE(AcceptFilterChoice(Filter, {fmInclude, true, u"^a.*z$"_s}, History, Error));
  EXPECT_TRUE(Filter.MatchesFilter(u"abcz"_s));
  EXPECT_FALSE(Filter.MatchesFilter(u"abc"_s));
}

TEST(FilterChoice, RejectedTextLeavesTheFilterAsItWas)
{
  const struct
  {
    const char* Name;
    TFilterChoice Choice;
    QString Examples;
  } Cases[] = {
      {"regular expression", {fmInclude, true, u"("_s}, u"\\D or A+[bc]."_s},
      {"mask", {fmInclude, false, u"*.txt|["_s}, u"* or [ab]*"_s},
      {"mask in exclude mode", {fmExclude, false, u"[z-a]"_s}, u"* or [ab]*"_s},
  };
  for (const auto& Case : Cases) {
    // The filter has a mask list and an expression; neither may change.
    TTextFilter Filter(true, true);
    // The filter is set to an expression and then to masks, so it holds both; the final
    // SetRegular(true) shows that the expression "^old$" survived the rejection.
    Filter.SetRegular(true);
    Filter.SetFilter(u"^old$"_s);
    Filter.SetRegular(false);
    Filter.SetFilter(u"*.tmp"_s);
    Filter.SetMode(fmExclude);
    const TFilterState Before = StateOf(Filter);
    QString History;
    QString Error;
    EXPECT_FALSE(AcceptFilterChoice(Filter, Case.Choice, History, Error)) << Case.Name;
    // The error must end with the examples for the kind of text that was rejected.
    EXPECT_TRUE(Error.endsWith(Case.Examples)) << Case.Name << ": " << Error.toStdString();
    EXPECT_TRUE(History.isEmpty()) << Case.Name;
    ExpectState(Filter, Before, Case.Name);
    Filter.SetRegular(true);
    EXPECT_EQ(Filter.Filter(), u"^old$"_s) << Case.Name;
  }
}

TEST(FilterChoice, FilterKeepsItsSeparatorAndKind)
{
  // A filter that is no file filter keeps masks as they are, and one with
  // another separator is checked at that separator.
  TTextFilter Plain(false, true);
  // With ';' as separator, "readme" keeps no added ".*". It therefore matches "readme" but not
  // "readme.txt", while "a*" matches "abc".
  Plain.SetSeparator(u';');
  QString History;
  QString Error;
  ASSERT_TRUE(AcceptFilterChoice(Plain, {fmInclude, false, u"readme;a*"_s}, History, Error));
  EXPECT_EQ(History, u"readme;a*"_s);
  EXPECT_TRUE(Plain.MatchesFilter(u"readme"_s));
  EXPECT_FALSE(Plain.MatchesFilter(u"readme.txt"_s));
  EXPECT_TRUE(Plain.MatchesFilter(u"abc"_s));
}

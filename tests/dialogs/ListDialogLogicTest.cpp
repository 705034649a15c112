#include "dialogs/CharTableDlg.h"
#include "dialogs/EditHistListDlg.h"
#include "dialogs/InpText.h"
#include "dialogs/SelectFromListDlg.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace Qt::StringLiterals;

[[maybe_unused]] static void PrintTo(const QString& Text, std::ostream* Out)
{
  *Out << '"' << Text.toStdString() << '"';
}

[[maybe_unused]] static void PrintTo(const QStringList& Texts, std::ostream* Out)
{
  *Out << '[' << Texts.join(u'|').toStdString() << ']';
}

// --- Delimited texts ---

TEST(DelimitedText, SplitsAtTheDelimiterOnlyAndHonoursQuotes)
{
  const struct
  {
    const char* Name;
    QString Text;
    QChar Delimiter, Quote;
    QStringList Items;
  } Cases[] = {
      {"a blank stays inside its item", u"my file*,*.txt"_s, u',', u'"', {u"my file*"_s, u"*.txt"_s}},
      {"blanks around items go", u" *.tmp ,  *.bak "_s, u',', u'"', {u"*.tmp"_s, u"*.bak"_s}},
      {"quoted delimiter", u"\"a,b\",c"_s, u',', u'"', {u"a,b"_s, u"c"_s}},
      {"doubled quote", u"\"say \"\"hi\"\"\",x"_s, u',', u'"', {u"say \"hi\""_s, u"x"_s}},
      {"quoted blanks at the ends kept", u"\" x \""_s, u',', u'"', {u" x "_s}},
      {"empty unquoted items skipped", u"a,,b,"_s, u',', u'"', {u"a"_s, u"b"_s}},
      {"quoted empty item kept", u"a,\"\",b"_s, u',', u'"', {u"a"_s, u""_s, u"b"_s}},
      {"empty text", u""_s, u',', u'"', {}},
      {"other delimiter and quote", u"'x;y';z w"_s, u';', u'\'', {u"x;y"_s, u"z w"_s}},
      {"unclosed quote runs to the end", u"\"a,b"_s, u',', u'"', {u"a,b"_s}},
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(SplitDelimitedText(Case.Text, Case.Delimiter, Case.Quote), Case.Items) << Case.Name;
}

TEST(DelimitedText, JoinQuotesWhatTheSplitWouldChangeAndRoundTrips)
{
  const QStringList Items{u"*.txt"_s, u"my file*"_s, u"a,b"_s, u"say \"hi\""_s, u""_s, u" lead"_s};
  const QString Text = JoinDelimitedText(Items, u',', u'"');
  EXPECT_EQ(Text, u"*.txt,\"my file*\",\"a,b\",\"say \"\"hi\"\"\",\"\",\" lead\""_s);
  EXPECT_EQ(SplitDelimitedText(Text, u',', u'"'), Items);
  EXPECT_EQ(JoinDelimitedText({}, u',', u'"'), QString());
}

// --- String list editor ---

TEST(StringListEditor, OptionsChooseTheVisibleParts)
{
  const auto Options = [](std::initializer_list<TSelectOption> Values) {
    TSelectOptions Set;
    for (const TSelectOption Value : Values)
      Set.Include(Value);
    return Set;
  };
  const struct
  {
    const char* Name;
    TSelectOptions Options;
    QString Default;
    bool ShowCancel;
    TSelectListParts Parts;
  } Cases[] = {
      {"plain viewer", {}, u""_s, false, {false, false, false, false, false, false, false, true}},
      {"pick with prompt",
       Options({soPrompt}),
       u""_s,
       true,
       {false, false, false, false, true, true, false, true}},
      {"filter editors",
       Options({soEdit, soOrder, soDelAll, soNoConfirm}),
       u"*.tmp"_s,
       true,
       {true, true, true, true, false, true, false, false}},
      {"edit without default",
       Options({soEdit, soMulti}),
       u""_s,
       true,
       {true, false, false, false, false, true, true, true}},
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(SelectListParts(Case.Options, Case.Default, Case.ShowCancel), Case.Parts) << Case.Name;
}

TEST(StringListEditor, ResultText)
{
  const QStringList Entries{u"a"_s, u"b"_s, u"c"_s, u"d"_s};
  const struct
  {
    const char* Name;
    int Current;
    QList<int> Selected;
    bool Multi;
    QString Text;
  } Cases[] = {
      {"second and fourth, in list order", 1, {3, 1}, true, u"b|d"_s},
      {"multi with nothing selected", 2, {}, true, u""_s},
      {"single: the current entry", 2, {2}, false, u"c"_s},
      {"no current entry", -1, {1}, true, u""_s},
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(SelectResultText(Entries, Case.Current, Case.Selected, Case.Multi), Case.Text) << Case.Name;
}

// --- History list editor ---

TEST(HistoryEditor, MovingSelectedEntries)
{
  const struct
  {
    const char* Name;
    bool Up;
    QList<int> Selected;
    QStringList After;
    QList<int> Moved;
  } Cases[] = {
      {"up: the block at the top stays",
       true,
       {0, 1, 3},
       {u"0"_s, u"1"_s, u"3"_s, u"2"_s, u"4"_s},
       {0, 1, 2}},
      {"up: entries never pass each other", true, {2, 3}, {u"0"_s, u"2"_s, u"3"_s, u"1"_s, u"4"_s}, {1, 2}},
      {"up: unordered selection", true, {4, 2}, {u"0"_s, u"2"_s, u"1"_s, u"4"_s, u"3"_s}, {1, 3}},
      {"down: the block at the end stays",
       false,
       {1, 3, 4},
       {u"0"_s, u"2"_s, u"1"_s, u"3"_s, u"4"_s},
       {2, 3, 4}},
      {"down: a single entry", false, {0}, {u"1"_s, u"0"_s, u"2"_s, u"3"_s, u"4"_s}, {1}},
      {"nothing selected", false, {}, {u"0"_s, u"1"_s, u"2"_s, u"3"_s, u"4"_s}, {}},
  };
  for (const auto& Case : Cases) {
    QStringList Entries{u"0"_s, u"1"_s, u"2"_s, u"3"_s, u"4"_s};
    const QList<int> Moved =
        Case.Up ? MoveEntriesUp(Entries, Case.Selected) : MoveEntriesDown(Entries, Case.Selected);
    EXPECT_EQ(Entries, Case.After) << Case.Name;
    EXPECT_EQ(Moved, Case.Moved) << Case.Name;
  }
}

TEST(HistoryEditor, RemovingKeepsACurrentEntry)
{
  const struct
  {
    const char* Name;
    QList<int> Selected;
    int Current;
    QStringList After;
    int NewCurrent;
  } Cases[] = {
      {"the last entry, current", {3}, 3, {u"a"_s, u"b"_s, u"c"_s}, 2},
      {"a middle entry: its successor", {1}, 1, {u"a"_s, u"c"_s, u"d"_s}, 1},
      {"several", {0, 2}, 2, {u"b"_s, u"d"_s}, 1},
      {"all", {0, 1, 2, 3}, 0, {}, -1},
  };
  for (const auto& Case : Cases) {
    TListEntries Entries;
    for (const QString& Text : {u"a"_s, u"b"_s, u"c"_s, u"d"_s})
      Entries.append({Text, Text.toUpper()});
    EXPECT_EQ(RemoveEntries(Entries, Case.Selected, Case.Current), Case.NewCurrent) << Case.Name;
    QStringList Texts;
    for (const TListEntry& Entry : Entries) {
      Texts << Entry.Text;
      EXPECT_EQ(Entry.Key.toString(), Entry.Text.toUpper()) << "keys travel with their texts";
    }
    EXPECT_EQ(Texts, Case.After) << Case.Name;
  }
}

TEST(HistoryEditor, EditRefusesDuplicatesAndEmptyTexts)
{
  const QStringList Texts{u"Daily"_s, u"Weekly"_s, u"Monthly"_s};
  const struct
  {
    const char* Name;
    int Index;
    QString NewText;
    bool Accepted;
  } Cases[] = {
      {"a new text", 0, u"Hourly"_s, true},
      {"its own text in other case", 1, u"WEEKLY"_s, true},
      {"another entry's text in other case", 0, u"weekly"_s, false},
      {"empty", 2, u""_s, false},
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(HistoryEditError(Texts, Case.Index, Case.NewText).isEmpty(), Case.Accepted) << Case.Name;
  EXPECT_EQ(HistoryEditError(Texts, 0, u"weekly"_s), u"Item \"weekly\" already exists!"_s);
}

// --- Text input and character table ---

TEST(TextInput, NewTextGoesOnTopAndNothingIsDropped)
{
  QStringList Fifty;
  for (int I = 0; I < 50; ++I)
    Fifty << u"user%1@example.org"_s.arg(I);
  const QStringList After = HistoryWithText(Fifty, u"new@example.org"_s, false);
  ASSERT_EQ(After.size(), 51);
  EXPECT_EQ(After.first(), u"new@example.org"_s);
  EXPECT_EQ(After.last(), u"user49@example.org"_s);

  const struct
  {
    const char* Name;
    QStringList History;
    QString Text;
    bool Sorted;
    QStringList After;
  } Cases[] = {
      {"three plus one", {u"a"_s, u"b"_s, u"c"_s}, u"d"_s, false, {u"d"_s, u"a"_s, u"b"_s, u"c"_s}},
      {"an equal entry moves up in the new spelling", {u"a"_s, u"B"_s}, u"b"_s, false, {u"b"_s, u"a"_s}},
      {"sorted", {u"a"_s, u"c"_s}, u"B"_s, true, {u"a"_s, u"B"_s, u"c"_s}},
      {"empty text", {u"a"_s}, u""_s, false, {u"a"_s}},
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(HistoryWithText(Case.History, Case.Text, Case.Sorted), Case.After) << Case.Name;
}

TEST(CharTable, ControlCharactersCannotBeChosen)
{
  const struct
  {
    int Code;
    bool Selectable;
  } Cases[] = {{0x00, false}, {0x01, false},  {0x1F, false}, {0x20, true},  {0x41, true},
               {0x7E, true},  {0x7F, false},  {0x80, false}, {0x9F, false}, {0xA0, true},
               {0xFF, true},  {0x100, false}, {-1, false}};
  for (const auto& Case : Cases)
    EXPECT_EQ(IsTableCharSelectable(Case.Code), Case.Selectable) << std::hex << Case.Code;
}

TEST(CharTable, HexFieldNamesCodesUpToFF)
{
  const struct
  {
    QString Text;
    int Code;
  } Cases[] = {{u"41"_s, 0x41}, {u"e9"_s, 0xE9}, {u"FF"_s, 0xFF}, {u"0"_s, 0},   {u" 4 1"_s, 0x41},
               {u"100"_s, -1},  {u"FFFF"_s, -1}, {u""_s, -1},     {u"zz"_s, -1}, {u"-1"_s, -1}};
  for (const auto& Case : Cases)
    EXPECT_EQ(TableCodeOfHex(Case.Text), Case.Code) << Case.Text.toStdString();
}

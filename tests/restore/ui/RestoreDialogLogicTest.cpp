/*
 * Checks the logic behind the restore dialogs without opening any of them. It covers how a preview
 * line is classed by its first character, which line indexes each directory choice keeps, and how
 * a line splits into name, date and size cells. It also covers how search text becomes a wildcard
 * pattern and how FindPreviewRow walks the shown rows with an index the caller keeps between
 * calls. The last checks are the mapping of stored compare modes and the detail dialog's height.
 * The Lines fixture serves every preview test, and the row numbers expected below are its indexes.
 */
#include "restore/ui/DetailInfoDlg.h"
#include "restore/ui/PreviewDlg.h"
#include "restore/ui/TimeCompareDlg.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace Qt::StringLiterals;

// gtest calls this overload to print a QString as quoted text in a failure message instead of as
// raw bytes; it is maybe_unused because only a failing comparison of QStrings reaches it.
[[maybe_unused]] static void PrintTo(const QString& Text, std::ostream* Out)
{
  *Out << '"' << Text.toStdString() << '"';
}

namespace {

// A preview as the searches make it: the top folder with two files, an empty
// folder, an excluded folder and a folder with one file.
const TPreviewRows Lines = {
    {u"*./"_s, 2},
    {u" report.doc|05/05/2024 10:00:00|12 KB"_s, 0},
    {u" notes.txt|06/05/2024 11:30:00|1 KB"_s, 0},
    {u"*./empty"_s, 0},
    {u"#./cache"_s, 0},
    {u"*./letters"_s, 1},
    {u" answer.docx|07/05/2024 09:15:00|30 KB"_s, 0},
};

} // namespace

TEST(PreviewRows, KindsFollowTheFirstCharacter)
{
  EXPECT_EQ(PreviewRowKind(u"*./a"_s), prFolder);
  EXPECT_EQ(PreviewRowKind(u"#./a"_s), prExcludedFolder);
  EXPECT_EQ(PreviewRowKind(u" a|b|c"_s), prFile);
  // Only the first character decides: a marker further on, or no text at all, still gives a file
  // row.
  EXPECT_EQ(PreviewRowKind(u"x*"_s), prFile);
  EXPECT_EQ(PreviewRowKind(QString()), prFile);
}

TEST(PreviewRows, DirectoryChoiceSelectsTheRows)
{
  // In Lines the second member is a folder's file count (2 for ./, 0 for ./empty, 1 for ./letters)
  // and 0 on file lines; pdAll keeps every index 0 to 6.
  EXPECT_EQ(ShownPreviewRows(Lines, pdAll), (QList<int>{0, 1, 2, 3, 4, 5, 6}));
  // pdSelected drops only the excluded folder at index 4 and keeps the empty folder at 3.
  EXPECT_EQ(ShownPreviewRows(Lines, pdSelected), (QList<int>{0, 1, 2, 3, 5, 6}));
  // An empty folder goes, the files of the others stay.
  EXPECT_EQ(ShownPreviewRows(Lines, pdNotEmpty), (QList<int>{0, 1, 2, 5, 6}));
  // An empty list of lines gives no rows.
  EXPECT_TRUE(ShownPreviewRows({}, pdAll).isEmpty());
}

TEST(PreviewRows, CellsOfEachKind)
{
  // Exclude is the second argument of PreviewRowCells; in these cases it changes only the excluded
  // folder, which reads "excluded" with false and "not excluded" with true. Folder counts read "No
  // files" for 0, "1 file" for 1 and "12,345 files" for 12345.
  const struct
  {
    const char* Name;
    TPreviewRow Row;
    bool Exclude;
    QString Cells[3];
  } Cases[] = {
      {"file",
       {u" report.doc|05/05/2024 10:00:00|12 KB"_s, 0},
       false,
       {u"report.doc"_s, u"05/05/2024 10:00:00"_s, u"12 KB"_s}},
      {"file without date and size", {u" plain"_s, 0}, false, {u"plain"_s, QString(), QString()}},
      {"file with a date only", {u" a|today"_s, 0}, false, {u"a"_s, u"today"_s, QString()}},
      // Names show as the log writes them: a line break, a byte that is no
      // UTF-8 (DecodeFileName), a backslash.
      {"file of odd names",
       {u" new\nname "_s + QChar(0xDCE9) + u"\\x.txt|today|1 KB"_s, 0},
       false,
       {u"new\\x0Aname \\xE9\\\\x.txt"_s, u"today"_s, u"1 KB"_s}},
      {"folder of an odd name",
       {u"*./caf"_s + QChar(0xDCE9), 1},
       false,
       {u"./caf\\xE9"_s, u"1 file"_s, QString()}},
      {"folder without files", {u"*./empty"_s, 0}, false, {u"./empty"_s, u"No files"_s, QString()}},
      {"folder with one file", {u"*./one"_s, 1}, false, {u"./one"_s, u"1 file"_s, QString()}},
      {"folder with many files", {u"*./many"_s, 12345}, false, {u"./many"_s, u"12,345 files"_s, QString()}},
      {"excluded folder", {u"#./cache"_s, 0}, false, {u"./cache"_s, u"excluded"_s, QString()}},
      {"excluded folder, exclusion off",
       {u"#./cache"_s, 0},
       true,
       {u"./cache"_s, u"not excluded"_s, QString()}},
  };
  // The case name is streamed into each failure message so a failing case can be told from the
  // others.
  for (const auto& Case : Cases) {
    const TPreviewCells Cells = PreviewRowCells(Case.Row, Case.Exclude);
    EXPECT_EQ(Cells.Name, Case.Cells[0]) << Case.Name;
    EXPECT_EQ(Cells.Date, Case.Cells[1]) << Case.Name;
    EXPECT_EQ(Cells.Size, Case.Cells[2]) << Case.Name;
  }
}

TEST(PreviewSearch, PlainTextMatchesAnywhereInTheWholeLine)
{
  // Text without * or ? is wrapped as *text*. Text that has a wildcard passes unchanged, so it has
  // to match the whole line, size included.
  EXPECT_EQ(PreviewSearchPattern(u"doc"_s), u"*doc*"_s);
  EXPECT_EQ(PreviewSearchPattern(u"*.doc"_s), u"*.doc"_s);
  EXPECT_EQ(PreviewSearchPattern(u"rep?rt"_s), u"rep?rt"_s);

  // Every line is shown here, so each found position is also a line index.
  const QList<int> Shown = ShownPreviewRows(Lines, pdAll);
  const struct
  {
    const char* Name;
    QString Text;
    QList<int> Found;
  } Cases[] = {
      {"name part, any case", u"DOC"_s, {1, 6}},
      {"date text", u"06/05"_s, {2}},
      {"size text", u"30 KB"_s, {6}},
      {"folder", u"letters"_s, {5}},
      // The size text ends every file line.
      {"wildcard ending in the extension", u"*.doc"_s, {}},
      {"wildcard over the whole line", u"*.doc|*"_s, {1}},
      {"marker character", u"#*"_s, {4}},
      {"nothing", u"xyz"_s, {}},
  };
  for (const auto& Case : Cases) {
    const QString Pattern = PreviewSearchPattern(Case.Text);
    QList<int> Found;
    int FindIndex = 0;
    for (int Row; (Row = FindPreviewRow(Lines, Shown, Pattern, FindIndex)) >= 0;)
      Found << Row;
    EXPECT_EQ(Found, Case.Found) << Case.Name;
    // After the last miss FindIndex stands at Shown.size(), 7 here.
    EXPECT_EQ(FindIndex, Shown.size()) << Case.Name;
  }
}

TEST(PreviewSearch, FindNextGoesOnAndFindStartsAgain)
{
  // pdNotEmpty shows lines {0, 1, 2, 5, 6}, so a position in Shown and a line index now differ.
  const QList<int> Shown = ShownPreviewRows(Lines, pdNotEmpty);
  const QString Pattern = PreviewSearchPattern(u"doc"_s);
  int FindIndex = 0;
  EXPECT_EQ(FindPreviewRow(Lines, Shown, Pattern, FindIndex), 1);
  // The hit was at position 1 of Shown, and FindIndex moves one past it to 2.
  EXPECT_EQ(FindIndex, 2);
  // Row 4 of the rows shown is line 6.
  EXPECT_EQ(FindPreviewRow(Lines, Shown, Pattern, FindIndex), 4);
  // Past the end the search does not wrap: it keeps returning -1 until the caller sets FindIndex
  // back to 0.
  EXPECT_EQ(FindPreviewRow(Lines, Shown, Pattern, FindIndex), -1);
  EXPECT_EQ(FindPreviewRow(Lines, Shown, Pattern, FindIndex), -1);
  FindIndex = 0;
  EXPECT_EQ(FindPreviewRow(Lines, Shown, Pattern, FindIndex), 1);
  // An index left over from a longer list of rows finds nothing.
  FindIndex = 99;
  EXPECT_EQ(FindPreviewRow(Lines, Shown, Pattern, FindIndex), -1);
}

TEST(TimeCompare, StoredModesMapToTheirButtons)
{
  // Stored values 0 to 3 map in this order, and any value outside that range, such as 4 or -1,
  // falls back to cmNewer.
  EXPECT_EQ(CompareModeOf(0), cmNewer);
  EXPECT_EQ(CompareModeOf(1), cmExact);
  EXPECT_EQ(CompareModeOf(2), cmTimeSize);
  EXPECT_EQ(CompareModeOf(3), cmSizeOnly);
  EXPECT_EQ(CompareModeOf(4), cmNewer);
  EXPECT_EQ(CompareModeOf(-1), cmNewer);
}

TEST(DetailInfo, TogglingTwiceRestoresTheHeight)
{
  // DetailClientHeight depends only on its two arguments. It gives Top when the list is hidden and
  // Top + DetailListHeight when it is shown, here 91 and 91 + DetailListHeight, so toggling twice
  // gives back the first height.
  const int Top = 91;
  bool Shown = false;
  int Height = DetailClientHeight(Top, Shown);
  EXPECT_EQ(Height, Top);
  Shown = !Shown;
  EXPECT_EQ(DetailClientHeight(Top, Shown), Top + DetailListHeight);
  Shown = !Shown;
  EXPECT_EQ(DetailClientHeight(Top, Shown), Height);
}

// The file list of the zip page: the rows of a folder, their sort and the
// selection of single files.
#include "restore/core/ZipFileRows.h"

#include "tests/restore/core/ScriptedRestoreUi.h"

#include <QAbstractItemModelTester>
#include <QDateTime>

#include <gtest/gtest.h>

#include <limits>

using namespace Qt::StringLiterals;

namespace {

QStringList Names(const TZipFileRows& Rows)
{
  QStringList Result;
  for (int Row = 0; Row < Rows.rowCount(); ++Row)
    Result << Rows.data(Rows.index(Row, TZipFileRows::fcName)).toString();
  return Result;
}

// One folder of five files: name, date (day number), size.
class ZipFileRows : public testing::Test
{
protected:
  void SetUp() override
  {
    B.Folder(u"docs"_s)
        .File(u"b.txt"_s, true, 45002, 30)
        .File(u"A.txt"_s, true, 45003, 10)
        .File(u"\u00c4.txt"_s, true, 45001, 50)
        .File(u"z.txt"_s, true, 45005, 40)
        .File(u"c.txt"_s, true, 45004, 20);
    B.Folder(u"other"_s).File(u"o.txt"_s);
    Tree.SetSource(&B.List);
    Rows.ShowNodeFiles(Tree.index(0, 0, Tree.RootIndex()));
  }

  TZipListBuilder B;
  TZipFolderTree Tree;
  TZipFileRows Rows{Tree};
  QAbstractItemModelTester Tester{&Rows, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

// A second click on a column reverses it; another column sorts ascending.
// Letters beyond ASCII sort by their codes.
TEST_F(ZipFileRows, ColumnClicksSort)
{
  const QStringList ListOrder = {u"b.txt"_s, u"A.txt"_s, u"\u00c4.txt"_s, u"z.txt"_s, u"c.txt"_s};
  EXPECT_EQ(Names(Rows), ListOrder);
  EXPECT_EQ(Rows.SortColumn(), -1);
  const struct
  {
    int Column;
    bool Reversed;
    QStringList Names;
  } Clicks[] = {
      {TZipFileRows::fcSize, false, {u"A.txt"_s, u"c.txt"_s, u"b.txt"_s, u"z.txt"_s, u"\u00c4.txt"_s}},
      {TZipFileRows::fcSize, true, {u"\u00c4.txt"_s, u"z.txt"_s, u"b.txt"_s, u"c.txt"_s, u"A.txt"_s}},
      {TZipFileRows::fcName, false, {u"A.txt"_s, u"b.txt"_s, u"c.txt"_s, u"z.txt"_s, u"\u00c4.txt"_s}},
      {TZipFileRows::fcDate, false, {u"\u00c4.txt"_s, u"b.txt"_s, u"A.txt"_s, u"c.txt"_s, u"z.txt"_s}},
      {TZipFileRows::fcDate, true, {u"z.txt"_s, u"c.txt"_s, u"A.txt"_s, u"b.txt"_s, u"\u00c4.txt"_s}},
      {TZipFileRows::fcDate, false, {u"\u00c4.txt"_s, u"b.txt"_s, u"A.txt"_s, u"c.txt"_s, u"z.txt"_s}},
  };
  for (const auto& Click : Clicks) {
    Rows.ColumnClicked(Click.Column);
    EXPECT_EQ(Rows.SortColumn(), Click.Column);
    EXPECT_EQ(Rows.Reversed(), Click.Reversed);
    EXPECT_EQ(Names(Rows), Click.Names) << Click.Column;
  }

  // Another folder and back: list order again, and the next click on the
  // column sorted last sorts it ascending.
  Rows.ShowNodeFiles(Tree.index(1, 0, Tree.RootIndex()));
  EXPECT_EQ(Names(Rows), QStringList{u"o.txt"_s});
  Rows.ShowNodeFiles(Tree.index(0, 0, Tree.RootIndex()));
  EXPECT_EQ(Names(Rows), ListOrder);
  EXPECT_EQ(Rows.SortColumn(), -1);
  Rows.ColumnClicked(TZipFileRows::fcDate);
  EXPECT_FALSE(Rows.Reversed());
}

// A sort keeps a row that the view holds on its file.
TEST_F(ZipFileRows, SortKeepsHeldRows)
{
  const QPersistentModelIndex Held = Rows.index(3, TZipFileRows::fcSize); // z.txt
  Rows.ColumnClicked(TZipFileRows::fcName);
  EXPECT_EQ(Held.row(), 3);
  Rows.ColumnClicked(TZipFileRows::fcName);
  EXPECT_EQ(Held.row(), 1);
  EXPECT_EQ(Held.column(), int(TZipFileRows::fcSize));
  EXPECT_EQ(Rows.data(Rows.index(Held.row(), 0)).toString(), u"z.txt"_s);
}

TEST_F(ZipFileRows, FileSelectionAndRowTexts)
{
  const QModelIndex Docs = Tree.index(0, 0, Tree.RootIndex());
  Rows.ToggleFileSelection(0);
  EXPECT_EQ(Rows.data(Rows.index(0, 0), Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Unchecked);
  EXPECT_EQ(Tree.State(Docs), 2);
  EXPECT_EQ(Rows.StateText(0), u"File: b.txt - Not selected!"_s);
  EXPECT_EQ(Rows.StateText(1), u"File: A.txt - Selected!"_s);
  EXPECT_EQ(Rows.RestoreToText(1, u"/home/u/out"_s), u"Restore to: /home/u/out/docs/A.txt"_s);
  EXPECT_EQ(CountSelection(B.List).Files, 5);

  // A folder's toggle reaches the rows shown.
  Tree.ToggleFolderSelection(Docs);
  for (int Row = 0; Row < Rows.rowCount(); ++Row)
    EXPECT_EQ(Rows.data(Rows.index(Row, 0), Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Checked);

  // State images: compressed (4), enciphered (6), both (8), one more when
  // selected.
  const int Item = Rows.Item(0);
  EXPECT_EQ(Rows.data(Rows.index(0, 0), TZipFileRows::StateImageRole).toInt(), 5);
  EXPECT_EQ(Rows.data(Rows.index(0, 0), TZipFileRows::ItemRole).toInt(), Item);

  // Texts of the columns; a date that names no day.
  EXPECT_EQ(Rows.headerData(TZipFileRows::fcDate, Qt::Horizontal).toString(), u"Date"_s);
  EXPECT_EQ(Rows.data(Rows.index(0, TZipFileRows::fcDate)).toString(),
            DateTimeText(QDateTime(QDate(2023, 3, 17), QTime(0, 0))));
  TZipListBuilder Odd;
  Odd.Folder(QString()).File(u"odd"_s, true, std::numeric_limits<double>::quiet_NaN());
  Tree.SetSource(&Odd.List);
  EXPECT_EQ(Rows.rowCount(), 0);
  Rows.ShowNodeFiles(Tree.RootIndex());
  EXPECT_EQ(Rows.data(Rows.index(0, TZipFileRows::fcDate)).toString(), u"???"_s);
}

} // namespace

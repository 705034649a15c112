// The folder tree of the zip page: nodes and counts, and the selection rules
// of folders and files, on lists built as a load builds them.
#include "restore/core/ZipFolderTree.h"

#include "tests/restore/core/ScriptedRestoreUi.h"

#include <QAbstractItemModelTester>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// Every node's text, depth first, indented by two blanks a level.
QStringList Texts(const TZipFolderTree& Tree, const QModelIndex& Parent = QModelIndex(), int Depth = 0)
{
  QStringList Result;
  for (int Row = 0; Row < Tree.rowCount(Parent); ++Row) {
    const QModelIndex Node = Tree.index(Row, 0, Parent);
    Result << QString(Depth * 2, u' ') + Tree.NodeText(Node);
    Result << Texts(Tree, Node, Depth + 1);
  }
  return Result;
}

// The node of a path of names below the root.
QModelIndex Find(const TZipFolderTree& Tree, const QStringList& Names)
{
  QModelIndex Node = Tree.RootIndex();
  for (const QString& Name : Names) {
    QModelIndex Next;
    for (int Row = 0; Row < Tree.rowCount(Node) && !Next.isValid(); ++Row)
      if (Tree.NodeText(Tree.index(Row, 0, Node)).startsWith(Name + u' '))
        Next = Tree.index(Row, 0, Node);
    Node = Next;
  }
  return Node;
}

TEST(ZipFolderTree, NodesAndCounts)
{
  // Folders reached only through others get a node without an item.
  TZipListBuilder B;
  B.Folder(QString()).File(u"top.txt"_s);
  B.Folder(u"a/b"_s).File(u"x"_s).File(u"y"_s);
  B.Folder(u"a/c"_s).File(u"z"_s);
  B.Folder(u"e"_s, ftEmpty);
  TZipFolderTree Tree;
  QAbstractItemModelTester Tester(&Tree, QAbstractItemModelTester::FailureReportingMode::Fatal);
  Tree.SetSource(&B.List);
  EXPECT_EQ(Texts(Tree),
            (QStringList{u"t.zip (1+3)"_s, u"  a (0+3)"_s, u"    b (2)"_s, u"    c (1)"_s, u"  e (0)"_s}));
  EXPECT_EQ(Tree.FolderItem(Find(Tree, {u"a"_s})), -1);
  EXPECT_EQ(Tree.NodeFiles(Find(Tree, {u"a"_s, u"b"_s})).size(), 2u);
  EXPECT_EQ(Tree.NodeOfItem(B.List.Count() - 2), Find(Tree, {u"a"_s, u"c"_s})); // the file z
  EXPECT_EQ(Tree.StateText(Tree.RootIndex()), u"Subdirectory: t.zip (1+3) - All files selected!"_s);

  Tree.SetSource(nullptr);
  EXPECT_EQ(Tree.rowCount(), 0);
}

// Counts and the selection of whole subtrees stop above 5,000 folders.
TEST(ZipFolderTree, CountsUpToFiveThousandFolders)
{
  for (const int Folders : {5000, 5001}) {
    SCOPED_TRACE(Folders);
    TZipListBuilder B;
    B.Folder(QString()).File(u"top.txt"_s);
    for (int i = 1; i < Folders; ++i)
      B.Folder(u"f"_s + QString::number(i)).File(u"x"_s);
    TZipFolderTree Tree;
    Tree.SetSource(&B.List);
    const bool Counts = Folders <= TZipFolderTree::MaxCountedFolders;
    EXPECT_EQ(Tree.ShowCounts(), Counts);
    EXPECT_EQ(Tree.NodeText(Tree.RootIndex()), Counts ? u"t.zip (1+4999)"_s : u"t.zip"_s);

    const QString Text = Tree.ToggleFolderSelection(Tree.RootIndex());
    const TSelectionCount Count = CountSelection(B.List);
    const int RootItem = Tree.FolderItem(Tree.RootIndex());
    EXPECT_FALSE(B.List.GetSelected(RootItem));
    if (Counts) {
      EXPECT_TRUE(Text.isEmpty());
      EXPECT_EQ(Count.Files, 0);
    } else {
      EXPECT_EQ(
          Text,
          u"Since there are too many subdirectories\r\nonly selection of the lowest branch is possible!"_s);
      EXPECT_EQ(Count.Files, Folders);
      EXPECT_EQ(Tree.State(Tree.RootIndex()), 1);
      // The lowest branch still changes.
      EXPECT_TRUE(Tree.ToggleFolderSelection(Tree.index(0, 0, Tree.RootIndex())).isEmpty());
      EXPECT_EQ(CountSelection(B.List).Files, Folders - 1);
    }
  }
}

// p holds no file, only the folders c1 and c2 with one file each; q holds a
// file and the folder r.
TEST(ZipFolderTree, TriStateSelection)
{
  struct TStep
  {
    const char* Name;
    std::function<void(TZipFolderTree&, TZipListBuilder&)> Act;
    int P, C1, C2, Q, R; // states after the step
  };
  const auto Toggle = [](QStringList Path) {
    return [Path](TZipFolderTree& T, TZipListBuilder&) { T.ToggleFolderSelection(Find(T, Path)); };
  };
  // The file items: c1/x 3, c2/y 5, q/own 7, r/deep 9.
  const auto SetFile = [](int Item, bool Value) {
    return [Item, Value](TZipFolderTree& T, TZipListBuilder&) { T.SetFileSelected(Item, Value); };
  };
  const TStep Steps[] = {
      {"loaded", [](TZipFolderTree&, TZipListBuilder&) {}, 1, 1, 1, 1, 1},
      {"c2_off", Toggle({u"p"_s, u"c2"_s}), 2, 1, 0, 1, 1},
      // A folder without files of its own is never 0 by its folders alone.
      {"c1_off", Toggle({u"p"_s, u"c1"_s}), 2, 0, 0, 1, 1},
      {"p_on", Toggle({u"p"_s}), 1, 1, 1, 1, 1},
      {"p_off", Toggle({u"p"_s}), 0, 0, 0, 1, 1},
      {"c1_file_on", SetFile(3, true), 2, 1, 0, 1, 1},
      {"c1_file_off", SetFile(3, false), 2, 2, 0, 1, 1}, // the folder c1 stays
      {"r_off", Toggle({u"q"_s, u"r"_s}), 2, 2, 0, 2, 0},
      // Every file of q selected, but not its folder r: still partly.
      {"q_file_off_on",
       [](TZipFolderTree& T, TZipListBuilder&) {
         T.SetFileSelected(7, false);
         T.SetFileSelected(7, true);
       },
       2, 2, 0, 2, 0},
      {"all_off", [](TZipFolderTree& T, TZipListBuilder&) { T.SelectAllEntries(false); }, 0, 0, 0, 0, 0},
      {"all_on", [](TZipFolderTree& T, TZipListBuilder&) { T.SelectAllEntries(true); }, 1, 1, 1, 1, 1},
  };
  TZipListBuilder B;
  B.Folder(u"p/c1"_s).File(u"x"_s);
  B.Folder(u"p/c2"_s).File(u"y"_s);
  B.Folder(u"q"_s).File(u"own"_s);
  B.Folder(u"q/r"_s).File(u"deep"_s);
  ASSERT_EQ(B.List.Strings(3), u"x"_s);
  ASSERT_EQ(B.List.Strings(9), u"deep"_s);
  TZipFolderTree Tree;
  QAbstractItemModelTester Tester(&Tree, QAbstractItemModelTester::FailureReportingMode::Fatal);
  Tree.SetSource(&B.List);
  for (const TStep& Step : Steps) {
    SCOPED_TRACE(Step.Name);
    Step.Act(Tree, B);
    const QModelIndex Nodes[] = {Find(Tree, {u"p"_s}), Find(Tree, {u"p"_s, u"c1"_s}),
                                 Find(Tree, {u"p"_s, u"c2"_s}), Find(Tree, {u"q"_s}),
                                 Find(Tree, {u"q"_s, u"r"_s})};
    const int Expected[] = {Step.P, Step.C1, Step.C2, Step.Q, Step.R};
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(Tree.State(Nodes[i]), Expected[i]) << i;
      // A folder with an item is restored exactly when its state is not 0.
      const int Item = Tree.FolderItem(Nodes[i]);
      if (Item >= 0) {
        EXPECT_EQ(B.List.GetSelected(Item), Expected[i] != 0) << i;
      }
    }
    const Qt::CheckState Check = Tree.data(Nodes[3], Qt::CheckStateRole).value<Qt::CheckState>();
    EXPECT_EQ(Check, Step.Q == 1 ? Qt::Checked : Step.Q == 2 ? Qt::PartiallyChecked : Qt::Unchecked);
  }
}

// The states come from the items: older versions left unselected by the
// load show their folder as partly selected.
TEST(ZipFolderTree, StatesFollowTheLoadedSelection)
{
  TZipListBuilder B;
  B.Folder(QString()).File(u"r.txt"_s, false).File(u"r.txt"_s, true);
  B.Folder(u"sub"_s).File(u"s.txt"_s, false);
  TZipFolderTree Tree;
  Tree.SetSource(&B.List, false);
  EXPECT_EQ(Tree.State(Tree.RootIndex()), 2);
  EXPECT_EQ(Tree.State(Find(Tree, {u"sub"_s})), 0);
  EXPECT_FALSE(B.List.GetSelected(Tree.FolderItem(Find(Tree, {u"sub"_s}))));
  EXPECT_EQ(Tree.StateText(Find(Tree, {u"sub"_s})), u"Subdirectory: sub (1) - No files selected!"_s);
}

} // namespace

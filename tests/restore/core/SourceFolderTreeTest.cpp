// The folder tree of the directory page over a folder of the file system:
// archives as folders only while shown, read when first reached and never
// before, going to paths inside them, the files of their folders, archives
// that cannot be read, refreshing; and the file list of a folder inside an
// archive, sorted with its selection kept.
#include "restore/core/SourceFolderTree.h"

#include "engine/FilePropUtils.h"
#include "tests/restore/ZipTestArchives.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 Time = 1700000000;

class SourceFolderTree : public testing::Test
{
protected:
  // R/plain.txt, R/plain/, R/fake.zip/ (a folder), R/pack.ZIP (docs/a.txt,
  // docs/b.txt, docs/deep/d.txt, top.txt), R/broken.zip (no archive),
  // R/names.zip (names a restore refuses, beside good ones); and beside R,
  // deep.zip (a name 1,100 folders deep, and ok/y.txt).
  static void SetUpTestSuite()
  {
    FDir = std::make_unique<QTemporaryDir>();
    const QString Files = FDir->filePath(u"files"_s);
    FMade = PutArchiveSourceFile(Root(), u"plain.txt"_s, "p", Time) && QDir().mkpath(Root() + u"/plain"_s) &&
            QDir().mkpath(Root() + u"/fake.zip/inner"_s) &&
            PutArchiveSourceFile(Root(), u"broken.zip"_s, QByteArray(100, 'x'), Time) &&
            PutArchiveSourceFile(Files, u"docs/a.txt"_s, "alpha", Time) &&
            PutArchiveSourceFile(Files, u"docs/b.txt"_s, "bravo bravo", Time + 2) &&
            PutArchiveSourceFile(Files, u"docs/deep/d.txt"_s, "delta", Time + 4) &&
            PutArchiveSourceFile(Files, u"top.txt"_s, "top", Time + 6) &&
            RunArchiver(u"/usr/bin/7z"_s,
                        {u"a"_s, u"-tzip"_s, Root() + u"/pack.ZIP"_s, u"docs"_s, u"top.txt"_s}, Files) &&
            RunArchiver(u"/usr/bin/python3"_s,
                        {QStringLiteral(KELDRA_FIXTURES_DIR "/engine/make_hostile_zips.py"),
                         FDir->filePath(u"hostile"_s)},
                        FDir->path()) &&
            QFile::copy(FDir->filePath(u"hostile/names.zip"_s), Root() + u"/names.zip"_s) &&
            RunArchiver(u"/usr/bin/python3"_s,
                        {u"-c"_s,
                         u"import sys, zipfile\n"
                         u"with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                         u"    z.writestr('d/' * 1100 + 'x.txt', 'x')\n"
                         u"    z.writestr('ok/y.txt', 'y')\n"_s,
                         Deep()},
                        FDir->path());
  }
  static void TearDownTestSuite() { FDir.reset(); }
  static QString Root() { return FDir->filePath(u"root"_s); }
  static QString Deep() { return FDir->filePath(u"deep.zip"_s); }

  void SetUp() override { ASSERT_TRUE(FMade); }

  // The names of Path's subfolders, read as expanding it reads them.
  QStringList Folders(const QString& Path)
  {
    const QModelIndex Node = Tree.Find(Path);
    EXPECT_EQ(Tree.FilePath(Node), Path);
    if (Tree.canFetchMore(Node))
      Tree.fetchMore(Node);
    QStringList Names;
    for (int Row = 0; Row < Tree.rowCount(Node); ++Row)
      Names << Tree.index(Row, 0, Node).data().toString();
    return Names;
  }

  QStringList FileNames(const QString& Path)
  {
    QStringList Names;
    for (const TSourceFolderTree::TListedFile& File : Tree.ArchiveFiles(Tree.Find(Path)))
      Names << File.Name;
    return Names;
  }

  static inline std::unique_ptr<QTemporaryDir> FDir;
  static inline bool FMade = false;
  // No QAbstractItemModelTester here: it would read every folder from "/".
  TSourceFolderTree Tree;
};

TEST_F(SourceFolderTree, ArchivesAreFoldersOnlyWhileShown)
{
  EXPECT_EQ(Folders(Root()),
            (QStringList{u"broken.zip"_s, u"fake.zip"_s, u"names.zip"_s, u"pack.ZIP"_s, u"plain"_s}));
  EXPECT_TRUE(Tree.InArchive(Tree.Find(Root() + u"/pack.ZIP"_s)));
  EXPECT_FALSE(Tree.InArchive(Tree.Find(Root() + u"/fake.zip"_s)));
  EXPECT_EQ(Folders(Root() + u"/fake.zip"_s), QStringList{u"inner"_s});

  Tree.SetShowZip(false);
  EXPECT_EQ(Folders(Root()), (QStringList{u"fake.zip"_s, u"plain"_s}));
  // A path into an archive ends at the folder that holds it.
  EXPECT_EQ(Tree.FilePath(Tree.Find(Root() + u"/pack.ZIP/docs"_s)), Root());
}

// Listing a folder reads none of its archives; reaching one reads it whole.
TEST_F(SourceFolderTree, ArchivesAreReadWhenReached)
{
  Folders(Root());
  const QModelIndex Pack = Tree.index(3, 0, Tree.Find(Root()));
  ASSERT_EQ(Tree.FilePath(Pack), Root() + u"/pack.ZIP"_s);
  EXPECT_TRUE(Tree.canFetchMore(Pack));
  EXPECT_EQ(Tree.rowCount(Pack), 0);

  const QModelIndex Deep = Tree.Find(Root() + u"/pack.ZIP/docs/deep"_s);
  EXPECT_EQ(Tree.FilePath(Deep), Root() + u"/pack.ZIP/docs/deep"_s);
  EXPECT_TRUE(Tree.InArchive(Deep));
  EXPECT_FALSE(Tree.canFetchMore(Deep));
  EXPECT_FALSE(Tree.hasChildren(Deep));
  EXPECT_EQ(Folders(Root() + u"/pack.ZIP"_s), QStringList{u"docs"_s});
  // A folder the archive lacks: the deepest one there.
  EXPECT_EQ(Tree.FilePath(Tree.Find(Root() + u"/pack.ZIP/docs/none/x"_s)), Root() + u"/pack.ZIP/docs"_s);
}

// Reading an archive handles no waiting event: a reload posted meanwhile
// (F5 while a large archive is read) would free the node being read.
TEST_F(SourceFolderTree, ReadingAnArchiveHandlesNoEvents)
{
  int Argc = 1;
  char Name[] = "test";
  char* Argv[] = {Name, nullptr};
  QCoreApplication App(Argc, Argv);
  Folders(Root());
  bool Reloaded = false;
  QMetaObject::invokeMethod(
      &App,
      [&] {
        Tree.Reload();
        Reloaded = true;
      },
      Qt::QueuedConnection);
  const QModelIndex Docs = Tree.Find(Root() + u"/pack.ZIP/docs"_s);
  EXPECT_FALSE(Reloaded);
  EXPECT_EQ(Tree.FilePath(Docs), Root() + u"/pack.ZIP/docs"_s);
  QCoreApplication::processEvents();
  EXPECT_TRUE(Reloaded);
}

TEST_F(SourceFolderTree, FilesOfTheFoldersInsideAnArchive)
{
  EXPECT_EQ(FileNames(Root() + u"/pack.ZIP"_s), QStringList{u"top.txt"_s});
  EXPECT_EQ(FileNames(Root() + u"/pack.ZIP/docs/deep"_s), QStringList{u"d.txt"_s});
  const auto Docs = Tree.ArchiveFiles(Tree.Find(Root() + u"/pack.ZIP/docs"_s));
  ASSERT_EQ(Docs.size(), 2u);
  EXPECT_EQ(Docs[1].Name, u"b.txt"_s);
  EXPECT_EQ(Docs[1].Size, 11);
  EXPECT_EQ(FileTimeToUnix(Docs[1].Time), Time + 2);
  // Plain folders have no archive files.
  EXPECT_TRUE(FileNames(Root()).isEmpty());
}

// A damaged archive is a folder without contents, which says why; names a
// restore would refuse ("..", a control character) are left out, the others
// shown.
TEST_F(SourceFolderTree, UnreadableArchivesAndRefusedNames)
{
  EXPECT_TRUE(Folders(Root() + u"/broken.zip"_s).isEmpty());
  EXPECT_FALSE(Tree.hasChildren(Tree.Find(Root() + u"/broken.zip"_s)));
  EXPECT_TRUE(FileNames(Root() + u"/broken.zip"_s).isEmpty());
  EXPECT_EQ(Tree.ArchiveError(Tree.Find(Root() + u"/broken.zip"_s)).toStdString(),
            "\"broken.zip\" cannot be read: Illegal zip signature");
  EXPECT_EQ(Tree.ArchiveError(Tree.Find(Root() + u"/pack.ZIP/docs"_s)), QString());

  const QStringList Folders = this->Folders(Root() + u"/names.zip"_s);
  EXPECT_FALSE(Folders.contains(u".."_s));
  EXPECT_TRUE(Folders.contains(u"link"_s));
  EXPECT_TRUE(FileNames(Root() + u"/names.zip"_s).contains(u"ok.txt"_s));
}

// A name deeper than a restore writes is not shown either: the tree would
// hold a node for each of its folders.
TEST_F(SourceFolderTree, NamesBeyondTheFolderDepthAreLeftOut)
{
  EXPECT_EQ(Folders(Deep()), QStringList{u"ok"_s});
}

// Refreshing a folder lists what came since; Reload forgets everything.
TEST_F(SourceFolderTree, RefreshAndReload)
{
  QTemporaryDir Dir;
  ASSERT_TRUE(QDir().mkpath(Dir.filePath(u"one"_s)));
  EXPECT_EQ(Folders(Dir.path()), QStringList{u"one"_s});
  ASSERT_TRUE(QDir().mkpath(Dir.filePath(u"two"_s)));
  EXPECT_EQ(Folders(Dir.path()), QStringList{u"one"_s});
  Tree.Refresh(Tree.Find(Dir.path()));
  EXPECT_EQ(Folders(Dir.path()), (QStringList{u"one"_s, u"two"_s}));

  ASSERT_TRUE(QDir().mkpath(Dir.filePath(u"three"_s)));
  Tree.Reload();
  EXPECT_EQ(Tree.rowCount(), 1);
  EXPECT_EQ(Folders(Dir.path()), (QStringList{u"one"_s, u"three"_s, u"two"_s}));
}

// Sorting moves the selection with its files; names sort without regard to case.
TEST(ArchiveFileRows, SortingKeepsTheSelection)
{
  TFileRows Rows;
  QAbstractItemModelTester Tester(&Rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
  Rows.SetFiles({{u"c.txt"_s, 5, 3}, {u"B.txt"_s, 50, 1}, {u"a.png"_s, 500, 2}});
  const auto Names = [&Rows] {
    QStringList Result;
    for (int Row = 0; Row < Rows.rowCount(); ++Row)
      Result << Rows.index(Row, 0).data(TFileRows::FileNameRole).toString();
    return Result;
  };
  EXPECT_EQ(Names(), (QStringList{u"a.png"_s, u"B.txt"_s, u"c.txt"_s}));
  const QPersistentModelIndex Selected = Rows.index(1, 0);
  Rows.sort(1, Qt::DescendingOrder); // size
  EXPECT_EQ(Names(), (QStringList{u"a.png"_s, u"B.txt"_s, u"c.txt"_s}));
  Rows.sort(3, Qt::AscendingOrder); // date
  EXPECT_EQ(Names(), (QStringList{u"B.txt"_s, u"a.png"_s, u"c.txt"_s}));
  EXPECT_EQ(Selected.row(), 0);
  EXPECT_EQ(Selected.data().toString(), u"B.txt"_s);
  // A new folder's files come in the order chosen.
  Rows.SetFiles({{u"x"_s, 1, 9}, {u"y"_s, 1, 4}});
  EXPECT_EQ(Names(), (QStringList{u"y"_s, u"x"_s}));
}

} // namespace

#include "engine/DestinationTree.h"

#include "common/PathUtils.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Root holds a link to a folder outside, a file and an empty folder that
// were there before the tree was opened.
class DestinationTree : public testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(FDir.isValid());
    Root = FDir.filePath(u"root"_s);
    Outside = FDir.filePath(u"outside"_s);
    ASSERT_TRUE(QDir().mkpath(Root + u"/old"_s));
    ASSERT_TRUE(QDir().mkpath(Outside));
    MakeLink(Outside, Root + u"/link"_s);
    WriteFileBytes(Root + u"/file"_s, "a file");
  }

  QTemporaryDir FDir;
  QString Root;
  QString Outside;
};

TEST_F(DestinationTree, EntersWithoutFollowingLinks)
{
  TDestinationTree Tree;
  ASSERT_EQ(Tree.Open(Root, false), 0);
  struct TCase
  {
    const char* Relative;
    bool Create;
    int Error;
    const char* Path; // beneath Root, on success
  } const Cases[] = {
      {"a/b/c", true, 0, "a/b/c"},
      {"./a//b/", false, 0, "a/b"},
      {"", false, 0, ""},
      {"old/x", true, 0, "old/x"},
      {"link", true, ELOOP, nullptr},
      {"link/x", true, ELOOP, nullptr},
      {"file/x", true, ENOTDIR, nullptr},
      {"a/../../x", true, EINVAL, nullptr},
      {"missing", false, ENOENT, nullptr},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Relative);
    TDestFolder Folder;
    EXPECT_EQ(Tree.Enter(QString::fromUtf8(C.Relative), C.Create, Folder), C.Error);
    if (C.Path) {
      const QString Expected = JoinPath(Root, QString::fromUtf8(C.Path));
      EXPECT_EQ(Folder.Path(), Expected);
      EXPECT_TRUE(QFileInfo(Expected).isDir());
      EXPECT_GE(Folder.Handle(), 0);
    } else {
      EXPECT_LT(Folder.Handle(), 0);
    }
  }
  EXPECT_EQ(Tree.CreatedFolders(),
            (QStringList{Root + u"/a"_s, Root + u"/a/b"_s, Root + u"/a/b/c"_s, Root + u"/old/x"_s}));
  EXPECT_EQ(Entries(Outside), QStringList());
  EXPECT_FALSE(QFileInfo::exists(FDir.filePath(u"x"_s)));
}

// The root is the user's own path: a link in it is followed, and what is
// missing of it is made and counts as made by the tree.
TEST_F(DestinationTree, OpensTheRootAsTheUserNamedIt)
{
  struct TCase
  {
    const char* Root; // beneath the test folder
    bool Create;
    int Error;
    int Made;
  } const Cases[] = {
      {"root", false, 0, 0},
      {"root/link", false, 0, 0},
      {"root/link/new/deeper", true, 0, 2},
      {"root/missing", false, ENOENT, 0},
      {"root/file/sub", true, ENOTDIR, 0},
      {"root/new/../x", true, EINVAL, 0},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Root);
    TDestinationTree Tree;
    EXPECT_EQ(Tree.Open(FDir.filePath(QString::fromUtf8(C.Root)), C.Create), C.Error);
    EXPECT_EQ(Tree.CreatedFolders().size(), C.Made);
    TDestFolder Folder;
    EXPECT_EQ(Tree.Enter(QString(), false, Folder), C.Error == 0 ? 0 : EINVAL);
  }
  // The failed opens made nothing.
  EXPECT_EQ(Entries(Root), (QStringList{u"file"_s, u"link"_s, u"old"_s}));
  TDestinationTree Empty;
  EXPECT_EQ(Empty.Open(QString(), true), ENOENT);
}

TEST_F(DestinationTree, RemovesOnlyTheEmptyFoldersItMade)
{
  const QString Target = Root + u"/new/deeper"_s;
  TDestinationTree Tree;
  ASSERT_EQ(Tree.Open(Target, true), 0);
  TDestFolder Folder;
  for (const char* Relative : {"x/y", "z", "replaced"})
    ASSERT_EQ(Tree.Enter(QString::fromUtf8(Relative), true, Folder), 0);
  ASSERT_EQ(Tree.Enter(u"z"_s, false, Folder), 0);
  WriteFileBytes(Folder.DisplayPath(u"kept.txt"_s), "restored");
  // A folder made, then replaced by another one of the same name: not the
  // tree's any more.
  ASSERT_TRUE(QDir().rename(Target + u"/replaced"_s, Root + u"/moved"_s));
  ASSERT_TRUE(QDir().mkdir(Target + u"/replaced"_s));
  const QString Empty = Root + u"/empty"_s;
  ASSERT_TRUE(QDir().mkdir(Empty));

  EXPECT_EQ(Tree.RemoveEmptyFolders(), 2);
  EXPECT_EQ(Entries(Target), (QStringList{u"replaced"_s, u"z"_s}));
  EXPECT_TRUE(QFileInfo(Empty).isDir());
  EXPECT_TRUE(QFileInfo(Root + u"/old"_s).isDir());

  // Once its last file is gone, the whole tree goes, root and all, but not
  // the folders that were there before.
  ASSERT_TRUE(QFile::remove(Target + u"/z/kept.txt"_s));
  ASSERT_TRUE(QDir().rmdir(Target + u"/replaced"_s));
  EXPECT_EQ(Tree.RemoveEmptyFolders(), 3);
  EXPECT_EQ(Entries(Root), (QStringList{u"empty"_s, u"file"_s, u"link"_s, u"moved"_s, u"old"_s}));
  EXPECT_EQ(Tree.CreatedFolders(), QStringList());
}

// A folder once entered stays the one written into, even when its name is
// turned into a link to somewhere else afterwards.
TEST_F(DestinationTree, EntryPathGoesThroughTheOpenFolder)
{
  TDestinationTree Tree;
  ASSERT_EQ(Tree.Open(Root, false), 0);
  TDestFolder Folder;
  ASSERT_EQ(Tree.Enter(u"a"_s, true, Folder), 0);
  ASSERT_EQ(rename(N(Root + u"/a"_s).constData(), N(Root + u"/moved"_s).constData()), 0);
  MakeLink(Outside, Root + u"/a"_s);

  WriteFileBytes(Folder.EntryPath(u"f.txt"_s), "data");
  EXPECT_EQ(ReadFileBytes(Root + u"/moved/f.txt"_s), QByteArrayLiteral("data"));
  EXPECT_EQ(Entries(Outside), QStringList());
  EXPECT_EQ(Folder.DisplayPath(u"f.txt"_s), Root + u"/a/f.txt"_s);
}

} // namespace

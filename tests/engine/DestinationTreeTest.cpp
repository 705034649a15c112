#include "engine/DestinationTree.h"

#include "common/PathUtils.h"
#include "common/TempFile.h"
#include "engine/ExtFileTools.h"
#include "engine/FileErrors.h"
#include "engine/ReplaceBatch.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <malloc.h>
#include <memory>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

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

  // A folder that is there opens as Enter opens it, and nothing is made.
  for (const TCase& C : Cases) {
    if (C.Create && C.Error == 0)
      continue;
    SCOPED_TRACE(C.Relative);
    TUniqueFd Folder;
    EXPECT_EQ(Tree.OpenExisting(QString::fromUtf8(C.Relative), Folder), C.Error);
    EXPECT_EQ(Folder.IsValid(), C.Error == 0);
  }
  TUniqueFd Deep;
  ASSERT_EQ(Tree.OpenExisting(u"a/b/c"_s, Deep), 0);
  struct stat Opened, Expected;
  ASSERT_EQ(fstat(Deep.Get(), &Opened), 0);
  ASSERT_EQ(stat(N(Root + u"/a/b/c"_s).constData(), &Expected), 0);
  EXPECT_EQ(Opened.st_ino, Expected.st_ino);
  TUniqueFd Missing;
  EXPECT_EQ(Tree.OpenExisting(u"a/new"_s, Missing), ENOENT);
  EXPECT_EQ(Tree.CreatedFolders().size(), 4);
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
  for (const char* Relative : {"x/y", "z", "replaced", "p/q"})
    ASSERT_EQ(Tree.Enter(QString::fromUtf8(Relative), true, Folder), 0);
  WriteFileBytes(Folder.DisplayPath(u"kept.txt"_s), "restored");
  ASSERT_EQ(Tree.Enter(u"z"_s, false, Folder), 0);
  WriteFileBytes(Folder.DisplayPath(u"kept.txt"_s), "restored");
  // Another writer's folder, made in one of the tree's meanwhile, is theirs.
  ASSERT_TRUE(QDir().mkdir(Target + u"/p/theirs"_s));
  ASSERT_EQ(Tree.Enter(u"p/theirs"_s, true, Folder), 0);
  EXPECT_FALSE(Tree.CreatedFolders().contains(Target + u"/p/theirs"_s));
  // A folder made, then replaced by another one of the same name: not the
  // tree's any more.
  ASSERT_TRUE(QDir().rename(Target + u"/replaced"_s, Root + u"/moved"_s));
  ASSERT_TRUE(QDir().mkdir(Target + u"/replaced"_s));
  const QString Empty = Root + u"/empty"_s;
  ASSERT_TRUE(QDir().mkdir(Empty));

  EXPECT_EQ(Tree.RemoveEmptyFolders(), 2);
  EXPECT_EQ(Entries(Target), (QStringList{u"p"_s, u"replaced"_s, u"z"_s}));
  EXPECT_TRUE(QFileInfo(Target + u"/p/theirs"_s).isDir());
  EXPECT_TRUE(QFileInfo(Empty).isDir());
  EXPECT_TRUE(QFileInfo(Root + u"/old"_s).isDir());

  // Once its last file is gone, the whole tree goes, root and all, but not
  // the folders that were there before.
  ASSERT_TRUE(QFile::remove(Target + u"/z/kept.txt"_s));
  ASSERT_TRUE(QFile::remove(Target + u"/p/q/kept.txt"_s));
  ASSERT_TRUE(QDir().rmdir(Target + u"/p/theirs"_s));
  ASSERT_TRUE(QDir().rmdir(Target + u"/replaced"_s));
  EXPECT_EQ(Tree.RemoveEmptyFolders(), 5);
  EXPECT_EQ(Entries(Root), (QStringList{u"empty"_s, u"file"_s, u"link"_s, u"moved"_s, u"old"_s}));
  EXPECT_EQ(Tree.CreatedFolders(), QStringList());
}

// A folder a file was noted to go into is kept by the next removal of the
// empty folders without a try, even if someone emptied it; the one after
// that tries it again.
TEST_F(DestinationTree, AFolderNotedFilledIsKeptOnce)
{
  const QString Target = Root + u"/new"_s;
  TDestinationTree Tree;
  ASSERT_EQ(Tree.Open(Target, true), 0);
  TDestFolder Filled, Other;
  ASSERT_EQ(Tree.Enter(u"filled"_s, true, Filled), 0);
  ASSERT_EQ(Tree.Enter(u"other"_s, true, Other), 0);
  Tree.NoteFilled(Filled);
  Filled = TDestFolder();
  Other = TDestFolder();
  EXPECT_EQ(Tree.RemoveEmptyFolders(), 1);
  EXPECT_EQ(Entries(Target), QStringList{u"filled"_s});
  EXPECT_EQ(Tree.RemoveEmptyFolders(), 2);
  EXPECT_FALSE(QFileInfo::exists(Target));
}

// Folders made ahead of the run (by a worker) are the tree's once noted, if
// the folder their name leads to when entered is the one made.
TEST_F(DestinationTree, FoldersMadeAheadAreTheTreesWhenTheyAreTheOnesMade)
{
  const QString Target = Root + u"/new"_s;
  TDestinationTree Tree;
  ASSERT_EQ(Tree.Open(Target, true), 0);
  EXPECT_TRUE(Tree.RootMade());
  TDestinationTree::TFileId Made[3]{};
  EXPECT_EQ(Tree.MakeAhead(u"a"_s, Made[0]), 0);
  EXPECT_EQ(Tree.MakeAhead(u"a/b"_s, Made[1]), 0);
  EXPECT_EQ(Tree.MakeAhead(u"c"_s, Made[2]), 0);
  TDestinationTree::TFileId Unused{};
  EXPECT_EQ(Tree.MakeAhead(u"a"_s, Unused), EEXIST);
  EXPECT_EQ(Tree.MakeAhead(u"x/y"_s, Unused), ENOENT);
  Tree.NoteMadeAhead(u"a"_s, Made[0]);
  Tree.NoteMadeAhead(u"a/b"_s, Made[1]);
  Tree.NoteMadeAhead(u"c"_s, Made[2]);
  // "c" is swapped for another folder before it is entered.
  ASSERT_TRUE(QDir().rename(Target + u"/c"_s, Root + u"/c-moved"_s));
  ASSERT_TRUE(QDir().mkdir(Target + u"/c"_s));
  for (const char* Relative : {"a", "a/b", "c"}) {
    SCOPED_TRACE(Relative);
    TDestFolder Folder;
    ASSERT_EQ(Tree.Enter(QString::fromUtf8(Relative), true, Folder), 0);
    EXPECT_EQ(Folder.Made(), Relative[0] == 'a');
  }
  // The tree's own empty folders go; the one that is not the one made stays.
  EXPECT_EQ(Tree.RemoveEmptyFolders(), 2);
  EXPECT_EQ(Entries(Target), QStringList{u"c"_s});

  // Into a root that was there, nothing counts as made.
  TDestinationTree There;
  ASSERT_EQ(There.Open(Root, false), 0);
  EXPECT_FALSE(There.RootMade());
}

// A path as deep as the limit is made and undone folder by folder, and the
// tree keeps each folder once: what it holds grows with the depth, not with
// its square (1,024 levels took 20 MB when each folder kept its whole path).
// A deeper path is refused before anything is made.
TEST_F(DestinationTree, DeepPathsStayLinearAndStopAtTheLimit)
{
  const int Depth = TDestinationTree::MaxFolderDepth;
  QStringList Parts;
  for (int i = 0; i < Depth; ++i)
    Parts << u"d"_s;
  const std::size_t Before = mallinfo2().uordblks;
  {
    TDestinationTree Tree;
    ASSERT_EQ(Tree.Open(Root, false), 0);
    TDestFolder Folder;
    ASSERT_EQ(Tree.Enter(Parts.join(u'/'), true, Folder), 0);
    EXPECT_EQ(Folder.Path(), Root + u'/' + Parts.join(u'/'));
    EXPECT_EQ(Tree.CreatedFolders().size(), Depth);
    Folder = TDestFolder();
    // Held beyond the call: the folders made and their bookkeeping.
    EXPECT_LT(mallinfo2().uordblks - Before, std::size_t(2) << 20);

    EXPECT_EQ(Tree.Enter(Parts.join(u'/') + u"/e"_s, true, Folder), ENAMETOOLONG);
    EXPECT_LT(Folder.Handle(), 0);
    EXPECT_EQ(Tree.CreatedFolders().size(), Depth);
    EXPECT_EQ(Tree.RemoveEmptyFolders(), Depth);
  }
  EXPECT_EQ(Entries(Root), (QStringList{u"file"_s, u"link"_s, u"old"_s}));
}

// The first time a run enters a folder, it removes the temporary files that
// dead writers left there, whatever file they were for; a live writer's
// (its lock held) and names of another form stay, and so does everything in
// a folder the run does not enter.
TEST_F(DestinationTree, EnteringAFolderRemovesItsStaleTemporaries)
{
  const QStringList Stale{u".a.txt.keldra-0"_s, u".b.keldra-7"_s, u".x.keldra-y.keldra-12"_s};
  const QStringList Kept{u".live.keldra-1"_s, u"c.keldra-2"_s, u".d.keldra-x"_s,
                         u".e.keldra-100"_s,  u".keldra-3"_s,  u"f"_s};
  for (const QString& Folder : {u"old"_s, u"other"_s}) {
    ASSERT_TRUE(QDir().mkpath(Root + u'/' + Folder));
    for (const QString& Name : Stale + Kept)
      WriteFileBytes(Root + u'/' + Folder + u'/' + Name, "left");
  }
  // A writer that is still at work holds the lock of its file.
  const int Live = open(N(Root + u"/old/.live.keldra-1"_s).constData(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(Live, 0);
  ASSERT_EQ(flock(Live, LOCK_EX), 0);

  TDestinationTree Tree;
  ASSERT_EQ(Tree.Open(Root, false), 0);
  TDestFolder Folder;
  ASSERT_EQ(Tree.Enter(u"old"_s, false, Folder), 0);
  const auto Sorted = [](QStringList Names) {
    Names.sort();
    return Names;
  };
  EXPECT_EQ(Sorted(Entries(Root + u"/old"_s)), Sorted(Kept));
  EXPECT_EQ(Sorted(Entries(Root + u"/other"_s)), Sorted(Stale + Kept));
  close(Live);
}

// A folder once entered stays the one written into, even when its name is
// turned into a link to somewhere else afterwards.
TEST_F(DestinationTree, AnEntryGoesThroughTheOpenFolder)
{
  TDestinationTree Tree;
  ASSERT_EQ(Tree.Open(Root, false), 0);
  TDestFolder Folder;
  ASSERT_EQ(Tree.Enter(u"a"_s, true, Folder), 0);
  ASSERT_EQ(rename(N(Root + u"/a"_s).constData(), N(Root + u"/moved"_s).constData()), 0);
  MakeLink(Outside, Root + u"/a"_s);

  TWriteFileStream File(Folder.Entry(u"f.txt"_s), false);
  ASSERT_TRUE(File.Write("data", 4));
  ASSERT_EQ(File.Commit(), 0);
  EXPECT_EQ(ReadFileBytes(Root + u"/moved/f.txt"_s), QByteArrayLiteral("data"));
  EXPECT_EQ(Entries(Outside), QStringList());
  EXPECT_EQ(Folder.DisplayPath(u"f.txt"_s), Root + u"/a/f.txt"_s);
}

// The folder reused for the next file of the same folder is the one entered,
// as any folder handed out stays: a link put in its place is met only by a
// walk to another folder, which refuses it.
TEST_F(DestinationTree, FolderSwappedForALinkBetweenTwoFiles)
{
  TDestinationTree Tree;
  ASSERT_EQ(Tree.Open(Root, false), 0);
  TDestFolder First;
  ASSERT_EQ(Tree.Enter(u"a"_s, true, First), 0);
  TDestFolder Kept;
  ASSERT_EQ(First.Duplicate(Kept), 0);
  ASSERT_EQ(rename(N(Root + u"/a"_s).constData(), N(Root + u"/moved"_s).constData()), 0);
  MakeLink(Outside, Root + u"/a"_s);

  TDestFolder Second;
  ASSERT_EQ(Tree.Enter(u"a"_s, true, Second), 0);
  TDestFolder Deeper;
  EXPECT_EQ(Tree.Enter(u"a/sub"_s, true, Deeper), ELOOP);
  TDestFolder Other;
  ASSERT_EQ(Tree.Enter(u"other"_s, true, Other), 0);
  // The tree moved on; the folders handed out still reach the one entered.
  First = TDestFolder();
  for (const TDestFolder* Folder : {&Second, &Kept}) {
    TWriteFileStream File(Folder->Entry(Folder == &Second ? u"second"_s : u"kept"_s), false);
    ASSERT_TRUE(File.Write("data", 4));
    ASSERT_EQ(File.Commit(), 0);
  }
  EXPECT_EQ(Entries(Root + u"/moved"_s), (QStringList{u"kept"_s, u"second"_s}));
  EXPECT_EQ(Entries(Outside), QStringList());
}

// What a run wrote is known by the file, under any of its names, with the
// text it was noted with as it was, and forgotten for a name that holds
// another file now.
TEST_F(DestinationTree, WrittenByFindsTheFileUnderAnyOfItsNames)
{
  TDestinationTree Tree;
  ASSERT_EQ(Tree.Open(Root, false), 0);
  TDestFolder Folder;
  ASSERT_EQ(Tree.Enter(u"w"_s, true, Folder), 0);
  // A lone surrogate, which UTF-8 cannot keep, and a long text.
  const QString Odd = u"\"e\u00e9\" from \""_s + QChar(0xD800) + u"x.zip\""_s;
  const QString Long = QString(300, u'n') + u"\u4e2d"_s;
  const struct
  {
    const char* Name;
    QString Source;
  } Written[] = {
      {"plain", u"\"plain\" from \"a.zip\""_s}, {"odd", Odd}, {"long", Long}, {"empty", QString()}};
  for (const auto& W : Written) {
    WriteFileBytes(Folder.DisplayPath(QString::fromUtf8(W.Name)), "data");
    Tree.NoteWritten(Folder, QString::fromUtf8(W.Name), W.Source);
  }
  ASSERT_EQ(link(N(Folder.DisplayPath(u"odd"_s)).constData(), N(Folder.DisplayPath(u"ODD"_s)).constData()),
            0);
  WriteFileBytes(Folder.DisplayPath(u"new"_s), "new");
  // Noted again: the later text holds.
  Tree.NoteWritten(Folder, u"plain"_s, u"again"_s);
  EXPECT_EQ(Tree.WrittenBy(Folder, u"plain"_s), u"again"_s);
  EXPECT_EQ(Tree.WrittenBy(Folder, u"odd"_s), Odd);
  EXPECT_EQ(Tree.WrittenBy(Folder, u"ODD"_s), Odd);
  EXPECT_EQ(Tree.WrittenBy(Folder, u"long"_s), Long);
  EXPECT_EQ(Tree.WrittenBy(Folder, u"new"_s), QString());
  EXPECT_EQ(Tree.WrittenBy(Folder, u"missing"_s), QString());
  // Another file under a written name: not written by this run.
  ASSERT_EQ(rename(N(Folder.DisplayPath(u"new"_s)).constData(), N(Folder.DisplayPath(u"long"_s)).constData()),
            0);
  EXPECT_EQ(Tree.WrittenBy(Folder, u"long"_s), QString());
  // A tree opened again forgets.
  ASSERT_EQ(Tree.Open(Root, false), 0);
  ASSERT_EQ(Tree.Enter(u"w"_s, false, Folder), 0);
  EXPECT_EQ(Tree.WrittenBy(Folder, u"odd"_s), QString());
}

// A tree that tracks names tells a name free in a folder it made only where
// no writer took it and no folder of the tree has it; it never answers for a
// folder it did not make, for a run before, or without tracking.
TEST_F(DestinationTree, TakeFreeAnswersOnlyForNamesNothingTook)
{
  struct statfs System;
  ASSERT_EQ(statfs(N(Root).constData(), &System), 0);
  if (System.f_type != EXT4_SUPER_MAGIC && System.f_type != XFS_SUPER_MAGIC &&
      System.f_type != BTRFS_SUPER_MAGIC && System.f_type != TMPFS_MAGIC)
    GTEST_SKIP() << "the temporary folder's file system is not one whose names the tree knows";
  TDestinationTree Tree;
  Tree.TrackNames();
  ASSERT_EQ(Tree.Open(Root + u"/new"_s, true), 0);
  TDestFolder Made, Below, Old;
  ASSERT_EQ(Tree.Enter(QString(), true, Made), 0);
  ASSERT_EQ(Tree.Enter(u"sub"_s, true, Below), 0);
  EXPECT_TRUE(Tree.TakeFree(Made, u"f"_s));
  EXPECT_FALSE(Tree.TakeFree(Made, u"f"_s)); // taken now
  // Two texts of one name: e with an acute accent, and its two UTF-8 bytes
  // as a name that is not UTF-8 holds them.
  EXPECT_TRUE(Tree.TakeFree(Made, u"\u00e9"_s));
  EXPECT_FALSE(Tree.TakeFree(Made, QString(QChar(0xDCC3)) + QChar(0xDCA9)));
  EXPECT_TRUE(Tree.TakeFree(Below, u"f"_s));   // another folder
  EXPECT_FALSE(Tree.TakeFree(Made, u"sub"_s)); // a folder the tree made
  (void)Made.Entry(u"given"_s);                // a writer's entry takes its name
  EXPECT_FALSE(Tree.TakeFree(Made, u"given"_s));
  TDestFolder Copy;
  ASSERT_EQ(Below.Duplicate(Copy), 0);
  (void)Copy.Entry(u"copied"_s);
  EXPECT_FALSE(Tree.TakeFree(Below, u"copied"_s));

  // A run after forgets the names, and its folders are not made by it.
  const TDestFolder Before = Below;
  ASSERT_EQ(Tree.Open(Root + u"/new"_s, true), 0);
  EXPECT_FALSE(Tree.TakeFree(Before, u"g"_s));
  ASSERT_EQ(Tree.Enter(u"sub"_s, false, Below), 0);
  EXPECT_FALSE(Tree.TakeFree(Below, u"g"_s));
  ASSERT_EQ(Tree.Enter(u"sub/deeper"_s, true, Below), 0);
  EXPECT_TRUE(Tree.TakeFree(Below, u"f"_s));

  // Nor where it did not make the folder, or does not track names.
  ASSERT_EQ(Tree.Open(Root, false), 0);
  ASSERT_EQ(Tree.Enter(u"old"_s, false, Old), 0);
  EXPECT_FALSE(Tree.TakeFree(Old, u"f"_s));
  TDestinationTree Untracked;
  ASSERT_EQ(Untracked.Open(Root + u"/other"_s, true), 0);
  ASSERT_EQ(Untracked.Enter(u"sub"_s, true, Made), 0);
  EXPECT_FALSE(Untracked.TakeFree(Made, u"f"_s));
}

// The record of written files against a plain map: inode numbers in runs
// and scattered, on two devices, noted, noted again and forgotten, through
// the table's growth and, with the long texts of the last round, past the
// text blocks kept as they are into those kept compressed.
TEST(WrittenFiles, AnswersAsAMapDoes)
{
  TWrittenFiles Table;
  std::map<std::pair<dev_t, ino_t>, QString> Expected;
  std::uint64_t Random = 12345;
  const auto Next = [&Random] {
    Random = Random * 6364136223846793005ULL + 1442695040888963407ULL;
    return Random >> 33;
  };
  const auto Check = [&] {
    ASSERT_EQ(Table.Size(), Expected.size());
    for (const auto& [Id, Source] : Expected) {
      QString Found;
      ASSERT_TRUE(Table.Find(Id.first, Id.second, Found)) << Id.second;
      ASSERT_EQ(Found, Source);
    }
  };
  for (int Round = 0; Round < 4; ++Round) {
    for (int i = 0; i < 3000; ++i) {
      const dev_t Dev = Next() % 5 == 0 ? dev_t(0x803) : dev_t(0x10);
      const ino_t Ino = i % 3 == 0 ? ino_t(Next()) : ino_t(1000 + Round * 3000 + i);
      const QString Source = QString::number(Round) + u'/' + QString::number(Ino) +
                             (Round == 3 ? QString(2000, QChar(u'a' + i % 26)) : QString());
      Table.Set(Dev, Ino, Source);
      Expected[{Dev, Ino}] = Source;
    }
    // Every third one forgotten, some noted again.
    int i = 0;
    for (auto It = Expected.begin(); It != Expected.end(); ++i) {
      if (i % 3 == Round % 3) {
        Table.Erase(It->first.first, It->first.second);
        It = Expected.erase(It);
      } else {
        if (i % 7 == 0) {
          It->second += u'+';
          Table.Set(It->first.first, It->first.second, It->second);
        }
        ++It;
      }
    }
    Check();
    QString Found;
    EXPECT_FALSE(Table.Find(dev_t(0x10), ino_t(1) << 62, Found));
    EXPECT_FALSE(Table.Find(dev_t(0x999), ino_t(1000), Found));
  }
  Table.Erase(dev_t(0x999), ino_t(1));
  Check();
  Table.Clear();
  EXPECT_TRUE(Table.Empty());
  QString Found;
  EXPECT_FALSE(Table.Find(dev_t(0x10), ino_t(1001), Found));
}

// A replacing write whose write-back check reports Fault (0: the real check).
class TSyncFaultStream : public TWriteFileStream
{
public:
  TSyncFaultStream(TDestEntry Entry, int Fault) : TWriteFileStream(std::move(Entry), true), FFault(Fault) {}
  int CheckWriteBack(bool Flushed) override
  {
    EXPECT_TRUE(Flushed);
    return FFault != 0 ? FFault : TWriteFileStream::CheckWriteBack(Flushed);
  }

private:
  int FFault;
};

// The files below Folder whose names are gone that this process still holds
// open: old files not yet let go, whose space is not free.
int DeletedFilesHeld(const QString& Folder)
{
  int Held = 0;
  for (const QString& Fd :
       QDir(u"/proc/self/fd"_s).entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
    const QString Target = QFile::symLinkTarget(u"/proc/self/fd/"_s + Fd);
    Held += Target.startsWith(Folder + u'/') && Target.endsWith(u" (deleted)"_s) ? 1 : 0;
  }
  return Held;
}

// Files replaced through a batch: none shows its new data before the batch
// goes in place, each then holds its whole new data with the time and mode
// set before, and one whose flush fails keeps its old data and is reported
// under its own name. Full batches go in place in the middle of a run, and
// so does a batch asked to make room (for a file that found the disk full);
// once room is made, or the run finished, no old file is held any more.
TEST_F(DestinationTree, ReplacesInBatches)
{
  constexpr int Count = 5;
  constexpr std::int64_t Time = 1400000000;
  const struct
  {
    const char* Name;
    bool Batch;
    TReplaceLimits Limits;
    std::map<int, int> Faults; // file -> errno of its flush
    bool Finish;               // else the tree goes without Finish: the files
                               // handed over go in place all the same
    int InPlaceEvery;          // files go in place after every this many held
    int MakeRoomAfter = -1;    // the batch is asked to make room after this file
  } Cases[] = {
      {"one batch", true, {}, {}, true, Count + 1},
      {"flush failures", true, {}, {{1, EIO}, {3, ENOSPC}}, true, Count + 1},
      {"full by count", true, {2, std::int64_t(1) << 30}, {{2, EIO}}, true, 2},
      {"full by bytes", true, {100, 8}, {}, true, 1},
      {"no batch", false, {}, {}, true, 1},
      {"no Finish", true, {}, {}, false, Count + 1},
      {"room made", true, {}, {{1, ENOSPC}}, true, Count + 1, 2},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const auto Relative = [](int i) { return (i % 2 ? u"old/f"_s : u"f"_s) + QString::number(i); };
    const auto NewData = [](int i) { return QByteArray("new data ") + QByteArray::number(i); };
    for (int i = 0; i < Count; ++i) {
      WriteFileBytes(Root + u'/' + Relative(i), "old");
      ASSERT_EQ(chmod(N(Root + u'/' + Relative(i)).constData(), 0640), 0);
    }
    std::vector<TReplaceFailure> Failures;
    {
      TReplaceBatch Batch;
      TDestinationTree Tree(&Batch);
      ASSERT_EQ(Tree.Open(Root, false), 0);
      if (Case.Batch)
        Batch.BatchReplacing(Case.Limits);
      for (int i = 0; i < Count; ++i) {
        TDestFolder Folder;
        const QString Name = Relative(i).section(u'/', -1);
        ASSERT_EQ(Tree.Enter(i % 2 ? u"old"_s : QString(), false, Folder), 0);
        const auto Fault = Case.Faults.find(i);
        auto File = std::make_unique<TSyncFaultStream>(Folder.Entry(Name),
                                                       Fault == Case.Faults.end() ? 0 : Fault->second);
        const QByteArray Data = NewData(i);
        ASSERT_TRUE(File->Write(Data.constData(), Data.size()));
        File->SetFlushLater(true);
        ASSERT_EQ(File->Close(false), 0);
        const timespec Times[2] = {{Time, 0}, {Time, 0}};
        ASSERT_EQ(futimens(File->Handle(), Times), 0);
        Batch.HoldReplaced(std::move(Folder), Name, std::move(File), u"entry "_s + QString::number(i));
        if (i == Case.MakeRoomAfter) {
          EXPECT_TRUE(Batch.MakeRoom());
          EXPECT_FALSE(Batch.MakeRoom()) << "nothing is held any more";
          EXPECT_EQ(DeletedFilesHeld(Root), 0) << "the old files' space is free";
        }
        // Only whole batches are in place, each file with its own data.
        const int InPlace =
            std::max((i + 1) / Case.InPlaceEvery * Case.InPlaceEvery,
                     Case.MakeRoomAfter >= 0 && i >= Case.MakeRoomAfter ? Case.MakeRoomAfter + 1 : 0);
        for (int j = 0; j < Count; ++j)
          EXPECT_EQ(ReadFileBytes(Root + u'/' + Relative(j)),
                    j < InPlace && !Case.Faults.count(j) ? NewData(j) : QByteArray("old"))
              << "file " << j << " after " << i;
      }
      TDestFolder Top;
      ASSERT_EQ(Tree.Enter(QString(), false, Top), 0);
      if (Case.Finish) {
        Failures = Batch.Finish();
        EXPECT_EQ(DeletedFilesHeld(Root), 0);
        // What the run wrote is known by its new files, not the failed ones.
        EXPECT_EQ(Tree.WrittenBy(Top, u"f0"_s), u"entry 0"_s);
        EXPECT_EQ(Tree.WrittenBy(Top, u"f2"_s), Case.Faults.count(2) ? QString() : u"entry 2"_s);
      }
    }
    std::map<int, int> Reported;
    for (const TReplaceFailure& Failure : Failures) {
      const int i = Failure.Source.mid(6).toInt();
      EXPECT_EQ(Failure.Path, Root + u'/' + Relative(i));
      EXPECT_EQ(Failure.Error, Case.Faults.at(i));
      EXPECT_EQ(Failure.Number, Failure.Error == ENOSPC ? ceLowDiskSpace : ceWriteFile);
      Reported[i] = Failure.Error;
    }
    EXPECT_EQ(Reported, Case.Faults);
    for (int i = 0; i < Count; ++i) {
      const QString Path = Root + u'/' + Relative(i);
      const bool Replaced = !Case.Faults.count(i);
      EXPECT_EQ(ReadFileBytes(Path), Replaced ? NewData(i) : QByteArray("old")) << i;
      if (Replaced) {
        EXPECT_EQ(MTimeOf(Path), Time) << i;
        EXPECT_EQ(ModeOf(Path) & 07777, mode_t(0640 | S_IWUSR)) << i;
      }
    }
    // No temporary file stays behind.
    EXPECT_EQ(Entries(Root), (QStringList{u"f0"_s, u"f2"_s, u"f4"_s, u"file"_s, u"link"_s, u"old"_s}));
    EXPECT_EQ(Entries(Root + u"/old"_s), (QStringList{u"f1"_s, u"f3"_s}));
  }
}

} // namespace

// What a writer handed a folder's entry does on its own: every step, the
// rename into place included, goes through the folder entered, and nothing of
// a write that does not complete stays behind. Both kinds of temporary file.
class DestinationEntry : public DestinationTree, public testing::WithParamInterface<bool>
{
protected:
  void SetUp() override
  {
    DestinationTree::SetUp();
    TTempFile::SetNamedOnly(GetParam());
  }
  void TearDown() override { TTempFile::SetNamedOnly(false); }
};

TEST_P(DestinationEntry, RenamesIntoTheFolderEnteredAfterItWasSwappedForALink)
{
  TDestinationTree Tree;
  ASSERT_EQ(Tree.Open(Root, false), 0);
  TDestFolder Folder;
  ASSERT_EQ(Tree.Enter(u"a"_s, true, Folder), 0);
  WriteFileBytes(Outside + u"/f.txt"_s, "outside");
  TWriteFileStream File(Folder.Entry(u"f.txt"_s), true);
  EXPECT_EQ(File.FileName(), Root + u"/a/f.txt"_s);
  ASSERT_TRUE(File.Write("data", 4));
  ASSERT_EQ(rename(N(Root + u"/a"_s).constData(), N(Root + u"/moved"_s).constData()), 0);
  MakeLink(Outside, Root + u"/a"_s);

  ASSERT_EQ(File.Commit(), 0);
  EXPECT_EQ(Entries(Root + u"/moved"_s), QStringList{u"f.txt"_s});
  EXPECT_EQ(ReadFileBytes(Root + u"/moved/f.txt"_s), QByteArrayLiteral("data"));
  EXPECT_EQ(Entries(Outside), QStringList{u"f.txt"_s});
  EXPECT_EQ(ReadFileBytes(Outside + u"/f.txt"_s), QByteArrayLiteral("outside"));
}

TEST_P(DestinationEntry, WriteThatDoesNotCompleteLeavesTheOldFileAndNoTemporary)
{
  const QByteArray Corrupt = QByteArrayLiteral("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03garbage-garbage");
  const QString Source = FDir.filePath(u"source.gz"_s);
  WriteFileBytes(Source, Corrupt);
  struct TCase
  {
    const char* Name;
    int Step; // 0: dropped unwritten, 1: its name taken meanwhile, 2: a copy thread with bad data
  } const Cases[] = {{"dropped without commit", 0}, {"name taken meanwhile", 1}, {"copy that fails", 2}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TDestinationTree Tree;
    ASSERT_EQ(Tree.Open(Root, false), 0);
    TDestFolder Folder;
    ASSERT_EQ(Tree.Enter(u"old"_s, false, Folder), 0);
    const QString Target = Root + u"/old/f.txt"_s;
    QFile::remove(Target);
    if (Case.Step != 1)
      WriteFileBytes(Target, "old");
    if (Case.Step == 2) {
      TGUnZipThread Thread(Source, Folder.Entry(u"f.txt"_s), nullptr, 64);
      Thread.SetOverwrite(true);
      Thread.Start();
      Thread.WaitFor();
      EXPECT_NE(Thread.ErrorCode(), 0);
    } else {
      TWriteFileStream File(Folder.Entry(u"f.txt"_s), Case.Step == 0);
      ASSERT_TRUE(File.Write("new", 3));
      if (Case.Step == 1) {
        WriteFileBytes(Target, "old");
        EXPECT_EQ(File.Commit(), EEXIST);
      }
    }
    EXPECT_EQ(Entries(Root + u"/old"_s), QStringList{u"f.txt"_s});
    EXPECT_EQ(ReadFileBytes(Target), QByteArrayLiteral("old"));
  }
}

// A temporary file that a dead writer left in a folder after it was entered
// does not stand in the way of the next write of its target, and goes.
// A name that came meanwhile is replaced by a write that may overwrite.
TEST_P(DestinationEntry, StaleTemporaryOrNewFileInTheWay)
{
  const struct
  {
    const char* Name;
    bool Exists;  // the target, when the file is made
    bool Appears; // the target, before the file is committed
  } Cases[] = {
      {"replacing", true, false},
      {"new name", false, false},
      {"name that came meanwhile", false, true},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TDestinationTree Tree;
    ASSERT_EQ(Tree.Open(Root, false), 0);
    TDestFolder Folder;
    ASSERT_EQ(Tree.Enter(u"old"_s, false, Folder), 0);
    const QString Target = Root + u"/old/f.txt"_s;
    QFile::remove(Target);
    if (Case.Exists)
      WriteFileBytes(Target, "old");
    const QString Stale = QFile::decodeName(TemporaryNameOf("f.txt", 0));
    WriteFileBytes(Root + u"/old/"_s + Stale, "stale");
    TWriteFileStream File(Folder.Entry(u"f.txt"_s), true);
    ASSERT_TRUE(File.Write("new", 3));
    if (Case.Appears)
      WriteFileBytes(Target, "came");
    ASSERT_EQ(File.Commit(), 0);
    EXPECT_EQ(ReadFileBytes(Target), QByteArrayLiteral("new"));
    // Where the write needed no temporary name, the stale one waits for one
    // that does, or for the next run's entering.
    QStringList Left{u"f.txt"_s};
    if (!GetParam() && !Case.Exists && !Case.Appears)
      Left.prepend(Stale);
    EXPECT_EQ(Entries(Root + u"/old"_s), Left);
    QFile::remove(Root + u"/old/"_s + Stale);
  }
}

// A writer whose judge lets it replace the file it found (as "only if
// newer" does) replaces only the very file judged: another program that
// puts its file at the name right after the judge looked (a rename, as a
// writer puts a file in place) keeps it, and a file the judge keeps stays
// where it was. Nothing is left beside them.
TEST_P(DestinationEntry, AJudgedWriteReplacesOnlyTheFileItJudged)
{
  const struct
  {
    const char* Name;
    bool Swap;   // another file takes the name once the judge has looked
    bool Accept; // what the judge says of the file it found
    QByteArray Left;
  } Cases[] = {
      {"replaced as judged", false, true, "new"},
      {"kept as judged", false, false, "old"},
      {"swapped after the look", true, true, "theirs"},
  };
  // Only a file system that exchanges two names in one step closes the
  // moment between the look and the rename.
  WriteFileBytes(Root + u"/a"_s, "a");
  WriteFileBytes(Root + u"/b"_s, "b");
  const bool Exchanges = renameat2(AT_FDCWD, N(Root + u"/a"_s).constData(), AT_FDCWD,
                                   N(Root + u"/b"_s).constData(), RENAME_EXCHANGE) == 0;
  QFile::remove(Root + u"/a"_s);
  QFile::remove(Root + u"/b"_s);
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    if (Case.Swap && !Exchanges) {
      std::cout << "[  SKIPPED ] " << Case.Name << ": this file system cannot exchange two names\n";
      continue;
    }
    TDestinationTree Tree;
    ASSERT_EQ(Tree.Open(Root, false), 0);
    TDestFolder Folder;
    ASSERT_EQ(Tree.Enter(u"old"_s, false, Folder), 0);
    const QString Target = Root + u"/old/f.txt"_s;
    WriteFileBytes(Target, "old");
    TDestEntry Entry = Folder.Entry(u"f.txt"_s);
    bool Looked = false;
    Entry.SetJudge([&](const struct stat&) {
      if (Case.Swap && !Looked) {
        WriteFileBytes(Root + u"/theirs"_s, "theirs");
        EXPECT_EQ(rename(N(Root + u"/theirs"_s).constData(), N(Target).constData()), 0);
      }
      Looked = true;
      return Case.Accept;
    });
    TWriteFileStream File(std::move(Entry), true);
    ASSERT_TRUE(File.Write("new", 3));
    const int Error = File.Commit();
    EXPECT_EQ(Error, Case.Accept ? 0 : EEXIST);
    File.Discard();
    EXPECT_TRUE(Looked);
    EXPECT_EQ(ReadFileBytes(Target), Case.Left);
    EXPECT_EQ(Entries(Root + u"/old"_s), QStringList{u"f.txt"_s});
  }
}

INSTANTIATE_TEST_SUITE_P(Temporaries, DestinationEntry, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& Info) {
                           return Info.param ? "Named" : "Unnamed";
                         });

// A writer that takes a free name where the file system can neither rename
// without replacing nor link (testfs.py --fat, as exfat-fuse), killed right
// after it made the empty file that holds the name: the next writer of that
// name finds the killed writer's whole file there before it judges the name,
// whether it reaches the name by its path or through a folder a tree enters.
TEST(DestinationKilledWriter, TheNextWriterFindsTheWholeFileNotTheEmptyOne)
{
  for (const bool ByPath : {true, false}) {
    SCOPED_TRACE(ByPath ? "by its path" : "in a folder a tree enters");
    const TFuseMount Mount = TFuseMount::TestFs({u"--fat"_s, u"--kill-over-empty"_s});
    if (!Mount.Problem().isEmpty())
      GTEST_SKIP() << Mount.Problem().toStdString();
    const QString Target = Mount.Path() + u"/f.txt"_s;
    const TTestChild Child = StartTestChild("--gtest_filter=DestinationKilledWriterChild.DISABLED_Run",
                                            {u"KELDRA_KILL_TARGET="_s + Target});
    close(Child.Pipe);
    const int Status = WaitForChild(Child.Pid);
    RemoveChildHome(Child.Home);
    ASSERT_TRUE(WIFSIGNALED(Status)) << "not killed where its empty file stands";
    if (ByPath) {
      try {
        TWriteFileStream Never(Target, false);
        ADD_FAILURE() << "the name was free";
      } catch (const EWriteFileStreamError& E) {
        EXPECT_EQ(E.ErrorCode(), EEXIST);
      }
    } else {
      TDestinationTree Tree;
      ASSERT_EQ(Tree.Open(Mount.Path(), false), 0);
      TDestFolder Folder;
      ASSERT_EQ(Tree.Enter(QString(), false, Folder), 0);
    }
    EXPECT_EQ(ReadFileBytes(Target), "the whole file");
    EXPECT_EQ(Entries(Mount.Path()), QStringList{u"f.txt"_s});
  }
}

// The writer that the test above kills, in a process of its own.
TEST(DestinationKilledWriterChild, DISABLED_Run)
{
  const char* Target = std::getenv("KELDRA_KILL_TARGET");
  ASSERT_TRUE(Target);
  WriteChildHome();
  TWriteFileStream File(QFile::decodeName(Target), false);
  ASSERT_TRUE(File.Write("the whole file", 14));
  (void)File.Commit();
  ADD_FAILURE() << "not killed";
}

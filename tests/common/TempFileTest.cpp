#include "common/TempFile.h"

#include "common/SafeWrite.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <optional>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

const QByteArray OldBytes = QByteArrayLiteral("old content");
const QByteArray NewBytes = QByteArrayLiteral("the new content");

// Runs each test on unnamed temporary files (where the file system has
// them) and on the named, locked files of other file systems.
class TempFile : public testing::TestWithParam<bool>
{
protected:
  void SetUp() override
  {
    TTempFile::SetNamedOnly(GetParam());
    if (!GetParam()) {
      const int Fd = open(N(FDir.path()).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
      if (Fd < 0)
        GTEST_SKIP() << "no unnamed temporary files here";
      close(Fd);
    }
  }
  void TearDown() override { TTempFile::SetNamedOnly(false); }

  QString Path(const QString& Name) const { return FDir.filePath(Name); }
  QTemporaryDir FDir;
};

int WriteAllOf(const TTempFile& Temp, const QByteArray& Data)
{
  return WriteAll(Temp.Fd(), Data.constData(), size_t(Data.size()));
}

// A file that another writer holds: open and locked until it goes.
struct THeldFile
{
  explicit THeldFile(const QString& Path) : Fd(open(N(Path).constData(), O_RDONLY | O_CLOEXEC))
  {
    EXPECT_EQ(flock(Fd.Get(), LOCK_EX | LOCK_NB), 0);
  }
  TUniqueFd Fd;
};

} // namespace

TEST_P(TempFile, CommitPutsTheWholeFileInPlaceOrLeavesTheOld)
{
  // 245 bytes of UTF-8: the temporary name cuts it between characters.
  const QString Long = u"x"_s + QString(122, QChar(0xE9));
  struct TCase
  {
    const char* Name;
    QString Target;
    bool Exists;
    bool Replace;
    int Error;
  } const Cases[] = {
      {"replace an existing file", u"t"_s, true, true, 0},
      {"create a file", u"t"_s, false, true, 0},
      {"create where nothing is", u"t"_s, false, false, 0},
      {"refuse to replace", u"t"_s, true, false, EEXIST},
      {"a name near the longest", Long, true, true, 0},
  };
  const bool Named = GetParam();
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    QDir(FDir.path()).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(FDir.path()));
    const QString Target = Path(Case.Target);
    if (Case.Exists)
      WriteFileBytes(Target, OldBytes);
    const QStringList Before = Entries(FDir.path());
    {
      TTempFile Temp;
      ASSERT_EQ(Temp.Create(N(Target)), 0);
      ASSERT_EQ(WriteAllOf(Temp, NewBytes), 0);
      // Only the named kind shows while it is being written, under its marker.
      const QStringList During = Entries(FDir.path());
      EXPECT_EQ(During.size(), Before.size() + (Named ? 1 : 0));
      EXPECT_EQ(Temp.Name().isEmpty(), !Named);
      if (Named) {
        EXPECT_TRUE(QFile::decodeName(Temp.Name()).endsWith(u".keldra-0"));
      }
      EXPECT_EQ(ReadFileBytes(QFile::decodeName(Temp.OpenPath())), NewBytes);
      EXPECT_EQ(Temp.Commit(Case.Replace), Case.Error);
    }
    EXPECT_EQ(ReadFileBytes(Target), Case.Error ? OldBytes : NewBytes);
    EXPECT_EQ(Entries(FDir.path()), QStringList{Case.Target});
  }
}

TEST_P(TempFile, GoesWithoutCommitLeavingNothing)
{
  const QString Target = Path(u"t"_s);
  WriteFileBytes(Target, OldBytes);
  {
    TTempFile Temp;
    ASSERT_EQ(Temp.Create(N(Target)), 0);
    ASSERT_EQ(WriteAllOf(Temp, NewBytes), 0);
  }
  TTempFile Linked;
  ASSERT_EQ(Linked.Create(N(Target)), 0);
  ASSERT_EQ(Linked.Link(), 0);
  EXPECT_EQ(Entries(FDir.path()).size(), 2);
  Linked.Discard();
  EXPECT_EQ(Entries(FDir.path()), QStringList{u"t"_s});
  EXPECT_EQ(ReadFileBytes(Target), OldBytes);

  TTempFile Nowhere;
  EXPECT_EQ(Nowhere.Create(N(Path(u"missing/t"_s))), ENOENT);
}

// Leftovers of writers that died: only the target's own, unlocked, regular
// temporary files go; a held lock, a link, another target's file and a name
// without the marker stay.
TEST_P(TempFile, CreateRemovesOnlyTheStaleTemporariesOfItsTarget)
{
  const QString Elsewhere = Path(u"elsewhere"_s);
  WriteFileBytes(Elsewhere, OldBytes);
  for (const char* Name :
       {".t.keldra-0", ".t.keldra-1", ".t.keldra-3", "t.AbC123", ".u.keldra-0", ".t.keldra-x"})
    WriteFileBytes(Path(QString::fromUtf8(Name)), OldBytes);
  MakeLink(Elsewhere, Path(u".t.keldra-2"_s));
  const THeldFile Live(Path(u".t.keldra-1"_s));

  TTempFile Temp;
  ASSERT_EQ(Temp.Create(N(Path(u"t"_s))), 0);
  Temp.Discard();
  EXPECT_EQ(Entries(FDir.path()), (QStringList{u".t.keldra-1"_s, u".t.keldra-2"_s, u".t.keldra-x"_s,
                                               u".u.keldra-0"_s, u"elsewhere"_s, u"t.AbC123"_s}));
  EXPECT_EQ(ReadFileBytes(Elsewhere), OldBytes);
}

// In a folder its caller swept, an unnamed file is made without the check;
// a stale name in the way when it takes one goes then, a live writer's
// stays. A named file checks all the same.
TEST_P(TempFile, SweptFolderLeavesTheCheckToTheNameInTheWay)
{
  const QString Target = Path(u"t"_s);
  WriteFileBytes(Target, OldBytes);
  for (const char* Name : {".t.keldra-0", ".t.keldra-1", ".t.keldra-2"})
    WriteFileBytes(Path(QString::fromUtf8(Name)), OldBytes);
  const THeldFile Live(Path(u".t.keldra-1"_s));
  TTempFile Temp;
  Temp.SetFolderSwept(true);
  ASSERT_EQ(Temp.Create(N(Target)), 0);
  const QStringList All{u".t.keldra-0"_s, u".t.keldra-1"_s, u".t.keldra-2"_s, u"t"_s};
  const QStringList Swept{u".t.keldra-1"_s, u"t"_s};
  // The named one took the first number its check freed.
  const QStringList Named{u".t.keldra-0"_s, u".t.keldra-1"_s, u"t"_s};
  EXPECT_EQ(Entries(FDir.path()), GetParam() ? Named : All);
  ASSERT_EQ(WriteAllOf(Temp, NewBytes), 0);
  EXPECT_EQ(Temp.Commit(true), 0);
  EXPECT_EQ(ReadFileBytes(Target), NewBytes);
  // The stale names went; the live one stays.
  EXPECT_EQ(Entries(FDir.path()), Swept);
}

// A named temporary file that a live writer holds is passed over: the new
// one takes the next number.
TEST_P(TempFile, TwoWritersOfOneTargetKeepApart)
{
  const QString Target = Path(u"t"_s);
  TTempFile First, Second;
  ASSERT_EQ(First.Create(N(Target)), 0);
  ASSERT_EQ(First.Link(), 0);
  ASSERT_EQ(Second.Create(N(Target)), 0);
  ASSERT_EQ(Second.Link(), 0);
  EXPECT_NE(First.Name(), Second.Name());
  ASSERT_EQ(WriteAllOf(First, OldBytes), 0);
  ASSERT_EQ(WriteAllOf(Second, NewBytes), 0);
  EXPECT_EQ(First.Commit(true), 0);
  EXPECT_EQ(Second.Commit(false), EEXIST);
  EXPECT_EQ(ReadFileBytes(Target), OldBytes);
}

// A detached file holds no lock: Commit and Discard act only on the very
// file they made, never on one that took its name meanwhile.
TEST_P(TempFile, DetachedFileCommitsOnlyWhileItsNameHoldsIt)
{
  const QString Target = Path(u"t"_s);
  WriteFileBytes(Target, OldBytes);
  struct TCase
  {
    const char* Name;
    bool Replaced; // another file took the name
    bool Held;     // another writer holds the name's lock
    int Error;
  } const Cases[] = {
      {"untouched", false, false, 0},
      {"name taken by another file", true, false, ENOENT},
      {"lock held", false, true, EBUSY},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    WriteFileBytes(Target, OldBytes);
    TTempFile Temp;
    ASSERT_EQ(Temp.Create(N(Target)), 0);
    ASSERT_EQ(WriteAllOf(Temp, NewBytes), 0);
    ASSERT_EQ(Temp.Detach(), 0);
    EXPECT_EQ(Temp.Fd(), -1);
    const QString Name = QFile::decodeName(Temp.Name());
    ASSERT_EQ(ReadFileBytes(Name), NewBytes);
    if (Case.Replaced) {
      WriteFileBytes(Path(u"other"_s), OldBytes);
      ASSERT_EQ(rename(N(Path(u"other"_s)).constData(), N(Name).constData()), 0);
    }
    std::optional<THeldFile> Holder;
    if (Case.Held)
      Holder.emplace(Name);
    EXPECT_EQ(Temp.Commit(true), Case.Error);
    EXPECT_EQ(ReadFileBytes(Target), Case.Error ? OldBytes : NewBytes);
    Temp.Discard();
    EXPECT_EQ(QFile::exists(Name), Case.Error != 0);
    QFile::remove(Name);
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, TempFile, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& Info) {
                           return Info.param ? "Named" : "Unnamed";
                         });

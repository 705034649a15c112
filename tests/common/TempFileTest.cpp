#include "common/TempFile.h"

#include "common/SafeWrite.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

// The name of the temporary file Number of the entry Target.
QString TempName(const char* Target, int Number)
{
  return QFile::decodeName(TemporaryNameOf(Target, Number));
}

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
        EXPECT_TRUE(Temp.Name().endsWith('/' + TemporaryNameOf(N(Case.Target), 0)));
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
  const QString T1 = TempName("t", 1), T2 = TempName("t", 2), Other = TempName("u", 0),
                Upper = TempName("T", 0);
  for (const QString& Name : {TempName("t", 0), T1, TempName("t", 3), u"t.AbC123"_s, Other, Upper,
                              u".t.keldra-x"_s, u".t.keldra-0"_s})
    WriteFileBytes(Path(Name), OldBytes);
  MakeLink(Elsewhere, Path(T2));
  const THeldFile Live(Path(T1));

  TTempFile Temp;
  ASSERT_EQ(Temp.Create(N(Path(u"t"_s))), 0);
  Temp.Discard();
  // A name of earlier versions waits for the sweep of its folder.
  QStringList Kept{T1, T2, Other, Upper, u".t.keldra-x"_s, u".t.keldra-0"_s, u"elsewhere"_s, u"t.AbC123"_s};
  Kept.sort();
  EXPECT_EQ(Entries(FDir.path()), Kept);
  EXPECT_EQ(ReadFileBytes(Elsewhere), OldBytes);
}

// In a folder its caller swept, an unnamed file is made without the check;
// a stale name in the way when it takes one goes then, a live writer's
// stays. A named file checks all the same.
TEST_P(TempFile, SweptFolderLeavesTheCheckToTheNameInTheWay)
{
  const QString Target = Path(u"t"_s);
  WriteFileBytes(Target, OldBytes);
  const QString T0 = TempName("t", 0), T1 = TempName("t", 1), T2 = TempName("t", 2);
  for (const QString& Name : {T0, T1, T2})
    WriteFileBytes(Path(Name), OldBytes);
  const THeldFile Live(Path(T1));
  TTempFile Temp;
  Temp.SetFolderSwept(true);
  ASSERT_EQ(Temp.Create(N(Target)), 0);
  const auto Sorted = [](QStringList Names) {
    Names.sort();
    return Names;
  };
  const QStringList All = Sorted({T0, T1, T2, u"t"_s});
  const QStringList Swept = Sorted({T1, u"t"_s});
  // The named one took the first number its check freed.
  const QStringList Named = Sorted({T0, T1, u"t"_s});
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

// Names that a destination takes for one file once it folds case, or once
// they are cut to fit a temporary's mark, give temporaries of their own:
// no two of them are one name there, and each fits a name's 255 bytes.
TEST_P(TempFile, TemporariesOfNamesThatOneFolderTakesForOneStayApart)
{
  const QStringList Targets{
      QString(251, u'A') + u".txt"_s,
      QString(251, u'a') + u".txt"_s,
      QString(251, u'A') + u".dat"_s,
      QString(247, u'a') + u" (2).txt"_s,
      u"x"_s + QString(125, QChar(0xE9)) + u".txt"_s,
      u"X"_s + QString(125, QChar(0xC9)) + u".txt"_s,
      u"Case.txt"_s,
      u"case.txt"_s,
  };
  std::vector<TTempFile> Temps(std::size_t(Targets.size()));
  QSet<QString> Folded;
  for (qsizetype Index = 0; Index < Targets.size(); ++Index) {
    TTempFile& Temp = Temps[std::size_t(Index)];
    ASSERT_EQ(Temp.Create(N(Path(Targets[Index]))), 0);
    ASSERT_EQ(Temp.Link(), 0);
    const QByteArray Entry = Temp.Name().mid(Temp.Name().lastIndexOf('/') + 1);
    EXPECT_LE(Entry.size(), 255) << Entry.toStdString();
    Folded.insert(QFile::decodeName(Entry).toCaseFolded());
  }
  EXPECT_EQ(Folded.size(), Targets.size());
  for (TTempFile& Temp : Temps)
    Temp.Discard();
  EXPECT_EQ(Entries(FDir.path()), QStringList());
}

namespace {

// The target of the writer that TempFileKillChild.DISABLED_Run starts, and
// how it puts its file there: "weigh" (replacing the file it finds, killed
// while it weighs it) or "new" (taking a free name, killed by the file
// system it writes to).
constexpr char KillTargetVariable[] = "KELDRA_KILL_TARGET";
constexpr char KillStepVariable[] = "KELDRA_KILL_STEP";

// Runs the writer of TempFileKillChild.DISABLED_Run on Target to its kill.
void KillWriter(const QString& Target, const char* Step)
{
  const TTestChild Child =
      StartTestChild("--gtest_filter=TempFileKillChild.DISABLED_Run",
                     {QString::fromLatin1(KillTargetVariable) + u'=' + Target,
                      QString::fromLatin1(KillStepVariable) + u'=' + QString::fromLatin1(Step),
                      TTempFile::NamedOnly() ? u"KELDRA_NO_TMPFILE=1"_s : u"KELDRA_NO_TMPFILE=0"_s});
  close(Child.Pipe);
  const int Status = WaitForChild(Child.Pid);
  RemoveChildHome(Child.Home);
  EXPECT_TRUE(WIFSIGNALED(Status) && WTERMSIG(Status) == SIGKILL) << Status;
}

// Whether the file system of Folder exchanges two names in one step.
bool ExchangesNames(const QString& Folder)
{
  const QString A = Folder + u"/a"_s, B = Folder + u"/b"_s;
  WriteFileBytes(A, "a");
  WriteFileBytes(B, "b");
  const bool Exchanges =
      renameat2(AT_FDCWD, N(A).constData(), AT_FDCWD, N(B).constData(), RENAME_EXCHANGE) == 0;
  QFile::remove(A);
  QFile::remove(B);
  return Exchanges;
}

} // namespace

// The file a replacing writer takes out of its target's name to weigh it
// (another program's newer save, perhaps) is never swept away as a dead
// writer's temporary: not by another writer that enters the folder or
// writes the same file while it is weighed, and not after its writer was
// killed there, when it gets its name back.
TEST_P(TempFile, AFileTakenOutOfItsNameToBeWeighedIsNeverSweptAway)
{
  if (!ExchangesNames(FDir.path()))
    GTEST_SKIP() << "this file system cannot exchange two names";
  const QString Target = Path(u"t"_s);
  const auto SweepFolder = [&] {
    const TUniqueFd Folder(open(N(FDir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    RemoveStaleTemporaries(Folder.Get());
  };
  const auto WriteAgain = [&] {
    TTempFile Next;
    ASSERT_EQ(Next.Create(N(Target)), 0);
    ASSERT_EQ(Next.Link(), 0);
  };
  const struct
  {
    const char* Name;
    bool Killed;       // the writer is killed while it weighs
    bool SweepsFolder; // else the same file is written again
    int Decision;      // of a writer that lives
  } Cases[] = {
      {"kept while the folder is swept", false, true, EEXIST},
      {"kept while the same file is written", false, false, EEXIST},
      {"replaced while the folder is swept", false, true, 0},
      {"killed, then the folder swept", true, true, 0},
      {"killed, then the same file written", true, false, 0},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    WriteFileBytes(Target, OldBytes);
    if (Case.Killed) {
      KillWriter(Target, "weigh");
    } else {
      TTempFile Temp;
      ASSERT_EQ(Temp.Create(N(Target)), 0);
      ASSERT_EQ(WriteAllOf(Temp, NewBytes), 0);
      struct stat Replaced;
      EXPECT_EQ(Temp.CommitWeighed(
                    [&](const struct stat& Found) {
                      EXPECT_EQ(Found.st_size, OldBytes.size());
                      Case.SweepsFolder ? SweepFolder() : WriteAgain();
                      return Case.Decision;
                    },
                    Replaced),
                Case.Decision);
    }
    if (Case.Killed)
      Case.SweepsFolder ? SweepFolder() : WriteAgain();
    EXPECT_EQ(ReadFileBytes(Target), Case.Killed || Case.Decision ? OldBytes : NewBytes);
    EXPECT_EQ(Entries(FDir.path()), QStringList{u"t"_s});
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, TempFile, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& Info) {
                           return Info.param ? "Named" : "Unnamed";
                         });

namespace {

// A FUSE file system that keeps names as FAT does (testfs.py --fat, with
// Options besides): it has no unnamed files, and a lock holds only through
// the name a file was opened by. The test skips where none can be mounted.
class TempFileOnFat : public testing::Test
{
protected:
  void Mount(const QStringList& Options)
  {
    FMount.emplace(TFuseMount::TestFs(QStringList{u"--fat"_s} + Options));
    if (!FMount->Problem().isEmpty())
      GTEST_SKIP() << FMount->Problem().toStdString();
  }
  QString Path(const QString& Name) const { return FMount->Path() + u'/' + Name; }
  QStringList Landed() const { return Entries(FMount->Path()); }

  std::optional<TFuseMount> FMount;
};

} // namespace

// A writer that takes a free name where the file system can neither
// rename without replacing nor link (FUSE on the older library, as
// exfat-fuse) first makes an empty file of its own there. Killed right
// after, it leaves that empty file, which is never taken for a user's: the
// next sweep of the folder puts the writer's whole file in its place, also
// once the file system was mounted again (its inode numbers start anew).
// A user's own empty file stays, also beside a temporary a writer that was
// to replace it left.
TEST_F(TempFileOnFat, AnEmptyFileAKilledWriterMadeToHoldANameTakesItsWholeFile)
{
  for (const bool Remounted : {false, true}) {
    SCOPED_TRACE(Remounted ? "mounted again" : "as it was");
    Mount({u"--kill-over-empty"_s});
    if (IsSkipped())
      return;
    const QString Target = Path(u"t.txt"_s), Users = Path(u"empty.txt"_s);
    WriteFileBytes(Users, QByteArray());
    WriteFileBytes(Path(TempName("empty.txt", 0)), NewBytes);
    KillWriter(Target, "new");
    EXPECT_EQ(ReadFileBytes(Target), QByteArray()) << "not killed where the empty file stands";
    if (Remounted)
      FMount->RemountTestFs({u"--fat"_s});
    RemoveStaleTemporaries(
        TUniqueFd(open(N(FMount->Path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)).Get());
    EXPECT_EQ(ReadFileBytes(Target), NewBytes);
    EXPECT_EQ(ReadFileBytes(Users), QByteArray());
    EXPECT_EQ(Landed(), (QStringList{u"empty.txt"_s, u"t.txt"_s}));
    FMount.reset();
  }
}

// Four writers at once, as a batch holds them, of names that fold to one
// once cut to fit a temporary's mark: each temporary stays its own
// writer's, each target takes its own bytes and nothing stays beside them.
TEST_F(TempFileOnFat, WritersOfLongNamesKeepTheirOwnTemporaries)
{
  Mount({});
  if (IsSkipped())
    return;
  const QStringList Targets{QString(251, u'A') + u".txt"_s, QString(247, u'a') + u" (2).txt"_s,
                            QString(251, u'B') + u".txt"_s, QString(247, u'b') + u" (2).txt"_s};
  std::vector<TTempFile> Temps(std::size_t(Targets.size()));
  for (qsizetype Index = 0; Index < Targets.size(); ++Index) {
    WriteFileBytes(Path(Targets[Index]), OldBytes);
    TTempFile& Temp = Temps[std::size_t(Index)];
    ASSERT_EQ(Temp.Create(N(Path(Targets[Index]))), 0);
    ASSERT_EQ(WriteAllOf(Temp, NewBytes + QByteArray::number(Index)), 0);
  }
  for (qsizetype Index = 0; Index < Targets.size(); ++Index)
    EXPECT_EQ(Temps[std::size_t(Index)].Commit(true), 0) << Index;
  for (qsizetype Index = 0; Index < Targets.size(); ++Index)
    EXPECT_EQ(ReadFileBytes(Path(Targets[Index])), NewBytes + QByteArray::number(Index)) << Index;
  QStringList Sorted = Targets;
  Sorted.sort();
  EXPECT_EQ(Landed(), Sorted);
}

// Where an open file cannot be removed (--no-remove-open, as exfat-fuse,
// whose daemon aborts there), a temporary goes once it is closed: discarded
// while written, discarded once detached, left by a writer that is gone.
TEST_F(TempFileOnFat, ATemporaryIsClosedBeforeItIsRemoved)
{
  Mount({u"--no-remove-open"_s});
  if (IsSkipped())
    return;
  const QString Target = Path(u"t"_s);
  WriteFileBytes(Target, OldBytes);
  for (const char* Case : {"discarded while written", "refused, then discarded", "discarded once detached",
                           "left by a writer that is gone"}) {
    SCOPED_TRACE(Case);
    const std::string Name = Case;
    TTempFile Temp;
    ASSERT_EQ(Temp.Create(N(Target)), 0);
    ASSERT_EQ(WriteAllOf(Temp, NewBytes), 0);
    if (Name == "refused, then discarded") {
      EXPECT_EQ(Temp.Commit(false), EEXIST);
    } else if (Name != "discarded while written") {
      // Named and closed, without a lock: as a writer that died leaves it.
      ASSERT_EQ(Temp.Detach(), 0);
    }
    if (Name == "left by a writer that is gone") {
      const TUniqueFd Folder(open(N(FMount->Path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      RemoveStaleTemporaries(Folder.Get());
    } else {
      Temp.Discard();
    }
    EXPECT_EQ(Landed(), QStringList{u"t"_s});
    EXPECT_EQ(ReadFileBytes(Target), OldBytes);
  }
}

// The writer that the tests above kill, in a process of its own, so that
// nothing of it survives the kill.
TEST(TempFileKillChild, DISABLED_Run)
{
  const char* Target = std::getenv(KillTargetVariable);
  const char* Step = std::getenv(KillStepVariable);
  ASSERT_TRUE(Target && Step);
  WriteChildHome();
  TTempFile Temp;
  ASSERT_EQ(Temp.Create(Target), 0);
  ASSERT_EQ(WriteAllOf(Temp, NewBytes), 0);
  if (std::string(Step) == "weigh") {
    struct stat Replaced;
    (void)Temp.CommitWeighed(
        [](const struct stat&) {
          raise(SIGKILL);
          return 0;
        },
        Replaced);
  } else {
    // The file system kills it at the rename over its empty file.
    (void)Temp.Commit(false);
  }
  ADD_FAILURE() << "not killed";
}

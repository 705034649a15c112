#include "common/FileUtils.h"

#include "common/UniqueFd.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <ctime>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr TFileTime Second = 10000000;
constexpr TFileTime Hour = 3600 * Second;
// 1970-01-01 as a file time.
constexpr TFileTime UnixEpoch = 116444736000000000;

// The clock the file functions read: time() reads a coarser one, which may
// still be in the second before.
TFileTime Now()
{
  timespec Time{};
  clock_gettime(CLOCK_REALTIME, &Time);
  return UnixEpoch + TFileTime(Time.tv_sec) * Second + TFileTime(Time.tv_nsec) / 100;
}

void SetMode(const QString& Path, mode_t Mode)
{
  ASSERT_EQ(chmod(N(Path).constData(), Mode), 0) << Path.toStdString();
}

class FileUtils : public testing::Test
{
protected:
  QString Path(const QString& Name) const { return FDir.filePath(Name); }
  QString Path(const char* Name) const { return Path(QString::fromUtf8(Name)); }
  QTemporaryDir FDir;
};

} // namespace

TEST_F(FileUtils, StreamModes)
{
  struct TCase
  {
    std::uint16_t Mode;
    bool Exists;
    int Error;        // 0: opened
    const char* Verb; // of the message when not opened
    std::int64_t SizeAfter;
  } const Cases[] = {
      {0x0040, false, ENOENT, "open", 0},  // read, others may read and write
      {0x0040, true, 0, nullptr, 5},       //
      {0x0002, true, 0, nullptr, 5},       // read and write
      {0xFF00, true, 0, nullptr, 0},       // create replaces and empties
      {0xFFFF, true, 0, nullptr, 0},       // low byte 0xFF counts as 0x10
      {0xFF04, false, 0, nullptr, 0},      // create new
      {0xFF04, true, EEXIST, "create", 0}, //
      {0x0003, true, EINVAL, "open", 0},   // no such access
      {0x0050, true, EINVAL, "open", 0},   // no such sharing
      {0xFF50, true, EINVAL, "create", 0}, //
  };
  for (const TCase& Case : Cases) {
    const QString Name = Path("stream.dat");
    QFile::remove(Name);
    if (Case.Exists)
      WriteFileBytes(Name, "hello");
    SCOPED_TRACE(testing::Message() << std::hex << Case.Mode << " exists " << Case.Exists);
    try {
      TExtFileStream Stream(Name, Case.Mode);
      EXPECT_EQ(Case.Error, 0);
      EXPECT_EQ(Stream.FileName(), Name);
      EXPECT_EQ(Stream.Size(), Case.SizeAfter);
    } catch (const EExtFileStreamError& E) {
      EXPECT_EQ(E.ErrorCode(), Case.Error);
      const QString Expected = QStringLiteral("Cannot %1 file \"%2\". %3")
                                   .arg(QString::fromUtf8(Case.Verb), Name, SystemErrorText(Case.Error));
      EXPECT_EQ(E.Message(), Expected);
    }
  }
}

TEST_F(FileUtils, StreamMessageNamesTheFullPath)
{
  const QString Saved = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(FDir.path()));
  try {
    TExtFileStream Stream(u"missing.dat"_qs, fmOpenRead | fmShareDenyNone);
    ADD_FAILURE() << "opened a missing file";
  } catch (const EExtFileStreamError& E) {
    EXPECT_EQ(E.ErrorCode(), ENOENT);
    EXPECT_TRUE(E.Message().contains(QStringLiteral("\"%1/missing.dat\"").arg(QDir::currentPath())))
        << E.what();
  }
  QDir::setCurrent(Saved);
}

TEST_F(FileUtils, StreamReadAndWriteReportCodes)
{
  const QString Name = Path("rw.dat");
  {
    TExtFileStream Out(Name, fmCreate, 0600);
    std::int64_t Count = 0;
    EXPECT_EQ(Out.Write("abcdef", 6, Count), 0);
    EXPECT_EQ(Count, 6);
  }
  EXPECT_EQ(ModeOf(Name) & 0700, 0600u);

  TExtFileStream In(Name, fmOpenRead);
  char Buffer[8] = {};
  std::int64_t Count = 0;
  EXPECT_EQ(In.Write("x", 1, Count), EBADF);
  EXPECT_EQ(Count, -1);
  EXPECT_EQ(In.Seek(2, soBeginning), 2);
  EXPECT_EQ(In.Read(Buffer, 8, Count), 0);
  EXPECT_EQ(Count, 4);
  EXPECT_EQ(QByteArray(Buffer, 4), "cdef");
  EXPECT_EQ(In.Read(Buffer, 8, Count), 0);
  EXPECT_EQ(Count, 0);
  In.Seek(-1, soEnd);
  try {
    In.ReadBuffer(Buffer, 2);
    ADD_FAILURE() << "read past the end";
  } catch (const EExtFileStreamError& E) {
    EXPECT_EQ(E.ErrorCode(), ENODATA);
  }
}

TEST_F(FileUtils, AttributeDataFromMode)
{
  WriteFileBytes(Path("file"), "12345");
  WriteFileBytes(Path("readonly"), "");
  SetMode(Path("readonly"), 0444);
  ASSERT_TRUE(QDir(FDir.path()).mkdir(u"dir"_qs));
  ASSERT_EQ(symlink("file", N(Path("link")).constData()), 0);
  ASSERT_EQ(symlink("gone", N(Path("dangling")).constData()), 0);

  struct TCase
  {
    const char* Name;
    bool FollowLink;
    int Error;
    std::uint32_t Attributes;
    std::uint64_t Size;
  } const Cases[] = {
      {"file", true, 0, faArchive, 5},
      {"readonly", true, 0, faArchive | faReadOnly, 0},
      {"dir", true, 0, faDirectory, 0},
      {"link", true, 0, faArchive, 5},
      {"link", false, 0, faSymLink | faArchive, 0},
      {"dangling", true, ENOENT, 0, 0},
      {"missing", false, ENOENT, 0, 0},
  };
  const TUniqueFd Folder(open(N(FDir.path()).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(Folder.IsValid());
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TFileAttributeData Data;
    EXPECT_EQ(GetFileAttributeData(Path(Case.Name), Data, Case.FollowLink), Case.Error);
    EXPECT_EQ(Data.FileAttributes, Case.Attributes);
    EXPECT_EQ(Data.FileSize, Case.Size);
    TFileAttributeData At;
    EXPECT_EQ(GetFileAttributeDataAt(Folder.Get(), QString::fromUtf8(Case.Name), At, Case.FollowLink),
              Case.Error);
    EXPECT_EQ(At.FileAttributes, Case.Attributes);
    EXPECT_EQ(At.FileSize, Case.Size);
  }

  // Through the descriptor, a folder renamed and its name taken by a link
  // is still the folder looked into.
  ASSERT_TRUE(QDir(FDir.path()).mkdir(u"sub"_qs));
  WriteFileBytes(Path("sub/f"), "123");
  const TUniqueFd Sub(open(N(Path("sub")).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(Sub.IsValid());
  ASSERT_EQ(rename(N(Path("sub")).constData(), N(Path("moved")).constData()), 0);
  ASSERT_EQ(symlink("dir", N(Path("sub")).constData()), 0);
  TFileAttributeData Moved;
  EXPECT_EQ(GetFileAttributeDataAt(Sub.Get(), u"f"_qs, Moved, false), 0);
  EXPECT_EQ(Moved.FileSize, 3u);
}

TEST_F(FileUtils, LastWriteTimeRoundTrips)
{
  const QString Name = Path("timed");
  WriteFileBytes(Name, "x");
  TFileAttributeData Before;
  ASSERT_EQ(GetFileAttributeData(Name, Before, true), 0);
  const TFileTime Times[] = {
      UnixEpoch - 1,                            // 100 ns before 1970: a negative time_t
      UnixEpoch + 315532800 * Second + 1234567, // 1980-01-01 plus a fraction
      UnixEpoch + 2147483648ull * Second,       // past the 32-bit time_t
  };
  for (const TFileTime Time : Times) {
    EXPECT_EQ(SetFileLastWriteTime(Name, Time, false), 0);
    EXPECT_EQ(FileLastWriteTime(Name), Time);
  }
  TFileAttributeData After;
  ASSERT_EQ(GetFileAttributeData(Name, After, true), 0);
  EXPECT_EQ(After.LastAccessTime, Before.LastAccessTime);

  EXPECT_EQ(SetFileLastWriteTime(Path("missing"), Now(), false), ENOENT);
  EXPECT_EQ(FileLastWriteTime(Path("missing")), ZeroFileTime());
}

TEST(FileUtilsTime, DateTimeConversions)
{
  constexpr TFileTime Day = 24 * Hour;
  struct TCase
  {
    TFileTime Time;
    TDateTime Value;
  } const Cases[] = {
      {0, -109205.0},                                 // 1601-01-01
      {109204 * Day + 12 * Hour, -1.5},               // 1899-12-29 12:00: the fraction counts forward
      {109205 * Day, 0.0},                            // 1899-12-30
      {UnixEpoch, 25569.0},                           // 1970-01-01
      {UnixEpoch + 10957 * Day + 6 * Hour, 36526.25}, // 2000-01-01 06:00
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Value);
    TDateTime Value = 0;
    EXPECT_TRUE(TryFileTimeAsDateTime(Case.Time, Value));
    EXPECT_DOUBLE_EQ(Value, Case.Value);
    EXPECT_EQ(DateTimeAsFileTime(Case.Value), Case.Time);
  }

  // Below the millisecond is dropped; a millisecond survives the round trip.
  TDateTime Value = 0;
  ASSERT_TRUE(TryFileTimeAsDateTime(UnixEpoch + 1234 * 10000 + 9999, Value));
  EXPECT_EQ(DateTimeAsFileTime(Value), UnixEpoch + 1234 * 10000);

  // The year 10000 has no date-time; the value falls back to now.
  EXPECT_FALSE(TryFileTimeAsDateTime(2650467744000000000ull, Value));
  EXPECT_GT(Value, 40000.0);

  const TDateTime Unconvertible[] = {-109206.0, 2958466.0, std::numeric_limits<double>::quiet_NaN()};
  for (const TDateTime Bad : Unconvertible)
    EXPECT_EQ(DateTimeAsFileTime(Bad), ZeroFileTime()) << Bad;
}

TEST_F(FileUtils, CopyKeepsDataTimeAndAttributes)
{
  QByteArray Data;
  for (int I = 0; I < 1000; ++I)
    Data += char(I * 7);
  struct TCase
  {
    const char* Name;
    QByteArray Data;
    std::int64_t BufSize;
    mode_t SourceMode;
    mode_t OldDestMode; // 0: no destination yet
    int Attr;
    std::int64_t TimeAhead; // source time relative to now, in hours
    mode_t DestMode;
    bool TimeIsNow;
  } const Cases[] = {
      {"odd buffer", Data, 7, 0640, 0, -1, -30, 0640, false},
      {"one buffer", Data, 4096, 0600, 0, -1, -30, 0600, false},
      {"empty", "", 4096, 0644, 0, -1, -30, 0644, false},
      {"onto read-only", Data, 64, 0444, 0444, -1, -30, 0444, false},
      {"attr clears read-only", Data, 64, 0444, 0644, int(faArchive), -30, 0644, false},
      {"attr read-only", Data, 64, 0644, 0, int(faReadOnly | faArchive), -30, 0444, false},
      {"hours ahead kept", Data, 64, 0644, 0, -1, 3, 0644, false},
      {"days ahead now", Data, 64, 0644, 0, -1, 48, 0644, true},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    QTemporaryDir Dir;
    const QString Source = Dir.filePath(u"source.ini"_qs);
    const QString Dest = Dir.filePath(u"dest.ini"_qs);
    WriteFileBytes(Source, Case.Data);
    SetMode(Source, Case.SourceMode);
    const TFileTime SourceTime = Now() + Case.TimeAhead * Hour + 1234567;
    ASSERT_EQ(SetFileLastWriteTime(Source, SourceTime, false), 0);
    if (Case.OldDestMode) {
      WriteFileBytes(Dest, "old destination, longer than nothing");
      SetMode(Dest, Case.OldDestMode);
    }

    const TFileTime Before = Now();
    CopyFileWithAttributes(Source, Dest, Case.Attr, Case.BufSize);
    const TFileTime After = Now() + Second;

    EXPECT_EQ(ReadFileBytes(Dest), Case.Data);
    EXPECT_EQ(ModeOf(Dest), Case.DestMode);
    if (Case.TimeIsNow) {
      EXPECT_GE(FileLastWriteTime(Dest), Before);
      EXPECT_LE(FileLastWriteTime(Dest), After);
    } else {
      EXPECT_EQ(FileLastWriteTime(Dest), SourceTime);
    }
    EXPECT_EQ(Entries(Dir.path()), QStringList({u"dest.ini"_qs, u"source.ini"_qs}));
  }
}

TEST_F(FileUtils, FailedCopyKeepsTheOldDestination)
{
  const QString Source = Path("source.ini");
  const QString Dest = Path("dest.ini");
  WriteFileBytes(Source, "new");
  ASSERT_TRUE(QDir(FDir.path()).mkdir(u"folder"_qs));
  ASSERT_EQ(mkfifo(N(Path("pipe")).constData(), 0600), 0);
  struct TCase
  {
    const char* Name;
    QString Source;
    QString Dest;
    const char* Message; // %1: the file it names
    bool NamesDest;
    int Error;
  } const Cases[] = {
      {"source missing", Path("gone.ini"), Dest, "File not found: \"%1\"", false, ENOENT},
      {"source is a folder", Path("folder"), Dest, "File not found: \"%1\"", false, ENOENT},
      {"source is a pipe", Path("pipe"), Dest, "File not found: \"%1\"", false, ENOENT},
      {"no destination name", Source, QString(), "File not found: \"%1\"", false, ENOENT},
      {"destination folder missing", Source, Path("nowhere/dest.ini"), "Error creating \"%1\"", true, ENOENT},
      {"destination is a folder", Source, Path("folder"), "Error creating \"%1\"", true, EISDIR},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    WriteFileBytes(Dest, "old");
    const QStringList Before = Entries(FDir.path());
    try {
      CopyFileWithAttributes(Case.Source, Case.Dest, -1, 4096);
      ADD_FAILURE() << "no exception";
    } catch (const ECopyError& E) {
      EXPECT_EQ(E.ErrorCode(), Case.Error);
      EXPECT_EQ(E.Message(), QString::fromUtf8(Case.Message).arg(Case.NamesDest ? Case.Dest : Case.Source));
    }
    EXPECT_EQ(ReadFileBytes(Dest), "old");
    EXPECT_EQ(Entries(FDir.path()), Before);
    EXPECT_TRUE(Entries(Path("folder")).isEmpty());
  }
}

TEST_F(FileUtils, CopyOntoTheSameFileDoesNothing)
{
  const QString Source = Path("source.ini");
  WriteFileBytes(Source, "data");
  ASSERT_EQ(link(N(Source).constData(), N(Path("hard.ini")).constData()), 0);
  ASSERT_EQ(symlink("source.ini", N(Path("soft.ini")).constData()), 0);
  for (const char* Dest : {"source.ini", "hard.ini", "soft.ini"}) {
    SCOPED_TRACE(Dest);
    EXPECT_NO_THROW(CopyFileWithAttributes(Source, Path(QString::fromUtf8(Dest)), -1, 4096));
    struct stat Info = {};
    ASSERT_EQ(stat(N(Source).constData(), &Info), 0);
    EXPECT_EQ(Info.st_nlink, 2u); // the hard link was not replaced by a copy
    EXPECT_EQ(ReadFileBytes(Path(QString::fromUtf8(Dest))), "data");
  }
  EXPECT_EQ(Entries(FDir.path()), QStringList({u"hard.ini"_qs, u"soft.ini"_qs, u"source.ini"_qs}));
}

TEST_F(FileUtils, CopyReplacesALinkInsteadOfWritingThroughIt)
{
  WriteFileBytes(Path("source.ini"), "new");
  WriteFileBytes(Path("elsewhere.ini"), "keep");
  ASSERT_EQ(symlink("elsewhere.ini", N(Path("dest.ini")).constData()), 0);
  CopyFileWithAttributes(Path("source.ini"), Path("dest.ini"), -1, 4096);
  EXPECT_EQ(ReadFileBytes(Path("elsewhere.ini")), "keep");
  EXPECT_FALSE(QFileInfo(Path("dest.ini")).isSymLink());
  EXPECT_EQ(ReadFileBytes(Path("dest.ini")), "new");
}

TEST_F(FileUtils, DirectoryIsEmpty)
{
  ASSERT_TRUE(QDir(FDir.path()).mkpath(u"empty"_qs));
  ASSERT_TRUE(QDir(FDir.path()).mkpath(u"hidden"_qs));
  WriteFileBytes(Path("hidden/.profile"), "");
  ASSERT_TRUE(QDir(FDir.path()).mkpath(u"nested/sub"_qs));
  struct TCase
  {
    const char* Name;
    bool Empty;
  } const Cases[] = {{"empty", true}, {"hidden", false}, {"nested", false}, {"missing", true}};
  for (const TCase& Case : Cases)
    EXPECT_EQ(DirectoryIsEmpty(Path(Case.Name)), Case.Empty) << Case.Name;
}

TEST_F(FileUtils, NamesOfOpenFilesAndLinkTargets)
{
  const QString Target = QFileInfo(Path("target.dat")).absoluteFilePath();
  WriteFileBytes(Target, "x");
  const QString Canonical = QFileInfo(Target).canonicalFilePath();
  ASSERT_EQ(symlink("target.dat", N(Path("link1")).constData()), 0);
  ASSERT_EQ(symlink(N(Path("link1")).constData(), N(Path("link2")).constData()), 0);
  ASSERT_EQ(symlink("gone", N(Path("dangling")).constData()), 0);

  struct TCase
  {
    const char* Name;
    bool Found;
  } const Links[] = {{"link1", true}, {"link2", true}, {"target.dat", false}, {"dangling", false}};
  for (const TCase& Case : Links) {
    QString Name = u"stale"_qs;
    EXPECT_EQ(ReparsePointTarget(Path(Case.Name), Name), Case.Found) << Case.Name;
    EXPECT_EQ(Name, Case.Found ? Canonical : QString()) << Case.Name;
  }

  QString Name;
  {
    TExtFileStream Stream(Target, fmOpenRead);
    EXPECT_TRUE(FileNameFromHandle(Stream.Handle(), Name));
    EXPECT_EQ(Name, Canonical);
    ASSERT_TRUE(QFile::remove(Target));
    EXPECT_FALSE(FileNameFromHandle(Stream.Handle(), Name));
    EXPECT_TRUE(Name.isEmpty());
  }
  int Pipe[2];
  ASSERT_EQ(pipe2(Pipe, O_CLOEXEC), 0);
  EXPECT_FALSE(FileNameFromHandle(Pipe[0], Name));
  close(Pipe[0]);
  close(Pipe[1]);
  EXPECT_FALSE(FileNameFromHandle(-1, Name));
}

// A file held open for writing anywhere (here by a descriptor of this very
// process) is told from one nobody writes; a writer that opens it after the
// look is not kept waiting.
TEST_F(FileUtils, AWriterHoldingAFileOpenIsSeen)
{
  const QString Name = Path("written.txt");
  WriteFileBytes(Name, "half of it");
  const TUniqueFd Reader(open(N(Name).constData(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(Reader.IsValid());
  const auto State = [&Reader] { return FileWriterState(Reader.Get()); };
  if (State() == wsUnknown)
    GTEST_SKIP() << "no leases on this file system";
  EXPECT_EQ(State(), wsNone);
  {
    const TUniqueFd Writer(open(N(Name).constData(), O_WRONLY | O_APPEND | O_CLOEXEC));
    ASSERT_TRUE(Writer.IsValid());
    EXPECT_EQ(State(), wsWriting);
  }
  EXPECT_EQ(State(), wsNone);
  const TUniqueFd Again(open(N(Name).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
  EXPECT_TRUE(Again.IsValid()) << strerror(errno);
}

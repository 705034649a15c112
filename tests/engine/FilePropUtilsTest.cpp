#include "engine/FilePropUtils.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <acl/libacl.h>
#include <fcntl.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

constexpr TFileTime Second = 10000000;
constexpr TFileTime Day = 86400 * Second;
// 1970-01-01 00:00 UTC as a file time.
constexpr TFileTime UnixEpoch = 116444736000000000;

TFileTime FromUnix(std::int64_t Seconds)
{
  return UnixEpoch + TFileTime(Seconds) * Second;
}

TFileTime Now()
{
  return FromUnix(std::time(nullptr));
}

// Switches the process to another time zone for the life of the object.
class TZoneSwitch
{
public:
  explicit TZoneSwitch(const char* Zone)
  {
    if (const char* Old = std::getenv("TZ"))
      FOld = Old;
    setenv("TZ", Zone, 1);
    tzset();
  }
  ~TZoneSwitch()
  {
    if (FOld)
      setenv("TZ", FOld->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  TZoneSwitch(const TZoneSwitch&) = delete;
  TZoneSwitch& operator=(const TZoneSwitch&) = delete;

private:
  std::optional<std::string> FOld;
};

void SetWriteTime(const QString& Path, TFileTime Access, TFileTime Write)
{
  auto Spec = [](TFileTime T) { return timespec{time_t(T / Second) - 11644473600, long(T % Second) * 100}; };
  const timespec Times[2] = {Spec(Access), Spec(Write)};
  ASSERT_EQ(utimensat(AT_FDCWD, N(Path).constData(), Times, AT_SYMLINK_NOFOLLOW), 0);
}

// A temporary folder on a file system that passes Probe: the system's
// temporary folder first, then one beside the test program (the build tree).
std::unique_ptr<QTemporaryDir> FolderSupporting(bool (*Probe)(const QString& File))
{
  const std::string ProgramDir = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
  for (const QString& Base : {QDir::tempPath(), QString::fromStdString(ProgramDir)}) {
    auto Dir = std::make_unique<QTemporaryDir>(Base + QStringLiteral("/keldra-meta-XXXXXX"));
    if (!Dir->isValid())
      continue;
    const QString File = Dir->filePath(QStringLiteral("probe"));
    WriteFileBytes(File, "x");
    const bool Supported = Probe(File);
    QFile::remove(File);
    if (Supported)
      return Dir;
  }
  return nullptr;
}

bool KeepsUserAttributes(const QString& File)
{
  return lsetxattr(N(File).constData(), "user.probe", "1", 1, 0) == 0;
}

bool SetAclText(const QString& Path, acl_type_t Type, const char* Text)
{
  acl_t Acl = acl_from_text(Text);
  const bool Done = Acl && acl_set_file(N(Path).constData(), Type, Acl) == 0;
  acl_free(Acl);
  return Done;
}

QString AclText(const QString& Path, acl_type_t Type)
{
  acl_t Acl = acl_get_file(N(Path).constData(), Type);
  if (!Acl)
    return QStringLiteral("error");
  char* Text = acl_to_any_text(Acl, nullptr, ',', TEXT_NUMERIC_IDS);
  const QString Result = QString::fromUtf8(Text);
  acl_free(Text);
  acl_free(Acl);
  return Result;
}

constexpr const char* NamedUserAcl = "u::rw-,u:12345:r--,g::r--,m::r--,o::---";

bool KeepsAcls(const QString& File)
{
  return SetAclText(File, ACL_TYPE_ACCESS, NamedUserAcl);
}

QByteArray StreamOf(const QString& Path, const char* Name)
{
  char Buffer[256];
  const ssize_t Size = lgetxattr(N(Path).constData(), Name, Buffer, sizeof(Buffer));
  return Size < 0 ? QByteArray("<none>") : QByteArray(Buffer, Size);
}

class FilePropUtils : public testing::Test
{
protected:
  QString Path(const char* Name) const { return FDir.filePath(QString::fromUtf8(Name)); }
  QTemporaryDir FDir;
};

} // namespace

// One instant seen in local time, as a file time, a date-time and a DOS time,
// through every conversion and through a file's last-write time.
TEST_F(FilePropUtils, LocalTimesInTwoZones)
{
  struct TCase
  {
    const char* Zone;
    std::int64_t Unix; // the instant
    TDateTime Local;   // its local date-time
    std::uint32_t Dos; // its local DOS time
  } const Cases[] = {
      {"UTC", 1688212800, 45108.5, 0x56E16000},           // 2023-07-01 12:00 UTC
      {"Europe/Berlin", 1688205600, 45108.5, 0x56E16000}, // summer: 12:00 is 10:00 UTC
      {"Europe/Berlin", 1673780400, 44941.5, 0x562F6000}, // winter: 2023-01-15 12:00 is 11:00 UTC
      {"Europe/Berlin", 1679792398, 45011.0 + 7198 / 86400.0,
       0x567A0F7D}, // 01:59:58, the last pair of seconds before the change
      {"Europe/Berlin", 1679792400, 45011.125, 0x567A1800}, // 03:00:00 summer time, two seconds later
  };
  const QString File = Path("f");
  WriteFileBytes(File, "x");
  for (const TCase& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.Zone << " " << C.Unix);
    const TZoneSwitch Zone(C.Zone);
    const TFileTime Utc = UnixSecondsToFileTime(std::uint32_t(C.Unix));
    EXPECT_EQ(Utc, FromUnix(C.Unix));
    TDateTime Local = 0;
    EXPECT_TRUE(FileTimeToLocalDateTime(Utc, Local));
    EXPECT_NEAR(Local, C.Local, 1e-9);
    EXPECT_EQ(LocalDateTimeToFileTime(C.Local), Utc);
    EXPECT_EQ(FileTimeToDosTime(Utc), C.Dos);
    EXPECT_NEAR(DosTimeToDateTime(C.Dos), C.Local, 1e-9);
    EXPECT_EQ(DosTimeToUnix(C.Dos), C.Unix);

    ASSERT_EQ(SetFileDosTime(File, C.Dos, true), 0);
    EXPECT_EQ(FileLastWriteTime(File), Utc);
    EXPECT_NEAR(FileDateTime(File, true), C.Local, 1e-9);
  }
}

TEST_F(FilePropUtils, DosTimeLimits)
{
  // Times before 1980 are written as 1980-01-01 00:00 local time.
  struct TCase
  {
    const char* Zone;
    std::int64_t Unix;
    std::uint32_t Dos;
  } const Cases[] = {
      {"UTC", 315532799, 0x00210000},           // 1979-12-31 23:59:59
      {"UTC", 283996800, 0x00210000},           // 1979-01-01
      {"UTC", -86400, 0x00210000},              // before 1970
      {"Europe/Berlin", 315529198, 0x00210000}, // 1979-12-31 23:59:58 local
      {"Europe/Berlin", 315531000, 0x002103C0}, // 22:30 UTC of that day is 1980-01-01 00:30 local
      {"UTC", 4354819200, 0xFFFFFFFF},          // 2108: beyond the DOS years
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.Zone << " " << C.Unix);
    const TZoneSwitch Zone(C.Zone);
    EXPECT_EQ(FileTimeToDosTime(FromUnix(C.Unix)), C.Dos);
  }
  EXPECT_EQ(DosTimeToDateTime(0x00210000), 29221.0);                         // 1980-01-01 00:00
  EXPECT_NEAR(DosTimeToDateTime(0x56E1BF7D), 45108 + 86398 / 86400.0, 1e-9); // 2023-07-01 23:59:58

  const QString File = Path("f");
  WriteFileBytes(File, "x");
  const std::uint32_t Invalid[] = {
      0,          // month and day 0
      0x57A16000, // month 13
      0x565E6000, // 2023-02-30
      0x56E1C000, // hour 24
      0x56E16780, // minute 60
      0x56E1601E, // second 60
  };
  for (const std::uint32_t Dos : Invalid) {
    SCOPED_TRACE(Dos);
    EXPECT_EQ(DosTimeToDateTime(Dos), 29221.0);
    EXPECT_EQ(DosTimeToUnix(Dos), 0);
    EXPECT_EQ(SetFileDosTime(File, Dos, true), EINVAL);
  }
}

TEST_F(FilePropUtils, UnixSeconds)
{
  for (const char* Name : {"UTC", "Europe/Berlin"}) {
    SCOPED_TRACE(Name);
    const TZoneSwitch Zone(Name);
    EXPECT_EQ(FileTimeToUnix(UnixEpoch), 0);
    EXPECT_EQ(FileTimeToUnix(FromUnix(1000000000)), 1000000000); // 2001-09-09 01:46:40 UTC
    EXPECT_EQ(FileTimeToUnix(UnixEpoch + 6 * Second / 10), 1);   // rounded
    EXPECT_EQ(FileTimeToUnix(UnixEpoch + 4 * Second / 10), 0);
    EXPECT_EQ(FileTimeToUnix(FromUnix(-86400 * 365)), -86400 * 365);
  }
  // A file time without a date-time counts as now.
  EXPECT_NEAR(double(FileTimeToUnix(~TFileTime(0))), double(std::time(nullptr)), 5);
  EXPECT_EQ(DateTimeToUnixSeconds(25569.0), 0);
  EXPECT_EQ(DateTimeToUnixSeconds(25568.75), -21600);
  EXPECT_EQ(DateTimeToUnixSeconds(-1.5), -2209204800); // 1899-12-29 12:00
  EXPECT_EQ(UnixSecondsToDateTime(86400 + 43200), 25570.5);
}

TEST_F(FilePropUtils, SetFileTimes)
{
  enum TExpect
  {
    exOld,   // as it was before
    exGiven, // the time handed over
    exNow
  };
  const TFileTime Old = FromUnix(1577836800); // 2020-01-01
  const TFileTime Given = FromUnix(1600000000) + 1234567;
  struct TCase
  {
    const char* Name;
    bool Valid;
    TFileTime Access, Write; // offsets from now when Relative
    bool Relative, CheckTime, AllTimes;
    TExpect ExpectAccess, ExpectWrite;
  } const Cases[] = {
      {"given", true, Given, Given, false, true, true, exGiven, exGiven},
      {"write only", true, Given, Given, false, true, false, exOld, exGiven},
      {"two days ahead", true, 2 * Day, 2 * Day, true, true, true, exNow, exNow},
      {"twelve hours ahead", true, Day / 2, Day / 2, true, true, true, exGiven, exGiven},
      {"two days ahead unchecked", true, 2 * Day, 2 * Day, true, false, true, exGiven, exGiven},
      {"not valid", false, Given, Given, false, true, true, exNow, exNow},
      {"zero times", true, 0, 0, false, true, true, exOld, exOld},
  };
  const QString File = Path("f");
  WriteFileBytes(File, "x");
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    SetWriteTime(File, Old, Old);
    const TFileTime Start = Now();
    TFileTimestamps Times;
    Times.Valid = C.Valid;
    Times.LastAccessTime = C.Access && C.Relative ? Start + C.Access : C.Access;
    Times.LastWriteTime = C.Write && C.Relative ? Start + C.Write : C.Write;
    ASSERT_EQ(SetFileTimes(File, Times, C.CheckTime, C.AllTimes, true), 0);

    TFileAttributeData Data;
    ASSERT_EQ(GetFileAttributeData(File, Data, true), 0);
    auto Check = [&](TFileTime Actual, TExpect Expect, TFileTime GivenTime) {
      if (Expect == exNow)
        EXPECT_NEAR(double(Actual), double(Start), double(5 * Second));
      else
        EXPECT_EQ(Actual, Expect == exOld ? Old : GivenTime);
    };
    Check(Data.LastAccessTime, C.ExpectAccess, Times.LastAccessTime);
    Check(Data.LastWriteTime, C.ExpectWrite, Times.LastWriteTime);
  }

  EXPECT_EQ(SetFileTimes(Path("missing"), TFileTimestamps{true, 0, Given, Given}, true, true, true), ENOENT);

  // A link is changed itself, or its target, as asked.
  const QString Link = Path("link");
  MakeLink(File, Link);
  SetWriteTime(File, Old, Old);
  SetWriteTime(Link, Old, Old);
  const TFileTimestamps Times{true, 0, Given, Given};
  ASSERT_EQ(SetFileTimes(Link, Times, false, true, false), 0);
  TFileAttributeData Data;
  ASSERT_EQ(GetFileAttributeData(Link, Data, false), 0);
  EXPECT_EQ(Data.LastWriteTime, Given);
  EXPECT_EQ(FileLastWriteTime(File), Old);
  ASSERT_EQ(SetFileTimes(Link, Times, false, true, true), 0);
  EXPECT_EQ(FileLastWriteTime(File), Given);
}

TEST_F(FilePropUtils, SetFileTimeAttrCopiesTheInstant)
{
  const TZoneSwitch Zone("Europe/Berlin");
  const QString Source = Path("source"), Dest = Path("dest");
  ASSERT_TRUE(QDir().mkdir(Source));
  ASSERT_TRUE(QDir().mkdir(Dest));
  const TFileTime Time = FromUnix(1679792398) + 1234567; // sub-second part kept
  SetWriteTime(Source, Time, Time);
  TSearchRec Rec;
  ASSERT_EQ(FindFirst(Source, faDirectory, Rec), 0);
  EXPECT_EQ(SetFileTimeAttr(Dest, Rec), 0);
  EXPECT_EQ(FileLastWriteTime(Dest), Time);
  EXPECT_EQ(ModeOf(Dest) & S_IWUSR, mode_t(S_IWUSR));

  // A read-only source makes the destination read-only; a writable one
  // leaves a read-only destination as it is (attributes are only added).
  const QString File = Path("file"), Target = Path("target");
  WriteFileBytes(File, "x");
  WriteFileBytes(Target, "y");
  ASSERT_EQ(chmod(N(File).constData(), 0444), 0);
  ASSERT_EQ(chmod(N(Target).constData(), 0644), 0);
  ASSERT_EQ(FindFirst(File, 0, Rec), 0);
  EXPECT_EQ(SetFileTimeAttr(Target, Rec), 0);
  EXPECT_EQ(ModeOf(Target), mode_t(0444));
  ASSERT_EQ(FindFirst(Dest, faDirectory, Rec), 0);
  EXPECT_EQ(SetFileTimeAttr(Target, Rec), 0);
  EXPECT_EQ(ModeOf(Target), mode_t(0444));

  EXPECT_EQ(SetFileTimeAttr(Path("missing"), Rec), ENOENT);
}

TEST_F(FilePropUtils, CopyFileSecurity)
{
  const auto Dir = FolderSupporting(KeepsAcls);
  if (!Dir)
    GTEST_SKIP() << "no file system here keeps access control lists";
  const QString Source = Dir->filePath(u"source"_qs), Dest = Dir->filePath(u"dest"_qs);
  WriteFileBytes(Source, "s");
  WriteFileBytes(Dest, "d");
  ASSERT_TRUE(SetAclText(Source, ACL_TYPE_ACCESS, NamedUserAcl));
  ASSERT_EQ(CopyFileSecurity(Source, Dest), 0);
  EXPECT_EQ(AclText(Dest, ACL_TYPE_ACCESS), AclText(Source, ACL_TYPE_ACCESS));
  EXPECT_TRUE(AclText(Dest, ACL_TYPE_ACCESS).contains(u"user:12345:r--"_qs));

  // Folders carry their default list too.
  const QString SourceDir = Dir->filePath(u"sdir"_qs), DestDir = Dir->filePath(u"ddir"_qs);
  ASSERT_TRUE(QDir().mkdir(SourceDir));
  ASSERT_TRUE(QDir().mkdir(DestDir));
  ASSERT_TRUE(SetAclText(SourceDir, ACL_TYPE_DEFAULT, "u::rwx,u:12345:r-x,g::r-x,m::r-x,o::---"));
  ASSERT_EQ(CopyFileSecurity(SourceDir, DestDir), 0);
  EXPECT_EQ(AclText(DestDir, ACL_TYPE_DEFAULT), AclText(SourceDir, ACL_TYPE_DEFAULT));
  EXPECT_EQ(AclText(DestDir, ACL_TYPE_ACCESS), AclText(SourceDir, ACL_TYPE_ACCESS));

  // Never through a link: the link's target keeps its list.
  const QString Other = Dir->filePath(u"other"_qs), Link = Dir->filePath(u"link"_qs);
  WriteFileBytes(Other, "o");
  MakeLink(Other, Link);
  const QString Before = AclText(Other, ACL_TYPE_ACCESS);
  EXPECT_EQ(CopyFileSecurity(Source, Link), ELOOP);
  EXPECT_EQ(AclText(Other, ACL_TYPE_ACCESS), Before);
  EXPECT_EQ(CopyFileSecurity(Dir->filePath(u"missing"_qs), Dest), ENOENT);
}

TEST_F(FilePropUtils, AlternateStreams)
{
  const auto Dir = FolderSupporting(KeepsUserAttributes);
  if (!Dir)
    GTEST_SKIP() << "no file system here keeps user extended attributes";
  const QString Source = Dir->filePath(u"source"_qs), Dest = Dir->filePath(u"dest"_qs);
  WriteFileBytes(Source, "s");
  WriteFileBytes(Dest, "d");

  // Without streams there is nothing to copy.
  TWin32FindStream Rec;
  EXPECT_EQ(FindFirstStream(Source, Rec), ENODATA);
  EXPECT_EQ(CopyAlternateStreams(Source, Dest), 0);

  const QByteArray Binary("a\0b", 3);
  ASSERT_EQ(lsetxattr(N(Source).constData(), "user.info", "hello", 5, 0), 0);
  ASSERT_EQ(lsetxattr(N(Source).constData(), "user.bin", Binary.constData(), 3, 0), 0);
  ASSERT_EQ(lsetxattr(N(Dest).constData(), "user.info", "old value", 9, 0), 0);
  ASSERT_EQ(lsetxattr(N(Dest).constData(), "user.own", "mine", 4, 0), 0);

  QMap<QString, std::int64_t> Found;
  for (int Error = FindFirstStream(Source, Rec); Error == 0; Error = FindNextStream(Rec))
    Found.insert(Rec.Name, Rec.Size);
  EXPECT_EQ(Found, (QMap<QString, std::int64_t>{{u"user.info"_qs, 5}, {u"user.bin"_qs, 3}}));
  EXPECT_EQ(FindNextStream(Rec), ENODATA);

  ASSERT_EQ(CopyAlternateStreams(Source, Dest), 0);
  EXPECT_EQ(StreamOf(Dest, "user.info"), QByteArray("hello"));
  EXPECT_EQ(StreamOf(Dest, "user.bin"), Binary);
  EXPECT_EQ(StreamOf(Dest, "user.own"), QByteArray("mine"));
  EXPECT_EQ(ReadFileBytes(Dest), QByteArray("d"));

  // Never through a link: the link's target gets nothing.
  const QString Other = Dir->filePath(u"other"_qs), Link = Dir->filePath(u"link"_qs);
  WriteFileBytes(Other, "o");
  MakeLink(Other, Link);
  EXPECT_NE(CopyAlternateStreams(Source, Link), 0);
  EXPECT_EQ(StreamOf(Other, "user.info"), QByteArray("<none>"));
  EXPECT_EQ(CopyAlternateStreams(Dir->filePath(u"missing"_qs), Dest), ENOENT);
}

TEST_F(FilePropUtils, DeleteFolderTree)
{
  struct TCase
  {
    const char* Name;
    bool BaseIsLink, DeleteBase;
  } const Cases[] = {
      {"keep base", false, false},
      {"delete base", false, true},
      {"base is a link, kept", true, false},
      {"base is a link, removed", true, true},
  };
  const QString Outside = Path("outside");
  ASSERT_TRUE(QDir().mkpath(Outside + u"/inner"_qs));
  WriteFileBytes(Outside + u"/keep.txt"_qs, "keep");
  WriteFileBytes(Outside + u"/inner/keep2.txt"_qs, "keep");
  const QString OutsideFile = Path("outside.txt");
  WriteFileBytes(OutsideFile, "keep");

  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const QString Tree = Path("tree");
    ASSERT_TRUE(QDir().mkpath(Tree + u"/sub/deep"_qs));
    WriteFileBytes(Tree + u"/readonly.txt"_qs, "r");
    ASSERT_EQ(chmod(N(Tree + u"/readonly.txt"_qs).constData(), 0444), 0);
    WriteFileBytes(Tree + u"/sub/deep/file"_qs, "f");
    ASSERT_EQ(chmod(N(Tree + u"/sub"_qs).constData(), 0555), 0);
    MakeLink(Outside, Tree + u"/to-folder"_qs);
    MakeLink(OutsideFile, Tree + u"/sub/deep/to-file"_qs);
    MakeLink(Path("nowhere"), Tree + u"/dangling"_qs);
    const QString Base = C.BaseIsLink ? Path("base-link") : Tree;
    if (C.BaseIsLink)
      MakeLink(Tree, Base);

    EXPECT_TRUE(DeleteFolderTree(Base, C.DeleteBase));

    // What lies behind a link is never touched.
    EXPECT_EQ(ReadFileBytes(Outside + u"/keep.txt"_qs), QByteArray("keep"));
    EXPECT_EQ(ReadFileBytes(Outside + u"/inner/keep2.txt"_qs), QByteArray("keep"));
    EXPECT_EQ(ReadFileBytes(OutsideFile), QByteArray("keep"));
    struct stat Info;
    EXPECT_EQ(lstat(N(Base).constData(), &Info) == 0, !C.DeleteBase);
    if (C.BaseIsLink) {
      EXPECT_TRUE(QFileInfo::exists(Tree + u"/sub/deep/file"_qs));
    } else if (!C.DeleteBase) {
      EXPECT_TRUE(QDir(Tree).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    }

    QFile::remove(Path("base-link"));
    namespace fs = std::filesystem;
    std::error_code Ignored;
    fs::permissions(N(Tree + u"/sub"_qs).toStdString(), fs::perms::owner_write, fs::perm_options::add,
                    Ignored);
    fs::remove_all(N(Tree).toStdString(), Ignored);
  }
  EXPECT_TRUE(DeleteFolderTree(Path("missing"), true));
}

TEST_F(FilePropUtils, FolderHasFiles)
{
  const QString Folder = Path("folder");
  ASSERT_TRUE(QDir().mkdir(Folder));
  EXPECT_FALSE(FolderHasFiles(Folder, u""_qs));
  WriteFileBytes(Folder + u"/data.GZ"_qs, "x");
  EXPECT_TRUE(FolderHasFiles(Folder, u"gz"_qs));
  EXPECT_TRUE(FolderHasFiles(Folder, u".gz"_qs));
  EXPECT_FALSE(FolderHasFiles(Folder, u"gze"_qs));
  EXPECT_TRUE(FolderHasFiles(Folder, u""_qs));
  EXPECT_FALSE(FolderHasFiles(Path("missing"), u""_qs));
}

// The zip reader against archives made by Info-ZIP zip, 7-Zip and bsdtar
// (made here from a small tree), and against hostile archives written by
// tests/fixtures/engine/make_hostile_zips.py (recipes in its header).

#include "engine/ZipRead.h"

#include "common/TextEncoding.h"
#include "engine/Containers.h"
#include "engine/FileErrors.h"
#include "engine/FilePropUtils.h"
#include "engine/InflateStream.h"
#include "engine/ReplaceBatch.h"
#include "engine/WriteFileStream.h"
#include "engine/ZipSegmentSource.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

using namespace Qt::StringLiterals;

namespace {

QCoreApplication& App()
{
  static int Argc = 1;
  static char Name[] = "ZipReadTest";
  static char* Argv[] = {Name, nullptr};
  static QCoreApplication Instance(Argc, Argv);
  return Instance;
}

bool RunTool(const QString& Program, const QStringList& Args, const QString& Dir)
{
  QProcess Process;
  Process.setWorkingDirectory(Dir);
  Process.start(Program, Args);
  if (!Process.waitForFinished(120000))
    return false;
  return Process.exitStatus() == QProcess::NormalExit && Process.exitCode() == 0;
}

// Every file beneath Dir with its content and mode; symbolic links as their
// targets.
std::map<QString, QByteArray> Snapshot(const QString& Dir)
{
  std::map<QString, QByteArray> Result;
  QDirIterator It(Dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                  QDirIterator::Subdirectories);
  while (It.hasNext()) {
    const QString Path = It.next();
    const QFileInfo Info(Path);
    if (Info.isSymLink())
      Result[Path] = "-> " + Info.symLinkTarget().toUtf8();
    else if (Info.isFile())
      Result[Path] = ReadFileBytes(Path);
    else
      Result[Path] = "<dir>";
  }
  return Result;
}

// An odd second and a fraction, which a DOS time cannot hold.
constexpr std::int64_t FixedTime = 1622865785; // 2021-06-05 04:03:05 UTC
constexpr long FixedNanos = 123456789;

// The source tree of the tool archives: small and larger files (the larger
// ones span segments of 64 KiB), an empty file, an empty folder, a UTF-8 name.
void MakeTree(const QString& Dir)
{
  QDir().mkpath(Dir + u"/sub/deeper"_s);
  QDir().mkpath(Dir + u"/empty dir"_s);
  QByteArray Random(300000, Qt::Uninitialized);
  QRandomGenerator Gen(7);
  for (char& C : Random)
    C = char(Gen.generate() & 0xFF);
  QByteArray Text;
  for (int i = 0; i < 20000; ++i)
    Text += "line " + QByteArray::number(i) + " of a compressible text\n";
  const std::map<QString, QByteArray> Files = {
      {u"small.txt"_s, "hello"},
      {u"empty.bin"_s, ""},
      {u"sub/random.bin"_s, Random},
      {u"sub/deeper/text.txt"_s, Text},
      {QString::fromUtf8("Grüße.txt"), "umlauts"},
  };
  for (const auto& [Name, Data] : Files) {
    WriteFileBytes(Dir + u'/' + Name, Data);
    const timespec Times[2] = {{FixedTime, FixedNanos}, {FixedTime, FixedNanos}};
    utimensat(AT_FDCWD, QFile::encodeName(Dir + u'/' + Name).constData(), Times, 0);
  }
}

struct TToolCase
{
  QString Name;
  QString Program;
  QStringList Args; // the archive is "a.zip", the tree "t"
  bool Enciphered;
  std::set<int> AeVersions; // of the enciphered entries
  // The tool keeps the time in an NTFS extra field (to 100 ns), else in an
  // extended timestamp (to the second).
  bool NtfsTimes;
};

void PrintTo(const TToolCase& Case, std::ostream* Out)
{
  *Out << Case.Name.toStdString();
}

const char* const Password = "Secret pass 1";

class ZipReadTools : public testing::TestWithParam<TToolCase>
{
};

TEST_P(ZipReadTools, EveryEntryExtractsByteExactWithItsTime)
{
  App();
  const TToolCase& Case = GetParam();
  QTemporaryDir Work;
  MakeTree(Work.path() + u"/t"_s);
  if (!RunTool(Case.Program, Case.Args, Work.path()))
    GTEST_SKIP() << Case.Program.toStdString() << " failed";

  TZipRead Zip(Work.path() + u"/a.zip"_s, Case.Enciphered ? QString::fromLatin1(Password) : QString());
  Zip.ReadDirectory();
  ASSERT_FALSE(Zip.IsEmpty());
  const QString Dest = Work.path() + u"/out"_s;
  QDir().mkpath(Dest);
  int Files = 0;
  std::set<int> Versions;
  for (int i = 0; i < int(Zip.Directory().size()); ++i) {
    const TPkHeader& H = *Zip.Directory()[std::size_t(i)].Header;
    // bsdtar leaves empty files plain, 7-Zip does not.
    if (H.USize > 0 || !Case.Enciphered) {
      EXPECT_EQ(Case.Enciphered, (H.GpFlag & 1) != 0) << Zip.Filename(i).toStdString();
    }
    if (H.GpFlag & 1)
      Versions.insert(H.EncVers);
    const QString Path = Zip.ExtractToFolder(i, Dest, false);
    // Listed names carry '\'; the tree's names '/'.
    const QString Relative = QString(Zip.Filename(i)).replace(u'\\', u'/');
    const QString Source = Work.path() + u'/' + Relative;
    if (H.IsDir) {
      EXPECT_TRUE(QFileInfo(Path).isDir()) << Relative.toStdString();
      continue;
    }
    ++Files;
    EXPECT_EQ(ReadFileBytes(Source), ReadFileBytes(Path)) << Relative.toStdString();
    struct stat Info;
    ASSERT_EQ(0, stat(QFile::encodeName(Path).constData(), &Info));
    // The exact time of the extra field, not the DOS time (even seconds).
    EXPECT_EQ(FixedTime, Info.st_mtim.tv_sec) << Relative.toStdString();
    EXPECT_EQ(Case.NtfsTimes ? FixedNanos / 100 * 100 : 0, Info.st_mtim.tv_nsec) << Relative.toStdString();
    EXPECT_NO_THROW(Zip.CompareToFile(i, Source)) << Relative.toStdString();
  }
  EXPECT_EQ(5, Files);
  EXPECT_EQ(Case.AeVersions, Versions);
  EXPECT_EQ(0, Zip.RefusedCount());
}

const QString Pwd = QString::fromLatin1(Password);

INSTANTIATE_TEST_SUITE_P(
    Archives, ZipReadTools,
    testing::Values(
        TToolCase{u"InfoZip"_s, u"zip"_s, {u"-r"_s, u"-q"_s, u"a.zip"_s, u"t"_s}, false, {}, false},
        TToolCase{u"InfoZipSplit"_s,
                  u"zip"_s,
                  {u"-r"_s, u"-q"_s, u"-s"_s, u"64k"_s, u"a.zip"_s, u"t"_s},
                  false,
                  {},
                  false},
        TToolCase{
            u"InfoZip64"_s, u"zip"_s, {u"-r"_s, u"-q"_s, u"-fz"_s, u"a.zip"_s, u"t"_s}, false, {}, false},
        TToolCase{u"SevenZipAes128"_s,
                  u"7z"_s,
                  {u"a"_s, u"-tzip"_s, u"-mem=AES128"_s, u"-p"_s + Pwd, u"a.zip"_s, u"t"_s},
                  true,
                  {2},
                  true},
        TToolCase{u"SevenZipAes192"_s,
                  u"7z"_s,
                  {u"a"_s, u"-tzip"_s, u"-mem=AES192"_s, u"-p"_s + Pwd, u"a.zip"_s, u"t"_s},
                  true,
                  {2},
                  true},
        TToolCase{u"SevenZipAes256"_s,
                  u"7z"_s,
                  {u"a"_s, u"-tzip"_s, u"-mem=AES256"_s, u"-p"_s + Pwd, u"a.zip"_s, u"t"_s},
                  true,
                  {2},
                  true},
        TToolCase{u"BsdtarAes256"_s,
                  u"bsdtar"_s,
                  {u"-c"_s, u"-f"_s, u"a.zip"_s, u"--format"_s, u"zip"_s, u"--options"_s,
                   u"zip:encryption=aes256"_s, u"--passphrase"_s, Pwd, u"t"_s},
                  true,
                  {1, 2},
                  false},
        TToolCase{u"BsdtarAes128"_s,
                  u"bsdtar"_s,
                  {u"-c"_s, u"-f"_s, u"a.zip"_s, u"--format"_s, u"zip"_s, u"--options"_s,
                   u"zip:encryption=aes128"_s, u"--passphrase"_s, Pwd, u"t"_s},
                  true,
                  {1, 2},
                  false}),
    [](const testing::TestParamInfo<TToolCase>& Info) { return Info.param.Name.toStdString(); });

class ZipReadErrors : public testing::Test
{
protected:
  void SetUp() override
  {
    App();
    MakeTree(Work.path() + u"/t"_s);
    Dest = Work.path() + u"/out"_s;
    QDir().mkpath(Dest);
  }
  int ZipErrorOf(const std::function<void()>& Action)
  {
    try {
      Action();
    } catch (const EZipError& E) {
      return E.ZipError();
    }
    return 0;
  }
  QTemporaryDir Work;
  QString Dest;
};

// Seeks within the bytes read ahead, back and forth, at their end, beyond
// them and into the other segment: every read gives the file's bytes there.
TEST(ZipSegmentSource, SeeksAndReadsGiveTheSegmentsBytes)
{
  QTemporaryDir Dir;
  ASSERT_TRUE(Dir.isValid());
  QByteArray First(100'000, Qt::Uninitialized), Last(50'000, Qt::Uninitialized);
  for (int i = 0; i < First.size(); ++i)
    First[i] = char(i * 7 + i / 251);
  for (int i = 0; i < Last.size(); ++i)
    Last[i] = char(i * 13 + 5);
  const QString Archive = Dir.filePath(u"a.zip"_s);
  WriteFileBytes(Dir.filePath(u"a.z01"_s), First);
  WriteFileBytes(Archive, Last);
  TReadFileStream LastStream(TUniqueFd(open(QFile::encodeName(Archive).constData(), O_RDONLY | O_CLOEXEC)));
  TZipSegmentSource Source(Archive, 1, LastStream);

  struct TStep
  {
    int Segment;
    std::int64_t Offset;
    int Size;
  };
  const TStep Steps[] = {
      {0, 0, 10}, {0, 5, 20},   {0, 40'000, 100}, {0, 65'536, 10}, {0, 65'530, 10}, {0, 90'000, 20'000},
      {0, 1, 5},  {1, 100, 10}, {1, 90, 20},      {0, 99'990, 30}, {1, 49'990, 10}, {0, 65'535, 2},
  };
  const QByteArray Whole = First + Last;
  for (const TStep& Step : Steps) {
    ASSERT_TRUE(Source.SeekSegment(Step.Segment, Step.Offset)) << Step.Offset;
    QByteArray Got(Step.Size, Qt::Uninitialized);
    std::int64_t Have = 0;
    while (Have < Step.Size) {
      const std::int64_t N = Source.Read(Got.data() + Have, Step.Size - Have);
      ASSERT_GT(N, 0) << Step.Offset;
      Have += N;
    }
    const std::int64_t At = (Step.Segment == 0 ? 0 : First.size()) + Step.Offset;
    EXPECT_EQ(Got, Whole.mid(At, Step.Size)) << Step.Segment << ":" << Step.Offset;
    EXPECT_EQ(Source.Position(), At + Step.Size) << Step.Segment << ":" << Step.Offset;
  }
}

TEST_F(ZipReadErrors, MissingSegmentIsReported)
{
  ASSERT_TRUE(RunTool(u"zip"_s, {u"-r"_s, u"-q"_s, u"-s"_s, u"64k"_s, u"a.zip"_s, u"t"_s}, Work.path()));
  ASSERT_TRUE(QFile::exists(Work.path() + u"/a.z02"_s));
  // The last segments hold the directory: reading it goes through them all.
  TZipRead Whole(Work.path() + u"/a.zip"_s);
  Whole.ReadDirectory();
  ASSERT_GE(Whole.NumberOfSegments(), 2);
  ASSERT_TRUE(QFile::remove(Work.path() + u"/a.z01"_s));
  const int Code = ZipErrorOf([&] {
    for (int i = 0; i < int(Whole.Directory().size()); ++i)
      Whole.ExtractToFolder(i, Dest, false);
  });
  EXPECT_EQ(coZip | ckError | ceNextZipSegment, Code);
  EXPECT_TRUE(CopyErrorMessage(Code).contains(u"Error reading next zip segment"_s));
}

TEST_F(ZipReadErrors, WrongPasswordLeavesNothingBehind)
{
  ASSERT_TRUE(RunTool(u"7z"_s,
                      {u"a"_s, u"-tzip"_s, u"-mem=AES256"_s, u"-p"_s + Pwd, u"a.zip"_s, u"t/small.txt"_s},
                      Work.path()));
  TZipRead Zip(Work.path() + u"/a.zip"_s, u"wrong password"_s);
  Zip.ReadDirectory();
  ASSERT_EQ(1u, Zip.Directory().size());
  EXPECT_EQ(coZip | ckError | ceDecryption, ZipErrorOf([&] { Zip.ExtractToFolder(0, Dest, false); }));
  EXPECT_EQ(coZip | ckError | ceDecryption, ZipErrorOf([&] { Zip.ExtractToFile(0, Dest + u"/f"_s, false); }));
  EXPECT_TRUE(QDir(Dest).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
  // Without a password at all the entry is refused before anything is read.
  TZipRead Plain(Work.path() + u"/a.zip"_s);
  Plain.ReadDirectory();
  EXPECT_EQ(coZip | ckError | ceDecryption,
            ZipErrorOf([&] { Plain.ExtractToFile(0, Dest + u"/f"_s, false); }));
}

// Moving about and copying between archives report what failed: a copy into
// an archive that cannot be written, a position before the start.
TEST_F(ZipReadErrors, CopyAndPositionFailuresRaise)
{
  ASSERT_TRUE(RunTool(u"zip"_s, {u"-q"_s, u"a.zip"_s, u"t/small.txt"_s}, Work.path()));
  ASSERT_TRUE(QFile::copy(Work.path() + u"/a.zip"_s, Work.path() + u"/b.zip"_s));
  TZipRead From(Work.path() + u"/a.zip"_s);
  TZipRead ReadOnly(Work.path() + u"/b.zip"_s);
  EXPECT_EQ(coZip | ckError | ceWriteFile, ZipErrorOf([&] { From.CopyToZip(ReadOnly, 20); }));
  EXPECT_EQ(ReadFileBytes(Work.path() + u"/a.zip"_s), ReadFileBytes(Work.path() + u"/b.zip"_s));
  EXPECT_EQ(coZip | ckError | ceReadFile, ZipErrorOf([&] { From.SetFilePosition(-1); }));
  EXPECT_EQ(0, ZipErrorOf([&] { From.SetFilePosition(4); }));
  EXPECT_EQ(4, From.FilePosition());
}

// An enciphered entry derives its keys once, however many steps read its
// header (the password check, the worker's own check, the data).
TEST_F(ZipReadErrors, AesEntryDerivesItsKeysOnce)
{
  ASSERT_TRUE(RunTool(u"7z"_s, {u"a"_s, u"-tzip"_s, u"-mem=AES256"_s, u"-p"_s + Pwd, u"a.zip"_s, u"t"_s},
                      Work.path()));
  TZipRead Zip(Work.path() + u"/a.zip"_s, Pwd);
  Zip.ReadDirectory();
  const auto Source = [&](int i) {
    return Work.path() + u'/' + QString(Zip.Filename(i)).replace(u'\\', u'/');
  };
  const struct
  {
    const char* Name;
    std::function<void(int)> Extract;
  } Cases[] = {
      {"to folder", [&](int i) { Zip.ExtractToFolder(i, Dest, false); }},
      {"to file", [&](int i) { Zip.ExtractToFile(i, Dest + u"/file"_s, false); }},
      {"to stream",
       [&](int i) {
         QByteArray Data;
         TMemorySink Sink(Data);
         EXPECT_TRUE(Zip.ExtractToStream(i, Sink));
       }},
      {"compared", [&](int i) { Zip.CompareToFile(i, Source(i)); }},
  };
  for (const auto& Case : Cases) {
    int Entries = 0;
    for (int i = 0; i < int(Zip.Directory().size()); ++i) {
      const TPkHeader& H = *Zip.Directory()[std::size_t(i)].Header;
      if (H.IsDir || !(H.GpFlag & 1))
        continue;
      ++Entries;
      const std::uint64_t Before = Zip.Encryption()->KeyDerivations();
      EXPECT_NO_THROW(Case.Extract(i)) << Case.Name << ' ' << Zip.Filename(i).toStdString();
      EXPECT_EQ(Before + 1, Zip.Encryption()->KeyDerivations())
          << Case.Name << ' ' << Zip.Filename(i).toStdString();
    }
    EXPECT_EQ(5, Entries) << Case.Name;
  }
}

// Extracting through a tree records the folders the extraction made: only
// those go when the empty folders are removed afterwards.
TEST_F(ZipReadErrors, TreeRemovesOnlyTheFoldersTheExtractionMade)
{
  ASSERT_TRUE(RunTool(u"zip"_s, {u"-r"_s, u"-q"_s, u"a.zip"_s, u"t"_s}, Work.path()));
  ASSERT_TRUE(QDir().mkpath(Dest + u"/t/sub"_s));
  ASSERT_TRUE(QDir().mkpath(Dest + u"/old"_s));
  TZipRead Zip(Work.path() + u"/a.zip"_s);
  Zip.ReadDirectory();
  TDestinationTree Tree;
  ASSERT_EQ(0, Tree.Open(Dest, false));
  for (int i = 0; i < int(Zip.Directory().size()); ++i)
    EXPECT_NO_THROW(Zip.ExtractToFolder(i, Tree, false)) << Zip.Filename(i).toStdString();
  QStringList Made = Tree.CreatedFolders();
  Made.sort();
  EXPECT_EQ((QStringList{Dest + u"/t/empty dir"_s, Dest + u"/t/sub/deeper"_s}), Made);
  EXPECT_EQ(1, Tree.RemoveEmptyFolders());
  EXPECT_FALSE(QFileInfo::exists(Dest + u"/t/empty dir"_s));
  EXPECT_TRUE(QFileInfo(Dest + u"/old"_s).isDir());
  EXPECT_EQ(ReadFileBytes(Work.path() + u"/t/sub/deeper/text.txt"_s),
            ReadFileBytes(Dest + u"/t/sub/deeper/text.txt"_s));
}

// A directory read before serves another reader of the archive only while
// the archive is the very file it was read from, unchanged: then its
// entries extract as read from that reader's own directory would.
TEST_F(ZipReadErrors, ADirectoryIsTakenOverOnlyFromTheUnchangedArchive)
{
  ASSERT_TRUE(RunTool(u"zip"_s, {u"-r"_s, u"-q"_s, u"a.zip"_s, u"t"_s}, Work.path()));
  const QString Archive = Work.path() + u"/a.zip"_s;
  ASSERT_TRUE(QFile::copy(Archive, Work.path() + u"/copy.zip"_s));
  TZipRead First(Archive);
  First.ReadDirectory();
  const std::shared_ptr<const TZipDirectory> Read = First.SharedDirectory();
  const struct
  {
    const char* Name;
    std::function<void()> Change;
    QString Path;
    bool Taken;
  } Cases[] = {
      {"unchanged", [] {}, Archive, true},
      {"another file of the same bytes", [] {}, Work.path() + u"/copy.zip"_s, false},
      {"a later write time", [&] { SetMTime(Archive, MTimeOf(Archive) + 1); }, Archive, false},
      {"grown",
       [&] {
         QFile File(Archive);
         ASSERT_TRUE(File.open(QIODevice::Append));
         File.write("x");
       },
       Archive, false},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Case.Change();
    TZipRead Second(Case.Path);
    EXPECT_EQ(Second.ReuseDirectory(Read), Case.Taken);
    EXPECT_EQ(Second.SharedDirectory() == Read, Case.Taken);
    if (!Case.Taken)
      continue;
    for (int i = 0; i < int(Second.Directory().size()); ++i) {
      if (Second.Directory().Header(std::size_t(i)).IsDir)
        continue;
      QByteArray Data;
      TMemorySink Sink(Data);
      ASSERT_TRUE(Second.ExtractToStream(i, Sink));
      EXPECT_EQ(Data, ReadFileBytes(Work.path() + u'/' + Second.Filename(i).replace(u'\\', u'/')));
    }
  }
}

TEST_F(ZipReadErrors, ReadOnlyFileIsReplacedOnlyWhenAllowed)
{
  ASSERT_TRUE(RunTool(u"zip"_s, {u"-q"_s, u"a.zip"_s, u"t/small.txt"_s}, Work.path()));
  const QString Target = Dest + u"/t/small.txt"_s;
  ASSERT_TRUE(QDir().mkpath(Dest + u"/t"_s));
  WriteFileBytes(Target, "old");
  ASSERT_TRUE(QFile::setPermissions(Target, QFile::ReadOwner));
  TZipRead Zip(Work.path() + u"/a.zip"_s);
  Zip.ReadDirectory();
  ASSERT_EQ(1u, Zip.Directory().size());
  EXPECT_EQ(coZip | ckError | ceCreateFile, ZipErrorOf([&] { Zip.ExtractToFolder(0, Dest, false); }));
  EXPECT_EQ(QByteArrayLiteral("old"), ReadFileBytes(Target));
  Zip.SetOverwriteReadOnly(true);
  EXPECT_EQ(0, ZipErrorOf([&] { Zip.ExtractToFolder(0, Dest, false); }));
  EXPECT_EQ(QByteArrayLiteral("hello"), ReadFileBytes(Target));
}

// A failed extraction names the file that failed, whether it was being
// written or read, and why: what stands in the way of the file written, or
// of a folder on its way, and a full disk name the file written (and the
// folder in the way); a damaged entry names the archive read.
TEST_F(ZipReadErrors, FailuresNameTheFileThatFailedAndWhy)
{
  ASSERT_TRUE(RunTool(u"zip"_s, {u"-r"_s, u"-q"_s, u"a.zip"_s, u"t"_s}, Work.path()));
  const QString Archive = Work.path() + u"/a.zip"_s;
  // The stored bytes of "hello" changed: its check sum fails.
  QByteArray Bytes = ReadFileBytes(Archive);
  ASSERT_EQ(Bytes.count("hello"), 1);
  Bytes.replace("hello", "jello");
  const QString Damaged = Work.path() + u"/damaged.zip"_s;
  WriteFileBytes(Damaged, Bytes);
  const QString Outside = Work.path() + u"/outside"_s;
  ASSERT_TRUE(QDir().mkpath(Outside));
  struct TCase
  {
    const char* Name;
    QString Archive;
    QString Entry;
    std::function<void(const QString& Into)> Prepare;
    int Code;
    QString Written; // beneath Into; empty: the message names the archive
    QString Why;     // beneath Into where it holds %1
  } const Cases[] = {
      {"a folder in the file's place", Archive, u"t/small.txt"_s,
       [](const QString& Into) { ASSERT_TRUE(QDir().mkpath(Into + u"/t/small.txt"_s)); },
       coZip | ckError | ceCreateFile, u"t/small.txt"_s, u"Is a directory"_s},
      {"a full disk", Archive, u"t/sub/random.bin"_s, nullptr, coZip | ckError | ceLowDiskSpace,
       u"t/sub/random.bin"_s, u"No space left on device"_s},
      {"a link in a folder's place", Archive, u"t/small.txt"_s,
       [&](const QString& Into) { MakeLink(Outside, Into + u"/t"_s); }, coZip | ckError | ceExtract,
       u"t/small.txt"_s, u"\"%1/t\" is a symbolic link: nothing is written through it"_s},
      {"a file in a folder's place", Archive, u"t/sub/random.bin"_s,
       [](const QString& Into) {
         ASSERT_TRUE(QDir().mkpath(Into + u"/t"_s));
         WriteFileBytes(Into + u"/t/sub"_s, "a file");
       },
       coZip | ckError | ceExtract, u"t/sub/random.bin"_s, u"\"%1/t/sub\" is not a folder"_s},
      {"a damaged entry", Damaged, u"t/small.txt"_s, nullptr, coZip | ckError | ceReadFile, QString(),
       QString()},
  };
  int Run = 0;
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const QString Into = Dest + u'/' + QString::number(Run++);
    ASSERT_TRUE(QDir().mkpath(Into));
    std::optional<TTestMount> Small;
    if (Case.Code == (coZip | ckError | ceLowDiskSpace)) {
      Small.emplace(Into, std::int64_t(64 * 1024));
      if (!Small->Made()) {
        std::cout << "skipped: " << Small->Why().toStdString() << '\n';
        continue;
      }
    }
    if (Case.Prepare)
      Case.Prepare(Into);
    TZipRead Zip(Case.Archive);
    Zip.ReadDirectory();
    int Index = -1;
    for (int i = 0; i < int(Zip.Directory().size()); ++i)
      if (QString(Zip.Filename(i)).replace(u'\\', u'/') == Case.Entry)
        Index = i;
    ASSERT_GE(Index, 0);
    try {
      Zip.ExtractToFolder(Index, Into, false);
      ADD_FAILURE() << "extracted";
    } catch (const EZipError& E) {
      EXPECT_EQ(E.ZipError(), Case.Code);
      EXPECT_EQ(E.Message(), Case.Written.isEmpty()
                                 ? u"Error reading from \"%1\""_s.arg(Case.Archive)
                                 : u"Error writing to \"%1/%2\""_s.arg(Into, Case.Written));
      EXPECT_TRUE(E.SysErrorMsg().contains(Case.Why.arg(Into))) << E.SysErrorMsg().toStdString();
    }
    EXPECT_EQ(Snapshot(Outside), (std::map<QString, QByteArray>{}));
  }
}

TEST_F(ZipReadErrors, SmallEntryOnTheCallersThreadKeepsItsPriority)
{
  // A small entry is extracted on the calling thread; a low priority asked
  // for the workers must not stick to that thread, which could not raise it
  // again.
  ASSERT_TRUE(RunTool(u"zip"_s, {u"-q"_s, u"a.zip"_s, u"t/small.txt"_s}, Work.path()));
  TZipRead Zip(Work.path() + u"/a.zip"_s);
  Zip.SetThreadPriority(tpIdle);
  Zip.ReadDirectory();
  ASSERT_EQ(1u, Zip.Directory().size());
  errno = 0;
  const int Before = getpriority(PRIO_PROCESS, id_t(gettid()));
  ASSERT_EQ(0, errno);
  EXPECT_EQ(0, ZipErrorOf([&] { Zip.ExtractToFolder(0, Dest, false); }));
  EXPECT_EQ(QByteArrayLiteral("hello"), ReadFileBytes(Dest + u"/t/small.txt"_s));
  EXPECT_EQ(Before, getpriority(PRIO_PROCESS, id_t(gettid())));
}

TEST_F(ZipReadErrors, CompareFindsOtherSizeAndContent)
{
  ASSERT_TRUE(RunTool(u"zip"_s, {u"-q"_s, u"a.zip"_s, u"t/small.txt"_s}, Work.path()));
  TZipRead Zip(Work.path() + u"/a.zip"_s);
  Zip.ReadDirectory();
  const struct
  {
    QByteArray Data;
    int Code;
  } Cases[] = {{"hello", 0},
               {"hello!", coZip | ckError | ceSizeMismatch},
               {"hellO", coZip | ckError | ceDifferentContent}};
  for (const auto& Case : Cases) {
    WriteFileBytes(Dest + u"/ref"_s, Case.Data);
    EXPECT_EQ(Case.Code, ZipErrorOf([&] { Zip.CompareToFile(0, Dest + u"/ref"_s); }))
        << Case.Data.constData();
  }
  EXPECT_EQ(coZip | ckError | ceFileNotFound, ZipErrorOf([&] { Zip.CompareToFile(0, Dest + u"/none"_s); }));
}

TEST_F(ZipReadErrors, CancelEndsWithUserBreakAndLeavesNoFile)
{
  // Zeros deflate to little: the entry takes long enough to decode that the
  // first timer tick or progress delivery comes well before its end. ISA-L
  // inflates them in less than the 50 ms between two deliveries of progress
  // on another thread: the slower zlib keeps the entry running.
  const TInflateBackend Backend = InflateBackend();
  SetInflateBackend(TInflateBackend::Zlib);
  const std::unique_ptr<const TInflateBackend, void (*)(const TInflateBackend*)> Restore(
      &Backend, [](const TInflateBackend* B) { SetInflateBackend(*B); });
  WriteFileBytes(Work.path() + u"/big.bin"_s, "");
  ASSERT_TRUE(QFile::resize(Work.path() + u"/big.bin"_s, 128 << 20));
  ASSERT_TRUE(RunTool(u"zip"_s, {u"-q"_s, u"-1"_s, u"big.zip"_s, u"big.bin"_s}, Work.path()));
  // On another thread than the program's main one, where no Qt timer
  // fires, the cancel and the progress must reach the worker all the same.
  const struct
  {
    const char* Name;
    bool FromProgress; // else from OnTimeout
    bool OtherThread;
  } Cases[] = {{"progress", true, false},
               {"timeout", false, false},
               {"progress on another thread", true, true},
               {"timeout on another thread", false, true}};
  for (const auto& Case : Cases) {
    TZipRead Zip(Work.path() + u"/big.zip"_s, QString(), 0, 0x10000);
    Zip.ReadDirectory();
    ASSERT_EQ(1u, Zip.Directory().size());
    bool Asked = false;
    if (Case.FromProgress)
      Zip.SetOnProgress([&](TFileAction, std::int64_t, bool) {
        Asked = true;
        Zip.Cancel();
      });
    else
      Zip.SetOnTimeout([&] { return Asked = true; });
    int Code = 0;
    const auto Extract = [&] {
      Code = ZipErrorOf([&] { Zip.ExtractToFile(0, Dest + u"/big.bin"_s, false); });
    };
    if (Case.OtherThread)
      std::thread(Extract).join();
    else
      Extract();
    EXPECT_EQ(coZip | ckError | ceUserBreak, Code) << Case.Name;
    EXPECT_TRUE(Asked) << Case.Name;
    EXPECT_EQ(nullptr, Zip.ZipThread()) << Case.Name;
    EXPECT_FALSE(Zip.ErrorFlag()) << Case.Name;
    EXPECT_TRUE(QDir(Dest).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        << Case.Name;
  }
}

// The central directory of an archive, as the builder below writes it.
struct TZipLayout
{
  struct TEntry
  {
    std::uint32_t Offset; // of its local header
    std::uint32_t Size;   // compressed and uncompressed
    QByteArray Comment;   // the entry comment
    // With a value: the 16-bit disk number 0xFFFF and this disk number in a
    // zip64 extra field, after the local header's offset when Offset64.
    std::optional<std::uint32_t> Zip64Disk;
    bool Offset64 = false;
  };
  std::vector<TEntry> Entries;
  std::uint16_t Count = 0;   // of the end record
  std::uint32_t DirSize = 0; // 0: the size the directory has
  std::uint32_t DirOffset = 0;
  std::uint64_t Zip64Count = 0; // with zip64 records when not 0
  QByteArray Comment;           // the archive comment
  QByteArray Before;            // bytes before the archive, its offsets not moved
  QByteArray After;             // bytes after the archive comment
};

void Put16(QByteArray& Out, std::uint16_t V)
{
  Out.append(char(V & 0xFF)).append(char(V >> 8));
}

void Put32(QByteArray& Out, std::uint32_t V)
{
  Put16(Out, std::uint16_t(V & 0xFFFF));
  Put16(Out, std::uint16_t(V >> 16));
}

void Put64(QByteArray& Out, std::uint64_t V)
{
  Put32(Out, std::uint32_t(V & 0xFFFFFFFF));
  Put32(Out, std::uint32_t(V >> 32));
}

// Name bytes and data of an entry.
using TBuiltEntry = std::pair<QByteArray, QByteArray>;

// An archive of stored entries made on DOS (names without the UTF-8 flag are
// code page 437), laid out as writers do; Change may then alter the
// directory it describes.
QByteArray BuildZip(const std::vector<TBuiltEntry>& Entries, const std::function<void(TZipLayout&)>& Change)
{
  QByteArray Out;
  TZipLayout Layout;
  std::vector<std::uint32_t> Crcs;
  for (const auto& [Name, Data] : Entries) {
    Layout.Entries.push_back({std::uint32_t(Out.size()), std::uint32_t(Data.size()), {}, {}});
    Crcs.push_back(UpdateCrc32(0, Data.constData(), Data.size()));
    Put32(Out, 0x04034B50);
    Put16(Out, 10);
    Put32(Out, 0); // flags, method
    Put32(Out, 0x52C52000);
    Put32(Out, Crcs.back());
    Put32(Out, std::uint32_t(Data.size()));
    Put32(Out, std::uint32_t(Data.size()));
    Put16(Out, std::uint16_t(Name.size()));
    Put16(Out, 0);
    Out += Name + Data;
  }
  Layout.Count = std::uint16_t(std::min<std::size_t>(Entries.size(), 0xFFFF));
  Layout.DirOffset = std::uint32_t(Out.size());
  if (Change)
    Change(Layout);
  const qsizetype DirStart = Out.size();
  for (std::size_t i = 0; i < Layout.Entries.size(); ++i) {
    const TZipLayout::TEntry& Entry = Layout.Entries[i];
    QByteArray Extra;
    if (Entry.Zip64Disk) {
      QByteArray Wide;
      if (Entry.Offset64)
        Put64(Wide, Entry.Offset);
      Put32(Wide, *Entry.Zip64Disk);
      Put16(Extra, 1);
      Put16(Extra, std::uint16_t(Wide.size()));
      Extra += Wide;
    }
    Put32(Out, 0x02014B50);
    Put16(Out, 10);
    Put16(Out, 10);
    Put32(Out, 0);
    Put32(Out, 0x52C52000);
    Put32(Out, Crcs[i]);
    Put32(Out, Entry.Size);
    Put32(Out, Entry.Size);
    Put16(Out, std::uint16_t(Entries[i].first.size()));
    Put16(Out, std::uint16_t(Extra.size()));
    Put16(Out, std::uint16_t(Entry.Comment.size()));
    Put16(Out, Entry.Zip64Disk ? 0xFFFF : 0);
    Put16(Out, 0); // internal attributes
    Put32(Out, 0x20);
    Put32(Out, Entry.Offset64 ? 0xFFFFFFFF : Entry.Offset);
    Out += Entries[i].first + Extra + Entry.Comment;
  }
  if (Layout.DirSize == 0)
    Layout.DirSize = std::uint32_t(Out.size() - DirStart);
  if (Layout.Zip64Count != 0) {
    const qsizetype Record = Out.size();
    Put32(Out, 0x06064B50);
    Put64(Out, 44);
    Put32(Out, 0x002D002D);
    Put64(Out, 0); // disks
    Put64(Out, Layout.Zip64Count);
    Put64(Out, Layout.Zip64Count);
    Put64(Out, std::uint64_t(Out.size() - 40 - DirStart) - 12);
    Put64(Out, std::uint64_t(DirStart));
    Put32(Out, 0x07064B50);
    Put32(Out, 0);
    Put64(Out, std::uint64_t(Record));
    Put32(Out, 1);
    Layout.Count = 0xFFFF;
    Layout.DirSize = Layout.DirOffset = 0xFFFFFFFF;
  }
  Put32(Out, 0x06054B50);
  Put32(Out, 0);
  Put16(Out, Layout.Count);
  Put16(Out, Layout.Count);
  Put32(Out, Layout.DirSize);
  Put32(Out, Layout.DirOffset);
  Put16(Out, std::uint16_t(Layout.Comment.size()));
  return Layout.Before + Out + Layout.Comment + Layout.After;
}

// Count entries "e00000", "e00001"... holding "x" each.
QByteArray BuildZip(int Count, const std::function<void(TZipLayout&)>& Change)
{
  std::vector<TBuiltEntry> Entries;
  for (int i = 0; i < Count; ++i)
    Entries.emplace_back(QByteArray::number(100000 + i).mid(1).prepend('e'), "x");
  return BuildZip(Entries, Change);
}

// How far the directory runs and whether its entries keep apart: counts and
// fields that hold their largest values without zip64 records are read up
// to the end record; an impossible zip64 count is refused. Entries that
// share or overlap their data, or reach into the directory or past the end
// of the file, are listed and refused when read, each on its own, and the
// others read. The end record is found before an archive comment or other
// bytes; entry comments and zip64 disk numbers are read past.
TEST_F(ZipReadErrors, DirectoryExtentAndDataRanges)
{
  const struct
  {
    const char* Name;
    int Count;
    std::function<void(TZipLayout&)> Change;
    int Code;
    std::size_t Entries;
    std::set<int> Overlapping = {}; // refused with the text of overlapping data
    std::set<int> Outside = {};     // refused with the text of data outside
  } Cases[] = {
      {"65,535 entries without zip64 records", 0xFFFF, nullptr, 0, 0xFFFF},
      {"count 0xFFFF for fewer entries", 3, [](TZipLayout& L) { L.Count = 0xFFFF; }, 0, 3},
      {"offset 0xFFFFFFFF", 3, [](TZipLayout& L) { L.DirOffset = 0xFFFFFFFF; }, 0, 3},
      {"size 0xFFFFFFFF", 3, [](TZipLayout& L) { L.DirSize = 0xFFFFFFFF; }, 0, 3},
      {"size and offset 0xFFFFFFFF", 3, [](TZipLayout& L) { L.DirSize = L.DirOffset = 0xFFFFFFFF; },
       coZip | ckError | ceZipSignature, 0},
      {"zip64 count that fits", 3, [](TZipLayout& L) { L.Zip64Count = 3; }, 0, 3},
      {"zip64 count of 2^40", 3, [](TZipLayout& L) { L.Zip64Count = std::uint64_t(1) << 40; },
       coZip | ckError | ceInvalidZip, 0},
      {"two entries on one local header",
       3,
       [](TZipLayout& L) { L.Entries[2].Offset = L.Entries[0].Offset; },
       0,
       3,
       {0, 2}},
      {"data reaching into the next entry", 3, [](TZipLayout& L) { L.Entries[0].Size = 40; }, 0, 3, {0, 1}},
      {"one entry within another",
       4,
       [](TZipLayout& L) {
         L.Entries[0].Size = 80;
         L.Entries[2].Offset = L.Entries[1].Offset + 4;
       },
       0,
       4,
       {0, 1, 2}},
      {"local header in the directory",
       3,
       [](TZipLayout& L) { L.Entries[1].Offset = L.DirOffset; },
       0,
       3,
       {},
       {1}},
      {"local header beyond the archive",
       3,
       [](TZipLayout& L) { L.Entries[1].Offset = 0xFFFFFF00; },
       0,
       3,
       {},
       {1}},
      // An archive cut short and given its directory back: the data of the
      // last entry would run on into the directory.
      {"data cut short", 3, [](TZipLayout& L) { L.Entries[2].Size = 1000; }, 0, 3, {}, {2}},
      {"archive comment", 3, [](TZipLayout& L) { L.Comment = "made by a writer"; }, 0, 3},
      {"archive comment of 65,535 bytes", 3, [](TZipLayout& L) { L.Comment = QByteArray(0xFFFF, 'c'); }, 0,
       3},
      // A record that ends right at the end of the file wins over a later one.
      {"archive comment holding an end record", 3,
       [](TZipLayout& L) { L.Comment = QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0') + "rest"; }, 0, 3},
      {"bytes after the end record", 3, [](TZipLayout& L) { L.After = QByteArray(100, '\0'); }, 0, 3},
      {"end record farther back than the longest comment", 3,
       [](TZipLayout& L) { L.After = QByteArray(0x10000, 'a'); }, coZip | ckError | ceZipSignature, 0},
      {"bytes before the archive", 3, [](TZipLayout& L) { L.Before = "stub"; },
       coZip | ckError | ceInvalidZip, 0},
      {"entry comments", 3,
       [](TZipLayout& L) {
         L.Entries[0].Comment = "first";
         L.Entries[1].Comment = QByteArray(300, 'c');
       },
       0, 3},
      {"zip64 disk number", 3, [](TZipLayout& L) { L.Entries[2].Zip64Disk = 0; }, 0, 3},
      {"zip64 disk number after the offset", 3,
       [](TZipLayout& L) {
         L.Entries[2].Zip64Disk = 0;
         L.Entries[2].Offset64 = true;
       },
       0, 3},
      // The entries before the one refused stay listed.
      {"zip64 disk number beyond 16 bits", 3, [](TZipLayout& L) { L.Entries[2].Zip64Disk = 0x10000; },
       coZip | ckError | ceInvalidZip, 2},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const QString Archive = Work.path() + u"/built.zip"_s;
    WriteFileBytes(Archive, BuildZip(Case.Count, Case.Change));
    TZipRead Zip(Archive);
    std::string Message;
    try {
      Zip.ReadDirectory();
      EXPECT_EQ(0, Case.Code);
    } catch (const EZipError& E) {
      EXPECT_EQ(Case.Code, E.ZipError());
      Message = E.Message().toStdString();
    }
    EXPECT_EQ(Case.Entries, Zip.Directory().size());
    // Entries are read at the end of the list and where their data are at fault.
    std::set<int> Read = Case.Overlapping;
    Read.insert(Case.Outside.begin(), Case.Outside.end());
    if (Case.Entries > 0)
      Read.insert(int(Case.Entries) - 1);
    for (const int Index : Read) {
      SCOPED_TRACE(Index);
      const bool Overlaps = Case.Overlapping.count(Index) != 0;
      const bool Outside = Case.Outside.count(Index) != 0;
      QByteArray Data;
      TMemorySink Sink(Data);
      std::string Refusal;
      try {
        EXPECT_TRUE(Zip.ExtractToStream(Index, Sink));
      } catch (const EZipError& E) {
        EXPECT_EQ(coZip | ckError | ceInvalidZip, E.ZipError());
        Refusal = E.Message().toStdString();
      }
      EXPECT_EQ(Overlaps, Refusal.find("overlap another entry's") != std::string::npos) << Refusal;
      EXPECT_EQ(Outside, Refusal.find("lie outside the archive") != std::string::npos) << Refusal;
      if (Overlaps || Outside) {
        // The message names the entry and its archive.
        EXPECT_NE(Refusal.find(Zip.Filename(Index).toStdString()), std::string::npos) << Refusal;
        EXPECT_NE(Refusal.find("built.zip"), std::string::npos) << Refusal;
        EXPECT_EQ(coZip | ckError | ceInvalidZip,
                  ZipErrorOf([&] { Zip.ExtractToFolder(Index, Dest, false); }));
      } else {
        EXPECT_EQ(QByteArrayLiteral("x"), Data);
      }
    }
  }
  // Nothing of a refused entry was written.
  EXPECT_TRUE(QDir(Dest).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System));
}

// An entry whose local header is not where the directory places it fails
// with a reason, for the file and for the stream; the entry before it reads.
TEST_F(ZipReadErrors, AnEntryWithoutItsLocalHeaderSaysWhy)
{
  QByteArray Bytes = BuildZip(2, nullptr);
  const qsizetype Second = Bytes.indexOf("PK\x03\x04", 4);
  ASSERT_GT(Second, 0);
  Bytes[Second + 2] = 'X';
  const QString Archive = Work.path() + u"/headless.zip"_s;
  WriteFileBytes(Archive, Bytes);
  TZipRead Zip(Archive);
  Zip.ReadDirectory();
  EXPECT_EQ(QFileInfo(Zip.ExtractToFolder(0, Dest, false)).fileName(), u"e00000"_s);
  QByteArray Data;
  TMemorySink Sink(Data);
  for (const bool ToStream : {false, true}) {
    SCOPED_TRACE(ToStream);
    try {
      if (ToStream)
        (void)Zip.ExtractToStream(1, Sink);
      else
        (void)Zip.ExtractToFolder(1, Dest, false);
      ADD_FAILURE() << "extracted";
    } catch (const EZipError& E) {
      EXPECT_EQ(CopyErrorNumber(E.ZipError()), ceReadFile);
      EXPECT_EQ(E.SysErrorMsg().toStdString(), "no local header where the directory places the entry");
    }
  }
  EXPECT_FALSE(QFileInfo::exists(Dest + u"/e00001"_s));
}

// The directory keeps every entry's listed name whole and apart from the
// others: names that differ only in case, code page 437 names, a name of the
// largest length whose characters take three UTF-8 bytes each, a leading
// drive left out, entry comments read past. Each name finds its own entry
// and data; a directory kept (SharedDirectory) outlives its reader and the
// next reading of the archive.
TEST_F(ZipReadErrors, DirectoryKeepsEveryNameWhole)
{
  const QByteArray Longest(65535, char(0xDB)); // U+2588 in code page 437
  const struct
  {
    QByteArray Stored;
    QString Listed;
    QByteArray Comment;
  } Cases[] = {
      {"Readme.txt", u"Readme.txt"_s, {}},
      {"readme.txt", u"readme.txt"_s, "a comment of the second entry"},
      {"README.TXT", u"README.TXT"_s, {}},
      {"sub/Gr\x81\xE1"
       "e.txt",
       u"sub\\Gr\u00FC\u00DFe.txt"_s, QByteArray(300, 'c')},
      {"C:/top/file.txt", u"top\\file.txt"_s, {}},
      {"a:b.txt", u"a:b.txt"_s, {}}, // no drive: a name FAT refuses
      {Longest, QString(65535, QChar(0x2588)), {}},
      {"last.txt", u"last.txt"_s, "the last comment"},
  };
  std::vector<TBuiltEntry> Entries;
  for (std::size_t i = 0; i < std::size(Cases); ++i)
    Entries.emplace_back(Cases[i].Stored, "data " + QByteArray::number(int(i)));
  const QString Archive = Work.path() + u"/names.zip"_s;
  WriteFileBytes(Archive, BuildZip(Entries, [&](TZipLayout& Layout) {
                   for (std::size_t i = 0; i < std::size(Cases); ++i)
                     Layout.Entries[i].Comment = Cases[i].Comment;
                 }));

  std::shared_ptr<const TZipDirectory> Kept;
  {
    TZipRead Zip(Archive);
    Zip.ReadDirectory();
    ASSERT_EQ(std::size(Cases), Zip.Directory().size());
    for (std::size_t i = 0; i < std::size(Cases); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(Cases[i].Listed, Zip.Filename(int(i)));
      EXPECT_EQ(Cases[i].Listed, Zip.Directory()[i].Name);
      EXPECT_EQ(int(i), Zip.IndexOf(Cases[i].Listed));
      EXPECT_FALSE(Zip.Directory().Header(i).IsDir);
      QByteArray Data;
      TMemorySink Sink(Data);
      ASSERT_TRUE(Zip.ExtractToStream(Cases[i].Listed, Sink));
      EXPECT_EQ("data " + QByteArray::number(int(i)), Data);
    }
    // A name that no entry has, and one that is not whole UTF-16, match none.
    EXPECT_EQ(-1, Zip.IndexOf(u"readme.TXT"_s));
    EXPECT_EQ(-1, Zip.IndexOf(QString(QChar(0xD800)) + u"last.txt"_s));
    Kept = Zip.SharedDirectory();
    Zip.ReadDirectory();
    EXPECT_NE(Kept.get(), &Zip.Directory());
  }
  ASSERT_EQ(std::size(Cases), Kept->size());
  for (std::size_t i = 0; i < std::size(Cases); ++i)
    EXPECT_EQ(Cases[i].Listed, Kept->Name(i)) << i;
}

// An entry whose folders go deeper than a destination tree allows is a
// refused name, and nothing of its path is made; one just at the limit is
// extracted.
TEST_F(ZipReadErrors, PathsBeyondTheFolderDepthAreRefused)
{
  const int Limit = TDestinationTree::MaxFolderDepth;
  const QByteArray AtLimit = QByteArray("d/").repeated(Limit) + "ok.txt";
  const QByteArray Beyond = QByteArray("e/").repeated(Limit + 1) + "deep.txt";
  const QString Archive = Work.path() + u"/deep.zip"_s;
  WriteFileBytes(Archive, BuildZip({{AtLimit, "x"}, {Beyond, "x"}}, nullptr));
  TZipRead Zip(Archive);
  Zip.ReadDirectory();
  const QString Written = Zip.ExtractToFolder(0, Dest, false);
  EXPECT_EQ(ReadFileBytes(Written), "x");
  std::string Why;
  try {
    Zip.ExtractToFolder(1, Dest, false);
  } catch (const EZipError& E) {
    EXPECT_EQ(E.ZipError(), coZip | ckError | ceExtract);
    Why = E.SysErrorMsg().toStdString();
  }
  EXPECT_NE(Why.find("more than 1024 folders deep"), std::string::npos) << Why;
  EXPECT_EQ(Zip.RefusedCount(), 1);
  EXPECT_FALSE(QFileInfo::exists(Dest + u"/e"_s));
}

// Names without the UTF-8 flag are code page 437, decoded one character for
// one, so that names another code page wrote stay as distinct as their bytes.
// An entry that lands on a file an earlier entry of the same run wrote is a
// counted error naming both, and the earlier file stays.
TEST_F(ZipReadErrors, EntriesNeverReplaceEachOther)
{
  const struct
  {
    const char* Name;
    std::vector<TBuiltEntry> Entries;
    std::map<QString, QByteArray> Files; // beneath the destination
  } Cases[] = {
      {"KOI8-R names that differ in case", // "ПРИВЕТ", "привет"
       {{"\xF0\xF2\xE9\xF7\xE5\xF4", "upper"}, {"\xD0\xD2\xC9\xD7\xC5\xD4", "lower"}},
       {{u"\u2261\u2265\u0398\u2248\u03C3\u2320"_s, "upper"},
        {u"\u2568\u2565\u2554\u256B\u253C\u2558"_s, "lower"}}},
      {"one name twice",
       {{"same", "first"}, {"same", "second"}, {"other", "other"}},
       {{u"same"_s, "first"}, {u"other"_s, "other"}}},
      {"one path with either slash", {{"d/same", "first"}, {"d\\same", "second"}}, {{u"d/same"_s, "first"}}},
  };
  const QString Archive = Work.path() + u"/built.zip"_s;
  int Run = 0;
  for (const auto& Case : Cases) {
    WriteFileBytes(Archive, BuildZip(Case.Entries, nullptr));
    // Into a named folder, through a tree the caller holds, and through one
    // that tracks the names in the folders it makes.
    for (const char* Way : {"into a folder", "through a tree", "through a tree that tracks names"}) {
      SCOPED_TRACE(std::string(Case.Name) + ' ' + Way);
      const bool Through = std::strcmp(Way, "into a folder") != 0;
      const bool Tracked = std::strcmp(Way, "through a tree that tracks names") == 0;
      const QString Into = Dest + u'/' + QString::number(Run++);
      if (!Tracked) {
        ASSERT_TRUE(QDir().mkpath(Into));
      }
      TDestinationTree Tree;
      if (Tracked)
        Tree.TrackNames();
      ASSERT_EQ(0, Tree.Open(Into, Tracked));
      TZipRead Zip(Archive);
      Zip.ReadDirectory();
      ASSERT_EQ(Case.Entries.size(), Zip.Directory().size());
      std::set<QString> Written;
      for (int i = 0; i < int(Case.Entries.size()); ++i) {
        try {
          Written.insert(Through ? Zip.ExtractToFolder(i, Tree, false) : Zip.ExtractToFolder(i, Into, false));
        } catch (const EZipError& E) {
          EXPECT_EQ(coZip | ckError | ceFileExists, E.ZipError()) << i;
          // The message names the entry refused, the one written and the
          // archive, once, each name with '/' as the user reads it.
          const QString Text = E.Message();
          const auto Shown = [&](int Entry) { return QString(Zip.Filename(Entry)).replace(u'\\', u'/'); };
          EXPECT_GE(Text.count(Shown(0)), Shown(0) == Shown(i) ? 2 : 1) << Text.toStdString();
          EXPECT_TRUE(Text.contains(Shown(i))) << Text.toStdString();
          EXPECT_TRUE(Text.contains(Archive)) << Text.toStdString();
          EXPECT_FALSE(Text.contains(u'\\')) << Text.toStdString();
          EXPECT_TRUE(E.SysErrorMsg().isEmpty()) << E.SysErrorMsg().toStdString();
        }
      }
      EXPECT_EQ(int(Case.Entries.size() - Case.Files.size()), Zip.RefusedCount());
      std::map<QString, QByteArray> Files;
      for (const auto& [Path, Data] : Snapshot(Into))
        if (QFileInfo(Path).isFile())
          Files[Path.mid(Into.size() + 1)] = Data;
      EXPECT_EQ(Case.Files, Files);
      EXPECT_EQ(Case.Files.size(), Written.size());
    }
  }
}

// Extraction over an existing tree through a tree that batches its
// replacements: each file keeps its old data until Finish (a caller that
// opens a file finishes first), then holds its whole new data with the
// entry's time. A cancel in the middle leaves whole new files and old ones;
// a file that cannot go in place at Finish is reported under its own entry;
// a name the run wrote stays refused to a later entry while held.
TEST_F(ZipReadErrors, ReplacesAnExistingTreeInBatches)
{
  constexpr int Files = 6;
  constexpr int Big = 3; // runs on the worker
  std::vector<TBuiltEntry> Built;
  for (int i = 0; i < Files; ++i)
    Built.emplace_back("d\\f" + QByteArray::number(i),
                       i == Big ? QByteArray(2 << 20, 'z') : "new " + QByteArray::number(i));
  Built.emplace_back("d\\f0", "again");
  const QString Archive = Work.path() + u"/batch.zip"_s;
  WriteFileBytes(Archive, BuildZip(Built, nullptr));
  const QString Fresh = Work.path() + u"/fresh"_s;
  ASSERT_TRUE(QDir().mkpath(Fresh));
  {
    TZipRead Zip(Archive);
    Zip.ReadDirectory();
    for (int i = 0; i < Files; ++i)
      Zip.ExtractToFolder(i, Fresh, false);
  }
  const struct
  {
    const char* Name;
    TReplaceLimits Limits;
    int StopAt;      // the run is cancelled before this entry; -1 for none
    int FolderAt;    // the file a folder takes the place of once held; -1
    bool HeldToOpen; // nothing goes in place before Finish
  } Cases[] = {
      {"whole run", {}, -1, -1, true},
      {"small batches", {2, std::int64_t(1) << 30}, -1, -1, false},
      {"cancelled in the middle", {}, Big, -1, true},
      {"a folder in a file's place", {}, -1, 1, true},
  };
  int Run = 0;
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const QString Into = Dest + u'/' + QString::number(Run++);
    ASSERT_TRUE(QDir().mkpath(Into + u"/d"_s));
    for (int i = 0; i < Files; ++i)
      WriteFileBytes(Into + u"/d/f"_s + QString::number(i), "old");
    TReplaceBatch Batch;
    TDestinationTree Tree(&Batch);
    ASSERT_EQ(0, Tree.Open(Into, false));
    Batch.BatchReplacing(Case.Limits);
    TZipRead Zip(Archive, QString(), 0, 0x10000);
    Zip.ReadDirectory();
    const int Ended = Case.StopAt >= 0 ? Case.StopAt : int(Built.size());
    // Where files can be made without a name, a held file has none until
    // it goes in place: a process that dies meanwhile leaves none behind.
    const int Unnamed = open(N(Into).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (Unnamed >= 0)
      close(Unnamed);
    for (int i = 0; i < Ended; ++i) {
      try {
        const QString Path = Zip.ExtractToFolder(i, Tree, false);
        if (Case.HeldToOpen) {
          EXPECT_EQ(ReadFileBytes(Path), "old") << i;
          if (Unnamed >= 0) {
            EXPECT_EQ(Entries(Into + u"/d"_s).size(), Files)
                << Entries(Into + u"/d"_s).join(u' ').toStdString();
          }
        }
        if (i == Case.FolderAt) {
          ASSERT_TRUE(QFile::remove(Path));
          ASSERT_TRUE(QDir().mkpath(Path + u"/inside"_s));
        }
      } catch (const EZipError& E) {
        EXPECT_EQ(E.ZipError(), coZip | ckError | ceFileExists) << i;
        EXPECT_EQ(i, Files) << "the entry that failed";
      }
    }
    const std::vector<TReplaceFailure> Failures = Batch.Finish();
    ASSERT_EQ(Failures.size(), Case.FolderAt >= 0 ? 1u : 0u);
    if (!Failures.empty()) {
      EXPECT_EQ(Failures[0].Path, Into + u"/d/f"_s + QString::number(Case.FolderAt));
      EXPECT_TRUE(Failures[0].Source.contains(QString(Zip.Filename(Case.FolderAt)).replace(u'\\', u'/')))
          << Failures[0].Source.toStdString();
      EXPECT_EQ(Failures[0].Number, ceRenameTemporary);
    }
    for (int i = 0; i < Files; ++i) {
      const QString Path = Into + u"/d/f"_s + QString::number(i);
      if (i == Case.FolderAt) {
        EXPECT_TRUE(QFileInfo(Path).isDir());
        continue;
      }
      const bool Replaced = i < Ended;
      EXPECT_EQ(ReadFileBytes(Path), Replaced ? Built[std::size_t(i)].second : QByteArray("old")) << i;
      if (Replaced) {
        EXPECT_EQ(MTimeOf(Path), MTimeOf(Fresh + u"/d/f"_s + QString::number(i))) << i;
      }
    }
    // No temporary file stays behind.
    EXPECT_EQ(Entries(Into + u"/d"_s), (QStringList{u"f0"_s, u"f1"_s, u"f2"_s, u"f3"_s, u"f4"_s, u"f5"_s}));
  }
}

// Hostile archives: names that try to leave the destination, a link already
// in it, an entry that inflates far past its size, changed data. Nothing
// outside the destination may change.
class ZipReadHostile : public ZipReadErrors
{
protected:
  void SetUp() override
  {
    ZipReadErrors::SetUp();
    ASSERT_TRUE(RunTool(u"python3"_s,
                        {QStringLiteral(KELDRA_FIXTURES_DIR "/engine/make_hostile_zips.py"), u"h"_s},
                        Work.path()));
    Outside = Work.path() + u"/outside"_s;
    QDir().mkpath(Outside);
    WriteFileBytes(Outside + u"/inside"_s, "untouched");
    WriteFileBytes(Work.path() + u"/evil"_s, "untouched");
    ASSERT_EQ(
        0, symlink(QFile::encodeName(Outside).constData(), QFile::encodeName(Dest + u"/link"_s).constData()));
  }
  QString Outside;
};

TEST_F(ZipReadHostile, NamesStayBeneathTheDestination)
{
  const auto Before = Snapshot(Work.path() + u"/outside"_s);
  const QByteArray EvilBefore = ReadFileBytes(Work.path() + u"/evil"_s);
  TZipRead Zip(Work.path() + u"/h/names.zip"_s);
  Zip.ReadDirectory();
  const QString Parent = u"the name holds a \"..\" part"_s;
  const struct
  {
    const char* Name;
    int Code;
    const char* Written; // beneath Dest; nullptr: nothing
    QString Why;         // the error's detail
  } Cases[] = {
      {"..\\evil", coZip | ckError | ceExtract, nullptr, Parent},
      {"a\\..\\..\\b", coZip | ckError | ceExtract, nullptr, Parent},
      {"abs", 0, "abs", {}},
      {"win\\x", 0, "win/x", {}},
      {"link\\inside", coZip | ckError | ceExtract, nullptr,
       u"\""_s + Dest + u"/link\" is a symbolic link: nothing is written through it"_s},
      {"link", 0, "link", {}},
      {"ok.txt", 0, "ok.txt", {}},
  };
  ASSERT_EQ(std::size(Cases), Zip.Directory().size());
  int Refused = 0;
  for (const auto& Case : Cases) {
    const int Index = Zip.IndexOf(QString::fromUtf8(Case.Name));
    ASSERT_GE(Index, 0) << Case.Name;
    int Code = 0;
    QString Why;
    try {
      Zip.ExtractToFolder(Index, Dest, false);
    } catch (const EZipError& E) {
      Code = E.ZipError();
      Why = E.SysErrorMsg();
    }
    EXPECT_EQ(Case.Code, Code) << Case.Name;
    EXPECT_EQ(Case.Why, Why) << Case.Name;
    Refused += Case.Code != 0;
    if (Case.Written) {
      const QString Path = Dest + u'/' + QString::fromUtf8(Case.Written);
      EXPECT_FALSE(QFileInfo(Path).isSymLink()) << Case.Name;
      EXPECT_TRUE(ReadFileBytes(Path).startsWith("payload of ")) << Case.Name;
    }
  }
  EXPECT_EQ(Refused, Zip.RefusedCount());
  EXPECT_EQ(Before, Snapshot(Work.path() + u"/outside"_s));
  EXPECT_EQ(EvilBefore, ReadFileBytes(Work.path() + u"/evil"_s));
  EXPECT_FALSE(QFileInfo::exists(Work.path() + u"/b"_s));
}

TEST_F(ZipReadHostile, CorruptEntriesWriteNothing)
{
  const struct
  {
    const char* Archive;
    int Code;
  } Cases[] = {{"bomb.zip", coZip | ckError | ceReadFile}, {"tampered.zip", coZip | ckError | ceReadFile}};
  for (const auto& Case : Cases) {
    TZipRead Zip(Work.path() + u"/h/"_s + QString::fromLatin1(Case.Archive));
    Zip.ReadDirectory();
    EXPECT_EQ(Case.Code, ZipErrorOf([&] { Zip.ExtractToFolder(0, Dest, false); })) << Case.Archive;
    EXPECT_FALSE(Zip.ErrorFlag());
    QByteArray Memory;
    TMemorySink Sink(Memory);
    EXPECT_EQ(Case.Code, ZipErrorOf([&] { (void)Zip.ExtractToStream(0, Sink); })) << Case.Archive;
    EXPECT_LE(Memory.size(), Zip.Directory()[0].Header->USize) << Case.Archive;
  }
  // Only the link set up before remains.
  EXPECT_EQ(QStringList{u"link"_s},
            QDir(Dest).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System));
}

TEST_F(ZipReadHostile, DirectoryRecords)
{
  const struct
  {
    const char* Archive;
    int Code;
    std::size_t Entries;
  } Cases[] = {{"empty.zip", 0, 0}, {"comment.zip", 0, 1}, {"overlap.zip", 0, 4}};
  for (const auto& Case : Cases) {
    TZipRead Zip(Work.path() + u"/h/"_s + QString::fromLatin1(Case.Archive));
    EXPECT_EQ(Case.Code, ZipErrorOf([&] { Zip.ReadDirectory(); })) << Case.Archive;
    EXPECT_EQ(Case.Entries, Zip.Directory().size()) << Case.Archive;
  }
  // The four records of one local header are listed, and every one of them
  // is refused: none extracts its share of the data.
  TZipRead Overlap(Work.path() + u"/h/overlap.zip"_s);
  Overlap.ReadDirectory();
  for (int Index = 0; Index < 4; ++Index)
    EXPECT_EQ(coZip | ckError | ceInvalidZip,
              ZipErrorOf([&] { Overlap.ExtractToFolder(Index, Dest, false); }));
  EXPECT_EQ(QStringList{u"link"_s},
            QDir(Dest).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System));
  EXPECT_EQ(coZip | ckError | ceOpenFile,
            ZipErrorOf([&] { TZipRead Missing(Work.path() + u"/none.zip"_s); }));
}

TEST_F(ZipReadHostile, NamesFollowFlagAndHost)
{
  TZipRead Zip(Work.path() + u"/h/hosts.zip"_s);
  Zip.ReadDirectory();
  // Code page 437 unless flagged UTF-8 or made on Unix as valid UTF-8, every
  // character as it stands, also those Windows-1252 lacks. A byte that is no
  // UTF-8 under the flag, and a name the suite's writer stored as the file
  // system's bytes, keep their bytes; that field counts only with the CRC of
  // the name it stands beside.
  const QString Expected[] = {
      u"Gr\u00FC\u00DFe \u00A7\u2500.txt"_s,      // host 0: 81 E1 15 C4
      u"\u251C\u255D.txt"_s,                      // host 0: the UTF-8 bytes C3 BC
      u"Gr\u00FC\u00DFe.txt"_s,                   // host 3: UTF-8
      u"\u00FC.txt"_s,                            // host 3: 81, not UTF-8
      u"\u0416.txt"_s,                            // host 0 with the UTF-8 flag
      DecodeFileName(QByteArray("caf\xE9.txt")),  // host 0, the flag over E9
      DecodeFileName(QByteArray("\xFF\xE9.txt")), // host 0, the stored name's field
      u"\u0398.txt"_s,                            // host 0, the field of another name
  };
  ASSERT_EQ(std::size(Expected), Zip.Directory().size());
  for (std::size_t i = 0; i < std::size(Expected); ++i) {
    EXPECT_EQ(Expected[i], Zip.Filename(int(i))) << i;
    EXPECT_EQ(int(i), Zip.IndexOf(Expected[i])) << i;
  }
  // Extracted under the bytes it was listed with.
  const int Raw = Zip.IndexOf(Expected[6]);
  EXPECT_EQ(0, ZipErrorOf([&] { Zip.ExtractToFolder(Raw, Dest, false); }));
  EXPECT_EQ(ReadFileBytes(Dest + u'/' + Expected[6]), QByteArray("payload"));
  EXPECT_TRUE(Entries(Dest).contains(DecodeFileName(QByteArray("\xFF\xE9.txt"))));
  // (QTemporaryDir removes no name that is no UTF-8.)
  EXPECT_EQ(::unlink(N(Dest + u'/' + Expected[6]).constData()), 0);
}

TEST_F(ZipReadHostile, EncipheredNames)
{
  const struct
  {
    QString Password;
    int Code;
    QStringList Names;
  } Cases[] = {
      {u"Fixture pass"_s, 0, {u"private\\plan.txt"_s, u"notes.txt"_s}},
      {u"Wrong pass"_s, coZip | ckError | ceDecryption, {u"00000001"_s, u"00000002"_s}},
      {QString(), 0, {u"00000001"_s, u"00000002"_s}},
  };
  for (const auto& Case : Cases) {
    TZipRead Zip(Work.path() + u"/h/encnames.zip"_s, Case.Password);
    EXPECT_EQ(Case.Code, ZipErrorOf([&] { Zip.ReadDirectory(); })) << Case.Password.toStdString();
    QStringList Names;
    for (const TZipDirEntry& Entry : Zip.Directory())
      Names << Entry.Name;
    EXPECT_EQ(Case.Names, Names) << Case.Password.toStdString();
  }
}

} // namespace

// The zip reader against archives made by Info-ZIP zip, 7-Zip and bsdtar
// (made here from a small tree), and against hostile archives written by
// tests/fixtures/engine/make_hostile_zips.py (recipes in its header).

#include "engine/ZipRead.h"

#include "engine/FileErrors.h"
#include "engine/FilePropUtils.h"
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

#include <functional>
#include <map>
#include <set>
#include <sys/stat.h>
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

constexpr std::int64_t FixedTime = 1622865784; // 2021-06-05 04:03:04 UTC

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
    const utimbuf Times{FixedTime, FixedTime};
    utime(QFile::encodeName(Dir + u'/' + Name).constData(), &Times);
  }
}

struct TToolCase
{
  QString Name;
  QString Program;
  QStringList Args; // the archive is "a.zip", the tree "t"
  bool Enciphered;
  std::set<int> AeVersions; // of the enciphered entries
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
    // DOS times keep even seconds.
    EXPECT_NEAR(double(FixedTime), double(Info.st_mtime), 1.0) << Relative.toStdString();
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
        TToolCase{u"InfoZip"_s, u"zip"_s, {u"-r"_s, u"-q"_s, u"a.zip"_s, u"t"_s}, false, {}},
        TToolCase{u"InfoZipSplit"_s,
                  u"zip"_s,
                  {u"-r"_s, u"-q"_s, u"-s"_s, u"64k"_s, u"a.zip"_s, u"t"_s},
                  false,
                  {}},
        TToolCase{u"InfoZip64"_s, u"zip"_s, {u"-r"_s, u"-q"_s, u"-fz"_s, u"a.zip"_s, u"t"_s}, false, {}},
        TToolCase{u"SevenZipAes128"_s,
                  u"7z"_s,
                  {u"a"_s, u"-tzip"_s, u"-mem=AES128"_s, u"-p"_s + Pwd, u"a.zip"_s, u"t"_s},
                  true,
                  {2}},
        TToolCase{u"SevenZipAes192"_s,
                  u"7z"_s,
                  {u"a"_s, u"-tzip"_s, u"-mem=AES192"_s, u"-p"_s + Pwd, u"a.zip"_s, u"t"_s},
                  true,
                  {2}},
        TToolCase{u"SevenZipAes256"_s,
                  u"7z"_s,
                  {u"a"_s, u"-tzip"_s, u"-mem=AES256"_s, u"-p"_s + Pwd, u"a.zip"_s, u"t"_s},
                  true,
                  {2}},
        TToolCase{u"BsdtarAes256"_s,
                  u"bsdtar"_s,
                  {u"-c"_s, u"-f"_s, u"a.zip"_s, u"--format"_s, u"zip"_s, u"--options"_s,
                   u"zip:encryption=aes256"_s, u"--passphrase"_s, Pwd, u"t"_s},
                  true,
                  {1, 2}},
        TToolCase{u"BsdtarAes128"_s,
                  u"bsdtar"_s,
                  {u"-c"_s, u"-f"_s, u"a.zip"_s, u"--format"_s, u"zip"_s, u"--options"_s,
                   u"zip:encryption=aes128"_s, u"--passphrase"_s, Pwd, u"t"_s},
                  true,
                  {1, 2}}),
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
  // first timer tick or progress delivery comes well before its end.
  WriteFileBytes(Work.path() + u"/big.bin"_s, "");
  ASSERT_TRUE(QFile::resize(Work.path() + u"/big.bin"_s, 128 << 20));
  ASSERT_TRUE(RunTool(u"zip"_s, {u"-q"_s, u"-1"_s, u"big.zip"_s, u"big.bin"_s}, Work.path()));
  const struct
  {
    const char* Name;
    bool FromProgress; // else from OnTimeout
  } Cases[] = {{"progress", true}, {"timeout", false}};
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
    EXPECT_EQ(coZip | ckError | ceUserBreak,
              ZipErrorOf([&] { Zip.ExtractToFile(0, Dest + u"/big.bin"_s, false); }))
        << Case.Name;
    EXPECT_TRUE(Asked) << Case.Name;
    EXPECT_EQ(nullptr, Zip.ZipThread()) << Case.Name;
    EXPECT_FALSE(Zip.ErrorFlag()) << Case.Name;
    EXPECT_TRUE(QDir(Dest).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        << Case.Name;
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
  const struct
  {
    const char* Name;
    int Code;
    const char* Written; // beneath Dest; nullptr: nothing
  } Cases[] = {
      {"..\\evil", coZip | ckError | ceExtract, nullptr},
      {"a\\..\\..\\b", coZip | ckError | ceExtract, nullptr},
      {"abs", 0, "abs"},
      {"win\\x", 0, "win/x"},
      {"link\\inside", coZip | ckError | ceExtract, nullptr},
      {"link", 0, "link"},
      {"ok.txt", 0, "ok.txt"},
  };
  ASSERT_EQ(std::size(Cases), Zip.Directory().size());
  int Refused = 0;
  for (const auto& Case : Cases) {
    const int Index = Zip.IndexOf(QString::fromUtf8(Case.Name));
    ASSERT_GE(Index, 0) << Case.Name;
    EXPECT_EQ(Case.Code, ZipErrorOf([&] { Zip.ExtractToFolder(Index, Dest, false); })) << Case.Name;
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
  } Cases[] = {{"empty.zip", 0, 0}, {"comment.zip", coZip | ckError | ceZipSignature, 0}};
  for (const auto& Case : Cases) {
    TZipRead Zip(Work.path() + u"/h/"_s + QString::fromLatin1(Case.Archive));
    EXPECT_EQ(Case.Code, ZipErrorOf([&] { Zip.ReadDirectory(); })) << Case.Archive;
    EXPECT_EQ(Case.Entries, Zip.Directory().size()) << Case.Archive;
  }
  EXPECT_EQ(coZip | ckError | ceOpenFile,
            ZipErrorOf([&] { TZipRead Missing(Work.path() + u"/none.zip"_s); }));
}

TEST_F(ZipReadHostile, NamesFollowFlagAndHost)
{
  TZipRead Zip(Work.path() + u"/h/hosts.zip"_s);
  Zip.ReadDirectory();
  // Code page 437 unless flagged UTF-8 or made on Unix as valid UTF-8; 437
  // characters Windows-1252 lacks become '\u00D7'.
  const QString Expected[] = {
      u"Gr\u00FC\u00DFe \u00A7\u00D7.txt"_s, // host 0: 81 E1 15 C4
      u"\u00D7\u00D7.txt"_s,                 // host 0: the UTF-8 bytes C3 BC
      u"Gr\u00FC\u00DFe.txt"_s,              // host 3: UTF-8
      u"\u00FC.txt"_s,                       // host 3: 81, not UTF-8
      u"\u0416.txt"_s,                       // host 0 with the UTF-8 flag
  };
  ASSERT_EQ(std::size(Expected), Zip.Directory().size());
  for (std::size_t i = 0; i < std::size(Expected); ++i)
    EXPECT_EQ(Expected[i], Zip.Filename(int(i))) << i;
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

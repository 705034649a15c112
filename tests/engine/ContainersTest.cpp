// The container files come from tests/fixtures/engine/make_containers.py,
// which puts each of them together byte by byte (its header lists them); the
// suite runs it once into a temporary folder. Hostile headers are made here.
#include "engine/Containers.h"

#include "common/FileUtils.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>

namespace {

// The modification time every fixture member carries: gzip headers must read it back as UnixTime,
// and gzip -dN must set it on the files it unpacks.
constexpr std::uint32_t FixtureMTime = 1700000000;
// 2^30 bytes, so 5 * GiB and 9 * GiB / 2 are sizes past the 32-bit range that the headers must
// still carry.
constexpr std::int64_t GiB = std::int64_t(1) << 30;

// What an external tool left behind: Output holds its standard output only, because standard error
// is never read.
struct TToolResult
{
  bool Ok = false; // ended normally with exit code 0
  QByteArray Output;
};

TToolResult RunTool(const QString& Program, const QStringList& Args, const QString& Folder)
{
  // QCoreApplication keeps a reference to argc and to argv, so both are static like the
  // application. The first call creates the one application object that QProcess runs under, and
  // later calls reuse it.
  static int Argc = 1;
  static char Arg0[] = "ContainersTest";
  static char* Argv[] = {Arg0, nullptr};
  static QCoreApplication App(Argc, Argv);

  QProcess Process;
  Process.setWorkingDirectory(Folder);
  Process.start(Program, Args);
  // Closing the tool's input at once means any read from standard input sees its end instead of
  // waiting.
  Process.closeWriteChannel();
  TToolResult Result;
  // A tool still running after 60 seconds counts as failed, with Ok false and no output.
  if (!Process.waitForFinished(60000))
    return Result;
  Result.Ok = Process.exitStatus() == QProcess::NormalExit && Process.exitCode() == 0;
  Result.Output = Process.readAllStandardOutput();
  return Result;
}

// Hands out at most Piece bytes per read, as a pipe or a slow device may.
class TPieceSource : public TMemorySource
{
public:
  // Piece 0 (or less) passes each request through whole. Piece 7 turns a 10-byte read into one of
  // 7 bytes, so the reader must ask again for the other 3.
  TPieceSource(const QByteArray& Data, std::int64_t Piece) : TMemorySource(Data), FPiece(Piece) {}
  std::int64_t Read(void* Data, std::int64_t Size) override
  {
    return TMemorySource::Read(Data, FPiece > 0 ? std::min(Size, FPiece) : Size);
  }

private:
  std::int64_t FPiece;
};

// Each header test reads every fixture with whole reads, byte by byte and in 7-byte pieces, so a
// parser that assumes one Read fills its request fails in the latter two.
constexpr std::int64_t Pieces[] = {0, 1, 7}; // 0: whole reads

// The raw deflate data Data inflated; "<corrupt>" when it is not.
QByteArray Inflate(const QByteArray& Data)
{
  z_stream Stream{};
  // Window bits -15 expect raw deflate with no zlib or gzip wrapper, which is what lies between a
  // gzip header and its trailer and in a zip entry's data.
  inflateInit2(&Stream, -15);
  QByteArray Out;
  char Buffer[4096];
  Stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Data.constData()));
  Stream.avail_in = uInt(Data.size());
  int Status;
  // The loop goes on while inflate reports progress. It stops at the stream's end, at Z_BUF_ERROR
  // when the input runs out first, or at a data error.
  do {
    Stream.next_out = reinterpret_cast<Bytef*>(Buffer);
    Stream.avail_out = sizeof Buffer;
    Status = inflate(&Stream, Z_NO_FLUSH);
    // Only the bytes produced this round are appended: sizeof Buffer minus what is left free.
    Out.append(Buffer, qsizetype(sizeof Buffer - Stream.avail_out));
  } while (Status == Z_OK);
  inflateEnd(&Stream);
  // Data counts as sound only if the stream ended and no input is left over, so bytes after the
  // deflate stream also give "<corrupt>". Empty Data never reaches a stream end and gives it too.
  return Status == Z_STREAM_END && Stream.avail_in == 0 ? Out : QByteArray("<corrupt>");
}

// Both formats store their fields little-endian; for example, Le16(20) gives the bytes 14 00.
QByteArray Le16(std::uint16_t Value)
{
  QByteArray Bytes(2, Qt::Uninitialized);
  qToLittleEndian(Value, Bytes.data());
  return Bytes;
}

QByteArray Le32(std::uint32_t Value)
{
  QByteArray Bytes(4, Qt::Uninitialized);
  qToLittleEndian(Value, Bytes.data());
  return Bytes;
}

QByteArray Le64(std::uint64_t Value)
{
  QByteArray Bytes(8, Qt::Uninitialized);
  qToLittleEndian(Value, Bytes.data());
  return Bytes;
}

// A gzip header up to the OS byte (MTIME 0, OS 0), then Rest.
QByteArray GzHead(std::uint8_t Flags, const QByteArray& Rest)
{
  // These are the ten fixed bytes: the two identification bytes, method 8 (deflate), Flags as FLG,
  // then six zero bytes for MTIME, XFL and OS. Flags decides which optional fields the reader
  // expects in Rest, in gzip's order of extra, name, comment.
  return QByteArray("\x1F\x8B\x08", 3) + char(Flags) + QByteArray(6, '\0') + Rest;
}

// A zip local header of version 20, method 8, without time and CRC.
QByteArray ZipLocal(std::uint32_t CSize, std::uint32_t USize, const QByteArray& Name, const QByteArray& Extra)
{
  // The fields come in order: signature, version needed, flag, method, a zero time-and-date word,
  // a zero CRC, the two sizes, the name and extra lengths, then the name and extra bytes. Callers
  // keep Name and Extra short because their lengths are cast to 16 bits.
  return Le32(0x04034B50) + Le16(20) + Le16(0x82) + Le16(8) + Le32(0) + Le32(0) + Le32(CSize) + Le32(USize) +
         Le16(std::uint16_t(Name.size())) + Le16(std::uint16_t(Extra.size())) + Name + Extra;
}

QByteArray AesExtra(std::uint8_t Strength, std::uint16_t Method)
{
  // The block's data size of 7 covers the version, the two vendor letters, Strength and Method,
  // making 11 bytes with its head. The hostile cases expect Strength to come back as KeyMode.
  return Le16(0x9901) + Le16(7) + Le16(1) + "AE" + char(Strength) + Le16(Method);
}

// Result starts at -1, so a call that never set it shows. The cases expect 0 for a good header, 4
// when the data ends too soon, and 8 when it is no gzip header or a field breaks a limit.
struct TGzRead
{
  int Result = -1;
  QString FileName;
  std::uint32_t UnixTime = 0;
  int KeyMode = 0;
  std::int64_t CSize = 0;
  std::int64_t USize = 0;
  std::int64_t Position = -1; // where the source was left
};

// Position is taken after the call, so callers can check where the header ended and the body
// begins.
TGzRead ReadGz(const QByteArray& Data, std::int64_t Piece = 0)
{
  TPieceSource Source(Data, Piece);
  TGzRead Read;
  Read.Result = ReadGzHeader(Source, Read.FileName, Read.UnixTime, Read.KeyMode, Read.CSize, Read.USize);
  Read.Position = Source.Position();
  return Read;
}

class Containers : public testing::Test
{
protected:
  // The script runs once for the whole suite and writes every fixture into one temporary folder
  // that all Containers tests read; FMade records whether it succeeded.
  static void SetUpTestSuite()
  {
    FFolder = std::make_unique<QTemporaryDir>();
    const QString Script = QStringLiteral(KELDRA_FIXTURES_DIR "/engine/make_containers.py");
    FMade = RunTool(QStringLiteral("/usr/bin/python3"), {Script, FFolder->path()}, FFolder->path()).Ok;
  }
  static void TearDownTestSuite() { FFolder.reset(); }

  // Each fixture test stops at once when the script failed, rather than failing on every missing
  // file. The plain TEST cases build their data in memory and do not need it.
  void SetUp() override { ASSERT_TRUE(FMade) << "make_containers.py failed"; }

  static QString Fixture(const char* Name) { return FFolder->filePath(QString::fromUtf8(Name)); }
  static QByteArray FixtureBytes(const char* Name) { return ReadFileBytes(Fixture(Name)); }

  // This is static, so the folder and its files last from SetUpTestSuite until TearDownTestSuite
  // deletes them.
  static inline std::unique_ptr<QTemporaryDir> FFolder;
  static inline bool FMade = false;
};

} // namespace

// Only the last extension counts, in any case. "a.gz.GZ" and ".gz" are gzip files and
// "file.gz.enc" is only an enc file, while ".gz" on a folder ("archive.gz/readme") or without its
// dot ("agz") counts for nothing.
TEST(ContainerNames, ExtensionTests)
{
  struct TCase
  {
    const char* Name;
    bool Gz, Gze, Enc, Zip;
  } const Cases[] = {
      {"FILE.GZ", true, false, false, false},     {"/backup/a.Gze", false, true, false, false},
      {"file.gz.enc", false, false, true, false}, {"x.zip", false, false, false, true},
      {"file.gzip", false, false, false, false},  {"archive.gz/readme", false, false, false, false},
      {"gz", false, false, false, false},         {".gz", true, false, false, false},
      {"a.gz.GZ", true, false, false, false},     {"a.tar.gz", true, false, false, false},
      {"dir.zip/a", false, false, false, false},  {"agz", false, false, false, false},
  };
  for (const TCase& Case : Cases) {
    const QString Name = QString::fromUtf8(Case.Name);
    EXPECT_EQ(IsGzFile(Name), Case.Gz) << Case.Name;
    EXPECT_EQ(IsGzeFile(Name), Case.Gze) << Case.Name;
    EXPECT_EQ(IsEncFile(Name), Case.Enc) << Case.Name;
    EXPECT_EQ(IsZipFile(Name), Case.Zip) << Case.Name;
  }
}

// A container's header gives its file's name back only where the container
// bears a name given to that name (numbered, a character replaced, cut to
// fit), and only a name: the last part of what it holds, never "." or
// "..", nor one with a NUL.
TEST(ContainerNames, AHeaderGivesBackOnlyANameItsCopyMayBear)
{
  using namespace Qt::StringLiterals;
  // In the cut case both names are 255 characters: 248 L's plus ".txt.gz", and 251 L's plus
  // ".txt". The copy's stem therefore holds three fewer L's. Paths such as "../up/a.txt" or
  // "C:\x\a.txt" give back only "a.txt".
  const struct
  {
    QString FileName, Stored, Given;
  } Cases[] = {
      {u"a (2).txt.gz"_s, u"a.txt"_s, u"a.txt"_s},
      {u"a (2).txt.zip"_s, u"../up/a.txt"_s, u"a.txt"_s},
      {u"a (2).txt.gz"_s, u"C:\\x\\a.txt"_s, u"a.txt"_s},
      {u"a_b.txt.gz"_s, u"a:b.txt"_s, u"a:b.txt"_s},
      {QString(248, u'L') + u".txt.gz"_s, QString(251, u'L') + u".txt"_s, QString(251, u'L') + u".txt"_s},
      {u"a.txt.gz"_s, u"a.txt"_s, QString()}, // its own name
      {u"a (2).txt.gz"_s, u"b.txt"_s, QString()},
      {u"a (2).txt.gz"_s, u"a.txt/"_s, QString()},
      {u"._.gz"_s, u".."_s, QString()},
      {u"_.gz"_s, u"."_s, QString()},
      {u"a_.txt.gz"_s, u"a"_s + QChar(0) + u".txt"_s, QString()},
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(NameGivenFrom(Case.FileName, Case.Stored), Case.Given)
        << Case.FileName.toStdString() << " of " << Case.Stored.toStdString();
}

TEST_F(Containers, ReadsGzipHeaders)
{
  const QByteArray Content = FixtureBytes("content.bin");
  struct TCase
  {
    const char* File;
    QString Name;
    int KeyMode;
    std::int64_t USize;
    bool PlainBody; // the body inflates to the content
  } const Cases[] = {
      {"plain.gz", QStringLiteral("plain.txt"), -1, 1000, true},
      {"ansi.gz", QStringLiteral("Caf\u00E9 \u00FC.txt"), -1, 1000, true},
      {"utf8.gz", QStringLiteral("\u0414\u0430\u043D\u043D\u044B\u0435 \u20AC.txt"), -1, 1000, true},
      {"empty.gz", QStringLiteral("empty.txt"), -1, 0, true},
      {"big.gz", QStringLiteral("big.bin"), -1, 5 * GiB, true},
      {"cipher.gze", QStringLiteral("secret.txt"), 2, 1000, false},
      // FHCRC and FCOMMENT, no size subfield: sizes from the file length and ISIZE.
      {"foreign.gz", QStringLiteral("na\u00EFve.txt"), -1, 1000, true},
  };
  // Each fixture is read at every piece size. KeyMode -1 marks a plain member and 2 the encrypted
  // cipher.gze, whose body is not inflated.
  for (const TCase& Case : Cases)
    for (std::int64_t Piece : Pieces) {
      SCOPED_TRACE(testing::Message() << Case.File << ", pieces of " << Piece);
      const QByteArray Data = FixtureBytes(Case.File);
      const TGzRead Read = ReadGz(Data, Piece);
      ASSERT_EQ(Read.Result, 0);
      EXPECT_EQ(Read.FileName, Case.Name);
      EXPECT_EQ(Read.UnixTime, FixtureMTime);
      EXPECT_EQ(Read.KeyMode, Case.KeyMode);
      EXPECT_EQ(Read.USize, Case.USize);
      // Left at the first body byte; the body ends at the 8-byte trailer.
      EXPECT_EQ(Read.Position + Read.CSize + 8, Data.size());
      if (Case.PlainBody) {
        // empty.gz has USize 0, so its body must inflate to nothing at all.
        EXPECT_EQ(Inflate(Data.mid(Read.Position, Read.CSize)), Case.USize ? Content : QByteArray());
      }
    }
}

TEST_F(Containers, GzipHeaderCutShortIsAReadError)
{
  for (const char* File : {"plain.gz", "cipher.gze", "foreign.gz"}) {
    const QByteArray Data = FixtureBytes(File);
    // A full read gives the header's length. The check on 10 makes sure the header has optional
    // fields beyond the fixed ten bytes, so some cuts land inside them.
    const std::int64_t HeaderSize = ReadGz(Data).Position;
    ASSERT_GT(HeaderSize, 10) << File;
    // Every prefix shorter than the header, down to no bytes at all, must give 4. Even a cut
    // before the identification bytes counts as short, not as foreign (8).
    for (std::int64_t Cut = 0; Cut < HeaderSize; ++Cut)
      EXPECT_EQ(ReadGz(Data.left(Cut)).Result, 4) << File << " cut at " << Cut;
  }
}

TEST(GzipHeader, HostileHeaders)
{
  // The trailer holds CRC 0 and ISIZE 7. Where no size subfield is taken, USize comes from ISIZE,
  // and CSize is 0 because the header ends right before the trailer.
  const QByteArray Trailer = Le32(0) + Le32(7); // ISIZE 7
  // This is a subfield with the ID bytes 01 00 and length 16, holding CSize 100 and USize 200.
  // XLEN 20 covers its 4-byte head and 16 bytes of data.
  const QByteArray Sizes = Le16(1) + Le16(16) + Le64(100) + Le64(200);
  struct TCase
  {
    const char* Label;
    QByteArray Data;
    int Result;
    qsizetype NameSize;
    std::int64_t CSize, USize;
  } const Cases[] = {
      {"no gzip identification", Le32(0x04034B50) + QByteArray(40, '\0'), 8, 0, 0, 0},
      {"no room for the trailer", GzHead(0, "abc"), 4, 0, 0, 0},
      {"name of 65535 bytes", GzHead(0x08, QByteArray(65535, 'a') + '\0') + Trailer, 0, 65535, 0, 7},
      {"name without zero in 64 KiB", GzHead(0x08, QByteArray(65536, 'a') + '\0') + Trailer, 8, 0, 0, 0},
      {"name running to the end", GzHead(0x08, QByteArray(1000, 'a')), 4, 0, 0, 0},
      {"comment without zero in 64 KiB", GzHead(0x10, QByteArray(70000, 'c')) + Trailer, 8, 0, 0, 0},
      {"size subfield", GzHead(0x04, Le16(20) + Sizes) + Trailer, 0, 0, 100, 200},
      {"subfield running past the extra field",
       GzHead(0x04, Le16(20) + Le16(1) + Le16(17) + Sizes.mid(4)) + Trailer, 0, 0, 0, 7},
      {"size beyond 2^63", GzHead(0x04, Le16(20) + Le16(1) + Le16(16) + Le64(1ULL << 63) + Le64(1)) + Trailer,
       8, 0, 0, 0},
  };
  // A name of 65535 bytes plus its zero (65536 in all) passes, and one byte more gives 8. A
  // subfield declaring 17 bytes where 16 remain is ignored, so the sizes fall back to CSize 0 and
  // USize 7. A size of 2^63 does not fit a signed 64-bit value and gives 8.
  for (const TCase& Case : Cases) {
    const TGzRead Read = ReadGz(Case.Data);
    EXPECT_EQ(Read.Result, Case.Result) << Case.Label;
    // Fields are compared only where both the expected and the actual result are 0, since a wrong
    // result has already failed above.
    if (Read.Result != 0 || Case.Result != 0)
      continue;
    EXPECT_EQ(Read.FileName.size(), Case.NameSize) << Case.Label;
    EXPECT_EQ(Read.CSize, Case.CSize) << Case.Label;
    EXPECT_EQ(Read.USize, Case.USize) << Case.Label;
  }
}

TEST_F(Containers, GzipToolInteroperates)
{
  const QString Gzip = QStringLiteral("/usr/bin/gzip");
  // gzip tests, lists and unpacks (restoring name and time) what we write.
  for (const char* File : {"plain.gz", "ansi.gz", "utf8.gz", "empty.gz", "big.gz", "foreign.gz"})
    EXPECT_TRUE(RunTool(Gzip, {QStringLiteral("-t"), Fixture(File)}, FFolder->path()).Ok) << File;
  // -lN lists each member with its stored name, and the output must show the 1000-byte
  // uncompressed size as a number of its own.
  const TToolResult List = RunTool(Gzip, {QStringLiteral("-lN"), Fixture("plain.gz")}, FFolder->path());
  EXPECT_TRUE(List.Ok);
  EXPECT_TRUE(List.Output.contains(" 1000 ")) << List.Output.constData();

  QTemporaryDir Work;
  // -dN unpacks in place and removes the .gz file, so copies are worked on rather than the shared
  // fixtures.
  for (const char* File : {"plain.gz", "utf8.gz"})
    ASSERT_TRUE(QFile::copy(Fixture(File), Work.filePath(QString::fromUtf8(File))));
  for (const char* File : {"plain.gz", "utf8.gz"})
    EXPECT_TRUE(RunTool(Gzip, {QStringLiteral("-dN"), QString::fromUtf8(File)}, Work.path()).Ok) << File;
  for (const QString& Name :
       {QStringLiteral("plain.txt"), QStringLiteral("\u0414\u0430\u043D\u043D\u044B\u0435 \u20AC.txt")}) {
    // The names and times checked are the ones in the headers, which -N restores.
    EXPECT_EQ(ReadFileBytes(Work.filePath(Name)), FixtureBytes("content.bin"));
    EXPECT_EQ(QFileInfo(Work.filePath(Name)).lastModified().toSecsSinceEpoch(), FixtureMTime);
  }

  // What gzip writes: no extra field, OS 3, its name in UTF-8.
  const QString Name = QStringLiteral("r\u00E9sum\u00E9.txt");
  // 50 repeats of an 18-byte line give 900 bytes.
  const QByteArray Content = QByteArray("gzip's own member\n").repeated(50);
  WriteFileBytes(Work.filePath(Name), Content);
  QFile Source(Work.filePath(Name));
  // setFileTime needs an open file, so the source is opened first; gzip then stores the time that
  // was set.
  ASSERT_TRUE(Source.open(QIODevice::ReadWrite));
  ASSERT_TRUE(
      Source.setFileTime(QDateTime::fromSecsSinceEpoch(1234567890), QFileDevice::FileModificationTime));
  Source.close();
  const TToolResult Packed = RunTool(Gzip, {QStringLiteral("-c"), Name}, Work.path());
  ASSERT_TRUE(Packed.Ok);
  // Byte 9 is the OS field, and the value 3 there shows the member read below is one that gzip
  // wrote.
  ASSERT_EQ(Packed.Output[9], '\x03');
  const TGzRead Read = ReadGz(Packed.Output);
  ASSERT_EQ(Read.Result, 0);
  EXPECT_EQ(Read.FileName, Name);
  EXPECT_EQ(Read.UnixTime, 1234567890u);
  EXPECT_EQ(Read.KeyMode, -1);
  EXPECT_EQ(Read.USize, Content.size());
  EXPECT_EQ(Inflate(Packed.Output.mid(Read.Position, Read.CSize)), Content);

  // The zip fixtures are sound zip files too.
  for (const char* File : {"single.zip", "stored.zip", "two.zip", "foreign.zip"})
    EXPECT_TRUE(
        RunTool(QStringLiteral("/usr/bin/unzip"), {QStringLiteral("-tq"), Fixture(File)}, FFolder->path()).Ok)
        << File;
}

TEST_F(Containers, GzFileInfo)
{
  TGzFileInfo Info;
  // Info is reused by every call below, and each block checks only the fields that matter to it.
  ASSERT_TRUE(GetGzFileInfo(Fixture("cipher.gze"), Info));
  EXPECT_EQ(Info.Filename, QStringLiteral("secret.txt"));
  EXPECT_EQ(Info.UnixTime, FixtureMTime);
  EXPECT_EQ(Info.Attr, faArchive);
  EXPECT_EQ(Info.Count, 1);
  EXPECT_EQ(Info.USize, 1000);
  EXPECT_TRUE(Info.Encrypted);
  EXPECT_EQ(Info.EncMode, 2);
  EXPECT_TRUE(Info.SizeSubfield);

  ASSERT_TRUE(GetGzFileInfo(Fixture("plain.gz"), Info));
  EXPECT_FALSE(Info.Encrypted);
  EXPECT_EQ(Info.EncMode, -1);
  EXPECT_TRUE(Info.SizeSubfield);

  // Another program's member has no size subfield.
  ASSERT_TRUE(GetGzFileInfo(Fixture("foreign.gz"), Info));
  EXPECT_FALSE(Info.SizeSubfield);

  // The same told from the first bytes alone; a folder or a link is no
  // file to read.
  EXPECT_EQ(GzFileKind(Fixture("plain.gz")), gkSuite);
  EXPECT_EQ(GzFileKind(Fixture("cipher.gze")), gkSuite);
  EXPECT_EQ(GzFileKind(Fixture("foreign.gz")), gkForeign);
  EXPECT_EQ(GzFileKind(Fixture("single.zip")), gkUnknown);
  // GzFileKind looks only at the first bytes, so a missing file gives gkUnknown here, while
  // GetGzFileInfo throws for it below.
  EXPECT_EQ(GzFileKind(Fixture("missing.gz")), gkUnknown);
  EXPECT_EQ(GzFileKind(FFolder->path()), gkNotRegular);

  // A zip file is reported with false, a missing file with an exception.
  EXPECT_FALSE(GetGzFileInfo(Fixture("single.zip"), Info));
  EXPECT_THROW((void)GetGzFileInfo(Fixture("missing.gz"), Info), EExtFileStreamError);
}

TEST_F(Containers, ReadsEncHeaders)
{
  struct TCase
  {
    const char* Label;
    QByteArray Data;
    bool Ok;
    int KeyMode;
    QByteArray Magic;
    std::uint32_t Time;
    std::uint16_t Attributes;
    std::int64_t Position;
  } const Cases[] = {
      {"ten-byte form", FixtureBytes("ten.enc"), true, 2, "QVES", FixtureMTime, 0x0021, 10},
      {"four-byte form", FixtureBytes("four.enc"), true, 1, "QVEJ", 0, 0xFFFF, 4},
      {"bare AES stream", FixtureBytes("bare.enc"), true, 0, QByteArray(4, '\0'), 0, 0xFFFF, 0},
      {"four-byte form without key mode", QByteArray("QVEB") + QByteArray(30, 'x'), true, 0, "QVEB", 0,
       0xFFFF, 4},
      {"other fourth byte", QByteArray("QVEb") + QByteArray(30, 'x'), true, 0, QByteArray(4, '\0'), 0, 0xFFFF,
       0},
      {"shorter than four bytes", "QVE", false, 0, {}, 0, 0, 0},
      {"ten-byte form cut short", FixtureBytes("ten.enc").left(9), false, 0, {}, 0, 0, 0},
  };
  // Attributes 0xFFFF stands where the form stores none. A fourth byte the reader does not know
  // makes it treat the data as a bare stream: the magic is all zero and nothing is consumed.
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Label);
    TMemorySource Source(Case.Data);
    // Preset to 9, a value no case expects, so a read that leaves KeyMode untouched is caught.
    std::uint8_t KeyMode = 9;
    TEncHeader Header;
    ASSERT_EQ(ReadEncHeader(Source, KeyMode, Header), Case.Ok);
    if (!Case.Ok)
      continue;
    EXPECT_EQ(KeyMode, Case.KeyMode);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(Header.Magic.data()), 4), Case.Magic);
    EXPECT_EQ(Header.Time, Case.Time);
    EXPECT_EQ(Header.Attributes, Case.Attributes);
    // The position shows how many header bytes were consumed: 10, 4 or none.
    EXPECT_EQ(Source.Position(), Case.Position);
  }
}

TEST_F(Containers, ReadsZipLocalHeaders)
{
  const QByteArray Content = FixtureBytes("content.bin");
  // The cases expect one CRC, the one of the 1000-byte content.
  const std::uint32_t Crc =
      std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(Content.constData()), 1000));
  struct TCase
  {
    const char* File;
    QString Name;
    std::uint16_t Flag, Method;
    std::int64_t CSize; // -1: not checked
    std::int64_t USize;
    int KeyMode;
    std::uint16_t AesMethod;
  } const Cases[] = {
      // Code page 437 name bytes 47 72 81 E1 65 20 14 C4 2E 74 78 74.
      {"single.zip", QStringLiteral("Gr\u00FC\u00DFe \u00B6\u2500.txt"), 0x82, 8, -1, 1000, 0, 0},
      {"stored.zip", QStringLiteral("\u0416 \u00B6.txt"), 0x880, 0, 1000, 1000, 0, 0},
      {"cipher.zip", QStringLiteral("secret.txt"), 0x81, 99, -1, 1000, 3, 8},
      {"zip64.zip", QStringLiteral("huge.bin"), 0x82, 8, 9 * GiB / 2, 5 * GiB, 0, 0},
  };
  // 2024-02-29 13:45:30 as DOS date (high word) and time.
  const std::uint32_t DosTime = (44u << 25 | 2u << 21 | 29u << 16) | (13u << 11 | 45u << 5 | 15u);
  // stored.zip's flag has bit 11 set, and its name is read as UTF-8. single.zip lacks that bit,
  // and its name is read as code page 437.
  for (const TCase& Case : Cases)
    for (std::int64_t Piece : Pieces) {
      SCOPED_TRACE(testing::Message() << Case.File << ", pieces of " << Piece);
      const QByteArray Data = FixtureBytes(Case.File);
      TPieceSource Source(Data, Piece);
      TZipFileInfo Info;
      ASSERT_TRUE(ReadZipLocalHeader(Source, Info));
      EXPECT_EQ(Info.Filename, Case.Name);
      EXPECT_EQ(Info.Flag, Case.Flag);
      EXPECT_EQ(Info.Method, Case.Method);
      EXPECT_EQ(Info.TimeStamp, DosTime);
      EXPECT_EQ(Info.Crc, Crc);
      if (Case.CSize >= 0) {
        EXPECT_EQ(Info.CSize, Case.CSize);
      }
      EXPECT_EQ(Info.USize, Case.USize);
      EXPECT_EQ(Info.KeyMode, Case.KeyMode);
      EXPECT_EQ(Info.AesMethod, Case.AesMethod);
      // Left at the first data byte.
      const QByteArray Body = Data.mid(Source.Position(), std::min<std::int64_t>(Info.CSize, Data.size()));
      // Only a deflated 1000-byte entry is inflated, and only a stored one compared raw. The
      // entries with method 99 or a 5 GiB size are checked by their headers alone.
      if (Case.Method == 8 && Case.USize == 1000) {
        EXPECT_EQ(Inflate(Body), Content);
      } else if (Case.Method == 0) {
        EXPECT_EQ(Body, Content);
      }

      // Cut anywhere before the data, the header is refused.
      const std::int64_t HeaderSize = Source.Position();
      // Cuts run only in the whole-read round, since the piece size does not change what a prefix
      // holds.
      for (std::int64_t Cut = 0; Cut < HeaderSize && Piece == 0; ++Cut) {
        // This source covers just the first Cut bytes of Data.
        TMemorySource Short(Data.constData(), Cut);
        EXPECT_FALSE(ReadZipLocalHeader(Short, Info)) << "cut at " << Cut;
      }
    }
}

TEST(ZipLocalHeader, HostileHeaders)
{
  // 0xFFFFFFFF in a 32-bit size field sends the reader to the zip64 block for that size.
  const std::uint32_t Big = 0xFFFFFFFF;
  struct TCase
  {
    const char* Label;
    QByteArray Data;
    bool Ok;
    std::int64_t CSize, USize;
    int KeyMode;
  } const Cases[] = {
      {"no signature", QByteArray("PK\x05\x06") + ZipLocal(1, 2, "a", {}).mid(4), false, 0, 0, 0},
      {"zip64 with the uncompressed size only", ZipLocal(100, Big, "a", Le16(1) + Le16(8) + Le64(6 * GiB)),
       true, 100, 6 * GiB, 0},
      {"zip64 block too short for a size", ZipLocal(Big, Big, "a", Le16(1) + Le16(4) + Le32(5)), true, Big,
       Big, 0},
      {"zip64 block running past the extra field", ZipLocal(Big, Big, "a", Le16(1) + Le16(16) + Le64(5)),
       true, Big, Big, 0},
      {"zip64 size beyond 2^63", ZipLocal(Big, Big, "a", Le16(1) + Le16(16) + Le64(1) + Le64(1ULL << 63)),
       false, 0, 0, 0},
      {"AES block after another block", ZipLocal(5, 5, "a", Le16(0x5455) + Le16(3) + "xyz" + AesExtra(2, 0)),
       true, 5, 5, 2},
      {"AES block running past the extra field", ZipLocal(5, 5, "a", AesExtra(2, 8).left(9)), true, 5, 5, 0},
      {"AES block too short", ZipLocal(5, 5, "a", Le16(0x9901) + Le16(4) + Le16(1) + "AE"), true, 5, 5, 0},
  };
  // With CSize 100 and USize 0xFFFFFFFF, the one 8-byte value in the zip64 block goes to USize (6
  // GiB). A block that is too short or runs past the extra field leaves both 32-bit sizes as they
  // were. An AES block behind another block is still found.
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Label);
    TMemorySource Source(Case.Data);
    TZipFileInfo Info;
    ASSERT_EQ(ReadZipLocalHeader(Source, Info), Case.Ok);
    if (!Case.Ok)
      continue;
    EXPECT_EQ(Info.CSize, Case.CSize);
    EXPECT_EQ(Info.USize, Case.USize);
    EXPECT_EQ(Info.KeyMode, Case.KeyMode);
    // The reader consumes the name and the whole extra field even where blocks in it are ignored.
    // These headers have no data after them, so it ends at the data's end.
    EXPECT_EQ(Source.Position(), Case.Data.size());
  }
}

TEST_F(Containers, ZipEntryCount)
{
  const QByteArray Zip64 = FixtureBytes("zip64.zip");
  // The zip64 locator's record offset is 8 bytes into the locator, 42 bytes from the end.
  QByteArray LocatorPastEnd = Zip64;
  // The end record takes the last 22 bytes, with the 20-byte locator before it. That puts the
  // locator 42 bytes from the end, and 8 bytes into it is 34 from the end.
  LocatorPastEnd.replace(Zip64.size() - 34, 8, Le64(1ULL << 40));
  QByteArray NoZip64Record = Zip64;
  // Offset 0 points at the archive's first local header, not at a zip64 end record.
  NoZip64Record.replace(Zip64.size() - 34, 8, Le64(0));
  // Writers leave the zip64 records out when the count just fills 16 bits.
  QByteArray FullCount = FixtureBytes("single.zip");
  // The two 16-bit entry counts sit 8 and 10 bytes into the 22-byte end record, which is 14 and 12
  // bytes from the end of single.zip.
  FullCount.replace(FullCount.size() - 14, 4, Le16(0xFFFF) + Le16(0xFFFF));
  // A count no directory of its size can hold.
  QByteArray HugeCount = Zip64;
  // The total entry count lies 32 bytes into the zip64 end record, after its signature, size, two
  // versions, two disk numbers and the count on this disk.
  HugeCount.replace(HugeCount.indexOf(QByteArrayLiteral("PK\x06\x06")) + 32, 8, Le64(1ULL << 40));
  struct TCase
  {
    const char* Label;
    QByteArray Data;
    std::int64_t Count;
  } const Cases[] = {
      {"one entry", FixtureBytes("single.zip"), 1},
      {"two entries", FixtureBytes("two.zip"), 2},
      {"zip64 end record", Zip64, 1},
      {"archive comment", FixtureBytes("comment.zip"), 1},
      {"bytes after the archive", FixtureBytes("two.zip") + QByteArray(30, '\0'), 2},
      {"zip64 end record and bytes after it", Zip64 + "trailing", 1},
      {"locator pointing past the end", LocatorPastEnd, -1},
      {"locator pointing at no zip64 record", NoZip64Record, -1},
      {"count 0xFFFF without zip64 records", FullCount, 0xFFFF},
      {"zip64 count beyond its directory", HugeCount, -1},
      {"shorter than an end record", FixtureBytes("single.zip").right(21), -1},
  };
  for (const TCase& Case : Cases) {
    TMemorySource Source(Case.Data);
    // Starting at 5 shows that ReadZipEntryCount does not depend on where the source stands, and
    // on success it must leave the source at 0.
    ASSERT_TRUE(Source.Seek(5));
    EXPECT_EQ(ReadZipEntryCount(Source), Case.Count) << Case.Label;
    if (Case.Count > 0) {
      EXPECT_EQ(Source.Position(), 0) << Case.Label;
    }
  }
}

TEST_F(Containers, ZipFileInfo)
{
  // folder.zip is a directory, which GetZipFileInfo must refuse with 2, like a missing or non-zip
  // file.
  ASSERT_TRUE(QDir(FFolder->path()).mkdir(QStringLiteral("folder.zip")));
  // 2024-02-29 13:45:30 local time; the tests run in UTC.
  const auto EntryTime =
      std::uint32_t(QDateTime(QDate(2024, 2, 29), QTime(13, 45, 30), Qt::UTC).toSecsSinceEpoch());
  struct TCase
  {
    const char* File;
    int Result;
    std::int64_t Count;
    QString Name;
    bool Encrypted;
    int EncMode;
    std::int64_t USize;
  } const Cases[] = {
      {"single.zip", 0, 1, QStringLiteral("Gr\u00FC\u00DFe \u00B6\u2500.txt"), false, 0, 1000},
      {"cipher.zip", 0, 1, QStringLiteral("secret.txt"), true, 3, 1000},
      {"zip64.zip", 0, 1, QStringLiteral("huge.bin"), false, 0, 5 * GiB},
      {"two.zip", 1, 2, QStringLiteral("one.txt"), false, 0, 1000},
      {"foreign.zip", 1, 1, QStringLiteral("other.txt"), false, 0, 1000},
      {"comment.zip", 0, 1, QStringLiteral("Gr\u00FC\u00DFe \u00B6\u2500.txt"), false, 0, 1000},
      {"split.zip", 2, 0, {}, false, 0, 0}, // an end record and nothing else
      {"content.bin", 2, 0, {}, false, 0, 0},
      {"missing.zip", 2, 0, {}, false, 0, 0},
      {"folder.zip", 2, 0, {}, false, 0, 0},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.File);
    TGzFileInfo Info;
    ASSERT_EQ(GetZipFileInfo(Fixture(Case.File), Info), Case.Result);
    // Result 1 still fills Info: two.zip and foreign.zip report their first entry's name and size.
    // Result 2 leaves nothing to compare.
    if (Case.Result == 2)
      continue;
    EXPECT_EQ(Info.Count, Case.Count);
    EXPECT_EQ(Info.Filename, Case.Name);
    EXPECT_EQ(Info.UnixTime, EntryTime);
    EXPECT_EQ(Info.Attr, faArchive);
    EXPECT_EQ(Info.Encrypted, Case.Encrypted);
    EXPECT_EQ(Info.EncMode, Case.EncMode);
    EXPECT_EQ(Info.USize, Case.USize);
  }
}

TEST_F(Containers, SplitZipProbes)
{
  struct TCase
  {
    const char* File;
    int LastDisk;
  } const Disks[] = {
      {"split.zip", 2}, {"split64.zip", 2}, {"single.zip", 0}, {"zip64.zip", 0}, {"content.bin", 0}};
  // A single archive, a zip64 one and a non-zip file all give 0, and the split fixtures give 2.
  for (const TCase& Case : Disks)
    EXPECT_EQ(ZipLastDiskNumber(Fixture(Case.File)), Case.LastDisk) << Case.File;

  int KeyMode = 0;
  EXPECT_TRUE(ZipHasEncryptedNames(Fixture("split.zip"), KeyMode)); // read in split.z01
  EXPECT_EQ(KeyMode, 2);
  EXPECT_FALSE(ZipHasEncryptedNames(Fixture("cipher.zip"), KeyMode));
  // cipher.zip has encrypted data (KeyMode 3) but not encrypted names, and a non-zip file sets
  // KeyMode to -1.
  EXPECT_EQ(KeyMode, 3);
  EXPECT_FALSE(ZipHasEncryptedNames(Fixture("content.bin"), KeyMode));
  EXPECT_EQ(KeyMode, -1);
  EXPECT_THROW(ZipLastDiskNumber(Fixture("missing.zip")), EExtFileStreamError);
  // split64.zip lacks its first segment, so the probe that must read that segment throws.
  EXPECT_THROW(ZipHasEncryptedNames(Fixture("split64.zip"), KeyMode), EExtFileStreamError); // no split64.z01

  EXPECT_EQ(ZipSegmentName(QStringLiteral("/b/arch.zip"), 0), QStringLiteral("/b/arch.z01"));
  // Segment numbers are Index + 1 with at least two digits: 0 gives .z01 and 99 gives .z100.
  EXPECT_EQ(ZipSegmentName(QStringLiteral("/b/arch.zip"), 99), QStringLiteral("/b/arch.z100"));
}

TEST(Crc32, ContinuesOverPieces)
{
  const char Check[] = "123456789";
  // 0xCBF43926 is the standard CRC-32 check value for "123456789".
  EXPECT_EQ(UpdateCrc32(0, Check, 9), 0xCBF43926u);
  // Feeding 4 bytes and then the other 5, starting from the first result, must give the same value
  // as one pass.
  EXPECT_EQ(UpdateCrc32(UpdateCrc32(0, Check, 4), Check + 4, 5), 0xCBF43926u);
  // A zero-length update, even with a null pointer, returns the CRC unchanged.
  EXPECT_EQ(UpdateCrc32(0xCBF43926u, nullptr, 0), 0xCBF43926u);
}

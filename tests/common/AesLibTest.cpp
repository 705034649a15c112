/*
 * Tests the AES library's zip AES streams: salt, a 2-byte password verifier, the counter-mode
 * cipher text and a 10-byte HMAC code, which ReferenceStream rebuilds from the format's definition
 * with OpenSSL. Round trips run TEncryption over memory, test, lending and file-descriptor sources
 * and sinks. For interoperability, streams are wrapped in a one-entry zip for 7z and bsdtar to
 * read, and those tools' own archives are unpacked. Table-driven cases pin progress totals and the
 * bytes read and written on each failure, as well as cancel, pause, key modes, password encodings
 * and the wiping of secrets.
 */
#include "common/AesLib.h"

#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <optional>
#include <random>
#include <thread>
#include <variant>
#include <vector>
#include <unistd.h>

namespace {

// Plain ASCII, so its Windows-1252 and UTF-8 forms are the same bytes.
const QByteArray Password = "Pa55 w0rd!";
// Sizes sit around the 16-byte AES block and the 4096-byte buffer, plus one large stream of 1 MiB.
constexpr int Sizes[] = {0, 1, 15, 16, 17, 4095, 4096, 4097, 1 << 20};

QByteArray TestData(int Size, unsigned Seed = 1)
{
  // Seeding with Seed + Size gives each size its own sequence, and different Seed values keep the
  // tests apart.
  std::mt19937 Random(Seed + unsigned(Size));
  QByteArray Data(Size, Qt::Uninitialized);
  for (char& Ch : Data)
    Ch = char(Random());
  return Data;
}

int SaltSize(int Mode)
{
  // Salt bytes for modes 1, 2 and 3: 8, 12 and 16. A stream is Size + salt + 12 (2 verifier bytes
  // and 10 code bytes); mode 1 with 5000 bytes gives 5020.
  return 4 + 4 * Mode;
}

// Delivers at most MaxPiece bytes per read and fails at FailAt (-1: never).
class TTestSource : public TByteSource
{
public:
  // The default MaxPiece of 1 << 30 means no real cap on a read.
  TTestSource(const QByteArray& Data, std::int64_t MaxPiece = 1 << 30, std::int64_t FailAt = -1)
      : FData(Data), FMaxPiece(MaxPiece), FFailAt(FailAt)
  {
  }
  std::int64_t Read(void* Data, std::int64_t Size) override
  {
    // Once FailAt is reached every later read fails with EIO.
    if (FFailAt >= 0 && FPos >= FFailAt) {
      FError = EIO;
      return -1;
    }
    // Returns 0 at the end of the data.
    std::int64_t N = std::min({Size, FMaxPiece, std::int64_t(FData.size()) - FPos});
    // A read never crosses FailAt, so the bytes before it all arrive. FailAt 4500 with a 4096
    // buffer gives 4096, then 404, then the failure.
    if (FFailAt >= 0)
      N = std::min(N, FFailAt - FPos);
    memcpy(Data, FData.constData() + FPos, size_t(N));
    FPos += N;
    return N;
  }
  std::int64_t Position() const { return FPos; }

private:
  QByteArray FData;
  std::int64_t FMaxPiece;
  std::int64_t FFailAt;
  std::int64_t FPos = 0;
};

// Takes bytes until FailAt bytes were written (-1: no limit), then fails.
class TTestSink : public TByteSink
{
public:
  explicit TTestSink(std::int64_t FailAt = -1) : FFailAt(FailAt) {}
  bool Write(const void* Data, std::int64_t Size) override
  {
    // Keeps exactly the bytes up to FailAt, so Written.size() equals FailAt after a failed write.
    if (FFailAt >= 0 && Written.size() + Size > FFailAt) {
      Written.append(static_cast<const char*>(Data), FFailAt - Written.size());
      FError = ENOSPC;
      return false;
    }
    Written.append(static_cast<const char*>(Data), Size);
    return true;
  }
  QByteArray Written;

private:
  std::int64_t FFailAt;
};

// Mode-dependent stream with a 4096 buffer; a failure shows up as a test failure and a short
// stream.
QByteArray Encipher(const QByteArray& Plain, const QByteArray& Pwd, int Mode)
{
  TEncryption Encryption(Pwd, Mode, 4096);
  TMemorySource Source(Plain);
  QByteArray Stream;
  TMemorySink Sink(Stream);
  EXPECT_TRUE(Encryption.EncryptStream(Source, Sink, false));
  return Stream;
}

// --- A one-entry AES zip archive around a stream, and the stream out of one.

std::uint32_t Crc32(const QByteArray& Data)
{
  // The reflected CRC-32 table for polynomial 0xEDB88320, as zip uses, built once on the first
  // call.
  static const auto Table = [] {
    std::array<std::uint32_t, 256> T{};
    for (std::uint32_t I = 0; I < 256; ++I) {
      std::uint32_t C = I;
      for (int K = 0; K < 8; ++K)
        C = C & 1 ? 0xEDB88320u ^ (C >> 1) : C >> 1;
      T[I] = C;
    }
    return T;
  }();
  // All-ones start and final inversion, as the zip CRC-32 requires; the CRC of empty data is 0.
  std::uint32_t Crc = 0xFFFFFFFFu;
  for (char Ch : Data)
    Crc = Table[(Crc ^ std::uint8_t(Ch)) & 0xFF] ^ (Crc >> 8);
  return ~Crc;
}

// All zip fields are little-endian.
void Put16(QByteArray& Out, unsigned Value)
{
  char B[2];
  qToLittleEndian<std::uint16_t>(std::uint16_t(Value), B);
  Out.append(B, 2);
}

void Put32(QByteArray& Out, std::uint32_t Value)
{
  char B[4];
  qToLittleEndian<std::uint32_t>(Value, B);
  Out.append(B, 4);
}

unsigned Get16(const QByteArray& In, qsizetype Pos)
{
  return qFromLittleEndian<std::uint16_t>(In.constData() + Pos);
}

std::uint32_t Get32(const QByteArray& In, qsizetype Pos)
{
  return qFromLittleEndian<std::uint32_t>(In.constData() + Pos);
}

// Stored entry "data.bin", method 99 with the AES extra field. AE-2 (no CRC)
// for entries below 20 bytes, where a CRC would tell too much; AE-1 otherwise.
QByteArray AesZip(const QByteArray& Stream, const QByteArray& Plain, int Mode)
{
  const QByteArray Name = "data.bin";
  const bool Ae2 = Plain.size() < 20;
  QByteArray Extra;
  // AES extra field: id 0x9901 and 7 data bytes, holding vendor version (AE-1 or AE-2), "AE",
  // strength, and the real method 0, meaning stored.
  Put16(Extra, 0x9901);
  Put16(Extra, 7);
  Put16(Extra, Ae2 ? 2 : 1);
  Extra += "AE";
  Extra += char(Mode);
  Put16(Extra, 0);

  // Fields shared by the local header (after its signature) and the central header (after version
  // made by): version needed 51, flag 1 for encrypted, method 99, time, date, CRC, both sizes, and
  // the name and extra lengths.
  auto Common = [&](QByteArray& Out) {
    Put16(Out, 51);
    Put16(Out, 1);
    Put16(Out, 99);
    Put16(Out, 0);    // time
    Put16(Out, 0x21); // 1980-01-01
    // AE-2 stores 0 here, and the readers then rely on the HMAC alone.
    Put32(Out, Ae2 ? 0 : Crc32(Plain));
    // The compressed size is the whole stream: salt, verifier, cipher text and code.
    Put32(Out, std::uint32_t(Stream.size()));
    Put32(Out, std::uint32_t(Plain.size()));
    Put16(Out, unsigned(Name.size()));
    Put16(Out, unsigned(Extra.size()));
  };
  QByteArray Zip;
  Put32(Zip, 0x04034B50);
  Common(Zip);
  Zip += Name + Extra + Stream;

  const auto CentralStart = std::uint32_t(Zip.size());
  Put32(Zip, 0x02014B50);
  // Version made by; Common then starts with version needed.
  Put16(Zip, 51);
  Common(Zip);
  Put16(Zip, 0); // comment
  Put16(Zip, 0); // disk
  Put16(Zip, 0); // internal attributes
  Put32(Zip, 0); // external attributes
  // The one entry starts at offset 0.
  Put32(Zip, 0); // local header offset
  Zip += Name + Extra;
  const auto CentralSize = std::uint32_t(Zip.size()) - CentralStart;

  // End record: disks 0, one entry on this disk and in total, the central directory's size and
  // offset, and comment length 0. ZipEntry relies on that 0.
  Put32(Zip, 0x06054B50);
  Put16(Zip, 0);
  Put16(Zip, 0);
  Put16(Zip, 1);
  Put16(Zip, 1);
  Put32(Zip, CentralSize);
  Put32(Zip, CentralStart);
  Put16(Zip, 0);
  return Zip;
}

struct TZipEntry
{
  int Mode = 0; // AES strength, 0 without the extra field
  qsizetype DataPos = 0;
  qsizetype DataSize = 0;
};

// The first entry of an archive without comment: sizes from the central
// directory (a data descriptor leaves them out of the local header).
TZipEntry ZipEntry(const QByteArray& Zip)
{
  TZipEntry Entry;
  // With no comment, the end record is its fixed 22 bytes at the very end.
  const qsizetype End = Zip.size() - 22;
  EXPECT_EQ(Get32(Zip, End), 0x06054B50u);
  // Offset 16 of the end record holds the start of the central directory.
  const qsizetype Central = Get32(Zip, End + 16);
  EXPECT_EQ(Get32(Zip, Central), 0x02014B50u);
  // Offset 20 of a central header is the compressed size, and offset 42 is the local header's
  // offset.
  Entry.DataSize = Get32(Zip, Central + 20);
  const qsizetype Local = Get32(Zip, Central + 42);
  EXPECT_EQ(Get32(Zip, Local), 0x04034B50u);
  EXPECT_EQ(Get16(Zip, Local + 8), 99u);
  // Local header offsets: 8 method, 26 name length, 28 extra length; the data starts at 30 + name
  // + extra.
  const qsizetype NameLen = Get16(Zip, Local + 26);
  const qsizetype ExtraLen = Get16(Zip, Local + 28);
  // Walks the extra fields by their 2-byte id and 2-byte size. In the AES field, P+4 is the
  // version, P+6 "AE", and P+8 the strength.
  for (qsizetype P = Local + 30 + NameLen; P + 4 <= Local + 30 + NameLen + ExtraLen;
       P += 4 + Get16(Zip, P + 2))
    if (Get16(Zip, P) == 0x9901)
      Entry.Mode = std::uint8_t(Zip[P + 8]);
  Entry.DataPos = Local + 30 + NameLen + ExtraLen;
  return Entry;
}

struct TToolResult
{
  bool Ok = false; // ended normally with exit code 0
  QByteArray Output;
};

TToolResult RunTool(const QString& Program, const QStringList& Args, const QString& Folder)
{
  // A function-local static creates one QCoreApplication on the first call; argc and argv are
  // static because Qt needs them to outlive the application object.
  static int Argc = 1;
  static char Arg0[] = "AesLibTest";
  static char* Argv[] = {Arg0, nullptr};
  static QCoreApplication App(Argc, Argv);

  const QString Path = QStandardPaths::findExecutable(Program);
  // A missing tool fails the test here, but the run still goes on and fails at start.
  EXPECT_FALSE(Path.isEmpty()) << Program.toStdString() << " is needed for this test";
  QProcess Process;
  Process.setWorkingDirectory(Folder);
  Process.start(Path, Args);
  // Standard input is closed, so a tool that reads it gets end of file at once instead of waiting.
  Process.closeWriteChannel();
  TToolResult Result;
  // On a timeout Ok stays false and the output stays empty.
  if (!Process.waitForFinished(120000))
    return Result;
  Result.Ok = Process.exitStatus() == QProcess::NormalExit && Process.exitCode() == 0;
  Result.Output = Process.readAllStandardOutput();
  return Result;
}

// What 7z and bsdtar read out of Zip, or a failure.
std::array<TToolResult, 2> ToolsRead(const QByteArray& Zip)
{
  QTemporaryDir Dir;
  WriteFileBytes(Dir.filePath(QStringLiteral("x.zip")), Zip);
  const QString Pwd = QString::fromLatin1(Password);
  // Both tools are asked to write the entry to standard output, which becomes Output.
  return {RunTool(QStringLiteral("7z"),
                  {QStringLiteral("e"), QStringLiteral("-so"), QStringLiteral("-p") + Pwd,
                   QStringLiteral("x.zip")},
                  Dir.path()),
          RunTool(QStringLiteral("bsdtar"),
                  {QStringLiteral("-xOf"), QStringLiteral("x.zip"), QStringLiteral("--passphrase"), Pwd},
                  Dir.path())};
}

// Lends its bytes in pieces of the sizes of Pieces taken in turn (never more
// than asked for) and fails at FailAt (-1: never); Read copies the same way.
class TLendingSource : public TByteSource
{
public:
  // Pieces must hold at least one size, since each call takes the next one modulo its count.
  TLendingSource(const QByteArray& Data, std::vector<std::int64_t> Pieces, std::int64_t FailAt = -1)
      : FData(Data), FPieces(std::move(Pieces)), FFailAt(FailAt)
  {
  }
  std::int64_t ReadOrLend(void*, std::int64_t Size, const void*& Data) override
  {
    if (FFailAt >= 0 && FPos >= FFailAt) {
      FError = EIO;
      return -1;
    }
    // Pieces {1, 15} over 20 bytes with large requests give 1, 15, 1 and then the last 3.
    std::int64_t N = std::min({Size, FPieces[FTurn++ % FPieces.size()], std::int64_t(FData.size()) - FPos});
    if (FFailAt >= 0)
      N = std::min(N, FFailAt - FPos);
    // Points into FData and ignores the caller's buffer; the view stays valid while the source
    // lives.
    Data = FData.constData() + FPos;
    FPos += N;
    Lent += N;
    return N;
  }
  std::int64_t Read(void* Data, std::int64_t Size) override
  {
    const void* Piece = nullptr;
    const std::int64_t N = ReadOrLend(nullptr, Size, Piece);
    if (N > 0)
      memcpy(Data, Piece, size_t(N));
    // Read takes back the count it added, so Lent counts only the bytes handed out as views.
    Lent -= std::max<std::int64_t>(N, 0);
    return N;
  }
  std::int64_t Lent = 0;

private:
  QByteArray FData;
  std::vector<std::int64_t> FPieces;
  std::int64_t FFailAt;
  std::int64_t FPos = 0;
  std::size_t FTurn = 0;
};

// The stream of Plain worked out from the format's definition alone, with
// the salt that Stream starts with: keys by PBKDF2-HMAC-SHA1, AES of a
// little-endian block counter from 1 XORed in, the first 10 bytes of an
// HMAC-SHA1 over the cipher text.
QByteArray ReferenceStream(const QByteArray& Plain, const QByteArray& Pwd, int Mode, const QByteArray& Stream)
{
  // Key length K is 16, 24 or 32 for modes 1 to 3.
  const int K = 8 + 8 * Mode;
  const QByteArray Salt = Stream.left(SaltSize(Mode));
  // Room for the largest case: two 32-byte keys and the 2-byte verifier.
  unsigned char Keys[2 * 32 + 2];
  // PBKDF2 with 1000 iterations gives 2K + 2 bytes: the AES key, the HMAC key and the verifier. On
  // failure it returns empty, which no real stream equals.
  if (PKCS5_PBKDF2_HMAC(Pwd.constData(), int(Pwd.size()),
                        reinterpret_cast<const unsigned char*>(Salt.constData()), int(Salt.size()), 1000,
                        EVP_sha1(), 2 * K + 2, Keys) != 1)
    return {};
  EVP_CIPHER_CTX* Aes = EVP_CIPHER_CTX_new();
  // ECB enciphers one counter block per call, building counter mode by hand.
  const EVP_CIPHER* Cipher = Mode == 1   ? EVP_aes_128_ecb()
                             : Mode == 2 ? EVP_aes_192_ecb()
                                         : EVP_aes_256_ecb();
  EVP_EncryptInit_ex(Aes, Cipher, nullptr, Keys, nullptr);
  // No padding, since each call is exactly one block.
  EVP_CIPHER_CTX_set_padding(Aes, 0);
  QByteArray Text = Plain;
  for (qsizetype Pos = 0; Pos < Text.size(); Pos += 16) {
    unsigned char Block[16] = {};
    // The counter sits in the first 8 bytes, little-endian, and the rest is zero. Byte Pos 32 is
    // in the third block and uses counter 3.
    qToLittleEndian<std::uint64_t>(std::uint64_t(Pos / 16 + 1), Block);
    int Len = 0;
    EVP_EncryptUpdate(Aes, Block, &Len, Block, 16);
    // A short last block uses only the key-stream bytes it needs; a 17-byte text uses 1 byte of
    // the second block.
    for (qsizetype I = 0; I < 16 && Pos + I < Text.size(); ++I)
      Text[Pos + I] = char(Text[Pos + I] ^ Block[I]);
  }
  EVP_CIPHER_CTX_free(Aes);
  unsigned char Code[EVP_MAX_MD_SIZE];
  unsigned int CodeLen = 0;
  // HMAC-SHA1 over the cipher text with the second key, cut to its first 10 bytes below.
  HMAC(EVP_sha1(), Keys + K, K, reinterpret_cast<const unsigned char*>(Text.constData()), size_t(Text.size()),
       Code, &CodeLen);
  return Salt + QByteArray(reinterpret_cast<const char*>(Keys + 2 * K), 2) + Text +
         QByteArray(reinterpret_cast<const char*>(Code), 10);
}

} // namespace

TEST(AesLib, ToolsReadOurStreams)
{
  for (int Mode = 1; Mode <= 3; ++Mode)
    for (int Size : Sizes) {
      SCOPED_TRACE(testing::Message() << "mode " << Mode << ", size " << Size);
      const QByteArray Plain = TestData(Size);
      const QByteArray Stream = Encipher(Plain, Password, Mode);
      // For example, mode 3 with 4097 bytes gives 4097 + 16 + 12.
      ASSERT_EQ(Stream.size(), Size + SaltSize(Mode) + 12);
      for (const TToolResult& Read : ToolsRead(AesZip(Stream, Plain, Mode))) {
        EXPECT_TRUE(Read.Ok);
        EXPECT_TRUE(Read.Output == Plain);
      }
      if (Size != 4097)
        continue;
      // One changed byte of cipher text or code: both tools refuse the entry.
      for (qsizetype Pos : {qsizetype(SaltSize(Mode) + 2 + 100), Stream.size() - 1}) {
        QByteArray Damaged = Stream;
        Damaged[Pos] = char(Damaged[Pos] ^ 0x01);
        for (const TToolResult& Read : ToolsRead(AesZip(Damaged, Plain, Mode)))
          EXPECT_FALSE(Read.Ok) << "byte " << Pos;
      }
    }
}

TEST(AesLib, ReadsStreamsOfTools)
{
  const QString Pwd = QString::fromLatin1(Password);
  auto SevenZip = [&](const char* Method) {
    // -mx0 stores the file uncompressed, so the entry's plain text is the file itself.
    return QStringList{QStringLiteral("a"), QStringLiteral("-tzip"),
                       QStringLiteral("-mem=") + QLatin1String(Method), QStringLiteral("-mx0"),
                       QStringLiteral("-p") + Pwd};
  };
  auto Bsdtar = [&](const char* Method) {
    return QStringList{QStringLiteral("--format"),
                       QStringLiteral("zip"),
                       QStringLiteral("--options"),
                       QStringLiteral("zip:compression=store,zip:encryption=") + QLatin1String(Method),
                       QStringLiteral("--passphrase"),
                       Pwd,
                       QStringLiteral("-cf")};
  };
  struct TTool
  {
    const char* Program;
    int Mode;
    QStringList Args; // before the archive and file names
  } const Tools[] = {
      {"7z", 1, SevenZip("AES128")},   {"7z", 2, SevenZip("AES192")},   {"7z", 3, SevenZip("AES256")},
      {"bsdtar", 1, Bsdtar("aes128")}, {"bsdtar", 3, Bsdtar("aes256")},
  };
  for (const TTool& Tool : Tools)
    for (int Size : Sizes) {
      const bool IsBsdtar = qstrcmp(Tool.Program, "bsdtar") == 0;
      // bsdtar stores an empty file without encipherment.
      if (IsBsdtar && Size == 0)
        continue;
      SCOPED_TRACE(testing::Message() << Tool.Program << " mode " << Tool.Mode << ", size " << Size);
      QTemporaryDir Dir;
      const QByteArray Plain = TestData(Size, 2);
      WriteFileBytes(Dir.filePath(QStringLiteral("data.bin")), Plain);
      const TToolResult Made =
          RunTool(QString::fromLatin1(Tool.Program),
                  Tool.Args + QStringList{QStringLiteral("x.zip"), QStringLiteral("data.bin")}, Dir.path());
      ASSERT_TRUE(Made.Ok);
      const QByteArray Zip = ReadFileBytes(Dir.filePath(QStringLiteral("x.zip")));
      const TZipEntry Entry = ZipEntry(Zip);
      // The strength in the tool's extra field must be the one it was asked for.
      ASSERT_EQ(Entry.Mode, Tool.Mode);
      const QByteArray Stream = Zip.mid(Entry.DataPos, Entry.DataSize);

      TEncryption Encryption(Password, Entry.Mode, 0x10000);
      TMemorySource Source(Stream);
      TTestSink Sink;
      // Reading with a 64 KiB buffer the tool's stream gives back the file.
      EXPECT_TRUE(Encryption.DecryptStream(Source, &Sink, Stream.size(), false));
      EXPECT_TRUE(Sink.Written == Plain);

      // An empty file has no cipher text to damage.
      if (Size == 0)
        continue;
      // One byte in the middle of the cipher text, and the first byte of the 10-byte code.
      for (qsizetype Pos : {qsizetype(SaltSize(Entry.Mode) + 2 + Size / 2), Stream.size() - 10}) {
        QByteArray Damaged = Stream;
        Damaged[Pos] = char(Damaged[Pos] ^ 0x80);
        TMemorySource DamagedSource(Damaged);
        // A null sink only checks the stream, and damage must still be found.
        EXPECT_FALSE(Encryption.DecryptStream(DamagedSource, nullptr, Damaged.size(), false))
            << "byte " << Pos;
      }
    }
}

// Pieces of any size continue the key stream and the code where the last
// piece ended, in both directions.
TEST(AesLib, PiecesGiveTheSameStream)
{
  const QByteArray Plain = TestData(10000);
  const QByteArray Whole = Encipher(Plain, Password, 2);
  for (int Piece : {1, 15, 16, 17, 4096}) {
    SCOPED_TRACE(Piece);
    // The 64-byte buffer is far smaller than the data; the blocks below are passed in directly.
    TEncryption Encryption(Password, 2, 64);

    TMemorySource Source(Whole);
    ASSERT_TRUE(Encryption.ReadHeader(Source));
    // GetHeaderSize is salt plus verifier, so this is exactly the cipher text.
    QByteArray Data = Whole.mid(Encryption.GetHeaderSize(), Plain.size());
    for (qsizetype Pos = 0; Pos < Data.size(); Pos += Piece)
      Encryption.DecryptBlock(Data.data() + Pos,
                              std::uint32_t(std::min<qsizetype>(Piece, Data.size() - Pos)));
    // The code is the stream's last 10 bytes.
    TMemorySource Trailer(Whole.constData() + Whole.size() - 10, 10);
    EXPECT_TRUE(Encryption.ReadTrailer(Trailer));
    EXPECT_TRUE(Data == Plain);

    TTestSink Sink;
    // The same object then writes a stream piece by piece; DecryptStream below checks it against
    // its own header and code.
    ASSERT_TRUE(Encryption.WriteHeader(Sink));
    Data = Plain;
    for (qsizetype Pos = 0; Pos < Data.size(); Pos += Piece)
      Encryption.EncryptBlock(Data.data() + Pos,
                              std::uint32_t(std::min<qsizetype>(Piece, Data.size() - Pos)));
    Sink.Written += Data;
    ASSERT_TRUE(Encryption.WriteTrailer(Sink));
    TMemorySource Pieced(Sink.Written);
    TTestSink Out;
    EXPECT_TRUE(Encryption.DecryptStream(Pieced, &Out, Sink.Written.size(), false));
    EXPECT_TRUE(Out.Written == Plain);
  }
}

TEST(AesLib, EncryptStreamCases)
{
  struct TCase
  {
    const char* Name;
    int Size;
    std::int64_t MaxPiece;
    std::int64_t ReadFailAt;
    // A limit of 5 fails inside the 8-byte salt; 5015 is past header and body (5010) but inside
    // the code.
    std::int64_t WriteFailAt; // counted from the start of the stream
    TOpResult Result;
    std::optional<std::vector<std::int64_t>> Progress; // totals reported, in order
  } const Cases[] = {
      {"empty", 0, 1 << 30, -1, -1, orOk, {{0}}},
      {"exact multiple of the buffer", 8192, 1 << 30, -1, -1, orOk, {{4096, 8192, 8192}}},
      {"short reads are not the end", 5000, 7, -1, -1, orOk, std::nullopt},
      {"read fails", 5000, 1 << 30, 4500, -1, orError, {{4096, 4500}}},
      {"salt write fails", 5000, 1 << 30, -1, 5, orError, std::vector<std::int64_t>{}},
      {"body write fails", 5000, 1 << 30, -1, 4000, orError, {{4096}}},
      {"code write fails", 5000, 1 << 30, -1, 5000 + 10 + 5, orError, {{4096, 5000, 5000}}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const QByteArray Plain = TestData(Case.Size);
    TEncryption Encryption(Password, 1, 4096);
    std::vector<std::int64_t> Progress;
    Encryption.SetOnProgress([&](TFileAction Action, std::int64_t Count, bool SpeedLimit) {
      EXPECT_EQ(Action, acEncrypt);
      EXPECT_TRUE(SpeedLimit);
      Progress.push_back(Count);
    });
    TTestSource Source(Plain, Case.MaxPiece, Case.ReadFailAt);
    TTestSink Sink(Case.WriteFailAt);
    EXPECT_EQ(Encryption.EncryptStreamEx(Source, Sink, true, nullptr), Case.Result);
    if (Case.Progress) {
      EXPECT_EQ(Progress, *Case.Progress);
    }
    if (Case.Result != orOk)
      continue;
    // Mode 1: 8 salt bytes and 12 more.
    ASSERT_EQ(Sink.Written.size(), Case.Size + 8 + 12);
    TEncryption Reader(Password, 1, 4096);
    TMemorySource Stream(Sink.Written);
    TTestSink Out;
    EXPECT_TRUE(Reader.DecryptStream(Stream, &Out, Sink.Written.size(), false));
    EXPECT_TRUE(Out.Written == Plain);
  }
}

TEST(AesLib, DecryptStreamCases)
{
  const QByteArray Plain = TestData(5000);
  // "tail" after the stream shows whether a read goes past SLength.
  const QByteArray Stream = Encipher(Plain, Password, 3) + "tail";
  const qsizetype Length = Stream.size() - 4;
  enum TDest
  {
    dNone,
    dSink
  };
  struct TCase
  {
    const char* Name;
    QByteArray Pwd = Password;
    std::int64_t SLength;
    std::int64_t MaxPiece = 1 << 30;
    std::int64_t ReadFailAt = -1;
    std::int64_t WriteFailAt = -1;
    qsizetype FlipAt = -1;
    TDest Dest = dSink;
    TOpResult Result;
    qsizetype Written; // bytes the destination got
    std::int64_t Read; // bytes taken from the source
  } const Cases[] = {
      {.Name = "whole", .SLength = Length, .Result = orOk, .Written = 5000, .Read = Length},
      {.Name = "short reads",
       .SLength = Length,
       .MaxPiece = 3,
       .Result = orOk,
       .Written = 5000,
       .Read = Length},
      {.Name = "check only", .SLength = Length, .Dest = dNone, .Result = orOk, .Written = 0, .Read = Length},
      {.Name = "wrong password",
       .Pwd = "pa55 w0rd!",
       .SLength = Length,
       .Result = orError,
       .Written = 0,
       .Read = 18},
      {.Name = "too short for salt, verifier and code",
       .SLength = 27,
       .Result = orError,
       .Written = 0,
       .Read = 0},
      {.Name = "source ends first",
       .SLength = Length + 100,
       .Result = orError,
       .Written = 5000 + 10 + 4,
       .Read = Length + 4},
      {.Name = "read fails",
       .SLength = Length,
       .ReadFailAt = 1000,
       .Result = orError,
       .Written = 1000 - 18,
       .Read = 1000},
      {.Name = "write fails",
       .SLength = Length,
       .WriteFailAt = 100,
       .Result = orError,
       .Written = 100,
       .Read = 18 + 4096},
      {.Name = "changed cipher text",
       .SLength = Length,
       .FlipAt = 2000,
       .Result = orError,
       .Written = 5000,
       .Read = Length},
      {.Name = "changed code",
       .SLength = Length,
       .FlipAt = Length - 1,
       .Result = orError,
       .Written = 5000,
       .Read = Length},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    QByteArray Data = Stream;
    if (Case.FlipAt >= 0)
      Data[Case.FlipAt] = char(Data[Case.FlipAt] ^ 0x04);
    TEncryption Encryption(Case.Pwd, 3, 4096);
    TTestSource Source(Data, Case.MaxPiece, Case.ReadFailAt);
    TTestSink Sink(Case.WriteFailAt);
    EXPECT_EQ(Encryption.DecryptStreamEx(Source, Case.Dest == dSink ? &Sink : nullptr, Case.SLength, false,
                                         nullptr),
              Case.Result);
    // With dNone the sink is never used and stays empty.
    EXPECT_EQ(Sink.Written.size(), Case.Written);
    EXPECT_EQ(Source.Position(), Case.Read);
    if (Case.Result == orOk && Case.Dest == dSink) {
      EXPECT_TRUE(Sink.Written == Plain);
    }
  }
}

TEST(AesLib, KeyModeFromPasswordLength)
{
  struct TCase
  {
    int PasswordLength;
    int Mode;
  } const Cases[] = {{0, 1}, {31, 1}, {32, 2}, {47, 2}, {48, 3}, {200, 3}};
  for (const TCase& Case : Cases) {
    TCrypt Crypt(QByteArray(Case.PasswordLength, 'x'), 0, 16);
    EXPECT_EQ(Crypt.KeyMode(), Case.Mode) << Case.PasswordLength;
    EXPECT_FALSE(Crypt.FixedKey());
    EXPECT_EQ(Crypt.GetHeaderSize(), SaltSize(Case.Mode) + 2);
  }
  // A mode given explicitly fixes the key mode whatever the length.
  TCrypt Fixed(QByteArray(48, 'x'), 1, 16);
  EXPECT_EQ(Fixed.KeyMode(), 1);
  EXPECT_TRUE(Fixed.FixedKey());
}

// Passwords are cut to 128 bytes; a typed password is Windows-1252 when it
// fits, else UTF-8, and a reader also tries the other form.
TEST(AesLib, PasswordForms)
{
  const QString Latin = QString::fromUtf8("p\xC3\xA4sswort \xE2\x82\xAC"); // "pässwort €"
  const QString Cyrillic = QString::fromUtf8("\xD0\xBF\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C"); // "пароль"
  struct TCase
  {
    const char* Name;
    QByteArray WrittenWith;
    std::variant<QByteArray, QString> ReadWith;
    bool Ok;
  } const Cases[] = {
      {"long password cut to 128 bytes", QByteArray(200, 'a'), QByteArray(128, 'a'), true},
      {"typed, Windows-1252 form", "p\xE4sswort \x80", Latin, true},
      {"typed, UTF-8 form", Latin.toUtf8(), Latin, true},
      {"bytes are used as they are", Latin.toUtf8(), QByteArray("p\xE4sswort \x80"), false},
      {"typed beyond Windows-1252, UTF-8 form", Cyrillic.toUtf8(), Cyrillic, true},
      {"typed beyond Windows-1252, \"?\" form", "??????", Cyrillic, true},
      {"other text", Latin.toUtf8(), QStringLiteral("passwort"), false},
  };
  const QByteArray Plain = TestData(100);
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const QByteArray Stream = Encipher(Plain, Case.WrittenWith, 1);
    // Picks the QByteArray or the QString constructor of TEncryption.
    auto Reader = std::visit([](const auto& Pwd) { return std::make_unique<TEncryption>(Pwd, 1, 4096); },
                             Case.ReadWith);
    // Twice: the form found first is tried first the next time.
    for (int Pass = 0; Pass < 2; ++Pass) {
      TMemorySource Source(Stream);
      TTestSink Sink;
      EXPECT_EQ(Reader->DecryptStream(Source, &Sink, Stream.size(), false), Case.Ok);
      if (Case.Ok) {
        EXPECT_TRUE(Sink.Written == Plain);
      }
    }
  }
  // Windows-1252 when every character fits, with € as 0x80; UTF-8 otherwise.
  EXPECT_EQ(PasswordBytes(Latin), QByteArray("p\xE4sswort \x80"));
  EXPECT_EQ(PasswordBytes(Cyrillic), Cyrillic.toUtf8());
}

// The whole buffer a secret holds: from the free units before its text
// (which cutting off its front leaves behind) to the end of its capacity.
template <typename TText> struct TBuffer
{
  using TUnit = typename TText::value_type;
  explicit TBuffer(TText& Text)
      : Start(Text.constData() - Text.data_ptr().freeSpaceAtBegin()), Units(Text.capacity())
  {
  }
  bool IsZero() const
  {
    // A value-initialized unit is 0 for bytes and the null QChar for text.
    return std::all_of(Start, Start + Units, [](TUnit U) { return U == TUnit(); });
  }
  const TUnit* Start;
  qsizetype Units;
};

template <typename TText> void CheckWipe(const TText& Value)
{
  // Held alone, with its front cut off: emptied and zeroed, the buffer kept.
  TText Alone = Value;
  // A private buffer, so the literal's own data is never the one wiped.
  Alone.detach();
  // Cutting the front leaves free units before the text, which the wipe must reach too.
  Alone.remove(0, 2);
  // Taken before Wipe, while the text still shows its buffer; the check after relies on Wipe
  // keeping that allocation.
  const TBuffer<TText> AloneBuffer(Alone);
  Wipe(Alone);
  EXPECT_TRUE(Alone.isEmpty());
  EXPECT_TRUE(AloneBuffer.IsZero());

  // Shared with another owner: only emptied, the other owner's value stays;
  // once that owner holds it alone, its wipe overwrites it.
  TText Owner = Value;
  Owner.detach();
  // Copy shares Owner's buffer through implicit sharing.
  TText Copy = Owner;
  Wipe(Copy);
  EXPECT_TRUE(Copy.isEmpty());
  EXPECT_EQ(Owner, Value);
  const TBuffer<TText> OwnerBuffer(Owner);
  Wipe(Owner);
  EXPECT_TRUE(Owner.isEmpty());
  EXPECT_TRUE(OwnerBuffer.IsZero());

  // Units only lent to it are not its to overwrite.
  std::vector<typename TText::value_type> Lent(Value.constBegin(), Value.constEnd());
  // fromRawData does not copy, so Borrowed views Lent without owning it.
  TText Borrowed = TText::fromRawData(Lent.data(), qsizetype(Lent.size()));
  Wipe(Borrowed);
  EXPECT_TRUE(Borrowed.isEmpty());
  EXPECT_TRUE(std::equal(Lent.begin(), Lent.end(), Value.constBegin()));

  TText Empty;
  Wipe(Empty);
  EXPECT_TRUE(Empty.isEmpty());
}

TEST(AesLib, WipeOverwritesOnlyWhatNothingElseHolds)
{
  {
    SCOPED_TRACE("bytes");
    CheckWipe(QByteArray("pa55word-of-some-length"));
  }
  {
    SCOPED_TRACE("text");
    CheckWipe(QStringLiteral("p\u00E4ssw\u00F6rd \u20AC of some length"));
  }
}

// Bytes that a source lends are enciphered on their way into the output
// buffer, and the enciphering sink enciphers from the caller's bytes into
// its own: lengths around the 16-byte block, the 4 KiB pieces that are
// enciphered and authenticated in turn and the 64 KiB pieces of the sink, as
// whole views and as short uneven ones, give the stream of the definition
// byte for byte, and read back.
TEST(AesLib, LentAndCopiedBytesGiveTheReferenceStream)
{
  // Pieces that cross the 16-byte block, the 4 KiB piece and the 64 KiB boundary.
  const std::vector<std::int64_t> Uneven = {1, 15, 4097, 16, 65537, 3, 4095};
  for (int Mode : {1, 3})
    for (int Size : {0, 1, 15, 16, 17, 4095, 4096, 4097, 65535, 65536, 65537, 3 * 65536 + 2 * 4096 + 7}) {
      SCOPED_TRACE(testing::Message() << "mode " << Mode << ", size " << Size);
      const QByteArray Plain = TestData(Size, 3);
      auto Check = [&](const char* Path, const QByteArray& Stream) {
        SCOPED_TRACE(Path);
        ASSERT_EQ(Stream.size(), Size + SaltSize(Mode) + 12);
        // The reference uses the salt taken from Stream, so equality proves every other byte.
        EXPECT_TRUE(Stream == ReferenceStream(Plain, Password, Mode, Stream));
        // Read back from lent views of uneven sizes.
        TEncryption Reader(Password, Mode, 10000);
        TLendingSource Lender(Stream, Uneven);
        TTestSink Out;
        EXPECT_EQ(Reader.DecryptStreamEx(Lender, &Out, Stream.size(), false, nullptr), orOk);
        EXPECT_TRUE(Out.Written == Plain);
      };
      {
        TEncryption Encryption(Password, Mode, 10000);
        TMemorySource Source(Plain);
        TTestSink Sink;
        EXPECT_EQ(Encryption.EncryptStreamEx(Source, Sink, false, nullptr), orOk);
        Check("whole views", Sink.Written);
      }
      {
        // A buffer larger than 64 KiB.
        TEncryption Encryption(Password, Mode, 70000);
        TLendingSource Source(Plain, Uneven);
        TTestSink Sink;
        EXPECT_EQ(Encryption.EncryptStreamEx(Source, Sink, false, nullptr), orOk);
        // Every plain byte came through ReadOrLend and none through Read.
        EXPECT_EQ(Source.Lent, Size);
        Check("uneven views", Sink.Written);
      }
      {
        // A 16-byte buffer, so TEncryptingSink works from its own buffering.
        TEncryption Encryption(Password, Mode, 16);
        TTestSink Sink;
        ASSERT_TRUE(Encryption.WriteHeader(Sink));
        TEncryptingSink Cipher(Encryption, Sink);
        std::size_t Turn = 0;
        for (qsizetype Pos = 0; Pos < Plain.size();) {
          // Writes of three times the uneven sizes.
          const qsizetype N = std::min<qsizetype>(Uneven[Turn++ % Uneven.size()] * 3, Plain.size() - Pos);
          ASSERT_TRUE(Cipher.Write(Plain.constData() + Pos, N));
          Pos += N;
        }
        ASSERT_TRUE(Encryption.WriteTrailer(Sink));
        Check("enciphering sink", Sink.Written);
      }
    }

  // A lending source that fails ends either direction with an error.
  const QByteArray Plain = TestData(20000);
  const QByteArray Stream = Encipher(Plain, Password, 1);
  TEncryption Encryption(Password, 1, 4096);
  // Fails after 9000 bytes, partway through the data.
  TLendingSource Failing(Plain, Uneven, 9000);
  TTestSink Sink;
  EXPECT_EQ(Encryption.EncryptStreamEx(Failing, Sink, false, nullptr), orError);
  TLendingSource FailingStream(Stream, Uneven, 9000);
  EXPECT_EQ(Encryption.DecryptStreamEx(FailingStream, &Sink, Stream.size(), false, nullptr), orError);
}

// A cancel after a buffer leaves header and that buffer and no code.
TEST(AesLib, CancelAfterFirstBuffer)
{
  const QByteArray Plain = TestData(10000);
  TEncryption Encryption(Password, 1, 4096);
  TMemorySource Source(Plain);
  TTestSink Sink;
  // The cancel check always answers true and stops after the first buffer: 8 salt, 2 verifier and
  // 4096 bytes, with no code.
  EXPECT_EQ(Encryption.EncryptStreamEx(Source, Sink, false, [] { return true; }), orUserBreak);
  EXPECT_EQ(Sink.Written.size(), 10 + 4096);

  const QByteArray Stream = Encipher(Plain, Password, 1);
  TMemorySource StreamSource(Stream);
  TTestSink Out;
  EXPECT_EQ(Encryption.DecryptStreamEx(StreamSource, &Out, Stream.size(), false, [] { return true; }),
            orUserBreak);
  // Decryption writes the first buffer's plain text before it breaks.
  EXPECT_TRUE(Out.Written == Plain.left(4096));
}

// The gate holds the operation while paused; a cancel while paused ends it
// at once with orUserBreak.
TEST(AesLib, PauseHoldsAndCancelReleases)
{
  using namespace std::chrono_literals;
  const QByteArray Plain = TestData(100000);
  for (bool Decrypt : {false, true}) {
    SCOPED_TRACE(Decrypt ? "decrypt" : "encrypt");
    const QByteArray Stream = Encipher(Plain, Password, 1);
    TPauseGate Gate;
    TEncryption Encryption(Password, 1, 4096);
    Encryption.SetEvent(&Gate);
    std::atomic<std::int64_t> Done = 0;
    std::atomic<bool> Paused = false;
    Encryption.SetOnProgress([&](TFileAction, std::int64_t Count, bool) {
      Done = Count;
      // Runs on the worker thread; exchange makes sure the gate is paused only once, past 40000
      // bytes.
      if (Count >= 40000 && !Paused.exchange(true))
        Gate.Pause();
    });
    TMemorySource Source(Decrypt ? Stream : Plain);
    TTestSink Sink;
    auto Result = std::async(std::launch::async, [&] {
      return Decrypt ? Encryption.DecryptStreamEx(Source, &Sink, Stream.size(), false, nullptr)
                     : Encryption.EncryptStreamEx(Source, Sink, false, nullptr);
    });
    while (!Paused)
      std::this_thread::sleep_for(1ms);
    // No progress within 100 ms shows the gate is holding the worker.
    const std::int64_t Held = Done;
    EXPECT_EQ(Result.wait_for(100ms), std::future_status::timeout);
    EXPECT_EQ(Done, Held);
    // The cancel releases the held operation, which must end within 5 s as a user break.
    Gate.Cancel();
    ASSERT_EQ(Result.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(Result.get(), orUserBreak);
    EXPECT_LT(Done, Plain.size());
  }
}

// File descriptors: a pipe delivers short reads, a file takes the stream.
TEST(AesLib, FileDescriptorStreams)
{
  const QByteArray Plain = TestData(300000);
  int Pipe[2];
  ASSERT_EQ(pipe2(Pipe, O_CLOEXEC), 0);
  std::thread Writer([&] {
    // 1000-byte writes with yields give the reader short reads from the pipe.
    for (qsizetype Pos = 0; Pos < Plain.size(); Pos += 1000) {
      EXPECT_EQ(
          write(Pipe[1], Plain.constData() + Pos, size_t(std::min<qsizetype>(1000, Plain.size() - Pos))),
          std::min<qsizetype>(1000, Plain.size() - Pos));
      std::this_thread::yield();
    }
    // Closing the write end gives the reader end of file, which ends the stream.
    close(Pipe[1]);
  });
  QTemporaryDir Dir;
  const QString File = Dir.filePath(QStringLiteral("x.aes"));
  // O_EXCL with 0600: a new file that only the user can read.
  const int Fd = open(File.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_GE(Fd, 0);
  TEncryption Encryption(Password, 3, 0x10000);
  TFdSource Source(Pipe[0]);
  TFdSink Sink(Fd);
  EXPECT_TRUE(Encryption.EncryptStream(Source, Sink, false));
  Writer.join();
  close(Pipe[0]);
  EXPECT_EQ(close(Fd), 0);

  const QByteArray Stream = ReadFileBytes(File);
  // Mode 3: 16 salt bytes and 12 more.
  ASSERT_EQ(Stream.size(), Plain.size() + 16 + 12);
  TMemorySource StreamSource(Stream);
  TTestSink Out;
  EXPECT_TRUE(Encryption.DecryptStream(StreamSource, &Out, Stream.size(), false));
  EXPECT_TRUE(Out.Written == Plain);

  // Descriptor -1: a write fails with EBADF.
  TFdSink Closed(-1);
  EXPECT_FALSE(Closed.Write("x", 1));
  EXPECT_EQ(Closed.Error(), EBADF);
}

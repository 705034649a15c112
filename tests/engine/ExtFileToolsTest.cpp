// The small containers come from tests/fixtures/engine/make_containers.py
// (password "Fixture pass", content.bin inside each), run once into a
// temporary folder; content.gz and joined.gz (two members) are written by
// gzip from content.bin and second.bin. The 50 MB files for cancel, pause
// and progress are made here: large.bin, its gzip member (zlib) and its bare
// AES stream of key mode 1.
#include "engine/ExtFileTools.h"

#include "common/FileUtils.h"
#include "common/TempFile.h"
#include "common/UniqueFd.h"
#include "common/WinApiUtils.h"
#include "engine/CopyThreadWatcher.h"
#include "engine/FilePropUtils.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The buffer size given to every thread built here: 0x80000 = 524,288 bytes. It is also the step
// that the gunzip and decipher threads may move past the cancel point.
constexpr int BufSize = 0x80000;
constexpr std::int64_t OwnTime = 1650000000; // every fixture file's last-write time
constexpr std::int64_t MTime = 1700000000;   // the time stored in the containers
constexpr std::int64_t OldTime = 1000000000; // the prepared destination's
// The size of large.bin, 50,000,000 bytes. The progress test expects the plain copy and gunzip to
// announce exactly this total.
constexpr std::int64_t BigSize = 50'000'000;
// The bytes every prepared destination holds before a run; ExpectUntouched compares against them.
const QByteArray OldBytes = QByteArrayLiteral("old destination");
const QString Password = QStringLiteral("Fixture pass");

// The standard output of a tool that ended with exit code 0; false else.
bool RunTool(const QString& Program, const QStringList& Args, QByteArray& Output)
{
  EnsureApp();
  QProcess Process;
  Process.start(Program, Args);
  // Closing the write channel gives the tool an immediate end of input, so a tool that reads
  // standard input does not wait for data that never comes.
  Process.closeWriteChannel();
  // A tool that runs past 60,000 ms, crashes or exits non-zero counts as a failure. Output is then
  // left as it was, so callers must check the result before using it.
  if (!Process.waitForFinished(60000) || Process.exitStatus() != QProcess::NormalExit ||
      Process.exitCode() != 0)
    return false;
  Output = Process.readAllStandardOutput();
  return true;
}

QByteArray GzipOf(const QByteArray& Data)
{
  z_stream Z{};
  // Window bits of 31 (15 plus 16) make zlib wrap the deflate data in a gzip header and trailer;
  // level 1 is zlib's fastest level.
  deflateInit2(&Z, 1, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  // deflateBound gives the largest output possible for this input, so the single deflate call with
  // Z_FINISH completes the member and total_out is its exact length.
  QByteArray Out(qsizetype(deflateBound(&Z, uLong(Data.size()))), Qt::Uninitialized);
  Z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Data.constData()));
  Z.avail_in = uInt(Data.size());
  Z.next_out = reinterpret_cast<Bytef*>(Out.data());
  Z.avail_out = uInt(Out.size());
  deflate(&Z, Z_FINISH);
  Out.resize(qsizetype(Z.total_out));
  deflateEnd(&Z);
  return Out;
}

// Deflate data of Data that stop at a flushed block, without the final one.
QByteArray DeflatedWithoutFinalBlock(QByteArray Data)
{
  z_stream Z{};
  // Negative window bits ask zlib for raw deflate data with no wrapper, the form that sits inside
  // both a gzip member and a zip entry.
  deflateInit2(&Z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // The 64 extra bytes leave room for the empty stored block that the sync flush appends after the
  // compressed data.
  QByteArray Body(qsizetype(deflateBound(&Z, uLong(Data.size())) + 64), Qt::Uninitialized);
  // Data is taken by value, so its bytes can be handed to zlib's non-const next_in.
  Z.next_in = reinterpret_cast<Bytef*>(Data.data());
  Z.avail_in = uInt(Data.size());
  Z.next_out = reinterpret_cast<Bytef*>(Body.data());
  Z.avail_out = uInt(Body.size());
  // Z_SYNC_FLUSH emits all input and aligns to a byte boundary but never sets the final-block bit,
  // so an inflater reaches the end of these bytes still expecting more blocks.
  deflate(&Z, Z_SYNC_FLUSH);
  Body.resize(qsizetype(Z.total_out));
  deflateEnd(&Z);
  return Body;
}

std::uint32_t Crc32Of(const QByteArray& Data)
{
  // The CRC-32 of the whole array, starting from zlib's initial value 0; gzip trailers and zip
  // headers carry the same check value.
  return std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(Data.constData()), uInt(Data.size())));
}

// A gzip member of Data whose deflate data lack the final block; its trailer
// fits the data.
QByteArray GzipWithoutFinalBlock(QByteArray Data)
{
  char Trailer[8];
  // The gzip trailer is the CRC-32 followed by the input size modulo 2^32, both little-endian.
  // Both match the full Data, so only the missing final block makes the member bad.
  qToLittleEndian<std::uint32_t>(Crc32Of(Data), Trailer);
  qToLittleEndian<std::uint32_t>(std::uint32_t(Data.size()), Trailer + 4);
  // A fixed 10-byte header precedes the deflate data, and the 8-byte trailer follows it.
  return QByteArray::fromHex("1f8b08000000000000ff") + DeflatedWithoutFinalBlock(Data) +
         QByteArray(Trailer, 8);
}

// A single-entry zip of Data whose deflate data lack the final block; the
// header's CRC and sizes fit the data.
QByteArray ZipWithoutFinalBlock(QByteArray Data)
{
  const QByteArray Body = DeflatedWithoutFinalBlock(Data);
  // The 30 bytes form a zip local file header. The initializer sets the leading fields, and the
  // elements it does not list start as zero.
  char Header[30] = {'P', 'K', 3, 4, 20, 0, 0, 0, 8, 0, 0, 0, 0x21, 0};
  // Offsets 14, 18 and 22 take the CRC-32, the compressed size and the uncompressed size.
  qToLittleEndian<std::uint32_t>(Crc32Of(Data), Header + 14);
  qToLittleEndian<std::uint32_t>(std::uint32_t(Body.size()), Header + 18);
  qToLittleEndian<std::uint32_t>(std::uint32_t(Data.size()), Header + 22);
  // Offsets 26 and 28 take the name length 1 and the extra-field length 0, which match the
  // one-byte name "f" that is appended before the body.
  qToLittleEndian<std::uint16_t>(1, Header + 26);
  qToLittleEndian<std::uint16_t>(0, Header + 28);
  return QByteArray(Header, 30) + "f" + Body;
}

// A destination on a disk that fills up after Room bytes.
class TFullDiskStream : public TWriteFileStream
{
public:
  TFullDiskStream(const QString& Name, bool Overwrite, std::int64_t Room)
      : TWriteFileStream(Name, Overwrite), FRoom(Room)
  {
  }
  // A write larger than the remaining room fails whole: nothing of it is written and FError is set
  // to ENOSPC. A write that fits uses up room. With Room 100, a 60-byte write leaves 40, and a
  // following 50-byte write fails.
  bool Write(const void* Data, std::int64_t Size) override
  {
    if (Size > FRoom) {
      FError = ENOSPC;
      return false;
    }
    FRoom -= Size;
    return TWriteFileStream::Write(Data, Size);
  }

private:
  // The bytes still accepted. This never goes negative, because a write is passed on only when it
  // fits.
  std::int64_t FRoom;
};

// Wraps any thread type so that its destination is a TFullDiskStream with room for 100 bytes. A
// thread whose output passes 100 bytes then meets ENOSPC.
template <typename TBase> class TFullDisk : public TBase
{
public:
  using TBase::TBase;
  // StopWorker runs in this destructor, before the base destructor, while this class's override is
  // still part of the object.
  ~TFullDisk() override { this->StopWorker(); }

protected:
  int CreateDestStream() override
  {
    // The room of 100 bytes is far below the 50 MB that large.gz and large.enc decode to.
    this->FFiles.sDest = std::make_unique<TFullDiskStream>(this->DestNameXL, this->Overwrite(), 100);
    return 0;
  }
};

// Kept apart from the template, so a test can reach the counters with dynamic_cast whatever thread
// type TCancelAt wraps.
struct TCancelProbe
{
  // The bytes done at which the cancel is asked: 10,000,000, a fifth of the 50 MB fixtures.
  std::int64_t CancelAt = 10'000'000;
  // The highest count seen. It stays 0 until a positive count arrives; negative counts, which
  // announce a total, never raise it.
  std::int64_t MaxCount = 0;
};

// Cancels itself from its own progress report once CancelAt bytes are done,
// and keeps the highest count it reported.
template <typename TBase> class TCancelAt : public TBase, public TCancelProbe
{
public:
  using TBase::TBase;
  ~TCancelAt() override { this->StopWorker(); }

protected:
  void DoProgress(TFileAction AAction, std::int64_t ACount, bool ASpeedLimit) override
  {
    MaxCount = std::max(MaxCount, ACount);
    // A negative count, the announced total, never reaches CancelAt. Every report at or past
    // CancelAt asks again, and the report still goes on to the base afterwards.
    if (ACount >= CancelAt)
      this->CancelThread();
    TBase::DoProgress(AAction, ACount, ASpeedLimit);
  }
};

// A source that shrinks to 10 bytes once the copy has announced its size.
class TShrinkingCopy : public TCopyThread
{
public:
  using TCopyThread::TCopyThread;
  ~TShrinkingCopy() override { StopWorker(); }

protected:
  void DoProgress(TFileAction AAction, std::int64_t ACount, bool ASpeedLimit) override
  {
    // A negative count is the announced total, the first report as the progress test shows.
    // Cutting the source to 10 bytes right after that leaves fewer bytes than the copy announced.
    if (ACount < 0) {
      // EXPECT inside the worker's report: a failed truncate shows up as a test failure, not as a
      // thread error.
      EXPECT_EQ(truncate(QFile::encodeName(SourceNameXL).constData(), 10), 0);
    }
    TCopyThread::DoProgress(AAction, ACount, ASpeedLimit);
  }
};

// A source that grows by a few bytes once the copy has announced its size.
class TGrowingCopy : public TCopyThread
{
public:
  using TCopyThread::TCopyThread;
  ~TGrowingCopy() override { StopWorker(); }

protected:
  void DoProgress(TFileAction AAction, std::int64_t ACount, bool ASpeedLimit) override
  {
    // Five bytes, "grown", are appended after the size was announced, so the source ends longer
    // than the copy expects.
    if (ACount < 0) {
      QFile File(SourceNameXL);
      EXPECT_TRUE(File.open(QIODevice::Append));
      File.write("grown");
    }
    TCopyThread::DoProgress(AAction, ACount, ASpeedLimit);
  }
};

// The thread kinds MakeThread can build. The FullDisk, Shrinking and Growing kinds wrap the plain
// kinds with the test doubles above.
enum TKind
{
  tkCopy,
  tkDecrypt,
  tkGUnZip,
  tkUnZip,
  tkGUnZipFullDisk,
  tkDecryptFullDisk,
  tkCopyShrinking,
  tkCopyGrowing
};

// Builds the thread for Kind with a destination entry for Dest and BufSize. Enc is passed only to
// the kinds that take one and may be null.
std::unique_ptr<TCopyThread> MakeThread(TKind Kind, const QString& Source, const QString& Dest,
                                        TEncryption* Enc)
{
  switch (Kind) {
  case tkCopy:
    return std::make_unique<TCopyThread>(Source, TDestEntry(Dest), BufSize);
  case tkDecrypt:
    return std::make_unique<TDecryptThread>(Source, TDestEntry(Dest), Enc, BufSize);
  case tkGUnZip:
    return std::make_unique<TGUnZipThread>(Source, TDestEntry(Dest), Enc, BufSize);
  case tkUnZip:
    return std::make_unique<TUnZipThread>(Source, TDestEntry(Dest), Enc, BufSize);
  case tkGUnZipFullDisk:
    return std::make_unique<TFullDisk<TGUnZipThread>>(Source, TDestEntry(Dest), Enc, BufSize);
  case tkDecryptFullDisk:
    return std::make_unique<TFullDisk<TDecryptThread>>(Source, TDestEntry(Dest), Enc, BufSize);
  case tkCopyShrinking:
    return std::make_unique<TShrinkingCopy>(Source, TDestEntry(Dest), BufSize);
  case tkCopyGrowing:
    return std::make_unique<TGrowingCopy>(Source, TDestEntry(Dest), BufSize);
  }
  // Reached only for a value outside the enumeration.
  return nullptr;
}

// Fixture for the thread tests. Read-only fixtures are made once per suite in FFolder, and each
// test gets a fresh FWork folder for its destinations.
class CopyThreads : public testing::Test
{
protected:
  static void SetUpTestSuite()
  {
    FFolder = std::make_unique<QTemporaryDir>();
    const QString Script = QStringLiteral(KELDRA_FIXTURES_DIR "/engine/make_containers.py");
    QByteArray Ignored, First, Second;
    // If the script cannot run, the method returns with FMade false. Every test's SetUp then fails
    // with one message, instead of each test failing on missing files.
    if (!RunTool(QStringLiteral("/usr/bin/python3"), {Script, FFolder->path()}, Ignored))
      return;
    WriteFileBytes(Fixture("second.bin"), QByteArrayLiteral("The second member.\n"));
    // Both inputs get OwnTime before gzip compresses them.
    for (const char* Name : {"content.bin", "second.bin"})
      SetMTime(Fixture(Name), OwnTime);
    const QString Gzip = QStringLiteral("/usr/bin/gzip");
    // gzip -c writes the member to standard output, which RunTool hands back.
    if (!RunTool(Gzip, {QStringLiteral("-c"), Fixture("content.bin")}, First) ||
        !RunTool(Gzip, {QStringLiteral("-c"), Fixture("second.bin")}, Second))
      return;
    WriteFileBytes(Fixture("content.gz"), First);
    // Concatenating the two outputs gives a two-member file that decompresses to content.bin
    // followed by second.bin.
    WriteFileBytes(Fixture("joined.gz"), First + Second);

    QByteArray Big(BigSize, Qt::Uninitialized);
    for (qsizetype i = 0; i < Big.size(); ++i)
      Big[i] = char((i * 7 + i / 4099) & 0xFF);
    WriteFileBytes(Fixture("large.bin"), Big);
    WriteFileBytes(Fixture("large.gz"), GzipOf(Big));
    // Key mode 1 with the suite password; large.enc becomes the bare encrypted stream of
    // large.bin.
    TEncryption Enc(Password, 1, BufSize);
    TMemorySource Plain(Big);
    QByteArray Cipher;
    TMemorySink CipherSink(Cipher);
    // A failed encryption also leaves FMade false.
    if (!Enc.EncryptStream(Plain, CipherSink, false))
      return;
    WriteFileBytes(Fixture("large.enc"), Cipher);
    // Every file in the folder, the script's containers included, gets OwnTime after all writes,
    // so each fixture's last-write time is OwnTime.
    for (const QString& Name : QDir(FFolder->path()).entryList(QDir::Files))
      SetMTime(FFolder->filePath(Name), OwnTime);
    // Set only when every step above succeeded.
    FMade = true;
  }
  // Dropping the QTemporaryDir removes the fixture folder and its files.
  static void TearDownTestSuite() { FFolder.reset(); }

  void SetUp() override
  {
    // An assertion in SetUp ends the test before its body runs.
    ASSERT_TRUE(FMade) << "fixtures could not be made";
    ASSERT_TRUE(FWork.isValid());
  }

  // Valid only after SetUpTestSuite has created FFolder.
  static QString Fixture(const char* Name) { return FFolder->filePath(QString::fromUtf8(Name)); }

  // The destination in a folder of its own, holding old bytes and an old time.
  QString PrepareDest()
  {
    // Each call reuses the same name in the test's folder, so an earlier case's result is replaced
    // by fresh old bytes before the next case runs.
    const QString Dest = FWork.filePath(QStringLiteral("dest.bin"));
    WriteFileBytes(Dest, OldBytes);
    SetMTime(Dest, OldTime);
    return Dest;
  }

  void ExpectUntouched(const QString& Dest)
  {
    EXPECT_EQ(ReadFileBytes(Dest), OldBytes);
    EXPECT_EQ(MTimeOf(Dest), OldTime);
    // The folder check also proves that no temporary or partial file was left beside the
    // destination.
    EXPECT_EQ(Entries(FWork.path()), QStringList{QStringLiteral("dest.bin")});
  }

  static int Run(TWorkerThread& Thread)
  {
    // Start, then WaitFor. Done must be true once WaitFor returns, and the result is the thread's
    // error code, 0 on success.
    Thread.Start();
    Thread.WaitFor();
    EXPECT_TRUE(Thread.Done());
    return Thread.ErrorCode();
  }

  // Shared by all tests of the suite; made in SetUpTestSuite and removed in TearDownTestSuite.
  static inline std::unique_ptr<QTemporaryDir> FFolder;
  static inline bool FMade = false;
  // A new empty folder for each test, removed together with the fixture object.
  QTemporaryDir FWork;
};

TEST_F(CopyThreads, RestoresEachContainerWithItsTime)
{
  struct TCase
  {
    const char* Name;
    TKind Kind;
    const char* Source;
    int KeyMode; // of the encryption object, unless a header names one; -1: none
    // The destination's bytes expected after the run.
    QByteArray Expected;
    // The expected last-write time: MTime when the container stores a time, OwnTime when the
    // source file's own time is taken.
    std::int64_t Time;
    // Whether the destination ends up without the owner's write bit.
    bool ReadOnly;
    // The error type the thread reports even on success, which names the operation it ran. An enc
    // given without a key, and a gz given to the copy thread, both run as a plain copy.
    int Type;
  };
  // Content and Joined are the expected outputs; Joined is the two members of joined.gz
  // decompressed one after the other.
  const QByteArray Content = ReadFileBytes(Fixture("content.bin"));
  const QByteArray Joined = Content + ReadFileBytes(Fixture("second.bin"));
  const TCase Cases[] = {
      {"suite gz", tkGUnZip, "plain.gz", -1, Content, MTime, false, coGunzip},
      {"foreign gz", tkGUnZip, "foreign.gz", -1, Content, MTime, false, coGunzip},
      {"empty gz", tkGUnZip, "empty.gz", -1, QByteArray(), MTime, false, coGunzip},
      {"gzip's gz", tkGUnZip, "content.gz", -1, Content, OwnTime, false, coGunzip},
      {"two members", tkGUnZip, "joined.gz", -1, Joined, OwnTime, false, coGunzip},
      {"gze", tkGUnZip, "cipher.gze", 1, Content, MTime, false, coGunzip},
      {"ten-byte enc", tkDecrypt, "ten.enc", 1, Content, MTime, true, coDecrypt},
      {"four-byte enc", tkDecrypt, "four.enc", 3, Content, OwnTime, false, coDecrypt},
      {"bare enc", tkDecrypt, "bare.enc", 3, Content, OwnTime, false, coDecrypt},
      {"enc without key", tkDecrypt, "ten.enc", -1, ReadFileBytes(Fixture("ten.enc")), OwnTime, false,
       coCopy},
      {"deflated zip", tkUnZip, "single.zip", -1, Content, OwnTime, false, coGunzip},
      {"stored zip", tkUnZip, "stored.zip", -1, Content, OwnTime, false, coGunzip},
      {"AES zip", tkUnZip, "cipher.zip", 1, Content, OwnTime, false, coGunzip},
      {"plain copy", tkCopy, "content.bin", -1, Content, OwnTime, false, coCopy},
      {"large gz", tkGUnZip, "large.gz", -1, ReadFileBytes(Fixture("large.bin")), OwnTime, false, coGunzip},
      {"foreign gz copied", tkCopy, "foreign.gz", -1, ReadFileBytes(Fixture("foreign.gz")), OwnTime, false,
       coCopy},
  };
  // Each by its name, and opened by a caller that read its first bytes, as
  // a restore run does, then moved away: the thread reads the descriptor
  // it was handed, from its start, and takes the file's own time.
  for (const bool Opened : {false, true}) {
    for (const TCase& Case : Cases) {
      SCOPED_TRACE(testing::Message() << Case.Name << (Opened ? ", opened" : ""));
      const QString Dest = PrepareDest();
      std::unique_ptr<TEncryption> Enc;
      // KeyMode -1 leaves Enc null, so the thread gets no encryption object.
      if (Case.KeyMode >= 0)
        Enc = std::make_unique<TEncryption>(Password, Case.KeyMode, BufSize);
      QTemporaryDir Away;
      // With Opened, the source path lies in a folder of its own that is removed at the end of the
      // iteration.
      const QString Source = Opened ? Away.filePath(QStringLiteral("source")) : Fixture(Case.Source);
      auto Handed = std::make_unique<TOpenedSource>();
      if (Opened) {
        ASSERT_TRUE(QFile::copy(Fixture(Case.Source), Source));
        SetMTime(Source, OwnTime);
        // Reads the head into Handed while the file still exists under its name.
        ASSERT_EQ(OpenSourceFile(Source, GzKindHead, WholeSourceSize, *Handed), 0);
        // After the rename, nothing exists at Source, so a passing case proves that the thread
        // read the descriptor it was handed.
        ASSERT_TRUE(QFile::rename(Source, Source + QStringLiteral(".moved")));
      }
      auto Thread = MakeThread(Case.Kind, Source, Dest, Enc.get());
      // Overwrite is needed because PrepareDest left an old file at Dest.
      Thread->SetOverwrite(true);
      if (Opened)
        Thread->SetOpenedSource(std::move(Handed));
      // SysErrorMsg is printed only when the code differs.
      EXPECT_EQ(Run(*Thread), 0) << qPrintable(Thread->SysErrorMsg());
      EXPECT_EQ(Thread->ErrorType(), Case.Type);
      // EXPECT_TRUE on == prints no operand values, so a mismatch in the 50 MB case dumps no
      // arrays.
      EXPECT_TRUE(ReadFileBytes(Dest) == Case.Expected);
      EXPECT_EQ(MTimeOf(Dest), Case.Time);
      // S_IWUSR clear means the destination is read-only for its owner.
      EXPECT_EQ((ModeOf(Dest) & S_IWUSR) == 0, Case.ReadOnly);
      EXPECT_EQ(Entries(FWork.path()), QStringList{QStringLiteral("dest.bin")});
      // Gives back the owner's write bit after the read-only case, so the next PrepareDest meets a
      // writable file.
      QFile::setPermissions(Dest, QFile::ReadOwner | QFile::WriteOwner);
    }
  }
}

// A source is opened once, by its path or through its folder, without
// waiting and without following a link, and read from its start: the whole of a small file (its end seen), the
// first bytes of a larger one.
TEST_F(CopyThreads, OpenSourceFileTakesRegularFilesOnly)
{
  const QString Pipe = FWork.filePath(QStringLiteral("pipe"));
  ASSERT_EQ(mkfifo(QFile::encodeName(Pipe).constData(), 0600), 0);
  const QString Link = FWork.filePath(QStringLiteral("link"));
  // The link points at a regular file; a result of -1 for it shows links are refused rather than
  // followed.
  ASSERT_TRUE(QFile::link(Fixture("content.bin"), Link));
  const QByteArray Small = ReadFileBytes(Fixture("content.bin"));
  const QByteArray Large = ReadFileBytes(Fixture("large.bin"));
  const struct
  {
    const char* Name;
    QString Path;
    // 0 on success, -1 for an existing entry that is not a regular file, otherwise the system
    // error number, as the cases show.
    int Result;
    // The bytes read ahead: all of the small file, or the first GzKindHead bytes of large.bin.
    QByteArray Head;
    // True when the whole file fit in the head and its end was seen.
    bool Whole;
  } Cases[] = {
      {"small file", Fixture("content.bin"), 0, Small, true},
      {"large file", Fixture("large.bin"), 0, Large.left(GzKindHead), false},
      {"named pipe", Pipe, -1, {}, false},
      {"link", Link, -1, {}, false},
      {"folder", FWork.path(), -1, {}, false},
      {"missing", FWork.filePath(QStringLiteral("none")), ENOENT, {}, false},
  };
  // Each by its path and as the entry of its open folder.
  for (const bool ThroughFolder : {false, true}) {
    for (const auto& Case : Cases) {
      SCOPED_TRACE(std::string(Case.Name) + (ThroughFolder ? " through its folder" : ""));
      TOpenedSource Source;
      if (ThroughFolder) {
        // Info splits the path into folder and entry name. For the "folder" case, the entry is the
        // work folder inside its parent.
        const QFileInfo Info(Case.Path);
        const TUniqueFd Folder(
            open(QFile::encodeName(Info.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(Folder.IsValid());
        EXPECT_EQ(OpenSourceFileAt(Folder.Get(), Info.fileName(), GzKindHead, WholeSourceSize, Source),
                  Case.Result);
      } else {
        EXPECT_EQ(OpenSourceFile(Case.Path, GzKindHead, WholeSourceSize, Source), Case.Result);
      }
      // A descriptor is held only on success; on failure it stays invalid and the head empty.
      EXPECT_EQ(Source.Fd.IsValid(), Case.Result == 0);
      EXPECT_TRUE(Source.Head == Case.Head);
      EXPECT_EQ(Source.Whole, Case.Whole);
      if (Case.Result == 0) {
        // A position of 0 shows the descriptor is back at the start after the head was read, so a
        // thread can read the file from byte 0.
        EXPECT_EQ(lseek(Source.Fd.Get(), 0, SEEK_CUR), 0);
        // The last-write time, converted to Unix seconds, is the fixture's OwnTime.
        EXPECT_EQ(FileTimeToUnix(Source.Data.LastWriteTime), OwnTime);
      }
    }
  }
}

TEST_F(CopyThreads, FailureLeavesDestinationAsItWas)
{
  using TMutation = QByteArray (*)(QByteArray);
  static const TMutation Unchanged = [](QByteArray Data) { return Data; };
  // Flips bit 0x10 of the byte at size/2; for a 1000-byte file, that is byte 500.
  static const TMutation FlipMiddle = [](QByteArray Data) {
    Data[Data.size() / 2] = char(Data[Data.size() / 2] ^ 0x10);
    return Data;
  };
  // plain.gz's body starts at 42: a first block of the reserved type 3.
  static const TMutation BadBlock = [](QByteArray Data) {
    Data[42] = char(0x07);
    return Data;
  };
  // Byte 14 of a zip local header starts the CRC-32 field; flipping its low bit makes the stored
  // CRC disagree with the data.
  static const TMutation FlipZipCrc = [](QByteArray Data) {
    Data[14] = char(Data[14] ^ 0x01);
    return Data;
  };
  // For a gzip member, this drops the 8-byte trailer and the 12 bytes before it.
  static const TMutation CutTail = [](QByteArray Data) { return Data.left(Data.size() - 20); };
  static const TMutation KeepHeader = [](QByteArray Data) { return Data.left(60); };
  static const TMutation AppendJunk = [](QByteArray Data) { return Data + QByteArray(64, 'x'); };
  // Three zero bytes behind the last member, expected to be refused like other trailing bytes.
  static const TMutation AppendZeros = [](QByteArray Data) { return Data + QByteArray(3, '\0'); };
  // Members that gzip -t refuses: another method, a reserved flag, deflate
  // data without their final block, a header and a trailer of nothing.
  static const TMutation MethodNotDeflate = [](QByteArray Data) {
    // Byte 2 of a gzip header is the compression method; 7 is not deflate.
    Data[2] = char(7);
    return Data;
  };
  static const TMutation ReservedFlag = [](QByteArray Data) {
    // Sets bit 0x40 in the flag byte at offset 3, a bit that gzip reserves.
    Data[3] = char(Data[3] | 0x40);
    return Data;
  };
  static const TMutation NoFinalBlock = GzipWithoutFinalBlock;
  static const TMutation ZipNoFinalBlock = ZipWithoutFinalBlock;
  static const TMutation SecondMethod = [](QByteArray Data) {
    // The search starts at offset 1, so the first member's header is skipped; adding 2 moves from
    // the header's start to its method byte.
    Data[Data.indexOf("\x1f\x8b\x08\x08", 1) + 2] = char(7); // gzip stores the file's name
    return Data;
  };
  // Ignores its input and returns a fixed 10-byte header and 8 zero trailer bytes: 18 bytes with
  // no deflate data.
  static const TMutation NoBody = [](QByteArray) {
    return QByteArray::fromHex("1f8b08000000000000ff") + QByteArray(8, '\0');
  };

  struct TCase
  {
    const char* Name;
    TKind Kind;
    const char* Source; // nullptr: a missing file
    TMutation Mutate;
    // nullptr gives no encryption object; any other text becomes a key-mode-1 TEncryption.
    const char* Password;
    bool Overwrite;
    int Code;
  };
  // Cases with content.bin as source and NoFinalBlock, ZipNoFinalBlock or NoBody build the whole
  // container from those plain bytes instead of altering an existing container.
  const TCase Cases[] = {
      {"gze wrong password", tkGUnZip, "cipher.gze", Unchanged, "wrong", true, 0x310B},
      {"gze without password", tkGUnZip, "cipher.gze", Unchanged, nullptr, true, 0x310B},
      {"gze flipped byte", tkGUnZip, "cipher.gze", FlipMiddle, "Fixture pass", true, 0x310B},
      {"gze truncated", tkGUnZip, "cipher.gze", CutTail, "Fixture pass", true, 0x310B},
      {"gz flipped body byte", tkGUnZip, "foreign.gz", FlipMiddle, nullptr, true, 0x3109},
      {"gz not inflatable", tkGUnZip, "plain.gz", BadBlock, nullptr, true, 0x3104},
      {"gz truncated", tkGUnZip, "plain.gz", CutTail, nullptr, true, 0x3104},
      {"gz size field wrong", tkGUnZip, "big.gz", Unchanged, nullptr, true, 0x3109},
      {"gz with junk behind", tkGUnZip, "plain.gz", AppendJunk, nullptr, true, 0x3122},
      {"gz with padding behind", tkGUnZip, "content.gz", AppendZeros, nullptr, true, 0x3122},
      {"gz method not deflate", tkGUnZip, "plain.gz", MethodNotDeflate, nullptr, true, 0x3109},
      {"gz reserved flag", tkGUnZip, "content.gz", ReservedFlag, nullptr, true, 0x3109},
      {"gz without final block", tkGUnZip, "content.bin", NoFinalBlock, nullptr, true, 0x3109},
      {"gz of 18 bytes", tkGUnZip, "content.bin", NoBody, nullptr, true, 0x3109},
      {"second member not deflate", tkGUnZip, "joined.gz", SecondMethod, nullptr, true, 0x3109},
      {"gz disk full", tkGUnZipFullDisk, "large.gz", Unchanged, nullptr, true, 0x3107},
      {"enc wrong password", tkDecrypt, "ten.enc", Unchanged, "wrong", true, 0x610B},
      {"enc flipped byte", tkDecrypt, "ten.enc", FlipMiddle, "Fixture pass", true, 0x610B},
      {"enc truncated", tkDecrypt, "ten.enc", CutTail, "Fixture pass", true, 0x610B},
      {"enc disk full", tkDecryptFullDisk, "large.enc", Unchanged, "Fixture pass", true, 0x6107},
      {"zip wrong password", tkUnZip, "cipher.zip", Unchanged, "wrong", true, 0x310B},
      {"zip flipped CRC", tkUnZip, "single.zip", FlipZipCrc, nullptr, true, 0x3104},
      {"zip truncated", tkUnZip, "single.zip", KeepHeader, nullptr, true, 0x3104},
      {"zip without final block", tkUnZip, "content.bin", ZipNoFinalBlock, nullptr, true, 0x3104},
      {"source shrinks", tkCopyShrinking, "content.bin", Unchanged, nullptr, true, 0x1104},
      {"source grows", tkCopyGrowing, "content.bin", Unchanged, nullptr, true, 0x1104},
      {"no overwrite", tkCopy, "content.bin", Unchanged, nullptr, false, 0x1101},
      {"source missing", tkCopy, nullptr, Unchanged, nullptr, true, 0x110E},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const QString Dest = PrepareDest();
    // Each case gets a folder of its own, removed at the end of the iteration, so the
    // missing-source case finds no file.
    QTemporaryDir SourceDir;
    const QString Source = SourceDir.filePath(QStringLiteral("source"));
    if (Case.Source)
      WriteFileBytes(Source, Case.Mutate(ReadFileBytes(Fixture(Case.Source))));
    std::unique_ptr<TEncryption> Enc;
    if (Case.Password)
      Enc = std::make_unique<TEncryption>(QString::fromUtf8(Case.Password), 1, BufSize);
    auto Thread = MakeThread(Case.Kind, Source, Dest, Enc.get());
    Thread->SetOverwrite(Case.Overwrite);
    EXPECT_EQ(Run(*Thread), Case.Code) << qPrintable(Thread->SysErrorMsg());
    // Every failure, whether a bad container, a full disk, a changed source or a refusal, must
    // leave the old bytes, the old time and no extra file.
    ExpectUntouched(Dest);
  }
}

// Only a regular file is a source: a link is not followed, and a named pipe
// or a device is refused without waiting on it. The pipe is held open for
// writing here, so that a thread that did open it could not hang the test.
TEST_F(CopyThreads, SourcesMustBeRegularFiles)
{
  QTemporaryDir SourceDir;
  const QString Pipe = SourceDir.filePath(QStringLiteral("pipe"));
  ASSERT_EQ(mkfifo(N(Pipe).constData(), 0600), 0);
  TUniqueFd Writer(open(N(Pipe).constData(), O_RDWR | O_CLOEXEC));
  ASSERT_TRUE(Writer.IsValid());
  const QString FileLink = SourceDir.filePath(QStringLiteral("file link"));
  MakeLink(Fixture("content.bin"), FileLink);
  const QString GzLink = SourceDir.filePath(QStringLiteral("gz link"));
  MakeLink(Fixture("plain.gz"), GzLink);
  struct TCase
  {
    const char* Name;
    TKind Kind;
    QString Source;
    // The operation flag of the thread kind combined with ckError and ceOpenFile: the same open
    // failure for every kind.
    int Code;
  } const Cases[] = {
      {"pipe, copy", tkCopy, Pipe, coCopy | ckError | ceOpenFile},
      {"link, copy", tkCopy, FileLink, coCopy | ckError | ceOpenFile},
      {"link, gunzip", tkGUnZip, GzLink, coGunzip | ckError | ceOpenFile},
      {"device, decipher", tkDecrypt, QStringLiteral("/dev/zero"), coDecrypt | ckError | ceOpenFile},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const QString Dest = PrepareDest();
    // MakeThread hands the encryption object only to the gunzip and decipher kinds.
    TEncryption Enc(Password, 1, BufSize);
    auto Thread = MakeThread(Case.Kind, Case.Source, Dest, &Enc);
    Thread->SetOverwrite(true);
    EXPECT_EQ(Run(*Thread), Case.Code);
    // All four refusals carry the same message.
    EXPECT_EQ(Thread->SysErrorMsg(), QStringLiteral("The source is not a regular file"));
    ExpectUntouched(Dest);
  }
}

// Overwrite alone never replaces a read-only destination.
TEST_F(CopyThreads, ReadOnlyDestinationIsReplacedOnlyWhenAllowed)
{
  struct TCase
  {
    const char* Name;
    TKind Kind;
    const char* Source;
    // Set through SetOverwriteReadOnly; Overwrite is on in every case.
    bool OverwriteReadOnly;
    int Code;
  } const Cases[] = {
      {"copy", tkCopy, "content.bin", false, coCopy | ckError | ceCreateFile},
      {"copy allowed", tkCopy, "content.bin", true, 0},
      {"gunzip", tkGUnZip, "plain.gz", false, coGunzip | ckError | ceCreateFile},
      {"gunzip allowed", tkGUnZip, "plain.gz", true, 0},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const QString Dest = PrepareDest();
    // Owner read only, so the destination has no write bit at all.
    ASSERT_TRUE(QFile::setPermissions(Dest, QFile::ReadOwner));
    auto Thread = MakeThread(Case.Kind, Fixture(Case.Source), Dest, nullptr);
    Thread->SetOverwrite(true);
    Thread->SetOverwriteReadOnly(Case.OverwriteReadOnly);
    EXPECT_EQ(Run(*Thread), Case.Code) << qPrintable(Thread->SysErrorMsg());
    // Only a refused case must leave the old file. An allowed case must hold content.bin's bytes,
    // which plain.gz also decompresses to.
    if (Case.Code != 0)
      ExpectUntouched(Dest);
    else
      EXPECT_EQ(ReadFileBytes(Dest), ReadFileBytes(Fixture("content.bin")));
    // Gives the write bit back, so the next PrepareDest can rewrite dest.bin.
    QFile::setPermissions(Dest, QFile::ReadOwner | QFile::WriteOwner);
  }
}

// What a copy thread's properties make of a plain copy of a source that is
// read-only and dated a year ahead.
TEST_F(CopyThreads, PropertiesShapeThePlainCopy)
{
  const QString Source = FWork.filePath(QStringLiteral("ahead.bin"));
  WriteFileBytes(Source, "ahead");
  // 365 days of 86,400 seconds after the current time.
  const std::int64_t Ahead = std::int64_t(::time(nullptr)) + 365 * 86400;
  SetMTime(Source, Ahead);
  // A read-only source, so each copy shows whether the attribute was taken over.
  ASSERT_TRUE(QFile::setPermissions(Source, QFile::ReadOwner));
  struct TCase
  {
    const char* Name;
    // Changes one property from its default before the run.
    void (*Set)(TCopyThread&);
    bool Dated;    // the copy keeps the date ahead
    bool ReadOnly; // the copy takes the source's read-only attribute
  } const Cases[] = {
      {"defaults: the date becomes now", [](TCopyThread&) {}, false, true},
      {"CheckTime off", [](TCopyThread& T) { T.SetCheckTime(false); }, true, true},
      {"CopyTimeStamp off", [](TCopyThread& T) { T.SetCopyTimeStamp(false); }, false, true},
      {"CopyAttr off", [](TCopyThread& T) { T.SetCopyAttr(false); }, false, false},
  };
  int Index = 0;
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // A new name per case, copy-1.bin to copy-4.bin, so no case meets an existing destination and
    // Overwrite can stay unset.
    const QString Dest = FWork.filePath(QStringLiteral("copy-%1.bin").arg(++Index));
    TCopyThread Thread(Source, TDestEntry(Dest), BufSize);
    Case.Set(Thread);
    ASSERT_EQ(Run(Thread), 0) << qPrintable(Thread.SysErrorMsg());
    EXPECT_EQ(ReadFileBytes(Dest), "ahead");
    if (Case.Dated)
      EXPECT_EQ(MTimeOf(Dest), Ahead);
    else
      EXPECT_LT(MTimeOf(Dest), Ahead - 300 * 86400);
    EXPECT_EQ((ModeOf(Dest) & S_IWUSR) == 0, Case.ReadOnly);
  }
  // Restores the write bit on the source in the test's folder.
  QFile::setPermissions(Source, QFile::ReadOwner | QFile::WriteOwner);
}

// A copy thread asked for the shell's copy, its reports recorded; Verify
// sets what only the writing threads set, Cancel cancels at the first
// report of the data copied.
class TShellCopyProbe : public TCopyThread
{
public:
  TShellCopyProbe(const QString& Source, const QString& Dest, bool Verify, bool Cancel)
      : TCopyThread(Source, TDestEntry(Dest), BufSize), FCancel(Cancel)
  {
    // FVerify is set directly on the base. The verified case then expects the source's CRC to be
    // read again and reported as acVerify.
    FVerify = Verify;
    TShellCopyModes Modes;
    Modes.Include(scmCopy);
    // Only scmCopy is included in the shell copy modes.
    SetShellCopy(Modes);
  }
  ~TShellCopyProbe() override { StopWorker(); }
  // The CRC the thread keeps in FWork; the verified case expects the source's CRC-32 here.
  std::uint32_t Crc() const { return FWork.Crc; }
  // Every report in arrival order, read only after the run has ended.
  std::vector<std::pair<TFileAction, std::int64_t>> Reports;

protected:
  void DoProgress(TFileAction AAction, std::int64_t ACount, bool ASpeedLimit) override
  {
    Reports.emplace_back(AAction, ACount);
    // Only counts above zero trigger the cancel, so the opening (acCopy, -1) report never does.
    if (FCancel && AAction == acCopy && ACount > 0)
      CancelThread();
    TCopyThread::DoProgress(AAction, ACount, ASpeedLimit);
  }

private:
  bool FCancel;
};

// The shell's copy as this system makes it: a missing source and a missing
// destination name said first, the total not known beforehand, the plain
// copy with its times, a copy that fails as the shell's fails (with the
// system's reason), the source's CRC-32 read again when verifying.
TEST_F(CopyThreads, ShellCopyTakesTheShellsSteps)
{
  const QByteArray Data = ReadFileBytes(Fixture("large.bin"));
  // The same value Crc32Of gives, computed over large.bin.
  const std::uint32_t SourceCrc =
      std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(Data.constData()), uInt(Data.size())));
  struct TCase
  {
    const char* Name;
    const char* Source;
    const char* Dest; // in the work folder; nullptr: none
    bool Verify, Cancel;
    int Code;
  } const Cases[] = {
      {"copy", "large.bin", "copy.bin", false, false, 0},
      {"verified", "large.bin", "verified.bin", true, false, 0},
      {"missing source", "none.bin", "x.bin", false, false, coCopy | ckError | ceFileNotFound},
      {"no destination", "large.bin", nullptr, false, false, coCopy | ckError | ceCreateFile},
      {"destination folder missing", "large.bin", "none/x.bin", false, false, coCopy | ckError | ceWriteFile},
      {"cancelled", "large.bin", "cancelled.bin", true, true, coCopy | ceUserBreak},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // A null Dest gives an empty destination name.
    const QString Dest = Case.Dest ? FWork.filePath(QString::fromLatin1(Case.Dest)) : QString();
    TShellCopyProbe Thread(Fixture(Case.Source), Dest, Case.Verify, Case.Cancel);
    ASSERT_EQ(Run(Thread), Case.Code) << qPrintable(Thread.SysErrorMsg());
    // For the missing destination folder, the system reason must be ENOENT.
    if (Case.Code == (coCopy | ckError | ceWriteFile)) {
      EXPECT_EQ(Thread.SysError(), ENOENT);
    }
    if (Case.Code != 0) {
      if (Case.Dest) {
        // A failed or cancelled shell copy leaves no file at the destination name.
        EXPECT_FALSE(QFileInfo::exists(Dest));
      }
      continue;
    }
    ASSERT_FALSE(Thread.Reports.empty());
    // -1 as the first count: the total is not known beforehand.
    EXPECT_EQ(Thread.Reports.front(), std::make_pair(acCopy, std::int64_t(-1)));
    EXPECT_EQ(ReadFileBytes(Dest), Data);
    EXPECT_EQ(MTimeOf(Dest), OwnTime);
    // A verify pass announces its total as -BigSize and must appear only when Verify was asked
    // for.
    const auto Verify =
        std::find(Thread.Reports.begin(), Thread.Reports.end(), std::make_pair(acVerify, -BigSize));
    EXPECT_EQ(Verify != Thread.Reports.end(), Case.Verify);
    if (Case.Verify) {
      EXPECT_EQ(Thread.Crc(), SourceCrc);
      // The verify pass ends at the full 50,000,000 bytes.
      EXPECT_EQ(Thread.Reports.back(), std::make_pair(acVerify, BigSize));
    }
  }
}

// A copy thread's folder for temporary files: an existing folder, else the
// suite's private one.
TEST(CopyThreadTempDir, TakesAnExistingFolderOnly)
{
  QTemporaryDir Folder;
  const QString Own = Folder.path();
  const struct
  {
    QString Given;
    QString Taken; // empty: TempFolder()
  } Cases[] = {
      {Own, Own + u'/'},
      {Own + u'/', Own + u'/'},
      {QString(), QString()},
      {Own + QStringLiteral("/missing"), QString()},
  };
  for (const auto& Case : Cases) {
    // The thread is only built, never started, so its source and destination need not exist.
    TCopyThread Thread(Own + QStringLiteral("/a"), TDestEntry(Own + QStringLiteral("/b")), 16);
    // A valid folder is set first, so a refused value is seen to fall back to TempFolder() rather
    // than keep the earlier setting.
    Thread.SetTempDir(Own + u'/');
    Thread.SetTempDir(Case.Given);
    // An existing folder is taken with a trailing slash added when it lacks one.
    EXPECT_EQ(Thread.TempDir(), Case.Taken.isEmpty() ? TempFolder() : Case.Taken) << qPrintable(Case.Given);
  }
}

// The trailer check of one gzip member, including a file of another program
// beyond 4 GiB, whose only size is ISIZE (the size modulo 2^32).
TEST(GzTrailer, ChecksCrcAndSize)
{
  class TProbe : public TGUnZipThread
  {
  public:
    // Empty names, no encryption and a 16-byte buffer: only CheckGzTrailer is used.
    TProbe() : TGUnZipThread(QString(), TDestEntry(), nullptr, 16) {}
    int Check(std::uint32_t Crc, std::uint32_t ISize, std::int64_t USize, std::int64_t Written, int Cut = 0)
    {
      // Stands in as the CRC-32 computed over the decompressed data; only a trailer CRC of
      // 0x12345678 matches it.
      FWork.Crc = 0x12345678;
      QByteArray Trailer(8, '\0');
      qToLittleEndian(Crc, Trailer.data());
      qToLittleEndian(ISize, Trailer.data() + 4);
      // Removes Cut bytes from the end; a cut of 3 leaves a 5-byte trailer.
      Trailer.chop(Cut);
      TMemorySource Source(Trailer);
      return CheckGzTrailer(Source, USize, Written);
    }
  };
  // GiB = 2^30. 5 GiB modulo 2^32 is 1 GiB, 0x40000000, so ISIZE matches both 5 GiB and 1 GiB
  // written, yet only the 5 GiB case passes. 4 GiB + 3 gives ISIZE 3.
  constexpr std::int64_t GiB = std::int64_t(1) << 30;
  struct TCase
  {
    const char* Name;
    std::uint32_t Crc, ISize;
    // USize -1 marks a later member whose size is not known; Written is the byte count the member
    // produced.
    std::int64_t USize, Written;
    int Cut;
    int Result;
  } const Cases[] = {
      {"match", 0x12345678, 1000, 1000, 1000, 0, 0},
      {"foreign beyond 4 GiB", 0x12345678, 3, 3, 4 * GiB + 3, 0, 0},
      {"size field beyond 4 GiB", 0x12345678, 0x40000000, 5 * GiB, 5 * GiB, 0, 0},
      {"size field beyond 4 GiB, 4 GiB short", 0x12345678, 0x40000000, 5 * GiB, GiB, 0, 0x109},
      {"later member, size unknown", 0x12345678, 7, -1, 7, 0, 0},
      {"size field differs", 0x12345678, 999, 1000, 999, 0, 0x109},
      {"ISIZE differs", 0x12345678, 999, -1, 1000, 0, 0x109},
      {"CRC differs", 0x12345679, 1000, 1000, 1000, 0, 0x109},
      {"trailer cut", 0x12345678, 1000, 1000, 1000, 3, 0x104},
  };
  TProbe Probe;
  for (const TCase& Case : Cases)
    EXPECT_EQ(Probe.Check(Case.Crc, Case.ISize, Case.USize, Case.Written, Case.Cut), Case.Result)
        << Case.Name;
}

TEST_F(CopyThreads, CancelEndsWithinOneStep)
{
  using TMake = std::unique_ptr<TCopyThread> (*)(const QString&, const QString&, TEncryption*);
  struct TCase
  {
    const char* Name;
    TMake Make;
    const char* Source;
    std::int64_t Step; // what the worker moves between two checks
    int Code;
  } const Cases[] = {
      {"plain copy",
       [](const QString& S, const QString& D, TEncryption*) -> std::unique_ptr<TCopyThread> {
         // The plain copy's allowed overshoot is 16 << 20 = 16,777,216 bytes, larger than BufSize.
         return std::make_unique<TCancelAt<TCopyThread>>(S, TDestEntry(D), BufSize);
       },
       "large.bin", 16 << 20, 0x1080},
      {"gunzip",
       [](const QString& S, const QString& D, TEncryption* E) -> std::unique_ptr<TCopyThread> {
         return std::make_unique<TCancelAt<TGUnZipThread>>(S, TDestEntry(D), E, BufSize);
       },
       "large.gz", BufSize, 0x3080},
      {"decipher",
       [](const QString& S, const QString& D, TEncryption* E) -> std::unique_ptr<TCopyThread> {
         return std::make_unique<TCancelAt<TDecryptThread>>(S, TDestEntry(D), E, BufSize);
       },
       "large.enc", BufSize, 0x6080},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const QString Dest = PrepareDest();
    TEncryption Enc(Password, 1, BufSize);
    auto Thread = Case.Make(Fixture(Case.Source), Dest, &Enc);
    Thread->SetOverwrite(true);
    EXPECT_EQ(Run(*Thread), Case.Code);
    // Every case builds a TCancelAt, which derives from TCancelProbe, so the cast succeeds.
    const auto* Probe = dynamic_cast<const TCancelProbe*>(Thread.get());
    ASSERT_TRUE(Probe);
    EXPECT_GE(Probe->MaxCount, Probe->CancelAt);
    // With CancelAt at 10,000,000 and BufSize at 524,288, gunzip and decipher must stop by
    // 10,524,288 bytes reported.
    EXPECT_LE(Probe->MaxCount, Probe->CancelAt + Case.Step);
    // A cancelled write must also leave the prepared destination as it was.
    ExpectUntouched(Dest);
  }
}

TEST_F(CopyThreads, PauseHoldsAndCancelReleases)
{
  // 1,572,864 bytes of 'd', three buffers' worth.
  const QByteArray Data(3 * BufSize, 'd');
  QByteArray Copied;
  // Source, Sink and Enc are declared before Cases, so they are destroyed after the threads that
  // refer to them.
  TMemorySource Source(Data);
  TMemorySink Sink(Copied);
  TEncryption Enc(Password, 1, BufSize);
  struct TCase
  {
    const char* Name;
    // The unique_ptr makes TCase move-only, so the loop takes each case by non-const reference.
    std::unique_ptr<TWorkerThread> Thread;
    bool Cancel; // else resume
    int Code;
  };
  TCase Cases[] = {
      {"gunzip, cancelled",
       std::make_unique<TGUnZipThread>(Fixture("large.gz"), TDestEntry(FWork.filePath(QStringLiteral("a"))),
                                       nullptr, BufSize),
       true, 0x3080},
      {"decipher, cancelled",
       std::make_unique<TDecryptThread>(Fixture("large.enc"), TDestEntry(FWork.filePath(QStringLiteral("b"))),
                                        &Enc, BufSize),
       true, 0x6080},
      {"stream copy, resumed", std::make_unique<TCopyStreamThread>(Source, Sink, Data.size(), false, BufSize),
       false, 0},
  };
  for (TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // Paused before Start; 200 ms later the thread must not have finished.
    Case.Thread->SetPaused(true);
    Case.Thread->Start();
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(Case.Thread->Done());
    const auto Asked = std::chrono::steady_clock::now();
    if (Case.Cancel)
      Case.Thread->CancelThread();
    else
      Case.Thread->SetPaused(false);
    Case.Thread->WaitFor();
    // The cancel or the resume must take effect within 2 s of being asked.
    EXPECT_LT(std::chrono::steady_clock::now() - Asked, 2s);
    EXPECT_EQ(Case.Thread->ErrorCode(), Case.Code);
  }
  // Only the resumed stream copy writes into Copied, and it must have copied all of Data.
  EXPECT_EQ(Copied, Data);
  // The cancelled gunzip and decipher leave neither "a" nor "b" behind.
  EXPECT_EQ(Entries(FWork.path()), QStringList());
}

// Progress reaches the handler on the waiting thread, through the watcher's
// event loop: the step's total first, then counts that grow to it.
TEST_F(CopyThreads, ProgressAddsUpOnTheWaitingThread)
{
  EnsureApp();
  // The size of the encrypted fixture; the decipher's total leaves out 20 of its bytes.
  const std::int64_t EncSize = QFileInfo(Fixture("large.enc")).size();
  struct TCase
  {
    const char* Name;
    TKind Kind;
    const char* Source;
    TFileAction Action;
    std::int64_t Total;
  } const Cases[] = {
      {"plain copy", tkCopy, "large.bin", acCopy, BigSize},
      {"gunzip", tkGUnZip, "large.gz", acUnCompress, BigSize},
      {"decipher", tkDecrypt, "large.enc", acDecrypt, EncSize - 8 - 2 - 10}, // salt, verifier, code
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TEncryption Enc(Password, 1, BufSize);
    auto Thread = MakeThread(Case.Kind, Fixture(Case.Source), FWork.filePath(QStringLiteral("out")), &Enc);
    Thread->SetOverwrite(true);
    std::vector<std::int64_t> Counts;
    bool OtherThread = false;
    Thread->SetOnProgress([&](TFileAction Action, std::int64_t Count, bool) {
      // Records any call made on a thread other than the application's; a single such call fails
      // the case.
      OtherThread |= QThread::currentThread() != qApp->thread();
      EXPECT_EQ(Action, Case.Action);
      Counts.push_back(Count);
    });
    EXPECT_EQ(RunWorkerThread(*Thread), 0);
    EXPECT_FALSE(OtherThread);
    ASSERT_GE(Counts.size(), 2u);
    // The first count is the step's total, negated.
    EXPECT_EQ(Counts.front(), -Case.Total);
    EXPECT_EQ(Counts.back(), Case.Total);
    // From the second count on, the counts never decrease.
    EXPECT_TRUE(std::is_sorted(Counts.begin() + 1, Counts.end()));
    // Every kind writes the 50 MB content, decipher included.
    EXPECT_EQ(QFileInfo(FWork.filePath(QStringLiteral("out"))).size(), BigSize);
  }
}

TEST(CopyStreamThread, CopiesOrEndsWithItsCode)
{
  const QByteArray Four = QByteArrayLiteral("four");
  struct TCase
  {
    const char* Name;
    // The number of bytes the thread is told to copy.
    std::int64_t Length;
    bool FullDisk;
    int Code;
    QByteArray Copied;
  } const Cases[] = {
      {"all", 4, false, 0, Four},
      {"nothing", 0, false, 0, QByteArray()},
      {"more than the source holds", 10, false, 0x1004, QByteArrayLiteral("fou")},
      {"disk full", 4, true, 0x1007, QByteArray()},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TMemorySource Source(Four);
    QByteArray Copied;
    TMemorySink Memory(Copied);
    // /dev/full is opened for every case; writing to it fails with ENOSPC.
    TUniqueFd Full(open("/dev/full", O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(Full.IsValid());
    TFdSink FullSink(Full.Get());
    // With a buffer of 3 bytes, "four" goes in steps of 3 and 1. With Length 10, only the first
    // full step, "fou", is expected in the sink. In the disk-full case, Memory is not the sink, so
    // Copied stays empty.
    TCopyStreamThread Thread(Source, Case.FullDisk ? static_cast<TByteSink&>(FullSink) : Memory, Case.Length,
                             true, 3);
    Thread.Start();
    Thread.WaitFor();
    EXPECT_EQ(Thread.ErrorCode(), Case.Code);
    EXPECT_EQ(Copied, Case.Copied);
  }
}

TEST(WriteFileStream, RefusesOrReplacesWithoutTouchingTheOld)
{
  QTemporaryDir Dir;
  const QString Existing = Dir.filePath(QStringLiteral("existing"));
  WriteFileBytes(Existing, OldBytes);
  struct TCase
  {
    const char* Name;
    QString File;
    int Error;
  } const Cases[] = {
      {"exists", Existing, EEXIST},
      {"folder", Dir.path(), EISDIR},
      {"no folder", Dir.filePath(QStringLiteral("missing/file")), ENOENT},
  };
  for (const TCase& Case : Cases) {
    try {
      // With Overwrite false, constructing the stream must throw in each case.
      TWriteFileStream Stream(Case.File, false);
      ADD_FAILURE() << Case.Name;
    } catch (const EWriteFileStreamError& E) {
      EXPECT_EQ(E.ErrorCode(), Case.Error) << Case.Name;
      // The message must equal the system text for the same error number.
      EXPECT_EQ(E.Message(), SystemErrorMessage(Case.Error)) << Case.Name;
    }
  }
  EXPECT_EQ(ReadFileBytes(Existing), OldBytes);

  // A read-only file is replaced only when the caller allows it.
  ASSERT_TRUE(QFile::setPermissions(Existing, QFile::ReadOwner | QFile::ReadGroup));
  try {
    // With the two-argument form, the read-only file is refused with EACCES.
    TWriteFileStream Stream(Existing, true);
    ADD_FAILURE() << "read-only";
  } catch (const EWriteFileStreamError& E) {
    EXPECT_EQ(E.ErrorCode(), EACCES);
  }
  EXPECT_EQ(ReadFileBytes(Existing), OldBytes);
  EXPECT_EQ(Entries(Dir.path()), QStringList{QStringLiteral("existing")});

  // A link is replaced, never written through; the replaced file's mode stays.
  const QString Link = Dir.filePath(QStringLiteral("link"));
  ASSERT_TRUE(QFile::link(Existing, Link));
  // Writing to the link first, then to the file itself: the link name is replaced and the old
  // target is not written through.
  for (const QString& Target : {Link, Existing}) {
    // The third argument is true in both passes, and both replace their target.
    TWriteFileStream Stream(Target, true, true);
    ASSERT_TRUE(Stream.Write("new", 3));
    ASSERT_EQ(Stream.Commit(), 0);
    if (Target == Link) {
      // The link name now holds a regular file, and the link's old target still holds OldBytes.
      EXPECT_FALSE(QFileInfo(Link).isSymLink());
      EXPECT_EQ(ReadFileBytes(Existing), OldBytes);
    }
  }
  EXPECT_EQ(ReadFileBytes(Existing), QByteArrayLiteral("new"));
  EXPECT_EQ(ModeOf(Existing), mode_t(0640));
  // Both names remain, the former link now a plain file.
  EXPECT_EQ(Entries(Dir.path()), (QStringList{QStringLiteral("existing"), QStringLiteral("link")}));
}

// A name the caller found free a moment ago is not looked up again; a file
// that came meanwhile is met when the new one takes the name: replaced by a
// writer that may overwrite, kept otherwise.
TEST(WriteFileStream, ANameFoundFreeIsMetWhenTaken)
{
  QTemporaryDir Dir;
  for (const bool Overwrite : {true, false}) {
    SCOPED_TRACE(Overwrite ? "overwrite" : "keep");
    const QString Name = QStringLiteral("name%1").arg(int(Overwrite));
    TDestEntry Entry(Dir.filePath(Name));
    // Marks the name as found absent, so the stream does not look it up again.
    Entry.SetFoundAbsent();
    TWriteFileStream Stream(Entry, Overwrite);
    // A file appears at the name after the stream was created and before Commit.
    WriteFileBytes(Dir.filePath(Name), OldBytes);
    ASSERT_TRUE(Stream.Write("new", 3));
    // Commit meets that file: it replaces it with Overwrite and fails with EEXIST without.
    EXPECT_EQ(Stream.Commit(), Overwrite ? 0 : EEXIST);
    EXPECT_EQ(ReadFileBytes(Dir.filePath(Name)), Overwrite ? QByteArrayLiteral("new") : OldBytes);
  }
}

// A new file gets the mode any new file gets under the process's umask,
// whether its temporary is unnamed or named.
TEST(WriteFileStream, NewFileTakesTheUmask)
{
  QTemporaryDir Dir;
  ASSERT_TRUE(Dir.isValid());
  // 027 clears group write and all bits for others: 0666 & ~027 = 0640.
  const mode_t OldMask = umask(027);
  int Number = 0;
  for (const bool Named : {false, true}) {
    // SetNamedOnly(true) makes the stream use a named temporary; false leaves the unnamed form
    // possible.
    TTempFile::SetNamedOnly(Named);
    const QString Target = Dir.filePath(QStringLiteral("new%1").arg(Number++));
    TWriteFileStream Stream(Target, true);
    EXPECT_TRUE(Stream.Write("data", 4));
    EXPECT_EQ(Stream.Commit(), 0);
    EXPECT_EQ(ModeOf(Target) & 07777, mode_t(0640)) << Named;
  }
  // Both settings are process-wide, so they are put back for later tests.
  TTempFile::SetNamedOnly(false);
  umask(OldMask);
}

} // namespace

// A small container read at once answers every read, seek and position as
// the descriptor would, also across the end of what was read and for bytes
// the file gained afterwards.
TEST(ReadFileStream, ReadWholeAnswersAsTheDescriptor)
{
  QTemporaryDir Dir;
  const QString Path = Dir.filePath(u"f"_qs);
  QByteArray Data;
  // 300 bytes, byte i being 7i mod 256.
  for (int i = 0; i < 300; ++i)
    Data += char(i * 7);
  WriteFileBytes(Path, Data.left(200));
  const auto Open = [&] { return TUniqueFd(open(N(Path).constData(), O_RDONLY | O_CLOEXEC)); };
  TReadFileStream Whole(Open());
  // Reads the first 200 bytes into memory.
  ASSERT_TRUE(Whole.ReadWhole(200));
  // The file grows after it was read.
  WriteFileBytes(Path, Data);
  // Plain reads only through a descriptor opened after the growth; it gives the reference answers.
  TReadFileStream Plain(Open());
  const struct
  {
    std::int64_t Seek; // -1: read on
    // The bytes asked for. ReadFully returns fewer at the end: from 150, a request of 1024 gets
    // the 150 bytes left of 300.
    std::int64_t Read;
  } Steps[] = {{-1, 10}, {-1, 2}, {150, 1024}, {-1, 20}, {42, 5}, {195, 10}, {-1, 10}, {10, 0},
               {260, 100}, {-1, 5}, {199, 3}, {400, 4}, {0, 300}};
  // The steps cross the 200 bytes held in memory (195 for 10), seek past the end (400 gives 0
  // bytes), read nothing (10 for 0), and restart at 0.
  for (const auto& Step : Steps) {
    SCOPED_TRACE(testing::Message() << Step.Seek << " " << Step.Read);
    if (Step.Seek >= 0) {
      ASSERT_TRUE(Whole.Seek(Step.Seek));
      ASSERT_TRUE(Plain.Seek(Step.Seek));
    }
    QByteArray A(int(Step.Read), '\0'), B(int(Step.Read), '\0');
    const std::int64_t GotA = ReadFully(Whole, A.data(), Step.Read);
    const std::int64_t GotB = ReadFully(Plain, B.data(), Step.Read);
    ASSERT_EQ(GotA, GotB);
    EXPECT_EQ(A.left(int(GotA)), B.left(int(GotB)));
    EXPECT_EQ(Whole.Position(), Plain.Position());
  }
  const void* Lent = nullptr;
  char Buffer[8];
  ASSERT_TRUE(Whole.Seek(5));
  // ReadOrLend returns the count and sets Lent to the bytes read; the test compares through Lent,
  // not through Buffer.
  ASSERT_EQ(Whole.ReadOrLend(Buffer, 8, Lent), 8);
  EXPECT_EQ(QByteArray(static_cast<const char*>(Lent), 8), Data.mid(5, 8));
  // A negative position is refused.
  EXPECT_FALSE(Whole.Seek(-1));
  // Size reports the grown length of 300, not the 200 bytes read.
  EXPECT_EQ(Whole.Size(), 300);
}

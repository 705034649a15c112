// The writing threads checked against the container layouts (expected bytes
// put together by Python's struct and zlib from the layouts, ExpectedScript
// below), against the public tools (gzip, unzip, zipinfo, Python's zipfile,
// 7z, bsdtar) and against the engine's own readers.
#include "engine/GZipThread.h"

#include "common/TextEncoding.h"
#include "engine/CopyThreadWatcher.h"
#include "engine/ExtFileUtils.h"
#include "engine/FilePropUtils.h"
#include "engine/ZipRead.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <random>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr int BufSize = 0x10000;
constexpr std::int64_t SourceTime = 1700000000;
constexpr std::int64_t OldTime = 1000000000;
const QByteArray OldBytes = QByteArrayLiteral("old destination");
const QString Password = QStringLiteral("Writer pass");

// Expected files from the layouts: argument 1 is a JSON object with kind
// ("gz", "zip" stored or "zipdeflate"), name, data (hex), mtime (Unix
// seconds) and attr; the file's bytes go to standard output as hex.
const char* const ExpectedScript = R"PY(
import json, struct, sys, time, zlib
a = json.loads(sys.argv[1])
data = bytes.fromhex(a["data"]); name = a["name"]; kind = a["kind"]
def deflate(d):
    c = zlib.compressobj(zlib.Z_DEFAULT_COMPRESSION, zlib.DEFLATED, -15)
    return c.compress(d) + c.flush()
crc = zlib.crc32(data)
if kind == "gz":
    try:
        if any(ord(c) >= 0x100 for c in name): raise UnicodeError
        nb, os_ = name.encode("cp1252"), 0
    except UnicodeError:
        nb, os_ = name.encode("utf-8"), 11
    body = deflate(data)
    out = struct.pack("<BBBBIBBHHHQQ", 0x1F, 0x8B, 8, 0x04 | (0x08 if nb else 0), a["mtime"], 0, os_,
                      20, 1, 16, len(body), len(data))
    out += (nb + b"\0" if nb else b"") + body + struct.pack("<II", crc, len(data) & 0xFFFFFFFF)
else:
    flags = 0x80
    if name.isascii(): nb = name.encode("ascii")
    else: nb, flags = name.encode("utf-8"), flags | 0x800
    deflated = kind == "zipdeflate" and len(data) > 0
    body = deflate(data) if deflated else data
    method = 8 if deflated else 0
    if deflated: flags |= 2
    t = time.localtime(a["mtime"])
    if t.tm_year < 1980: dos = (1 << 21) | (1 << 16)
    else: dos = ((t.tm_year - 1980) << 25 | t.tm_mon << 21 | t.tm_mday << 16 | t.tm_hour << 11
                 | t.tm_min << 5 | t.tm_sec // 2)
    lh = struct.pack("<IHHHIIIIHH", 0x04034B50, 20, flags, method, dos, crc, len(body), len(data), len(nb), 0)
    lh += nb + body
    cd = struct.pack("<IHHHHIIIIHHHHHII", 0x02014B50, 20, 20, flags, method, dos, crc, len(body), len(data),
                     len(nb), 0, 0, 0, 0, a["attr"], 0) + nb
    out = lh + cd + struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(cd), len(lh), 0)
sys.stdout.write(out.hex())
)PY";

// Runs a tool in Folder; its standard output, or a failure with its output.
testing::AssertionResult RunTool(const QString& Program, const QStringList& Args,
                                 QByteArray* Output = nullptr, const QString& Folder = QString())
{
  EnsureApp();
  QProcess Process;
  if (!Folder.isEmpty())
    Process.setWorkingDirectory(Folder);
  Process.start(Program, Args);
  Process.closeWriteChannel();
  const bool Ended = Process.waitForFinished(120000);
  const QByteArray Out = Process.readAllStandardOutput();
  if (!Ended || Process.exitStatus() != QProcess::NormalExit || Process.exitCode() != 0)
    return testing::AssertionFailure() << qPrintable(Program + u' ' + Args.join(u' '))
                                       << " failed: " << Out.data() << Process.readAllStandardError().data();
  if (Output)
    *Output = Out;
  return testing::AssertionSuccess();
}

QByteArray Python(const QString& Script, const QStringList& Args)
{
  QByteArray Out;
  EXPECT_TRUE(RunTool(QStringLiteral("python3"), QStringList{QStringLiteral("-c"), Script} + Args, &Out));
  return Out;
}

// Text-like and random stretches by turns.
QByteArray MixedData(qsizetype Size)
{
  std::mt19937 Random(Size);
  QByteArray Data;
  Data.reserve(Size);
  while (Data.size() < Size) {
    if ((Data.size() / 3000) % 2 == 0)
      Data.append("the copy of a file, ");
    else
      Data.append(char(Random()));
  }
  Data.truncate(Size);
  return Data;
}

// A stream source over owned bytes, delivering at most Piece bytes a read
// and, with Extra, bytes beyond its data before it ends.
class TTestStream : public TByteSource
{
public:
  TTestStream(QByteArray Data, std::int64_t Piece) : FData(std::move(Data)), FPiece(Piece) {}
  std::int64_t Read(void* Data, std::int64_t Size) override
  {
    const std::int64_t N = std::min({Size, FPiece, std::int64_t(FData.size()) - FPos});
    std::memcpy(Data, FData.constData() + FPos, std::size_t(std::max<std::int64_t>(N, 0)));
    FPos += std::max<std::int64_t>(N, 0);
    return std::max<std::int64_t>(N, 0);
  }

private:
  QByteArray FData;
  std::int64_t FPiece;
  std::int64_t FPos = 0;
};

// Size zero bytes, in reads as large as asked.
class TZeroStream : public TByteSource
{
public:
  explicit TZeroStream(std::int64_t Size) : FLeft(Size) {}
  std::int64_t Read(void* Data, std::int64_t Size) override
  {
    const std::int64_t N = std::min(Size, FLeft);
    std::memset(Data, 0, std::size_t(N));
    FLeft -= N;
    return N;
  }

private:
  std::int64_t FLeft;
};

TFileData StreamSource(std::shared_ptr<TByteSource> Stream, const QString& Name, std::int64_t Size)
{
  TFileData Data;
  Data.FileName = Name;
  Data.FileSize = Size;
  Data.StreamData.FileStream = std::move(Stream);
  Data.StreamData.BufferSize = BufSize;
  Data.TimeStamps.Valid = true;
  Data.TimeStamps.LastWriteTime = UnixSecondsToFileTime(std::uint32_t(SourceTime));
  return Data;
}

// The destination written: what reached it and the disk's answers.
enum TFault
{
  fNone,
  fDiskFull, // the disk fills up after 100 bytes
  fCorrupt,  // one byte of the first larger write goes wrong on the way
  fIoError,  // the disk fails every write with EIO
};

class TFaultyStream : public TWriteFileStream
{
public:
  TFaultyStream(const QString& Name, bool Overwrite, TFault Fault, QByteArray* Seen)
      : TWriteFileStream(Name, Overwrite), FFault(Fault), FSeen(Seen)
  {
  }
  bool Write(const void* Data, std::int64_t Size) override
  {
    if (FSeen)
      FSeen->append(static_cast<const char*>(Data), Size);
    if (FFault == fDiskFull && (FRoom -= Size) < 0) {
      FError = ENOSPC;
      return false;
    }
    if (FFault == fIoError) {
      FError = EIO;
      return false;
    }
    if (FFault == fCorrupt && Size > 64) {
      QByteArray Copy(static_cast<const char*>(Data), Size);
      Copy[40] = char(Copy[40] ^ 0x10);
      FFault = fNone;
      return TWriteFileStream::Write(Copy.constData(), Size);
    }
    return TWriteFileStream::Write(Data, Size);
  }

private:
  TFault FFault;
  QByteArray* FSeen;
  std::int64_t FRoom = 100;
};

// An action (as a number, for readable failures) and a count.
using TReport = std::pair<int, std::int64_t>;

// A writer with a faulty destination, growing its source file on the first
// announcement when GrowSource is set, cancelling itself once CancelAt bytes
// are reported, pausing itself at its first running count with PauseAtFirst.
// Every report is kept in Reports as the worker makes it; LastCount is the
// newest running count.
class TProbedWriter : public TWinCopyThread
{
public:
  using TWinCopyThread::TWinCopyThread;
  ~TProbedWriter() override { StopWorker(); }

  TFault Fault = fNone;
  QByteArray* Seen = nullptr;
  bool GrowSource = false;
  std::int64_t CancelAt = -1;
  bool PauseAtFirst = false;
  std::vector<TReport> Reports;
  std::atomic<std::int64_t> LastCount = -1;

protected:
  int CreateDestStream() override
  {
    try {
      FFiles.sDest = std::make_unique<TFaultyStream>(DestNameXL, Overwrite(), Fault, Seen);
    } catch (const EWriteFileStreamError& E) {
      SetSysError(E.ErrorCode());
      return ckError | ceCreateFile;
    }
    return 0;
  }
  void DoProgress(TFileAction AAction, std::int64_t ACount, bool ASpeedLimit) override
  {
    if (GrowSource && ACount < 0) {
      QFile File(SourceName);
      EXPECT_TRUE(File.open(QIODevice::Append));
      File.write("grown");
      GrowSource = false;
    }
    if (CancelAt >= 0 && ACount >= CancelAt)
      CancelThread();
    Reports.emplace_back(int(AAction), ACount);
    if (ACount >= 0)
      LastCount = ACount;
    if (PauseAtFirst && ACount > 0) {
      PauseAtFirst = false;
      SetPaused(true);
    }
    TWinCopyThread::DoProgress(AAction, ACount, ASpeedLimit);
  }
};

// Polls Condition for up to 20 s.
bool WaitUntil(const std::function<bool()>& Condition)
{
  for (int I = 0; I < 2000 && !Condition(); ++I)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return Condition();
}

int RunThread(TWorkerThread& Thread)
{
  Thread.Start();
  Thread.WaitFor();
  EXPECT_TRUE(Thread.Done());
  return Thread.ErrorCode();
}

constexpr TCopyOptions Opt(std::initializer_list<TCopyOption> Options)
{
  TCopyOptions Mask = 0;
  for (TCopyOption O : Options)
    Mask |= TCopyOptions(1u << O);
  return Mask;
}

// KeldraWatchdog's options.
constexpr TCopyOptions Watchdog = Opt({coOverwrite, coAttributes, coTimeStamp});

class WriteThreads : public testing::Test
{
protected:
  void SetUp() override { ASSERT_TRUE(FWork.isValid()); }

  QString Path(const QString& Name) const { return FWork.filePath(Name); }

  QString MakeSource(const QString& Name, const QByteArray& Data, std::int64_t Time = SourceTime)
  {
    const QString Source = FSources.filePath(Name);
    WriteFileBytes(Source, Data);
    SetMTime(Source, Time);
    return Source;
  }

  // The destination holding old bytes and an old time, writable whatever an
  // earlier case left.
  QString PrepareDest(const QString& Name = QStringLiteral("dest.bin"))
  {
    const QString Dest = Path(Name);
    QFile::setPermissions(Dest, QFile::ReadOwner | QFile::WriteOwner);
    WriteFileBytes(Dest, OldBytes);
    SetMTime(Dest, OldTime);
    return Dest;
  }

  // The destination's name for a copy with Options: dest.zip, dest.gz or
  // dest.bin.
  static QString DestNameFor(TCopyOptions Options)
  {
    if (Options & Opt({coZipCompress}))
      return QStringLiteral("dest.zip");
    return Options & Opt({coCompress}) ? QStringLiteral("dest.gz") : QStringLiteral("dest.bin");
  }

  void ExpectUntouched(const QString& Dest)
  {
    EXPECT_EQ(ReadFileBytes(Dest), OldBytes);
    EXPECT_EQ(MTimeOf(Dest), OldTime);
    EXPECT_EQ(Entries(FWork.path()), QStringList{QFileInfo(Dest).fileName()});
  }

  // Restores Container through the engine's reader of its kind.
  QByteArray Restore(const QString& Container, int KeyMode)
  {
    const QString Out = FRestored.filePath(QStringLiteral("restored"));
    QFile::remove(Out);
    std::unique_ptr<TEncryption> Enc;
    if (KeyMode > 0)
      Enc = std::make_unique<TEncryption>(Password, KeyMode, BufSize);
    std::unique_ptr<TCopyThread> Reader;
    if (IsGzFile(Container) || IsGzeFile(Container))
      Reader = std::make_unique<TGUnZipThread>(Container, TDestEntry(Out), Enc.get(), BufSize);
    else if (IsZipFile(Container))
      Reader = std::make_unique<TUnZipThread>(Container, TDestEntry(Out), Enc.get(), BufSize);
    else
      Reader = std::make_unique<TDecryptThread>(Container, TDestEntry(Out), Enc.get(), BufSize);
    EXPECT_EQ(RunThread(*Reader), 0) << qPrintable(Reader->SysErrorMsg());
    return ReadFileBytes(Out);
  }

  QTemporaryDir FWork;
  QTemporaryDir FSources;
  QTemporaryDir FRestored;
};

TEST(WriteThreadNames, ChooseTheOemCodePageOnlyWhereItRoundTrips)
{
  struct TCase
  {
    const char16_t* Name;
    bool Oem;
    const char* OemHex; // AnsiToOemName of the Windows-1252 bytes
  };
  const TCase Cases[] = {
      {u"plain.txt", true, "706c61696e2e747874"},
      {u"Übersicht.txt", true, "9a62657273696368742e747874"},
      {u"Grüße", true, "477281e165"},
      {u"á.txt", false, "202e747874"}, // no OEM form
      {u"§1", false, "1531"},          // would become a control byte
      {u"Данные", false, ""},          // beyond one byte
  };
  for (const TCase& Case : Cases) {
    const QString Name = QString::fromUtf16(Case.Name);
    SCOPED_TRACE(Name.toStdString());
    EXPECT_EQ(IsOemName(Name), Case.Oem);
    if (IsSingleByteText(Name)) {
      EXPECT_EQ(AnsiToOemName(EncodeWindows1252(Name)).toHex(), QByteArray(Case.OemHex));
    }
  }
}

// A zip entry's name: a plain one (ASCII) as it is, any other that is
// UTF-8 as UTF-8 with the flag that says so, also where code page 437 could
// hold it (other programs take a name without the flag for code page 437
// and give back bytes that are no UTF-8), else (a name that is no UTF-8)
// the file name's bytes without the flag and with the field that tells the
// suite's readers to take them as they are. Each is read back under the
// name it had, by the local header (the restore) and the central directory
// (the zip page); other tools take the archive too, the flag never set over
// bytes that are no UTF-8.
TEST_F(WriteThreads, ZipEntryNamesComeBackAsTheyWere)
{
  using namespace Qt::StringLiterals;
  struct TCase
  {
    QString Name;
    QByteArray Stored;
    bool Utf8Flag;
    bool RawField;
  };
  const TCase Cases[] = {
      {u"plain name.txt"_s, "plain name.txt", false, false},
      {u"Gr\u00FC\u00DFe.txt"_s,
       "Gr\xC3\xBC\xC3\x9F"
       "e.txt",
       true, false},
      {u"\u00E9t\u00E9.txt"_s, "\xC3\xA9t\xC3\xA9.txt", true, false},
      {u"\u0414\u0430\u043D\u043D\u044B\u0435.txt"_s, "\xD0\x94\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B\xD0\xB5.txt",
       true, false},
      {DecodeFileName(QByteArray("caf\xE9.txt")), "caf\xE9.txt", false, true},
      {DecodeFileName(QByteArray("\xFF\xFE \xD0\x94.bin")), "\xFF\xFE \xD0\x94.bin", false, true},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Stored.toHex().toStdString());
    const QString Source = MakeSource(Case.Name, "data of the entry\n");
    const QString Dest = PrepareDest(u"out.zip"_s);
    TWinCopyThread Writer(Source, TDestEntry(Dest), nullptr, Watchdog | Opt({coZipCompress, coVerify}),
                          BufSize);
    ASSERT_EQ(RunThread(Writer), 0) << qPrintable(Writer.SysErrorMsg());
    const QByteArray Zip = ReadFileBytes(Dest);
    const auto* Bytes = reinterpret_cast<const unsigned char*>(Zip.constData());
    const qsizetype Central = Zip.indexOf("PK\x01\x02");
    ASSERT_GT(Central, 0);
    EXPECT_EQ(Zip.mid(30, Case.Stored.size()), Case.Stored);
    for (const qsizetype Flags : {qsizetype(6), Central + 8})
      EXPECT_EQ((qFromLittleEndian<std::uint16_t>(Bytes + Flags) & 0x800) != 0, Case.Utf8Flag);
    EXPECT_EQ(Zip.count(ZipRawNameField(Case.Stored)), Case.RawField ? 2 : 0);

    TGzFileInfo Info;
    EXPECT_EQ(GetZipFileInfo(Dest, Info), 0);
    EXPECT_EQ(Info.Filename, Case.Name);
    TZipRead Read(Dest);
    Read.ReadDirectory();
    EXPECT_EQ(Read.Filename(0), Case.Name);
    EXPECT_EQ(Restore(Dest, 0), QByteArray("data of the entry\n"));
    EXPECT_TRUE(RunTool(u"unzip"_s, {u"-t"_s, Dest}));
    EXPECT_TRUE(RunTool(
        u"python3"_s,
        {u"-c"_s, u"import sys, zipfile\nassert zipfile.ZipFile(sys.argv[1]).testzip() is None"_s, Dest}));
    // (QTemporaryDir removes no name that is no UTF-8.)
    EXPECT_EQ(::unlink(N(Source).constData()), 0);
  }
}

TEST_F(WriteThreads, SmallFilesMatchTheLayoutByteForByte)
{
  struct TCase
  {
    const char* Kind; // of ExpectedScript
    const char16_t* Name;
    QByteArray Data;
    std::int64_t Time;
    TCopyOptions Options;
    bool Stream;       // the source as a stream, read 7 bytes at a time
    bool Open = false; // the source given open (SetOpenedSource)
  };
  const QByteArray Text = QByteArrayLiteral("A short text, a short text, a short text.\n");
  const TCase Cases[] = {
      {"gz", u"empty.txt", QByteArray(), SourceTime, Watchdog | Opt({coCompress}), false},
      {"gz", u"Übersicht.txt", Text, SourceTime, Watchdog | Opt({coCompress, coVerify}), false},
      {"gz", u"Данные.txt", Text, SourceTime, Watchdog | Opt({coCompress}), true},
      {"zip", u"empty.txt", QByteArray(), SourceTime, Watchdog | Opt({coZipCompress}), false},
      {"zipdeflate", u"Übersicht.txt", Text, SourceTime,
       Watchdog | Opt({coZipCompress, coCompress, coVerify}), false},
      {"zip", u"Данные §.txt", Text, SourceTime, Watchdog | Opt({coZipCompress}), true},
      {"zipdeflate", u"á 1975.txt", Text, 170000000, Watchdog | Opt({coZipCompress, coCompress}), false},
      {"gz", u"Übersicht.txt", Text, SourceTime, Watchdog | Opt({coCompress}), false, true},
      {"zipdeflate", u"Данные §.txt", Text, SourceTime, Watchdog | Opt({coZipCompress, coCompress}), false,
       true},
  };
  for (const TCase& Case : Cases) {
    const QString Name = QString::fromUtf16(Case.Name);
    SCOPED_TRACE(Name.toStdString() + " as " + Case.Kind);
    const QString Dest = PrepareDest();
    const QString Source = MakeSource(Name, Case.Data, Case.Time);
    std::unique_ptr<TWinCopyThread> Writer;
    if (Case.Stream) {
      TFileData Data = StreamSource(std::make_shared<TTestStream>(Case.Data, 7), Name, Case.Data.size());
      Data.TimeStamps.LastWriteTime = UnixSecondsToFileTime(std::uint32_t(Case.Time));
      Writer = std::make_unique<TWinCopyThread>(Data, TDestEntry(Dest), nullptr, Case.Options);
    } else {
      Writer = std::make_unique<TWinCopyThread>(Source, TDestEntry(Dest), nullptr, Case.Options, BufSize);
    }
    if (Case.Open) {
      // Opened and described here; the name then leads elsewhere, and the
      // copy still reads what was opened.
      const TUniqueFd Folder(open(N(FSources.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      auto Opened = std::make_unique<TOpenedSource>();
      ASSERT_EQ(OpenSourceFileAt(Folder.Get(), Name, 0, -1, *Opened), 0);
      ASSERT_TRUE(QFile::remove(Source));
      WriteFileBytes(Source, "another file");
      Writer->SetOpenedSource(std::move(Opened));
    }
    ASSERT_EQ(RunThread(*Writer), 0) << qPrintable(Writer->SysErrorMsg());
    QJsonObject Args{{QStringLiteral("kind"), QString::fromLatin1(Case.Kind)},
                     {QStringLiteral("name"), Name},
                     {QStringLiteral("data"), QString::fromLatin1(Case.Data.toHex())},
                     {QStringLiteral("mtime"), QJsonValue(qint64(Case.Time))},
                     {QStringLiteral("attr"), 0x20}};
    const QByteArray Expected = QByteArray::fromHex(
        Python(QString::fromUtf8(ExpectedScript), {QString::fromUtf8(QJsonDocument(Args).toJson())}));
    EXPECT_EQ(ReadFileBytes(Dest).toHex(), Expected.toHex());
    EXPECT_EQ(MTimeOf(Dest), Case.Time);
    EXPECT_EQ(Entries(FWork.path()), QStringList{QStringLiteral("dest.bin")});
  }
}

TEST_F(WriteThreads, ToolsAndReadersAcceptEveryContainer)
{
  struct TCase
  {
    const char* Name;
    const char* Ext;
    TCopyOptions Options;
    int KeyMode; // 0: no encryption object
    qsizetype Size;
    int Type;
  };
  const TCase Cases[] = {
      {"gz", "gz", Watchdog | Opt({coCompress, coVerify}), 0, 300000, coGzip},
      {"empty gz", "gz", Watchdog | Opt({coCompress}), 0, 0, coGzip},
      {"deflated zip", "zip", Watchdog | Opt({coZipCompress, coCompress, coVerify}), 0, 300000, coZip},
      {"stored zip", "zip", Watchdog | Opt({coZipCompress}), 0, 5000, coZip},
      {"AE-1 zip", "zip", Watchdog | Opt({coZipCompress, coVerify}), 3, 20, coZip},
      {"AE-2 zip", "zip", Watchdog | Opt({coZipCompress, coVerify}), 1, 19, coZip},
      {"empty AES zip", "zip", Watchdog | Opt({coZipCompress}), 2, 0, coZip},
      {"large AES zip", "zip", Watchdog | Opt({coZipCompress, coVerify}), 2, 300000, coZip},
      {"gze", "gze", Watchdog | Opt({coCompress, coVerify}), 2, 300000, coGzip},
      {"enc", "enc", Watchdog | Opt({coVerify}), 1, 300000, coEncrypt},
      {"plain copy", "bin", Watchdog | Opt({coVerify}), 0, 300000, coCopy},
      {"kernel copy", "bin", Watchdog, 0, 300000, coCopy},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const QByteArray Data = MixedData(Case.Size);
    const QString Source = MakeSource(QStringLiteral("data.txt"), Data);
    const QString Dest = PrepareDest(QStringLiteral("out.") + QString::fromLatin1(Case.Ext));
    std::unique_ptr<TEncryption> Enc;
    if (Case.KeyMode > 0)
      Enc = std::make_unique<TEncryption>(Password, Case.KeyMode, BufSize);
    TWinCopyThread Writer(Source, TDestEntry(Dest), Enc.get(), Case.Options, BufSize);
    ASSERT_EQ(RunThread(Writer), 0) << qPrintable(Writer.SysErrorMsg());
    EXPECT_EQ(Writer.ErrorType(), Case.Type);
    EXPECT_EQ(MTimeOf(Dest), SourceTime);
    EXPECT_EQ(Entries(FWork.path()), QStringList{QFileInfo(Dest).fileName()});
    const QString Ext = QString::fromLatin1(Case.Ext);
    if (Ext == u"bin") {
      EXPECT_EQ(ReadFileBytes(Dest), Data);
    } else {
      EXPECT_EQ(Restore(Dest, Case.KeyMode), Data);
    }
    if (Ext == u"gz") {
      EXPECT_TRUE(RunTool(QStringLiteral("gzip"), {QStringLiteral("-t"), Dest}));
      // -N restores the stored name and time.
      QTemporaryDir Unpack;
      ASSERT_TRUE(QFile::copy(Dest, Unpack.filePath(QStringLiteral("x.gz"))));
      EXPECT_TRUE(RunTool(QStringLiteral("gzip"), {QStringLiteral("-dN"), QStringLiteral("x.gz")}, nullptr,
                          Unpack.path()));
      EXPECT_EQ(ReadFileBytes(Unpack.filePath(QStringLiteral("data.txt"))), Data);
      EXPECT_EQ(MTimeOf(Unpack.filePath(QStringLiteral("data.txt"))), SourceTime);
    }
    if (Ext == u"zip" && Case.KeyMode == 0) {
      EXPECT_TRUE(RunTool(QStringLiteral("unzip"), {QStringLiteral("-t"), Dest}));
      EXPECT_TRUE(RunTool(QStringLiteral("zipinfo"), {QStringLiteral("-v"), Dest}));
      QByteArray Out;
      EXPECT_TRUE(
          RunTool(QStringLiteral("python3"),
                  {QStringLiteral("-c"),
                   QStringLiteral("import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\n"
                                  "assert z.testzip() is None\nsys.stdout.buffer.write(z.read('data.txt'))"),
                   Dest},
                  &Out));
      EXPECT_EQ(Out, Data);
    }
    if (Ext == u"zip" && Case.KeyMode > 0) {
      EXPECT_TRUE(
          RunTool(QStringLiteral("7z"), {QStringLiteral("t"), QStringLiteral("-p") + Password, Dest}));
      QByteArray Out;
      EXPECT_TRUE(RunTool(QStringLiteral("bsdtar"),
                          {QStringLiteral("--passphrase"), Password, QStringLiteral("-xOf"), Dest}, &Out));
      EXPECT_EQ(Out, Data);
    }
    QFile::remove(Dest);
  }
}

TEST_F(WriteThreads, FailuresLeaveThePreviousDestination)
{
  struct TCase
  {
    const char* Name;
    TCopyOptions Options;
    TFault Fault;
    bool GrowSource;
    std::int64_t CancelAt;
    int Code;
    bool LinkSource = false; // the source named through a symbolic link
    bool Enciphered = false;
    std::int64_t Size = 3 * BufSize + 17; // of the source
  };
  const TCopyOptions Gz = Watchdog | Opt({coCompress});
  const TCopyOptions Zip = Watchdog | Opt({coZipCompress, coCompress});
  const TCase Cases[] = {
      {"cancelled gz", Gz, fNone, false, 1, coGzip | ceUserBreak},
      {"cancelled copy", Watchdog | Opt({coVerify}), fNone, false, 1, coCopy | ceUserBreak},
      {"disk full gz", Gz, fDiskFull, false, -1, coGzip | ckError | ceLowDiskSpace},
      {"disk full zip", Zip, fDiskFull, false, -1, coZip | ckError | ceLowDiskSpace},
      {"disk full copy", Watchdog | Opt({coVerify}), fDiskFull, false, -1, coCopy | ckError | ceLowDiskSpace},
      {"grown gz", Gz, fNone, true, -1, coGzip | ckError | ceReadFile},
      {"grown zip", Zip, fNone, true, -1, coZip | ckError | ceReadFile},
      {"grown kernel copy", Watchdog, fNone, true, -1, coCopy | ckError | ceReadFile},
      {"grown small copy", Watchdog, fNone, true, -1, coCopy | ckError | ceReadFile, false, false, 100},
      {"corrupt gz verified", Gz | Opt({coVerify}), fCorrupt, false, -1, coGzip | ckError | ceVerification},
      {"corrupt zip verified", Zip | Opt({coVerify}), fCorrupt, false, -1, coZip | ckError | ceVerification},
      {"corrupt copy verified", Watchdog | Opt({coVerify}), fCorrupt, false, -1,
       coCopy | ckError | ceVerification},
      {"no overwrite", Gz & ~Opt({coOverwrite}), fNone, false, -1, coGzip | ckError | ceCreateFile},
      {"source is a link", Gz, fNone, false, -1, coGzip | ckError | ceOpenFile, true},
      // A failing disk is a failed write, never a code without its kind.
      {"EIO gz", Gz, fIoError, false, -1, coGzip | ckError | ceWriteFile},
      {"EIO zip", Zip, fIoError, false, -1, coZip | ckError | ceWriteFile},
      {"EIO enc", Watchdog, fIoError, false, -1, coEncrypt | ckError | ceWriteFile, false, true},
      {"EIO copy verified", Watchdog | Opt({coVerify}), fIoError, false, -1, coCopy | ckError | ceWriteFile},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    QString Source = MakeSource(QStringLiteral("data.txt"), MixedData(Case.Size));
    if (Case.LinkSource) {
      const QString Link = Source + QStringLiteral(".link");
      MakeLink(Source, Link);
      Source = Link;
    }
    const QString Dest = PrepareDest();
    TEncryption Enc(Password, 1, BufSize);
    TProbedWriter Writer(Source, TDestEntry(Dest), Case.Enciphered ? &Enc : nullptr, Case.Options, BufSize);
    Writer.Fault = Case.Fault;
    Writer.GrowSource = Case.GrowSource;
    Writer.CancelAt = Case.CancelAt;
    EXPECT_EQ(RunThread(Writer), Case.Code) << qPrintable(Writer.SysErrorMsg());
    ExpectUntouched(Dest);
  }
}

// coOverwrite alone never replaces a read-only destination.
TEST_F(WriteThreads, ReadOnlyDestinationNeedsItsOption)
{
  const QByteArray Data = MixedData(1000);
  const QString Source = MakeSource(QStringLiteral("data.txt"), Data);
  struct TCase
  {
    const char* Name;
    TCopyOptions Options;
    const char* Dest;
    int Code;
  } const Cases[] = {
      {"gz", Watchdog | Opt({coCompress}), "dest.gz", coGzip | ckError | ceCreateFile},
      {"gz allowed", Watchdog | Opt({coCompress, coOverwriteReadOnly}), "dest.gz", 0},
      {"copy allowed", Watchdog | Opt({coOverwriteReadOnly}), "dest.bin", 0},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const QString Dest = PrepareDest(QString::fromUtf8(Case.Dest));
    ASSERT_TRUE(QFile::setPermissions(Dest, QFile::ReadOwner));
    TWinCopyThread Writer(Source, TDestEntry(Dest), nullptr, Case.Options, BufSize);
    EXPECT_EQ(RunThread(Writer), Case.Code) << qPrintable(Writer.SysErrorMsg());
    if (Case.Code != 0)
      ExpectUntouched(Dest);
    else
      EXPECT_EQ(Restore(Dest, 0), Data);
  }
}

TEST_F(WriteThreads, StreamSourcesMustDeliverTheirSize)
{
  struct TCase
  {
    const char* Name;
    TCopyOptions Options;
    qsizetype Claimed;
    qsizetype Actual;
    int Code;
  };
  const TCopyOptions Device = Opt({coOverwrite, coTimeStamp});
  const TCase Cases[] = {
      {"empty plain", Device, 0, 0, 0},
      {"plain, verified", Device | Opt({coVerify}), 100000, 100000, 0},
      {"plain, fewer bytes", Device, 100000, 99999, coCopy | ckError | ceReadFile},
      {"plain, more bytes", Device, 100000, 100001, coCopy | ckError | ceReadFile},
      {"gz, fewer bytes", Device | Opt({coCompress}), 100000, 50000, coGzip | ckError | ceReadFile},
      {"zip, more bytes", Device | Opt({coZipCompress}), 0, 1, coZip | ckError | ceReadFile},
      // A size the device cannot know: the stream is read to its end.
      {"plain, size unknown", Device, -1, 100001, 0},
      {"gz, size unknown", Device | Opt({coCompress}), -1, 70000, 0},
      {"deflated zip, size unknown", Device | Opt({coZipCompress, coCompress}), -1, 3000, 0},
      {"stored zip, size unknown and empty", Device | Opt({coZipCompress}), -1, 0, 0},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const QByteArray Data = MixedData(Case.Actual);
    const bool Zip = (Case.Options & Opt({coZipCompress})) != 0;
    const bool Gz = !Zip && (Case.Options & Opt({coCompress})) != 0;
    const QString Dest = PrepareDest(DestNameFor(Case.Options));
    TFileData Source =
        StreamSource(std::make_shared<TTestStream>(Data, 4093), QStringLiteral("dev/obj.txt"), Case.Claimed);
    Source.FileAttr = faArchive | faReadOnly;
    TWinCopyThread Writer(Source, TDestEntry(Dest), nullptr, Case.Options);
    EXPECT_EQ(RunThread(Writer), Case.Code) << qPrintable(Writer.SysErrorMsg());
    if (Case.Code != 0) {
      ExpectUntouched(Dest);
      QFile::remove(Dest);
      continue;
    }
    EXPECT_EQ(Zip || Gz ? Restore(Dest, 0) : ReadFileBytes(Dest), Data);
    EXPECT_EQ(MTimeOf(Dest), SourceTime);
    // Without coAttributes the record's read-only attribute stays away from
    // the copy, as a named source's does.
    EXPECT_EQ(std::uint32_t(FileGetAttrXL(Dest, false)) & faReadOnly, 0u);
    QFile::setPermissions(Dest, QFile::ReadOwner | QFile::WriteOwner);
    QFile::remove(Dest);
  }
}

// Every option means the same whichever way the source comes: a read-only
// source's copy is read-only with coAttributes only, and with coVerify the
// copy is read back and checked against what was read.
TEST_F(WriteThreads, StreamSourcesTakeTheirOptionsAsNamedOnes)
{
  struct TCase
  {
    const char* Name;
    TCopyOptions Options;
    TFault Fault;
    int Code;
    bool ReadOnly; // the copy
  };
  const TCopyOptions Device = Opt({coOverwrite, coTimeStamp});
  const TCase Cases[] = {
      {"plain", Device, fNone, 0, false},
      {"plain, attributes", Device | Opt({coAttributes}), fNone, 0, true},
      {"gz, attributes", Device | Opt({coCompress, coAttributes}), fNone, 0, true},
      {"plain, verified", Device | Opt({coVerify}), fCorrupt, coCopy | ckError | ceVerification, false},
      {"gz, verified", Device | Opt({coCompress, coVerify}), fCorrupt, coGzip | ckError | ceVerification,
       false},
      {"zip, verified", Device | Opt({coZipCompress, coVerify}), fCorrupt, coZip | ckError | ceVerification,
       false},
  };
  const QByteArray Data = MixedData(100000);
  const QString Source = MakeSource(QStringLiteral("data.txt"), Data);
  ASSERT_TRUE(QFile::setPermissions(Source, QFile::ReadOwner));
  for (const TCase& Case : Cases) {
    for (const bool Stream : {false, true}) {
      SCOPED_TRACE(std::string(Case.Name) + (Stream ? ", from a stream" : ", from a file"));
      const QString Dest = PrepareDest(DestNameFor(Case.Options));
      TFileData Record =
          StreamSource(std::make_shared<TTestStream>(Data, 4093), QStringLiteral("data.txt"), Data.size());
      Record.FileAttr = faArchive | faReadOnly;
      auto Writer =
          Stream ? std::make_unique<TProbedWriter>(Record, TDestEntry(Dest), nullptr, Case.Options)
                 : std::make_unique<TProbedWriter>(Source, TDestEntry(Dest), nullptr, Case.Options, BufSize);
      Writer->Fault = Case.Fault;
      EXPECT_EQ(RunThread(*Writer), Case.Code) << qPrintable(Writer->SysErrorMsg());
      if (Case.Code != 0) {
        ExpectUntouched(Dest);
      } else {
        EXPECT_EQ((std::uint32_t(FileGetAttrXL(Dest, false)) & faReadOnly) != 0, Case.ReadOnly);
      }
      QFile::setPermissions(Dest, QFile::ReadOwner | QFile::WriteOwner);
      QFile::remove(Dest);
    }
  }
}

// A source that grows after it was opened fails the copy: a copy of its
// first bytes is no copy of it. Taken as it was opened, the copy holds the
// bytes its size said then, in every kind of copy.
TEST_F(WriteThreads, ASourceThatGrowsIsCopiedAsOpenedOnlyWhenAskedTo)
{
  struct TCase
  {
    const char* Name;
    TCopyOptions Options;
    qsizetype Size;
  };
  const TCase Cases[] = {
      {"small plain", Watchdog, 300},
      {"kernel copy", Watchdog, 300000},
      {"gz", Watchdog | Opt({coCompress}), 300000},
      {"stored zip", Watchdog | Opt({coZipCompress}), 5000},
      {"deflated zip", Watchdog | Opt({coZipCompress, coCompress}), 300000},
  };
  for (const TCase& Case : Cases) {
    for (const bool AsOpened : {false, true}) {
      SCOPED_TRACE(std::string(Case.Name) + (AsOpened ? " as opened" : ""));
      const QByteArray Data = MixedData(Case.Size);
      const QString Source = MakeSource(QStringLiteral("app.log"), Data);
      const bool Container = (Case.Options & Opt({coZipCompress, coCompress})) != 0;
      const QString Dest = PrepareDest(DestNameFor(Case.Options));
      const TUniqueFd Folder(open(N(FSources.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      auto Opened = std::make_unique<TOpenedSource>();
      ASSERT_EQ(OpenSourceFileAt(Folder.Get(), QStringLiteral("app.log"), 0, -1, *Opened), 0);
      QFile Appender(Source);
      ASSERT_TRUE(Appender.open(QIODevice::Append));
      ASSERT_EQ(Appender.write("one more line\n"), 14);
      Appender.close();
      TWinCopyThread Writer(Source, TDestEntry(Dest), nullptr, Case.Options, BufSize);
      Writer.SetOpenedSource(std::move(Opened));
      Writer.SetSourceAsOpened(AsOpened);
      const int Code = RunThread(Writer);
      if (!AsOpened) {
        EXPECT_EQ(CopyErrorNumber(Code), ceReadFile) << Code;
        ExpectUntouched(Dest);
      } else {
        ASSERT_EQ(Code, 0) << qPrintable(Writer.SysErrorMsg());
        EXPECT_EQ(Container ? Restore(Dest, 0) : ReadFileBytes(Dest), Data);
      }
      QFile::remove(Dest);
    }
  }
}

TEST_F(WriteThreads, Zip64BeginsAboveTheThreshold)
{
  // Only the local header matters here: the disk fills up after it.
  struct TCase
  {
    std::int64_t Size;
    std::uint16_t Version;
    std::uint32_t Size32; // both 32-bit size fields
    std::uint16_t ExtraLength;
  };
  const TCase Cases[] = {
      {0xFF000000, 20, 0, 0},
      {0xFF000001, 45, 0xFFFFFFFF, 20},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Size);
    const QString Dest = PrepareDest();
    TProbedWriter Writer(
        StreamSource(std::make_shared<TZeroStream>(Case.Size), QStringLiteral("z"), Case.Size),
        TDestEntry(Dest), nullptr, Opt({coOverwrite, coZipCompress, coCompress}));
    QByteArray Seen;
    Writer.Fault = fDiskFull;
    Writer.Seen = &Seen;
    EXPECT_EQ(RunThread(Writer), coZip | ckError | ceLowDiskSpace);
    ASSERT_GE(Seen.size(), 31 + Case.ExtraLength);
    const char* H = Seen.constData();
    EXPECT_EQ(qFromLittleEndian<std::uint16_t>(H + 4), Case.Version);
    EXPECT_EQ(qFromLittleEndian<std::uint32_t>(H + 18), Case.Size32);
    EXPECT_EQ(qFromLittleEndian<std::uint32_t>(H + 22), Case.Size32);
    EXPECT_EQ(qFromLittleEndian<std::uint16_t>(H + 28), Case.ExtraLength);
    ExpectUntouched(Dest);
  }
}

// A zip64 entry of 4 GiB and a little from a stream source that claims it:
// the sizes go to the zip64 extra fields, the archive stays small.
TEST_F(WriteThreads, Zip64EntryOfFourGiB)
{
  constexpr std::int64_t Size = (std::int64_t(1) << 32) + 1000;
  const QString Dest = Path(QStringLiteral("big.zip"));
  TWinCopyThread Writer(StreamSource(std::make_shared<TZeroStream>(Size), QStringLiteral("zeros.bin"), Size),
                        TDestEntry(Dest), nullptr, Opt({coZipCompress, coCompress}));
  Writer.SetCompressionLevel(zcFastest);
  ASSERT_EQ(RunThread(Writer), 0) << qPrintable(Writer.SysErrorMsg());
  QByteArray Out;
  ASSERT_TRUE(RunTool(QStringLiteral("python3"),
                      {QStringLiteral("-c"),
                       QStringLiteral("import sys, zipfile\ni = zipfile.ZipFile(sys.argv[1]).infolist()[0]\n"
                                      "print(i.filename, i.file_size, i.compress_size, i.header_offset, "
                                      "i.CRC, i.create_version)"),
                       Dest},
                      &Out));
  const QList<QByteArray> Fields = Out.trimmed().split(' ');
  ASSERT_EQ(Fields.size(), 6);
  EXPECT_EQ(Fields[0], "zeros.bin");
  EXPECT_EQ(Fields[1].toLongLong(), Size);
  EXPECT_EQ(Fields[2].toLongLong() + 30 + 9 + 20 + 46 + 9 + 12 + 22, QFileInfo(Dest).size());
  EXPECT_EQ(Fields[3].toLongLong(), 0);
  EXPECT_EQ(Fields[5].toInt(), 45);
  TZipStream Stream(Dest, fmOpenRead);
  TZipFileInfo Info;
  ASSERT_TRUE(ReadZipLocalHeader(Stream, Info));
  EXPECT_EQ(Info.USize, Size);
  EXPECT_EQ(Info.CSize, Fields[2].toLongLong());
  EXPECT_EQ(Info.Crc, Fields[4].toUInt());
}

// Held at its first buffer, a writer moves no further and does not finish
// until it is resumed; then it writes the whole file.
TEST_F(WriteThreads, PausedWriterResumesToAGoodFile)
{
  struct TCase
  {
    const char* Name;
    const char* Ext;
    TCopyOptions Options;
  };
  const TCase Cases[] = {
      {"gz", "gz", Watchdog | Opt({coCompress})},
      {"verified zip", "zip", Watchdog | Opt({coZipCompress, coCompress, coVerify})},
  };
  const QByteArray Data = MixedData(3 * 1024 * 1024 + 5);
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const QString Source = MakeSource(QStringLiteral("data.txt"), Data);
    const QString Dest = PrepareDest(QStringLiteral("out.") + QString::fromLatin1(Case.Ext));
    TProbedWriter Writer(Source, TDestEntry(Dest), nullptr, Case.Options, BufSize);
    Writer.PauseAtFirst = true;
    Writer.Start();
    ASSERT_TRUE(WaitUntil([&] { return Writer.Paused(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(Writer.Done());
    EXPECT_EQ(Writer.LastCount, BufSize);
    EXPECT_EQ(ReadFileBytes(Dest), OldBytes);
    Writer.SetPaused(false);
    ASSERT_EQ(RunThread(Writer), 0) << qPrintable(Writer.SysErrorMsg());
    EXPECT_EQ(Restore(Dest, 0), Data);
    if (Case.Ext == std::string_view("gz")) {
      EXPECT_TRUE(RunTool(QStringLiteral("gzip"), {QStringLiteral("-t"), Dest}));
    }
    EXPECT_EQ(Entries(FWork.path()), QStringList{QFileInfo(Dest).fileName()});
    QFile::remove(Dest);
  }
}

// A paused writer that is cancelled reads nothing more, ends with the user
// break and leaves the folder as it was.
TEST_F(WriteThreads, PausedWriterCancelsAtOnce)
{
  struct TCase
  {
    const char* Name;
    TCopyOptions Options;
    bool OldDest; // a previous destination exists
    int Code;
  };
  const TCase Cases[] = {
      {"gz", Watchdog | Opt({coCompress}), true, coGzip | ceUserBreak},
      {"zip, new destination", Watchdog | Opt({coZipCompress, coCompress}), false, coZip | ceUserBreak},
      {"verified copy", Watchdog | Opt({coVerify}), true, coCopy | ceUserBreak},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const QString Source = MakeSource(QStringLiteral("data.txt"), MixedData(8 * BufSize));
    const QString Dest = Case.OldDest ? PrepareDest() : Path(QStringLiteral("new.bin"));
    TProbedWriter Writer(Source, TDestEntry(Dest), nullptr, Case.Options, BufSize);
    Writer.PauseAtFirst = true;
    Writer.Start();
    ASSERT_TRUE(WaitUntil([&] { return Writer.Paused(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto Cancelled = std::chrono::steady_clock::now();
    Writer.CancelThread();
    Writer.WaitFor();
    EXPECT_LT(std::chrono::steady_clock::now() - Cancelled, std::chrono::seconds(2));
    EXPECT_EQ(Writer.ErrorCode(), Case.Code) << qPrintable(Writer.SysErrorMsg());
    EXPECT_EQ(Writer.LastCount, BufSize);
    if (Case.OldDest) {
      ExpectUntouched(Dest);
    } else {
      EXPECT_EQ(Entries(FWork.path()), QStringList());
    }
    QFile::remove(Dest);
  }
}

// Each step announces the size it will count to and its running counts climb
// to it; what the handler is given is taken from those reports, in order,
// and ends with the last of them.
TEST_F(WriteThreads, ProgressCountsAddUpToTheSourceSize)
{
  constexpr std::int64_t S = 3 * BufSize + 17;
  struct TCase
  {
    const char* Name;
    TCopyOptions Options;
    // The announcements and the last count of each run of counts.
    std::vector<TReport> Shape;
  };
  const TCase Cases[] = {
      {"verified gz",
       Watchdog | Opt({coCompress, coVerify}),
       {{acCompress, -S}, {acCompress, S}, {acVerify, -S}, {acUnCompress, S}}},
      {"verified zip",
       Watchdog | Opt({coZipCompress, coCompress, coVerify}),
       {{acCompress, -S}, {acCompress, S}, {acVerify, -S}, {acUnCompress, S}}},
      {"verified copy",
       Watchdog | Opt({coVerify}),
       {{acCopy, -S}, {acCopy, S}, {acVerify, -S}, {acVerify, S}}},
      {"kernel copy", Watchdog, {{acCopy, -S}, {acCopy, S}}},
  };
  EnsureApp();
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const QString Source = MakeSource(QStringLiteral("data.txt"), MixedData(S));
    TProbedWriter Writer(Source, TDestEntry(PrepareDest()), nullptr, Case.Options, BufSize);
    std::vector<TReport> Delivered;
    Writer.SetOnProgress([&Delivered](TFileAction Action, std::int64_t Count, bool) {
      Delivered.emplace_back(int(Action), Count);
    });
    ASSERT_EQ(RunWorkerThread(Writer), 0) << qPrintable(Writer.SysErrorMsg());
    std::vector<TReport> Shape;
    for (std::size_t I = 0; I < Writer.Reports.size(); ++I) {
      const TReport& R = Writer.Reports[I];
      const bool RunGoesOn = I + 1 < Writer.Reports.size() && Writer.Reports[I + 1].first == R.first &&
                             Writer.Reports[I + 1].second >= 0;
      if (R.second >= 0 && RunGoesOn) {
        EXPECT_LE(R.second, Writer.Reports[I + 1].second) << I;
      }
      if (R.second < 0 || !RunGoesOn)
        Shape.push_back(R);
    }
    EXPECT_EQ(Shape, Case.Shape);
    ASSERT_FALSE(Delivered.empty());
    EXPECT_EQ(Delivered.back(), Writer.Reports.back());
    auto Next = Writer.Reports.begin();
    for (const TReport& R : Delivered) {
      Next = std::find(Next, Writer.Reports.end(), R);
      ASSERT_NE(Next, Writer.Reports.end()) << R.first << ' ' << R.second;
      ++Next;
    }
  }
}

} // namespace

namespace {

constexpr std::int64_t DeflateBlock = TParallelDeflateStream::BlockSize;
constexpr std::int64_t DeflateThreshold = TParallelDeflateStream::Threshold;

// Where the deflate data of a one-member .gz file begin, after its header.
qsizetype GzBodyStart(const QByteArray& Gz)
{
  const auto Flags = std::uint8_t(Gz.at(3));
  qsizetype Pos = 10;
  if (Flags & 0x04)
    Pos += 2 + qFromLittleEndian<quint16>(Gz.constData() + 10);
  if (Flags & 0x08)
    Pos = Gz.indexOf('\0', Pos) + 1;
  if (Flags & 0x10)
    Pos = Gz.indexOf('\0', Pos) + 1;
  if (Flags & 0x02)
    Pos += 2;
  return Pos;
}

// zlib's gunzip in this process: the data of the one member of Gz, checked
// against its CRC-32 and size; empty with a failure otherwise.
QByteArray ZlibGunzip(const QByteArray& Gz)
{
  z_stream Z{};
  EXPECT_EQ(inflateInit2(&Z, 31), Z_OK);
  QByteArray Out;
  QByteArray Piece(0x100000, '\0');
  Z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Gz.constData()));
  Z.avail_in = uInt(Gz.size());
  int R = Z_OK;
  while (R == Z_OK) {
    Z.next_out = reinterpret_cast<Bytef*>(Piece.data());
    Z.avail_out = uInt(Piece.size());
    R = inflate(&Z, Z_NO_FLUSH);
    Out.append(Piece.constData(), Piece.size() - qsizetype(Z.avail_out));
  }
  const uInt Left = Z.avail_in;
  inflateEnd(&Z);
  EXPECT_EQ(R, Z_STREAM_END);
  EXPECT_EQ(Left, 0u);
  return R == Z_STREAM_END && Left == 0 ? Out : QByteArray();
}

} // namespace

// Sources above the threshold are deflated on several threads; every reader
// takes what they give: the public tools, zlib itself and the engine's own
// readers (with verification, the writer read it back as well).
TEST_F(WriteThreads, LargeSourcesDeflatedOnSeveralThreadsReadEverywhere)
{
  struct TCase
  {
    const char* Name;
    const char* Ext;
    TCopyOptions Options;
    int KeyMode; // 0: no encryption object
    bool Stream; // a stream source of unknown size
  };
  const TCase Cases[] = {
      {"gz", "gz", Watchdog | Opt({coCompress, coVerify}), 0, false},
      {"gz from a stream of unknown size", "gz", Watchdog | Opt({coCompress}), 0, true},
      {"gze", "gze", Watchdog | Opt({coCompress, coVerify}), 2, false},
      {"deflated zip", "zip", Watchdog | Opt({coZipCompress, coCompress, coVerify}), 0, false},
      {"AES zip", "zip", Watchdog | Opt({coZipCompress, coVerify}), 2, false},
  };
  const QByteArray Data = MixedData(qsizetype(DeflateThreshold + DeflateBlock + 4097));
  const QString Source = MakeSource(QStringLiteral("data.txt"), Data);
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const QString Ext = QString::fromLatin1(Case.Ext);
    const QString Dest = Path(QStringLiteral("out.") + Ext);
    std::unique_ptr<TEncryption> Enc;
    if (Case.KeyMode > 0)
      Enc = std::make_unique<TEncryption>(Password, Case.KeyMode, BufSize);
    std::unique_ptr<TWinCopyThread> Writer;
    if (Case.Stream) {
      Writer = std::make_unique<TWinCopyThread>(
          StreamSource(std::make_shared<TTestStream>(Data, 100000), QStringLiteral("data.txt"), -1),
          TDestEntry(Dest), Enc.get(), Case.Options);
    } else {
      Writer = std::make_unique<TWinCopyThread>(Source, TDestEntry(Dest), Enc.get(), Case.Options, BufSize);
    }
    Writer->SetCompressionThreads(4);
    ASSERT_EQ(RunThread(*Writer), 0) << qPrintable(Writer->SysErrorMsg());
    EXPECT_EQ(Entries(FWork.path()), QStringList{QFileInfo(Dest).fileName()});
    EXPECT_TRUE(Restore(Dest, Case.KeyMode) == Data);
    if (Ext == u"gz") {
      const QByteArray Gz = ReadFileBytes(Dest);
      EXPECT_TRUE(ZlibGunzip(Gz) == Data);
      EXPECT_TRUE(RunTool(QStringLiteral("gzip"), {QStringLiteral("-t"), Dest}));
      QByteArray Out;
      EXPECT_TRUE(RunTool(QStringLiteral("gzip"), {QStringLiteral("-dc"), Dest}, &Out));
      EXPECT_TRUE(Out == Data);
    }
    if (Ext == u"zip" && Case.KeyMode == 0) {
      EXPECT_TRUE(RunTool(QStringLiteral("unzip"), {QStringLiteral("-t"), Dest}));
      QByteArray Out;
      EXPECT_TRUE(RunTool(QStringLiteral("unzip"), {QStringLiteral("-p"), Dest}, &Out));
      EXPECT_TRUE(Out == Data);
    }
    if (Ext == u"zip" && Case.KeyMode > 0) {
      EXPECT_TRUE(
          RunTool(QStringLiteral("7z"), {QStringLiteral("t"), QStringLiteral("-p") + Password, Dest}));
    }
    QFile::remove(Dest);
  }
}

// What stays on one thread keeps its bytes: the deflate data of a .gz are
// those of the one-thread deflater for small sources, sources at the
// threshold and any source with one thread asked for; only a larger source on
// several threads gets other (still standard) bytes.
TEST_F(WriteThreads, SmallSourcesAndOneThreadKeepTheirBytes)
{
  struct TCase
  {
    const char* Name;
    qsizetype Size;
    int Threads;
    bool Same; // the bytes of the one-thread deflater
  };
  const TCase Cases[] = {
      {"1 KB", 1000, 0, true},
      {"at the threshold", qsizetype(DeflateThreshold), 0, true},
      {"above, one thread", qsizetype(DeflateThreshold + DeflateBlock + 1), 1, true},
      {"above, several threads", qsizetype(DeflateThreshold + DeflateBlock + 1), 3, false},
  };
  const QByteArray All = MixedData(qsizetype(DeflateThreshold + DeflateBlock + 1));
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const QByteArray Data = All.left(Case.Size);
    const QString Source = MakeSource(QStringLiteral("data.txt"), Data);
    const QString Dest = Path(QStringLiteral("out.gz"));
    TWinCopyThread Writer(Source, TDestEntry(Dest), nullptr, Watchdog | Opt({coCompress}), BufSize);
    Writer.SetCompressionThreads(Case.Threads);
    ASSERT_EQ(RunThread(Writer), 0) << qPrintable(Writer.SysErrorMsg());
    const QByteArray Gz = ReadFileBytes(Dest);
    QByteArray Expected;
    TMemorySink Sink(Expected);
    TZCompressionStream Deflater(Sink, zcDefault, -15);
    ASSERT_TRUE(Deflater.Write(Data.constData(), Data.size()));
    ASSERT_TRUE(Deflater.Finish());
    const qsizetype Body = GzBodyStart(Gz);
    EXPECT_EQ(Gz.mid(Body, Gz.size() - Body - 8) == Expected, Case.Same);
    const auto Crc = std::uint32_t(crc32_z(0, reinterpret_cast<const Bytef*>(Data.constData()), Data.size()));
    EXPECT_EQ(qFromLittleEndian<quint32>(Gz.constData() + Gz.size() - 8), Crc);
    EXPECT_EQ(qFromLittleEndian<quint32>(Gz.constData() + Gz.size() - 4), std::uint32_t(Data.size()));
    QFile::remove(Dest);
  }
}

// A cancel, a full or failing disk and a source that grows end a parallel
// write as they end a one-thread write: with the same code and message, the
// previous destination untouched and nothing left behind.
TEST_F(WriteThreads, ParallelWriteFailsAsOneThreadDoes)
{
  struct TCase
  {
    const char* Name;
    TCopyOptions Options;
    TFault Fault;
    bool GrowSource;
    std::int64_t CancelAt;
    int Code;
  };
  const TCopyOptions Gz = Watchdog | Opt({coCompress});
  const TCopyOptions Zip = Watchdog | Opt({coZipCompress, coCompress});
  const std::int64_t Middle = DeflateThreshold + 2 * DeflateBlock;
  const TCase Cases[] = {
      {"cancelled gz", Gz, fNone, false, Middle, coGzip | ceUserBreak},
      {"cancelled zip", Zip, fNone, false, Middle, coZip | ceUserBreak},
      {"disk full gz", Gz, fDiskFull, false, -1, coGzip | ckError | ceLowDiskSpace},
      {"EIO zip", Zip, fIoError, false, -1, coZip | ckError | ceWriteFile},
      {"grown gz", Gz, fNone, true, -1, coGzip | ckError | ceReadFile},
  };
  const QString Source =
      MakeSource(QStringLiteral("data.txt"), MixedData(qsizetype(Middle + 4 * DeflateBlock)));
  for (const TCase& Case : Cases) {
    QString Messages[2];
    for (const int Threads : {1, 4}) {
      SCOPED_TRACE(std::string(Case.Name) + ", threads " + std::to_string(Threads));
      if (Case.GrowSource)
        (void)MakeSource(QStringLiteral("data.txt"), MixedData(qsizetype(Middle + 4 * DeflateBlock)));
      const QString Dest = PrepareDest();
      TProbedWriter Writer(Source, TDestEntry(Dest), nullptr, Case.Options, BufSize);
      Writer.SetCompressionThreads(Threads);
      Writer.Fault = Case.Fault;
      Writer.GrowSource = Case.GrowSource;
      Writer.CancelAt = Case.CancelAt;
      EXPECT_EQ(RunThread(Writer), Case.Code) << qPrintable(Writer.SysErrorMsg());
      Messages[Threads == 1 ? 0 : 1] = Writer.SysErrorMsg();
      ExpectUntouched(Dest);
    }
    EXPECT_EQ(Messages[0], Messages[1]) << Case.Name;
  }
}

#include "engine/ZCompressionStream.h"
#include "tests/engine/StreamTestData.h"

#include <QCoreApplication>
#include <QProcess>

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <random>
#include <sched.h>

namespace {

// What Python's zlib inflates out of raw deflate data; empty with a failure
// when the data do not end exactly at the end of the deflate stream.
QByteArray PythonInflate(const QByteArray& Compressed)
{
  static int Argc = 1;
  static char Arg0[] = "ZCompressionStreamTest";
  static char* Argv[] = {Arg0, nullptr};
  static QCoreApplication* App = QCoreApplication::instance() ? nullptr : new QCoreApplication(Argc, Argv);
  (void)App;

  const QString Script = QStringLiteral("import sys, zlib\n"
                                        "d = zlib.decompressobj(-15)\n"
                                        "sys.stdout.buffer.write(d.decompress(sys.stdin.buffer.read()))\n"
                                        "sys.exit(0 if d.eof and not d.unused_data else 3)\n");
  QProcess Python;
  Python.start(QStringLiteral("python3"), {QStringLiteral("-c"), Script});
  Python.write(Compressed);
  Python.closeWriteChannel();
  EXPECT_TRUE(Python.waitForFinished(60000));
  EXPECT_EQ(Python.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(Python.exitCode(), 0) << Python.readAllStandardError().toStdString();
  return Python.readAllStandardOutput();
}

// Takes Capacity bytes, then fails with ENOSPC as a full disk does, after
// storing the part that still fitted.
class TFullDiskSink : public TByteSink
{
public:
  explicit TFullDiskSink(std::int64_t Capacity) : FCapacity(Capacity) {}

  bool Write(const void* Data, std::int64_t Size) override
  {
    const std::int64_t Fits = std::min<std::int64_t>(Size, FCapacity - FData.size());
    FData.append(static_cast<const char*>(Data), Fits);
    if (Fits == Size)
      return true;
    FError = ENOSPC;
    return false;
  }

  QByteArray FData;

private:
  std::int64_t FCapacity;
};

struct TLevelCase
{
  TZCompressionLevel Level;
  int PythonLevel;
  QByteArray Empty; // the whole output for no input
};

} // namespace

TEST(ZCompressionStream, LevelsReadByPython)
{
  const TLevelCase Cases[] = {
      {zcNone, 0, QByteArray("\x01\x00\x00\xff\xff", 5)},
      {zcFastest, 1, QByteArray("\x03\x00", 2)},
      {zcDefault, 6, QByteArray("\x03\x00", 2)},
      {zcMax, 9, QByteArray("\x03\x00", 2)},
  };
  const QByteArray Plain = MixedData(1048583);
  std::map<int, qsizetype> Sizes;
  for (const TLevelCase& Case : Cases) {
    SCOPED_TRACE(Case.PythonLevel);
    {
      QByteArray Out;
      TMemorySink Sink(Out);
      TZCompressionStream Stream(Sink, Case.Level, -15);
      ASSERT_TRUE(Stream.Finish());
      EXPECT_EQ(Out, Case.Empty);
      EXPECT_EQ(Stream.CompressionRate(), 0);
    }
    QByteArray Out;
    TMemorySink Sink(Out);
    TZCompressionStream Stream(Sink, Case.Level, -15);
    ASSERT_TRUE(Stream.Write(Plain.constData(), Plain.size()));
    ASSERT_TRUE(Stream.Finish());
    EXPECT_EQ(Stream.TotalIn(), Plain.size());
    EXPECT_EQ(Stream.CompressionRate() > 0, Case.Level != zcNone);
    EXPECT_TRUE(PythonInflate(Out) == Plain);
    Sizes[Case.PythonLevel] = Out.size();
  }
  EXPECT_GT(Sizes[0], Plain.size());
  EXPECT_LE(Sizes[9], Sizes[6]);
  EXPECT_LT(Sizes[6], Sizes[1]);
}

struct TFullDiskCase
{
  const char* Name;
  qsizetype PlainSize;
  std::int64_t Capacity;
  bool WriteOk; // the failure comes only with Finish
};

// Random data compress to about their own size, so their output blocks fill
// while writing.
TEST(ZCompressionStream, FullDisk)
{
  const TFullDiskCase Cases[] = {
      {"first block, while writing", 300000, 0, false},
      {"second block, while writing", 300000, 65536 + 100, false},
      {"only block, in Finish", 1000, 100, true},
      {"last part after a full block, in Finish", 150000, 65536, true},
  };
  for (const TFullDiskCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const QByteArray Plain = MixedData(Case.PlainSize);
    TFullDiskSink Sink(Case.Capacity);
    TZCompressionStream Stream(Sink, zcDefault, -15);
    EXPECT_EQ(Stream.Write(Plain.constData(), Plain.size()), Case.WriteOk);
    EXPECT_FALSE(Stream.Finish());
    EXPECT_EQ(Stream.Error(), ENOSPC);
    EXPECT_FALSE(Stream.Finish());
    EXPECT_EQ(Sink.FData.size(), Case.Capacity);
  }
}

// Destroying an unfinished stream (a cancelled copy) writes nothing more: the
// destination never looks complete.
TEST(ZCompressionStream, AbandonedStreamWritesNoEnd)
{
  QByteArray Out;
  {
    TMemorySink Sink(Out);
    TZCompressionStream Stream(Sink, zcDefault, -15);
    ASSERT_TRUE(Stream.Write("abc", 3));
  }
  EXPECT_TRUE(Out.isEmpty());
}

TEST(ZCompressionStream, Refusals)
{
  QByteArray Out;
  TMemorySink Sink(Out);
  try {
    TZCompressionStream Stream(Sink, zcDefault, 99);
    ADD_FAILURE() << "window bits 99 taken";
  } catch (const EZCompressionError& E) {
    EXPECT_EQ(E.Message(), QStringLiteral("stream error"));
  }
  TZCompressionStream Stream(Sink, zcDefault, -15);
  ASSERT_TRUE(Stream.Finish());
  try {
    (void)Stream.Write("x", 1);
    ADD_FAILURE() << "a write after Finish taken";
  } catch (const EZCompressionError& E) {
    EXPECT_EQ(E.Message(), QStringLiteral("Invalid ZStream operation!"));
  }
}

namespace {

constexpr std::int64_t Block = TParallelDeflateStream::BlockSize;
constexpr std::int64_t Threshold = TParallelDeflateStream::Threshold;

enum TDataKind
{
  dkMixed,
  dkRandom, // incompressible
  dkZeros,  // compresses about 1000 to 1
};

QByteArray KindData(TDataKind Kind, qsizetype Size)
{
  switch (Kind) {
  case dkMixed:
    return MixedData(Size);
  case dkRandom: {
    std::mt19937 Random{std::uint32_t(Size)};
    QByteArray Data(Size, Qt::Uninitialized);
    for (char& C : Data)
      C = char(Random());
    return Data;
  }
  case dkZeros:
    return QByteArray(Size, '\0');
  }
  return {};
}

// Stored data come out in blocks as the writes came in: both streams are
// given the same pieces, which do not line up with the parallel blocks.
constexpr qsizetype Piece = 777777;

// Plain through a parallel stream; Parallel tells whether workers took it.
QByteArray ParallelDeflate(const QByteArray& Plain, int Threads, std::int64_t SizeHint, bool* Parallel = nullptr,
                           TZCompressionLevel Level = zcDefault)
{
  QByteArray Out;
  TMemorySink Sink(Out);
  TParallelDeflateStream Stream(Sink, Level, Threads, SizeHint);
  for (qsizetype Pos = 0; Pos < Plain.size(); Pos += Piece)
    EXPECT_TRUE(Stream.Write(Plain.constData() + Pos, std::min(Piece, Plain.size() - Pos)));
  EXPECT_TRUE(Stream.Finish());
  EXPECT_EQ(Stream.TotalIn(), Plain.size());
  EXPECT_EQ(Stream.Crc(), crc32_z(0, reinterpret_cast<const Bytef*>(Plain.constData()), std::size_t(Plain.size())));
  if (Parallel)
    *Parallel = Stream.Parallel();
  return Out;
}

// zlib's inflate of raw deflate data in this process; a failure when the
// data do not end exactly with the end of the deflate stream.
testing::AssertionResult Inflates(const QByteArray& Compressed, const QByteArray& Expected)
{
  z_stream Z{};
  if (inflateInit2(&Z, -15) != Z_OK)
    return testing::AssertionFailure() << "inflateInit2";
  QByteArray Out(Expected.size() + 1, '\0');
  Z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Compressed.constData()));
  Z.avail_in = uInt(Compressed.size());
  Z.next_out = reinterpret_cast<Bytef*>(Out.data());
  Z.avail_out = uInt(Out.size());
  const int R = inflate(&Z, Z_FINISH);
  const uLong Produced = Z.total_out;
  const uInt Left = Z.avail_in;
  inflateEnd(&Z);
  if (R != Z_STREAM_END)
    return testing::AssertionFailure() << "inflate: " << R;
  if (Left != 0)
    return testing::AssertionFailure() << Left << " bytes after the end of the stream";
  Out.truncate(qsizetype(Produced));
  if (Out != Expected)
    return testing::AssertionFailure() << "inflated " << Produced << " bytes, not the input";
  return testing::AssertionSuccess();
}

} // namespace

// Whatever stays on one thread gives exactly the one-thread stream's bytes:
// inputs up to the threshold (of known size or not), one thread asked for,
// and stored data.
TEST(ParallelDeflateStream, SmallInputsAndOneThreadKeepTheirBytes)
{
  struct TCase
  {
    const char* Name;
    qsizetype Size;
    int Threads;
    std::int64_t SizeHint;
    TZCompressionLevel Level;
  };
  const TCase Cases[] = {
      {"1 KB", 1000, 4, 1000, zcDefault},
      {"1 KB of unknown size", 1000, 4, -1, zcDefault},
      {"empty of unknown size", 0, 4, -1, zcDefault},
      {"at the threshold", qsizetype(Threshold), 4, Threshold, zcFastest},
      {"at the threshold, size unknown", qsizetype(Threshold), 4, -1, zcDefault},
      {"just under the threshold, size unknown", qsizetype(Threshold - 1), 0, -1, zcFastest},
      {"one thread above the threshold", qsizetype(Threshold + Block + 1), 1, Threshold + Block + 1, zcFastest},
      {"stored above the threshold", qsizetype(Threshold + 1), 4, -1, zcNone},
  };
  const QByteArray All = MixedData(qsizetype(Threshold + Block + 1));
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const QByteArray Plain = All.left(Case.Size);
    bool Parallel = true;
    EXPECT_TRUE(ParallelDeflate(Plain, Case.Threads, Case.SizeHint, &Parallel, Case.Level) ==
                Deflate(Plain, Piece, Case.Level));
    EXPECT_FALSE(Parallel);
  }
}

// Above the threshold the blocks are deflated on workers and joined into one
// stream that zlib reads back whole, at the block and threshold boundaries,
// for data that do not compress and data that compress very well.
TEST(ParallelDeflateStream, LargeInputsInflateToTheInput)
{
  struct TCase
  {
    const char* Name;
    qsizetype Size;
    std::int64_t SizeHint;
    TDataKind Kind;
    TZCompressionLevel Level;
  };
  const TCase Cases[] = {
      {"one byte over the threshold, size unknown", qsizetype(Threshold + 1), -1, dkMixed, zcDefault},
      {"whole blocks", qsizetype(Threshold + Block), Threshold + Block, dkZeros, zcDefault},
      {"one byte into a block, random", qsizetype(Threshold + Block + 1), Threshold + Block + 1, dkRandom,
       zcFastest},
      {"size unknown, random", qsizetype(Threshold + 3 * Block - 1), -1, dkRandom, zcDefault},
      {"shorter than announced", qsizetype(2 * Block + 3), Threshold + 1, dkMixed, zcMax},
      {"nothing though more was announced", 0, Threshold + 1, dkZeros, zcDefault},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const QByteArray Plain = KindData(Case.Kind, Case.Size);
    bool Parallel = false;
    const QByteArray Out = ParallelDeflate(Plain, 4, Case.SizeHint, &Parallel, Case.Level);
    EXPECT_TRUE(Parallel);
    EXPECT_TRUE(Inflates(Out, Plain));
    if (Case.Kind == dkZeros) {
      EXPECT_LT(Out.size(), Plain.size() / 500 + 100);
    }
    if (Case.Kind == dkRandom) {
      EXPECT_LT(Out.size(), Plain.size() + Plain.size() / 100);
    }
  }
  // The same input gives the same bytes whatever the number of workers.
  const QByteArray Plain = MixedData(qsizetype(Threshold + 2 * Block + 5));
  EXPECT_TRUE(ParallelDeflate(Plain, 2, -1) == ParallelDeflate(Plain, 8, Plain.size()));
}

TEST(ParallelDeflateStream, WorkerCount)
{
  cpu_set_t Set;
  CPU_ZERO(&Set);
  ASSERT_EQ(sched_getaffinity(0, sizeof(Set), &Set), 0);
  const int Automatic = std::min(CPU_COUNT(&Set), TParallelDeflateStream::MaxThreads);
  const std::pair<int, int> Cases[] = {{0, Automatic}, {-1, Automatic}, {1, 1}, {3, 3}, {100, 8}};
  for (const auto& [Asked, Expected] : Cases)
    EXPECT_EQ(TParallelDeflateStream::WorkerCount(Asked), Expected) << Asked;
}

// A full disk in the middle of a parallel run is reported as by the one-thread
// stream: the errno, every later call failing, nothing more written.
TEST(ParallelDeflateStream, FullDisk)
{
  const std::int64_t Capacities[] = {0, 65536 + 100, 3 * Block};
  const QByteArray Plain = KindData(dkRandom, qsizetype(Threshold + 4 * Block));
  for (const std::int64_t Capacity : Capacities) {
    SCOPED_TRACE(Capacity);
    TFullDiskSink Sink(Capacity);
    TParallelDeflateStream Stream(Sink, zcDefault, 4, Plain.size());
    const bool WriteOk = Stream.Write(Plain.constData(), Plain.size());
    EXPECT_FALSE(WriteOk && Stream.Finish());
    EXPECT_EQ(Stream.Error(), ENOSPC);
    EXPECT_FALSE(Stream.Write("x", 1));
    EXPECT_FALSE(Stream.Finish());
    EXPECT_EQ(Stream.Error(), ENOSPC);
    EXPECT_EQ(Sink.FData.size(), Capacity);
  }
}

// An abandoned parallel stream (a cancel) stops its workers and never ends
// the deflate stream, whichever blocks were in flight.
TEST(ParallelDeflateStream, AbandonedStreamWritesNoEnd)
{
  const QByteArray Plain = KindData(dkRandom, qsizetype(Threshold + 6 * Block));
  for (const qsizetype Taken : {qsizetype(Threshold + 2), Plain.size()}) {
    SCOPED_TRACE(Taken);
    QByteArray Out;
    {
      TMemorySink Sink(Out);
      TParallelDeflateStream Stream(Sink, zcMax, 4, -1);
      ASSERT_TRUE(Stream.Write(Plain.constData(), Taken));
      EXPECT_TRUE(Stream.Parallel());
    }
    EXPECT_LT(Out.size(), Taken);
    z_stream Z{};
    ASSERT_EQ(inflateInit2(&Z, -15), Z_OK);
    QByteArray Sink(Plain.size(), '\0');
    Z.next_in = reinterpret_cast<Bytef*>(Out.data());
    Z.avail_in = uInt(Out.size());
    Z.next_out = reinterpret_cast<Bytef*>(Sink.data());
    Z.avail_out = uInt(Sink.size());
    EXPECT_NE(inflate(&Z, Z_FINISH), Z_STREAM_END);
    inflateEnd(&Z);
  }
}

TEST(ParallelDeflateStream, Refusals)
{
  QByteArray Out;
  TMemorySink Sink(Out);
  TParallelDeflateStream Stream(Sink, zcDefault, 4, Threshold + 1);
  ASSERT_TRUE(Stream.Write("abc", 3));
  ASSERT_TRUE(Stream.Finish());
  EXPECT_TRUE(Inflates(Out, QByteArray("abc")));
  try {
    (void)Stream.Write("x", 1);
    ADD_FAILURE() << "a write after Finish taken";
  } catch (const EZCompressionError& E) {
    EXPECT_EQ(E.Message(), QStringLiteral("Invalid ZStream operation!"));
  }
}

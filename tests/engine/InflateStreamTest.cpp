#include "engine/InflateStream.h"

#include "engine/ZCompressionStream.h"
#include "tests/engine/StreamTestData.h"

#include <QCoreApplication>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace {

// Reads Stream to its end in reads whose sizes go round Pieces; a failed read
// ends the test case.
QByteArray ReadToEnd(TZDecompressionStream& Stream, std::initializer_list<std::int64_t> Pieces = {524288})
{
  QByteArray Out;
  std::vector<char> Buffer(*std::max_element(Pieces.begin(), Pieces.end()));
  for (size_t Call = 0;; ++Call) {
    const std::int64_t N = Stream.Read(Buffer.data(), Pieces.begin()[Call % Pieces.size()]);
    EXPECT_GE(N, 0) << "errno " << Stream.Error();
    if (N <= 0)
      return Out;
    Out.append(Buffer.data(), N);
  }
}

QByteArray PythonDeflate(const QByteArray& Plain, int Level)
{
  static int Argc = 1;
  static char Arg0[] = "InflateStreamTest";
  static char* Argv[] = {Arg0, nullptr};
  static QCoreApplication* App = QCoreApplication::instance() ? nullptr : new QCoreApplication(Argc, Argv);
  (void)App;

  const QString Script =
      QStringLiteral("import sys, zlib\n"
                     "c = zlib.compressobj(int(sys.argv[1]), zlib.DEFLATED, -15)\n"
                     "sys.stdout.buffer.write(c.compress(sys.stdin.buffer.read()) + c.flush())\n");
  QProcess Python;
  Python.start(QStringLiteral("python3"), {QStringLiteral("-c"), Script, QString::number(Level)});
  Python.write(Plain);
  Python.closeWriteChannel();
  EXPECT_TRUE(Python.waitForFinished(60000));
  EXPECT_EQ(Python.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(Python.exitCode(), 0) << Python.readAllStandardError().toStdString();
  return Python.readAllStandardOutput();
}

const QByteArray Trailer = "TRAILER!";

} // namespace

// The compressed data come in reads of 1, 7 or 4096 bytes, followed by a
// trailer; the limit is the compressed size, so the trailer stays unread. In
// the deflate data of "abcdefgh" x 3 the last byte holds the end of the one
// match and the end-of-block code, so zlib has taken all input while reads of
// 1, 7 and 13 bytes leave the match's last 3 bytes still to come.
TEST(InflateStream, RoundTripsInPieces)
{
  std::vector<QByteArray> Plains;
  for (qsizetype Size : {0, 1, 65535, 65536, 1048583})
    Plains.push_back(MixedData(Size));
  Plains.push_back("abcdefghabcdefghabcdefgh");
  for (const QByteArray& Plain : Plains)
    for (qsizetype Piece : {1, 7, 4096}) {
      SCOPED_TRACE(testing::Message() << "size " << Plain.size() << ", piece " << Piece);
      const QByteArray Compressed = Deflate(Plain, Piece);
      const QByteArray Source = Compressed + Trailer;
      TPieceSource Input(Source, Piece);
      TZDecompressionStream Stream(Input, Compressed.size(), -15);
      EXPECT_TRUE(ReadToEnd(Stream, {1, 7, 13, 4093, 65537, 524287}) == Plain);
      EXPECT_EQ(Stream.Read(nullptr, 0), 0);
      EXPECT_TRUE(Stream.UnusedInput().isEmpty());
      EXPECT_EQ(Input.Rest(), Trailer);
    }
}

TEST(InflateStream, ReadsPythonDeflate)
{
  for (int Level : {0, 1, 6, 9})
    for (qsizetype Size : {0, 1048583}) {
      SCOPED_TRACE(testing::Message() << "level " << Level << ", size " << Size);
      const QByteArray Plain = MixedData(Size);
      const QByteArray Compressed = PythonDeflate(Plain, Level);
      ASSERT_FALSE(Compressed.isEmpty());
      TMemorySource Source(Compressed);
      TZDecompressionStream Stream(Source, Compressed.size(), -15);
      EXPECT_TRUE(ReadToEnd(Stream) == Plain);
    }
}

// What comes out of a limited stream.
enum TOutput
{
  opAll,     // the whole plain data
  opPrefix,  // the plain data or a part of their start
  opShorter, // a part of their start, short of the end
  opNothing
};

struct TLimitCase
{
  const char* Name;
  std::function<std::int64_t(std::int64_t)> Limit; // of the compressed size
  TOutput Output;
  QByteArray Unused; // taken behind the deflate data
  QByteArray Rest;   // left in the source
};

TEST(InflateStream, LimitOnCompressedBytes)
{
  const QByteArray Plain = MixedData(200000);
  const QByteArray Compressed = Deflate(Plain, 4096);
  const QByteArray Source = Compressed + Trailer;
  const TLimitCase Cases[] = {
      {"at the end", [](std::int64_t C) { return C; }, opAll, "", Trailer},
      {"past the end", [](std::int64_t C) { return C + 5; }, opAll, "TRAIL", "ER!"},
      {"one byte short", [](std::int64_t C) { return C - 1; }, opPrefix, "", Source.right(9)},
      {"half", [](std::int64_t C) { return C / 2; }, opShorter, "", Source.mid(Compressed.size() / 2)},
      {"none", [](std::int64_t) { return 0; }, opNothing, "", Source},
      {"negative", [](std::int64_t) { return -1; }, opNothing, "", Source},
  };
  for (const TLimitCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TPieceSource Input(Source, 1 << 20);
    TZDecompressionStream Stream(Input, Case.Limit(Compressed.size()), -15);
    const QByteArray Out = ReadToEnd(Stream);
    EXPECT_TRUE(Plain.startsWith(Out));
    if (Case.Output == opAll) {
      EXPECT_EQ(Out.size(), Plain.size());
    } else if (Case.Output == opShorter) {
      EXPECT_LT(Out.size(), Plain.size());
    } else if (Case.Output == opNothing) {
      EXPECT_TRUE(Out.isEmpty());
    }
    EXPECT_EQ(Stream.UnusedInput().toByteArray(), Case.Unused);
    EXPECT_EQ(Input.Rest(), Case.Rest);
  }
}

struct TCorruptCase
{
  const char* Name;
  QByteArray Data;
  int WindowBits;
  const char* Message;
};

TEST(InflateStream, CorruptDataAndRefusedSettings)
{
  const TCorruptCase Cases[] = {
      {"reserved block type", QByteArray("\x07\x00", 2), -15, "data error"},
      {"stored length check", QByteArray("\x01\x05\x00\x00\x00", 5), -15, "data error"},
      {"raw data read as zlib format", QByteArray("\x4b\x4c\x04\x00", 4), 15, "data error"},
      {"preset dictionary", QByteArray("\x78\xbb\x00\x00\x00\x01", 6), 15, "need dictionary"},
      {"window bits", QByteArray(), 99, "stream error"},
  };
  for (const TCorruptCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TMemorySource Source(Case.Data);
    try {
      TZDecompressionStream Stream(Source, Case.Data.size(), Case.WindowBits);
      char Buffer[64];
      (void)Stream.Read(Buffer, sizeof Buffer);
      ADD_FAILURE() << "no exception";
    } catch (const EZDecompressionError& E) {
      EXPECT_EQ(E.Message().toStdString(), Case.Message);
    }
  }
}

// Every plain byte that the input before a source failure holds still comes
// out (as much as a limit at that point gives); the failure follows with the
// source's errno.
TEST(InflateStream, SourceFailure)
{
  const QByteArray Plain = MixedData(300000);
  const QByteArray Compressed = Deflate(Plain, 4096);
  const std::int64_t FailAt = Compressed.size() / 2;
  TPieceSource Limited(Compressed, 1 << 20);
  TZDecompressionStream Expected(Limited, FailAt, -15);
  const QByteArray Before = ReadToEnd(Expected);
  ASSERT_GT(Before.size(), 0);

  TPieceSource Input(Compressed, 1 << 20, FailAt);
  TZDecompressionStream Stream(Input, Compressed.size(), -15);
  QByteArray Out;
  std::vector<char> Buffer(524288);
  std::int64_t N;
  while ((N = Stream.Read(Buffer.data(), std::int64_t(Buffer.size()))) > 0)
    Out.append(Buffer.data(), N);
  EXPECT_EQ(N, -1);
  EXPECT_EQ(Stream.Error(), EIO);
  EXPECT_TRUE(Out == Before);
}

// Both inflaters, zlib's and ISA-L's, on the same input: the same plain bytes
// in the same reads, the same errors, the same input taken.
#include "engine/Containers.h"
#include "engine/InflateStream.h"
#include "engine/ZCompressionStream.h"
#include "tests/engine/StreamTestData.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

const TInflateBackend Backends[] = {TInflateBackend::Zlib, TInflateBackend::Isal};

// Puts the default library back after a test that switched.
class InflateBackends : public testing::Test
{
protected:
  void SetUp() override
  {
    if (!InflateBackendAvailable(TInflateBackend::Isal))
      GTEST_SKIP() << "built without ISA-L";
    FDefault = InflateBackend();
  }
  void TearDown() override { SetInflateBackend(FDefault); }

private:
  TInflateBackend FDefault = TInflateBackend::Zlib;
};

QByteArray RandomData(qsizetype Size)
{
  std::mt19937_64 Random(99);
  QByteArray Data(Size, Qt::Uninitialized);
  for (qsizetype i = 0; i < Size; ++i)
    Data[i] = char(Random());
  return Data;
}

// Real text: the engine's own sources.
QByteArray RealData()
{
  QByteArray Data;
  const QDir Dir(QStringLiteral(KELDRA_FIXTURES_DIR "/../../engine"));
  for (const QString& Name : Dir.entryList({QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDir::Name)) {
    QFile File(Dir.filePath(Name));
    if (File.open(QIODevice::ReadOnly))
      Data += File.readAll();
  }
  return Data;
}

QByteArray Compress(const QByteArray& Plain, TZCompressionLevel Level, int WindowBits)
{
  QByteArray Out;
  TMemorySink Sink(Out);
  TZCompressionStream Stream(Sink, Level, WindowBits);
  EXPECT_TRUE(Stream.Write(Plain.constData(), Plain.size()));
  EXPECT_TRUE(Stream.Finish());
  return Out;
}

void PutLe32(QByteArray& Data, std::uint32_t Value)
{
  for (int i = 0; i < 4; ++i)
    Data.append(char(Value >> (8 * i)));
}

struct TOutcome
{
  QByteArray Out;     // what the reads gave before the end or a failure
  std::string Error;  // the exception's text
  int Errno = 0;      // of a failed read
  bool Ended = false;
  QByteArray Unused;
  QByteArray Rest;    // left in the source
};

struct TReadPlan
{
  std::int64_t Limit;
  int WindowBits = -15;
  std::int64_t InPiece = 65536;
  std::vector<std::int64_t> OutPieces = {262144};
  std::int64_t FailAt = -1;
};

TOutcome Inflate(TInflateBackend Backend, const QByteArray& Input, const TReadPlan& Plan)
{
  EXPECT_TRUE(SetInflateBackend(Backend));
  TPieceSource Source(Input, Plan.InPiece, Plan.FailAt);
  TOutcome Result;
  try {
    TZDecompressionStream Stream(Source, Plan.Limit, Plan.WindowBits);
    std::vector<char> Buffer(*std::max_element(Plan.OutPieces.begin(), Plan.OutPieces.end()));
    for (size_t Call = 0;; ++Call) {
      const std::int64_t N = Stream.Read(Buffer.data(), Plan.OutPieces[Call % Plan.OutPieces.size()]);
      if (N < 0)
        Result.Errno = Stream.Error();
      if (N <= 0)
        break;
      Result.Out.append(Buffer.data(), N);
    }
    Result.Ended = Stream.Ended();
    Result.Unused = Stream.UnusedInput().toByteArray();
  } catch (const EZDecompressionError& E) {
    Result.Error = E.Message().toStdString();
  }
  Result.Rest = Source.Rest();
  return Result;
}

// Runs Plan on both libraries, expects the same outcome and answers zlib's.
// Where a damaged block header makes a code set incomplete, zlib refuses the
// header and ISA-L only the first code that the set lacks: the error is the
// same, but reads of a few bytes may get more plain bytes before it from ISA-L
// (SameBytes false), a prefix of what an intact header would have given.
// A damaged stream that neither fails nor ends (Damaged: the change made it
// run past the end of its input) is cut short: one library may hold back
// plain bytes at the cut that the other gives, and one's bytes are a prefix
// of the other's.
TOutcome InflateBoth(const QByteArray& Input, const TReadPlan& Plan, bool SameBytes = true,
                     bool Damaged = false)
{
  const TOutcome Zlib = Inflate(TInflateBackend::Zlib, Input, Plan);
  const TOutcome Isal = Inflate(TInflateBackend::Isal, Input, Plan);
  EXPECT_EQ(Zlib.Error, Isal.Error);
  EXPECT_EQ(Zlib.Errno, Isal.Errno);
  if (Damaged && Zlib.Error.empty() && !Zlib.Ended && !Isal.Ended) {
    const bool ZlibShorter = Zlib.Out.size() <= Isal.Out.size();
    EXPECT_TRUE(ZlibShorter ? Isal.Out.startsWith(Zlib.Out) : Zlib.Out.startsWith(Isal.Out))
        << "plain bytes differ";
  } else if (SameBytes || Zlib.Error.empty()) {
    EXPECT_EQ(Zlib.Out.size(), Isal.Out.size());
    EXPECT_TRUE(Zlib.Out == Isal.Out) << "plain bytes differ";
  } else {
    EXPECT_TRUE(Isal.Out.startsWith(Zlib.Out)) << "plain bytes differ";
  }
  EXPECT_EQ(Zlib.Ended, Isal.Ended);
  EXPECT_EQ(Zlib.Unused.toHex().toStdString(), Isal.Unused.toHex().toStdString());
  EXPECT_EQ(Zlib.Rest.size(), Isal.Rest.size());
  return Zlib;
}

// A gzip member around Body (raw deflate of Plain) with the header fields
// Flags asks for.
QByteArray GzipMember(const QByteArray& Plain, std::uint8_t Flags = 0)
{
  QByteArray Header("\x1f\x8b\x08", 3);
  Header.append(char(Flags));
  Header.append("\x01\x02\x03\x04\x00\x03", 6);
  if (Flags & 0x04)
    Header.append("\x05\x00" "AB\x01\x00\x00", 7);
  if (Flags & 0x08)
    Header.append("name.tar", 9);
  if (Flags & 0x10)
    Header.append("a comment", 10);
  if (Flags & 0x02) {
    const std::uint32_t Crc = UpdateCrc32(0, Header.constData(), Header.size());
    Header.append(char(Crc));
    Header.append(char(Crc >> 8));
  }
  QByteArray Member = Header + Compress(Plain, zcDefault, -15);
  PutLe32(Member, UpdateCrc32(0, Plain.constData(), Plain.size()));
  PutLe32(Member, std::uint32_t(Plain.size()));
  return Member;
}

} // namespace

// Intact streams of every kind of block, in input and output pieces of odd
// sizes: the plain data whole on both, the limit kept, the end seen.
TEST_F(InflateBackends, IntactStreams)
{
  struct TData
  {
    const char* Name;
    QByteArray Plain;
    std::vector<std::int64_t> InPieces;
  };
  const TData Datas[] = {
      {"empty", QByteArray(), {1, 65536}},
      {"small mixed", MixedData(70001), {1, 7, 4093}},
      {"real text", RealData(), {7, 4093, 1 << 20}},
      {"large mixed", MixedData(2 << 20, 5), {4093, 65536}},
      {"large random", RandomData(4 << 20), {65536}},
  };
  const std::vector<std::int64_t> OutPlans[] = {{1, 7, 13, 4093, 65537}, {262144}, {1 << 22}};
  const QByteArray Trailer = "TRAILER!";
  for (const TData& Data : Datas) {
    for (TZCompressionLevel Level : {zcNone, zcFastest, zcDefault, zcMax}) {
      // Large data at two levels only: compressing them takes the time.
      if ((Level == zcNone || Level == zcMax) && Data.Plain.size() > (1 << 20))
        continue;
      // The zlib and gzip wrappers stay with zlib (WrappersAndSmallStreams).
      for (int WindowBits : {-15}) {
        const QByteArray Compressed = Compress(Data.Plain, Level, WindowBits);
        const QByteArray Input = Compressed + Trailer;
        for (std::int64_t InPiece : Data.InPieces)
          for (const std::vector<std::int64_t>& OutPieces : OutPlans) {
            if (InPiece < 100 && Data.Plain.size() > 100000 && OutPieces.size() == 1 && OutPieces[0] > 262144)
              continue;
            SCOPED_TRACE(testing::Message() << Data.Name << ", level " << int(Level) << ", window bits "
                                            << WindowBits << ", in " << InPiece << ", out " << OutPieces[0]);
            // Up to the end, and 5 bytes beyond it.
            for (std::int64_t Over : {0, 5}) {
              const TOutcome Result = InflateBoth(Input, {Compressed.size() + Over, WindowBits, InPiece, OutPieces});
              EXPECT_EQ(Result.Error, "");
              EXPECT_TRUE(Result.Out == Data.Plain);
              EXPECT_TRUE(Result.Ended);
              // Taken in pieces, the input may stop at the end of the data.
              EXPECT_EQ(Result.Unused + Result.Rest, Trailer);
              EXPECT_LE(Result.Unused.size(), Over);
            }
          }
      }
    }
  }
}

// Streams cut short anywhere and streams with a byte changed anywhere: the
// same plain bytes up to the same point and the same error on both.
TEST_F(InflateBackends, DamagedAndTruncatedStreams)
{
  const QByteArray Plain = MixedData(150000, 17) + RealData().left(150000);
  for (TZCompressionLevel Level : {zcFastest, zcDefault}) {
    const QByteArray Compressed = Compress(Plain, Level, -15);
    std::mt19937 Random(unsigned(Level) + 1);
    int Errors = 0;
    for (int i = 0; i < 120; ++i) {
      QByteArray Damaged = Compressed;
      // The first bytes (block headers and code lengths) more often.
      const qsizetype At = i < 40 ? i : qsizetype(Random() % Compressed.size());
      const char Mask = char(i % 3 == 0 ? 0x01 : i % 3 == 1 ? 0x80 : 1 + Random() % 255);
      Damaged[At] = char(Damaged[At] ^ Mask);
      for (const std::vector<std::int64_t>& OutPieces :
           {std::vector<std::int64_t>{1, 7, 4093}, std::vector<std::int64_t>{65536}}) {
        SCOPED_TRACE(testing::Message() << "level " << int(Level) << ", byte " << At << " ^ " << int(std::uint8_t(Mask))
                                        << ", out " << OutPieces[0]);
        const TOutcome Result = InflateBoth(Damaged, {Damaged.size(), -15, i % 2 ? 4093 : 65536, OutPieces},
                                            OutPieces.size() == 1, true);
        Errors += !Result.Error.empty();
      }
    }
    EXPECT_GT(Errors, 50); // most changes are found
    for (std::int64_t Cut : {std::int64_t(0), std::int64_t(1), std::int64_t(2), std::int64_t(Compressed.size() / 3),
                             std::int64_t(Compressed.size() - 1)}) {
      SCOPED_TRACE(testing::Message() << "cut at " << Cut);
      const TOutcome Result = InflateBoth(Compressed.left(Cut), {Compressed.size(), -15, 4093});
      EXPECT_EQ(Result.Error, "");
      EXPECT_FALSE(Result.Ended);
      EXPECT_TRUE(Plain.startsWith(Result.Out));
      // The last byte may hold no more than the end of the final block.
      if (Cut < Compressed.size() - 1) {
        EXPECT_LT(Result.Out.size(), Plain.size());
      }
    }
  }
}

// The gzip and zlib wrappers: header fields, checks of the trailer, members
// one after another, refused headers; raw streams of no plain data at all.
TEST_F(InflateBackends, WrappersAndSmallStreams)
{
  const QByteArray Plain = MixedData(100000, 3);
  const QByteArray Member = GzipMember(Plain);
  const QByteArray Second = GzipMember("second member\n");
  auto Changed = [](QByteArray Data, qsizetype At, char Value) {
    Data[At < 0 ? Data.size() + At : At] = Value;
    return Data;
  };
  auto Flipped = [](QByteArray Data, qsizetype At) {
    At = At < 0 ? Data.size() + At : At;
    Data[At] = char(Data[At] ^ 1);
    return Data;
  };
  const QByteArray Zlib = Compress(Plain, zcDefault, 15);
  QByteArray SmallWindow = Compress(QByteArray(3000, 'x') + MixedData(3000, 9) + MixedData(3000, 9), zcDefault, 15);
  SmallWindow[0] = char(0x08); // a window of 256 bytes declared...
  SmallWindow[1] = char(0x1d); // ...(header check 0x081d % 31 == 0) but distances of 3000 used
  struct TCase
  {
    const char* Name;
    QByteArray Input;
    int WindowBits;
    const char* Error;
    bool Ended;
  };
  const TCase Cases[] = {
      {"gzip", Member, 31, "", true},
      {"gzip with every header field", GzipMember(Plain, 0x1e), 31, "", true},
      {"gzip header check wrong", Flipped(GzipMember(Plain, 0x02), 10), 31, "data error", false},
      {"gzip reserved flag", GzipMember(Plain, 0x20), 31, "data error", false},
      {"gzip method 7", Changed(Member, 2, 7), 31, "data error", false},
      {"gzip magic wrong", Changed(Member, 1, 0x8c), 31, "data error", false},
      {"gzip CRC wrong", Flipped(Member, -8), 31, "data error", false},
      {"gzip size wrong", Changed(Member, -1, 1), 31, "data error", false},
      {"gzip trailer cut short", Member.left(Member.size() - 3), 31, "", false},
      {"gzip members one after another", Member + Second, 31, "", true},
      {"gzip garbage behind", Member + "garbage", 31, "", true},
      {"zlib", Zlib, 15, "", true},
      {"zlib check wrong", Flipped(Zlib, -1), 15, "data error", false},
      {"zlib header check wrong", Flipped(Zlib, 1), 15, "data error", false},
      {"zlib window of 64 KiB", QByteArray("\x88\x1c", 2) + Zlib.mid(2), 15, "data error", false},
      {"zlib method 7", QByteArray("\x77\x09", 2) + Zlib.mid(2), 15, "data error", false},
      {"zlib preset dictionary", QByteArray("\x78\xbb\x00\x00\x00\x01", 6), 15, "need dictionary", false},
      {"zlib dictionary id cut short", QByteArray("\x78\xbb\x00\x00", 4), 15, "", false},
      {"zlib small window, far distances", SmallWindow, 15, nullptr, false},
      {"raw nothing", QByteArray(), -15, "", false},
      {"raw empty final block", QByteArray("\x03\x00", 2), -15, "", true},
      {"raw empty stored block", QByteArray("\x01\x00\x00\xff\xff", 5), -15, "", true},
      {"raw stored length check", QByteArray("\x01\x05\x00\x00\x00", 5), -15, "data error", false},
      {"raw reserved block type", QByteArray("\x07\x00", 2), -15, "data error", false},
      {"raw distance before the start", QByteArray("\x03\x02\x00", 3), -15, "data error", false},
  };
  for (const TCase& Case : Cases)
    for (std::int64_t InPiece : {1, 4093, 1 << 20}) {
      SCOPED_TRACE(testing::Message() << Case.Name << ", in " << InPiece);
      const TOutcome Result = InflateBoth(Case.Input, {Case.Input.size(), Case.WindowBits, InPiece, {1 << 20}});
      if (Case.Error) {
        EXPECT_EQ(Result.Error, Case.Error);
        EXPECT_EQ(Result.Ended, Case.Ended);
      }
    }
}

// A source failing halfway: the plain bytes before it, then its errno, alike.
TEST_F(InflateBackends, SourceFailure)
{
  const QByteArray Plain = MixedData(300000, 8);
  const QByteArray Compressed = Compress(Plain, zcDefault, -15);
  for (std::int64_t FailAt : {std::int64_t(0), std::int64_t(Compressed.size() / 2)}) {
    SCOPED_TRACE(FailAt);
    const TOutcome Result = InflateBoth(Compressed, {Compressed.size(), -15, 4093, {65536}, FailAt});
    EXPECT_EQ(Result.Errno, EIO);
  }
}

// The CRC-32 both ways: the check value of the standard, pieces at every
// alignment continued from one another, a large buffer.
TEST_F(InflateBackends, Crc32)
{
  const QByteArray Data = RandomData((1 << 20) + 77);
  for (TInflateBackend Backend : Backends) {
    ASSERT_TRUE(SetInflateBackend(Backend));
    EXPECT_EQ(UpdateCrc32(0, "123456789", 9), 0xCBF43926u);
    EXPECT_EQ(UpdateCrc32(0x1234, nullptr, 0), 0x1234u);
  }
  for (qsizetype Offset : {0, 1, 3, 7, 8, 15})
    for (qsizetype Size : {1, 15, 16, 17, 63, 64, 65, 1000, 1 << 20}) {
      SCOPED_TRACE(testing::Message() << Offset << "+" << Size);
      std::uint32_t Sums[2] = {};
      for (int b = 0; b < 2; ++b) {
        ASSERT_TRUE(SetInflateBackend(Backends[b]));
        const std::uint32_t First = UpdateCrc32(0, Data.constData() + Offset, Size / 2);
        Sums[b] = UpdateCrc32(First, Data.constData() + Offset + Size / 2, Size - Size / 2);
      }
      EXPECT_EQ(Sums[0], Sums[1]);
    }
}

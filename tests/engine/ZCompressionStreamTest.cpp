#include "engine/ZCompressionStream.h"

#include <QCoreApplication>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <random>

namespace {

// Blocks of 4 KiB, random and text-like by turns.
QByteArray MixedData(qsizetype Size)
{
  static const char* const Words[] = {"backup ", "folder ", "archive ", "the ",
                                      "of ",     "file\n",  "copy ",    "zip "};
  std::mt19937 Random(4711);
  QByteArray Data;
  Data.reserve(Size);
  while (Data.size() < Size) {
    if ((Data.size() / 4096) % 2 == 1)
      Data.append(Words[Random() % 8]);
    else
      Data.append(char(Random()));
  }
  Data.truncate(Size);
  return Data;
}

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

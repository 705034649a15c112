// The logs: what an appended or a whole-written log holds, the paths a log
// is never written through, and blocks appended side by side.

#include "common/SafeWrite.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <latch>
#include <optional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const QByteArray Bom = "\xEF\xBB\xBF";

// --- What a log holds ---

constexpr TLogFormat Marked{.ByteOrderMark = true}, CrLf{}, Lf{.CrLf = false};
const QByteArray Old = "old\r\n";

struct TLogBytesCase
{
  const char* Name;
  bool Whole; // WriteLogFile, else AppendLogLines
  TLogFormat Format;
  std::optional<QByteArray> Before; // the file before, none when missing
  std::vector<QStringList> Writes;  // one call each
  QByteArray Expected;
};

const TLogBytesCase LogBytesCases[] = {
    {"mark_once_in_a_new_file", false, Marked, {}, {{u"ü"_s}, {u"2"_s}}, Bom + "\xC3\xBC\r\n2\r\n"},
    {"an_empty_file_is_new", false, Marked, QByteArray(), {{u"1"_s}}, Bom + "1\r\n"},
    {"a_file_with_lines_gets_no_mark", false, Marked, Old, {{u"1"_s}}, Old + "1\r\n"},
    {"no_mark_and_lf", false, Lf, {}, {{u"1"_s}, {u"2"_s}}, "1\n2\n"},
    {"no_mark_and_crlf", false, CrLf, Old, {{u"1"_s, QString()}}, Old + "1\r\n\r\n"},
    {"whole_with_mark_replaces", true, Marked, Bom + Old, {{u"1"_s, u"2"_s}}, Bom + "1\r\n2\r\n"},
    {"whole_without_mark", true, CrLf, {}, {{u"1"_s}}, "1\r\n"},
};

void PrintTo(const TLogBytesCase& Case, std::ostream* Out)
{
  *Out << Case.Name;
}

class LogBytes : public testing::TestWithParam<TLogBytesCase>
{
protected:
  QTemporaryDir FDir;
};

TEST_P(LogBytes, AreAsTheFormatSays)
{
  const TLogBytesCase& Case = GetParam();
  const QString Name = FDir.filePath(u"run.log"_s);
  if (Case.Before) {
    WriteFileBytes(Name, *Case.Before);
    ASSERT_EQ(::chmod(N(Name).constData(), 0640), 0);
  }
  for (const QStringList& Lines : Case.Writes)
    ASSERT_EQ(Case.Whole ? WriteLogFile(Name, Lines, Case.Format) : AppendLogLines(Name, Lines, Case.Format),
              0);
  EXPECT_EQ(ReadFileBytes(Name), Case.Expected);
  // A new log is the user's alone; an old one keeps its mode.
  EXPECT_EQ(ModeOf(Name) & 0777, Case.Before ? 0640u : 0600u);
}

INSTANTIATE_TEST_SUITE_P(Cases, LogBytes, testing::ValuesIn(LogBytesCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// A log held for its file keeps every line whole across its blocks, the
// compressed ones and the last.
TEST(LogText, HoldsTheFileBytesAcrossBlocks)
{
  QTemporaryDir Dir;
  const QString Name = Dir.filePath(u"run.log"_s);
  for (const TLogFormat Format : {Marked, Lf}) {
    TLogText Text(Format);
    QByteArray Expected = Format.ByteOrderMark ? Bom : QByteArray();
    for (int Line = 0; Line < 60000; ++Line) {
      const QString Said = u"line %1: ü"_s.arg(Line) + QString(Line % 97, u'x');
      Text.Append(Said);
      Expected += Said.toUtf8() + (Format.CrLf ? "\r\n" : "\n");
    }
    ASSERT_GT(Expected.size(), 3 << 20);
    ASSERT_EQ(WriteLogFile(Name, Text), 0);
    EXPECT_TRUE(ReadFileBytes(Name) == Expected);
  }
}

// --- Paths a log is never written through ---

enum TRefusedKind
{
  rkLink,
  rkDanglingLink,
  rkFifo,
  rkFifoWithReader,
  rkFolder,
  rkDevice
};

struct TRefusedCase
{
  const char* Name;
  TRefusedKind Kind;
  int Error;
};

const TRefusedCase RefusedCases[] = {
    {"link", rkLink, ELOOP},      {"dangling_link", rkDanglingLink, ELOOP},
    {"fifo", rkFifo, ENXIO},      {"fifo_with_a_reader", rkFifoWithReader, ENXIO},
    {"folder", rkFolder, EISDIR}, {"device", rkDevice, ENXIO},
};

void PrintTo(const TRefusedCase& Case, std::ostream* Out)
{
  *Out << Case.Name;
}

class RefusedLog : public testing::TestWithParam<std::tuple<TRefusedCase, bool>>
{
protected:
  QString Path(const QString& Name) const { return FDir.filePath(Name); }
  QTemporaryDir FDir;
};

TEST_P(RefusedLog, IsNotWrittenAndNeverWaitedOn)
{
  const auto& [Case, Whole] = GetParam();
  const QString Target = Path(u"elsewhere.txt"_s);
  QString Name = Path(u"run.log"_s);
  TUniqueFd Reader;
  switch (Case.Kind) {
  case rkLink:
    WriteFileBytes(Target, "theirs");
    MakeLink(Target, Name);
    break;
  case rkDanglingLink:
    MakeLink(Target, Name);
    break;
  case rkFifo:
  case rkFifoWithReader:
    ASSERT_EQ(::mkfifo(N(Name).constData(), 0600), 0);
    // A reader makes opening for writing succeed: the type is what refuses.
    if (Case.Kind == rkFifoWithReader)
      Reader = TUniqueFd(::open(N(Name).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    break;
  case rkFolder:
    ASSERT_TRUE(QDir().mkpath(Name));
    break;
  case rkDevice:
    Name = u"/dev/null"_s;
    break;
  }
  const int Error = Whole ? WriteLogFile(Name, {u"line"_s}, {.ByteOrderMark = true})
                          : AppendLogLines(Name, {u"line"_s}, {.ByteOrderMark = true});
  EXPECT_EQ(Error, Case.Error) << strerror(Error);
  EXPECT_TRUE(IsRefusedLog(Error));
  if (Case.Kind == rkLink) {
    EXPECT_EQ(ReadFileBytes(Target), "theirs");
  }
  if (Case.Kind == rkDanglingLink) {
    EXPECT_FALSE(QFileInfo::exists(Target));
  }
  if (Reader.IsValid()) {
    char Byte;
    EXPECT_EQ(::read(Reader.Get(), &Byte, 1), 0) << "nothing went into the FIFO";
  }
  // Whatever was there stays.
  struct stat Info;
  ASSERT_EQ(::lstat(N(Name).constData(), &Info), 0);
  EXPECT_FALSE(S_ISREG(Info.st_mode));

  const QString Text = LogFileErrorText(Name, Error);
  EXPECT_TRUE(Text.contains(u'"' + Name + u'"')) << Text.toStdString();
  EXPECT_TRUE(Text.contains(Case.Error == ELOOP ? u"is a symbolic link"_s : u"is not a regular file"_s))
      << Text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedLog,
                         testing::Combine(testing::ValuesIn(RefusedCases), testing::Bool()),
                         [](const auto& Info) {
                           return std::string(std::get<0>(Info.param).Name) +
                                  (std::get<1>(Info.param) ? "_whole" : "_appended");
                         });

TEST(LogErrors, AnyOtherErrorIsNamedByItsSystemText)
{
  QTemporaryDir Dir;
  const QString Name = Dir.filePath(u"missing/run.log"_s);
  const int Error = AppendLogLines(Name, {u"line"_s}, {});
  EXPECT_EQ(Error, ENOENT);
  EXPECT_FALSE(IsRefusedLog(Error));
  const QString Text = LogFileErrorText(Name, Error);
  EXPECT_TRUE(Text.contains(u'"' + Name + u'"')) << Text.toStdString();
  EXPECT_TRUE(Text.contains(QString::fromLocal8Bit(strerror(ENOENT)))) << Text.toStdString();
  EXPECT_EQ(TLogFile().Append({u"line"_s}), EBADF);
}

// --- Side by side ---

// Writers that each open a new log for themselves and append blocks of three
// lines at the same time: one mark at the start of the file and every block
// whole, as one writer's lines in its order. The first blocks race for the
// mark, so the race is run on several new files.
TEST(LogsSideBySide, NeverMixTheirBlocks)
{
  QTemporaryDir Dir;
  constexpr int Rounds = 20, Writers = 6, Blocks = 20;
  const QString Filler(2000, u'x');
  for (int Round = 0; Round < Rounds; ++Round) {
    const QString Name = Dir.filePath(u"run%1.log"_s.arg(Round));
    std::vector<std::thread> Threads;
    std::vector<int> Errors(Writers, 0);
    // All open the new file first, then start appending together.
    std::latch Opened(Writers);
    for (int W = 0; W < Writers; ++W)
      Threads.emplace_back([&, W] {
        TLogFile Log;
        Errors[W] = Log.Open(Name, {.ByteOrderMark = true});
        Opened.arrive_and_wait();
        for (int B = 0; B < Blocks && Errors[W] == 0; ++B) {
          const QString Tag = u"%1.%2 "_s.arg(W).arg(B);
          Errors[W] = Log.Append({Tag + u"a "_s + Filler, Tag + u"b "_s + Filler, Tag + u"c"_s});
        }
      });
    for (std::thread& Thread : Threads)
      Thread.join();
    ASSERT_EQ(Errors, std::vector<int>(Writers, 0));

    QByteArray Text = ReadFileBytes(Name);
    ASSERT_TRUE(Text.startsWith(Bom));
    Text.remove(0, Bom.size());
    ASSERT_FALSE(Text.contains(Bom)) << "one mark only, round " << Round;
    const QList<QByteArray> Lines = Text.split('\n');
    ASSERT_EQ(Lines.size(), Writers * Blocks * 3 + 1);
    std::vector<int> Next(Writers, 0);
    for (qsizetype I = 0; I + 3 < Lines.size(); I += 3) {
      const QByteArray Tag = Lines[I].left(Lines[I].indexOf(' ') + 1);
      const int W = Tag.left(Tag.indexOf('.')).toInt();
      ASSERT_TRUE(W >= 0 && W < Writers) << Lines[I].left(40).constData();
      ASSERT_EQ(Tag, u"%1.%2 "_s.arg(W).arg(Next[W]).toUtf8()) << "in its writer's order";
      ++Next[W];
      ASSERT_EQ(Lines[I], Tag + "a " + Filler.toUtf8() + '\r');
      ASSERT_EQ(Lines[I + 1], Tag + "b " + Filler.toUtf8() + '\r');
      ASSERT_EQ(Lines[I + 2], Tag + "c\r");
    }
  }
}

} // namespace

// What each copy was made from, kept in a file beside the settings: told
// again after a restart, also where the program ended between the note
// before a copy took its place and the one after; a file that is not all
// whole records costs its records from the break on, nothing else, and the
// file stays bounded.

#include "watchdog/core/CopyRecords.h"

#include "common/TempFile.h"
#include "engine/Containers.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace Qt::StringLiterals;

class CopyRecordsFile : public testing::Test
{
protected:
  // The file copied at its V-th version.
  static TCopiedState Source(int V) { return {{10 * V, 1000u * unsigned(V)}, 1, 2, 7 * V}; }
  static struct stat StatOf(const QString& Path)
  {
    struct stat Info = {};
    EXPECT_EQ(::lstat(N(Path).constData(), &Info), 0) << Path.toStdString();
    return Info;
  }
  // A record of the copy Copy of Source(V).
  TCopyRecord RecordFor(int V) const { return CopyRecordOf(Source(V), StatOf(Copy), false); }

  QTemporaryDir Temp;
  QString File = Temp.filePath(u"copies.dat"_s);
  QString Copy = Temp.filePath(u"copy.txt"_s);
};

TEST_F(CopyRecordsFile, TheCopyInPlaceIsToldAfterARestart)
{
  WriteFileBytes(Copy, "copy of version 1");
  const struct stat First = StatOf(Copy);
  const QString Next = Temp.filePath(u"next"_s);
  WriteFileBytes(Next, "copy of version 2, longer");
  const struct stat Second = StatOf(Next);
  {
    TCopyRecords Records;
    ASSERT_EQ(Records.Open(File), 0);
    Records.NoteComing(Copy, CopyRecordOf(Source(1), First, false));
    Records.NoteEnd(Copy, true);
    // The program ends before the next copy has taken its place, or at once
    // after: the records tell whichever copy is there.
    Records.NoteComing(Copy, CopyRecordOf(Source(2), Second, true));
  }
  TCopyRecords Records;
  ASSERT_EQ(Records.Open(File), 0);
  for (const bool InodesLast : {true, false}) {
    SCOPED_TRACE(InodesLast);
    const std::optional<TCopyRecord> Old = Records.RecordOf(Copy, First, InodesLast);
    ASSERT_TRUE(Old.has_value());
    EXPECT_EQ(Old->Source, Source(1));
    EXPECT_FALSE(Old->TakenOpen);
    const std::optional<TCopyRecord> New = Records.RecordOf(Copy, Second, InodesLast);
    ASSERT_TRUE(New.has_value());
    EXPECT_EQ(New->Source, Source(2));
    EXPECT_TRUE(New->TakenOpen);
  }
  EXPECT_TRUE(Records.MayHoldWhole(Copy, Source(1)));
  EXPECT_FALSE(Records.MayHoldWhole(Copy, Source(2))) << "taken while it was written";
  EXPECT_FALSE(Records.RecordOf(Temp.filePath(u"other.txt"_s), First, true).has_value());

  // A copy that some other program put there is none of the records'.
  const QString Foreign = Temp.filePath(u"foreign"_s);
  WriteFileBytes(Foreign, "copy of version 1");
  EXPECT_FALSE(Records.RecordOf(Copy, StatOf(Foreign), true).has_value());
  // Without lasting inode numbers, size and time tell a copy; where both
  // records would fit it, neither is believed.
  struct stat Alike = First;
  Records.NoteComing(Copy, CopyRecordOf(Source(3), Alike, false));
  EXPECT_FALSE(Records.RecordOf(Copy, First, false).has_value());
  Records.NoteEnd(Copy, false);
  EXPECT_EQ(Records.RecordOf(Copy, First, false)->Source, Source(1));
}

struct THostileCase
{
  const char* Name;
  std::function<void(QByteArray& Bytes)> Spoil;
  int Kept; // of three records
};

// The file holds three records, one a copy (no end noted), each of a path of
// two bytes: its header, then records of 4 + 76 + 4 bytes.
constexpr qsizetype HeaderSize = 23;
constexpr qsizetype RecordSize = 84;

void FixChecksum(QByteArray& Bytes, qsizetype Record)
{
  const qsizetype Payload = HeaderSize + RecordSize * Record + 4;
  const std::uint32_t Crc = UpdateCrc32(0, Bytes.constData() + Payload, RecordSize - 8);
  for (int Byte = 0; Byte < 4; ++Byte)
    Bytes[Payload + RecordSize - 8 + Byte] = char((Crc >> (8 * Byte)) & 0xFF);
}

TEST_F(CopyRecordsFile, ABrokenFileCostsTheRecordsFromTheBreakOn)
{
  const THostileCase Cases[] = {
      {"whole", [](QByteArray&) {}, 3},
      {"cut in its last record", [](QByteArray& B) { B.truncate(HeaderSize + 2 * RecordSize + 50); }, 2},
      {"cut in a length", [](QByteArray& B) { B.truncate(HeaderSize + RecordSize + 2); }, 1},
      {"a checksum that does not fit", [](QByteArray& B) { B[HeaderSize + RecordSize + 30] ^= 1; }, 1},
      {"a length larger than any record",
       [](QByteArray& B) { B.replace(HeaderSize + RecordSize, 4, QByteArray::fromHex("ffffff7f")); }, 1},
      {"a length smaller than any record",
       [](QByteArray& B) { B.replace(HeaderSize + RecordSize, 4, QByteArray::fromHex("05000000")); }, 1},
      {"a kind no writer makes",
       [](QByteArray& B) {
         B[HeaderSize + RecordSize + 4] = 'X';
         FixChecksum(B, 1);
       },
       1},
      {"a path that is not absolute",
       [](QByteArray& B) {
         B[HeaderSize + 2 * RecordSize - 6] = 'x';
         FixChecksum(B, 1);
       },
       1},
      {"another header", [](QByteArray& B) { B[0] = 'X'; }, 0},
      {"cut in its header", [](QByteArray& B) { B.truncate(10); }, 0},
  };
  const QString Targets[] = {u"/a"_s, u"/b"_s, u"/c"_s};
  WriteFileBytes(Copy, "copy");
  QByteArray Whole;
  {
    TCopyRecords Records;
    ASSERT_EQ(Records.Open(File), 0);
    for (const QString& Target : Targets)
      Records.NoteComing(Target, RecordFor(1));
  }
  Whole = ReadFileBytes(File);
  ASSERT_EQ(Whole.size(), HeaderSize + 3 * RecordSize);
  for (const THostileCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    QByteArray Bytes = Whole;
    Case.Spoil(Bytes);
    WriteFileBytes(File, Bytes);
    {
      TCopyRecords Records;
      ASSERT_EQ(Records.Open(File), 0);
      EXPECT_EQ(Records.Count(), Case.Kept);
      for (int Index = 0; Index < Case.Kept; ++Index)
        EXPECT_EQ(Records.RecordOf(Targets[Index], StatOf(Copy), true), RecordFor(1));
      // Noted in after the break, and read back.
      Records.NoteComing(u"/d"_s, RecordFor(2));
    }
    TCopyRecords Records;
    ASSERT_EQ(Records.Open(File), 0);
    EXPECT_EQ(Records.Count(), Case.Kept + 1);
    EXPECT_EQ(Records.RecordOf(u"/d"_s, StatOf(Copy), true), RecordFor(2));
  }
}

// What is no file of records is not read, and the records stay in memory.
TEST_F(CopyRecordsFile, WhatIsNoFileOfRecordsIsNotRead)
{
  const QString Elsewhere = Temp.filePath(u"elsewhere"_s);
  WriteFileBytes(Elsewhere, "the user's");
  MakeLink(Elsewhere, Temp.filePath(u"link"_s));
  ASSERT_EQ(::mkdir(N(Temp.filePath(u"folder"_s)).constData(), 0700), 0);
  ASSERT_EQ(::mkfifo(N(Temp.filePath(u"fifo"_s)).constData(), 0600), 0);
  const struct
  {
    const char* Name;
    int Error;
  } Cases[] = {{"link", ELOOP}, {"folder", EISDIR}, {"fifo", ENXIO}};
  WriteFileBytes(Copy, "copy");
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TCopyRecords Records;
    EXPECT_EQ(Records.Open(Temp.filePath(QString::fromUtf8(Case.Name))), Case.Error);
    EXPECT_FALSE(Records.IsOpen());
    Records.NoteComing(Copy, RecordFor(1));
    Records.NoteEnd(Copy, true);
    EXPECT_EQ(Records.RecordOf(Copy, StatOf(Copy), true), RecordFor(1));
  }
  EXPECT_EQ(ReadFileBytes(Elsewhere), "the user's");

  // Larger than a file of records can be: not read, and written anew.
  {
    const int Fd = ::open(N(File).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(Fd, 0);
    ASSERT_EQ(::ftruncate(Fd, TCopyRecords::MaxFileBytes + 1), 0);
    ::close(Fd);
  }
  TCopyRecords Records;
  EXPECT_EQ(Records.Open(File), 0);
  EXPECT_EQ(Records.Count(), 0);
  EXPECT_LT(QFileInfo(File).size(), 100);
  // One program notes there at a time.
  TCopyRecords Second;
  EXPECT_EQ(Second.Open(File), EWOULDBLOCK);
}

// The copies kept are bounded, those noted longest ago going first, and so
// is the file, however often a copy is noted.
TEST_F(CopyRecordsFile, RecordsAndTheirFileStayBounded)
{
  WriteFileBytes(Copy, "copy");
  {
    TCopyRecords Records(8);
    ASSERT_EQ(Records.Open(File), 0);
    for (int Index = 0; Index < 20; ++Index) {
      Records.NoteComing(u"/copy%1"_s.arg(Index), RecordFor(Index));
      Records.NoteEnd(u"/copy%1"_s.arg(Index), true);
    }
    EXPECT_LE(Records.Count(), 8);
  }
  TCopyRecords Records(8);
  ASSERT_EQ(Records.Open(File), 0);
  EXPECT_LE(Records.Count(), 8);
  EXPECT_EQ(Records.RecordOf(u"/copy19"_s, StatOf(Copy), true), RecordFor(19));
  EXPECT_FALSE(Records.RecordOf(u"/copy0"_s, StatOf(Copy), true).has_value());

  for (int Pass = 0; Pass < 60'000; ++Pass) {
    Records.NoteComing(u"/again"_s, RecordFor(Pass));
    Records.NoteEnd(u"/again"_s, true);
  }
  EXPECT_LT(QFileInfo(File).size(), std::int64_t(5) << 20);
  TCopyRecords Reread(8);
  Records.Flush();
  // Still held by the first: read by a copy of the file.
  ASSERT_TRUE(QFile::copy(File, File + u".read"_s));
  ASSERT_EQ(Reread.Open(File + u".read"_s), 0);
  EXPECT_EQ(Reread.RecordOf(u"/again"_s, StatOf(Copy), true), RecordFor(59'999));
}

// A program started again and again notes the copies of the same files run
// after run: the file stays within twice what its records tell and 4 MiB,
// whoever compacts it. A write anew killed before its rename leaves its
// temporary file, which the next start removes.
TEST_F(CopyRecordsFile, TheFileStaysBoundedAcrossRestarts)
{
  WriteFileBytes(Copy, "copy");
  const QString Long = QString(100, u'p');
  std::int64_t OneRun = 0;
  for (int Start = 1; Start <= 10; ++Start) {
    SCOPED_TRACE(Start);
    TCopyRecords Records;
    ASSERT_EQ(Records.Open(File), 0);
    EXPECT_LE(QFileInfo(File).size(), 2 * OneRun + (std::int64_t(4) << 20));
    for (int Index = 0; Index < 3000; ++Index) {
      const QString Target = u"/"_s + Long + QString::number(Index);
      Records.NoteComing(Target, RecordFor(Start));
      Records.NoteEnd(Target, true);
    }
    EXPECT_EQ(Records.Count(), 3000);
    if (Start == 1)
      OneRun = QFileInfo(File).size();
  }
  // As a write anew leaves it when killed between naming its temporary file
  // and the rename: its writer is gone, its lock free.
  const QByteArray Left = TemporaryNameOf(QFileInfo(File).fileName().toUtf8(), 0);
  const QString Temporary = Temp.filePath(QString::fromUtf8(Left));
  WriteFileBytes(Temporary, ReadFileBytes(File));
  TCopyRecords Records;
  ASSERT_EQ(Records.Open(File), 0);
  EXPECT_FALSE(QFile::exists(Temporary));
  EXPECT_EQ(Records.RecordOf(u"/"_s + Long + u"0"_s, StatOf(Copy), true), RecordFor(10));
}

} // namespace

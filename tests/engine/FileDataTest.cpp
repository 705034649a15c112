#include "engine/FileData.h"

#include "common/TextEncoding.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class FileData : public testing::Test
{
protected:
  QString Path(const char* Name) const { return FDir.filePath(QString::fromUtf8(Name)); }
  QTemporaryDir FDir;
};

} // namespace

TEST_F(FileData, GetFileData)
{
  TFileData Data;
  Data.FullPath = u"stale"_qs;
  Data.FileSize = 99;
  Data.TimeStamps.Valid = true;
  EXPECT_FALSE(GetFileData(Path("missing.txt"), Data));
  EXPECT_EQ(Data.FileName, QStringLiteral("missing.txt"));
  EXPECT_TRUE(Data.FullPath.isEmpty());
  EXPECT_EQ(Data.FileSize, 0);
  EXPECT_EQ(Data.FileAttr, faArchive);
  EXPECT_FALSE(Data.TimeStamps.Valid);

  const QString File = Path("b.txt");
  WriteFileBytes(File, "0123456789");
  // Times with a sub-second part, kept to the 100 ns.
  const timespec Times[2] = {{1600000000, 123456700}, {1700000000, 987654300}};
  ASSERT_EQ(utimensat(AT_FDCWD, N(File).constData(), Times, 0), 0);
  ASSERT_EQ(chmod(N(File).constData(), 0444), 0);
  const TFileTime Access = (1600000000 + 11644473600ull) * 10000000 + 1234567;
  const TFileTime Write = (1700000000 + 11644473600ull) * 10000000 + 9876543;

  // A link describes its target: the data a reader of it gets.
  MakeLink(File, Path("link"));
  for (const char* Name : {"b.txt", "link"}) {
    SCOPED_TRACE(Name);
    ASSERT_TRUE(GetFileData(Path(Name), Data));
    EXPECT_EQ(Data.FileName, QString::fromUtf8(Name));
    EXPECT_EQ(Data.FileSize, 10);
    EXPECT_EQ(Data.FileAttr, faArchive | faReadOnly);
    EXPECT_TRUE(Data.TimeStamps.Valid);
    EXPECT_EQ(Data.TimeStamps.LastAccessTime, Access);
    EXPECT_EQ(Data.TimeStamps.LastWriteTime, Write);
  }
  MakeLink(Path("nowhere"), Path("dangling"));
  EXPECT_FALSE(GetFileData(Path("dangling"), Data));
  EXPECT_EQ(Data.FileName, QStringLiteral("dangling"));
}

TEST_F(FileData, SetTimeStampsTakesLocalTime)
{
  const char* Old = std::getenv("TZ");
  const QByteArray Saved = Old ? QByteArray(Old) : QByteArray();
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  TFileTimestamps Times;
  Times.SetTimeStamps(45108.5, 45108.5); // 2023-07-01 12:00 summer time
  setenv("TZ", Saved.isEmpty() ? "UTC" : Saved.constData(), 1);
  tzset();

  const TFileTime Expected = (1688205600 + 11644473600ull) * 10000000; // 10:00 UTC
  EXPECT_TRUE(Times.Valid);
  EXPECT_EQ(Times.CreationTime, Expected);
  EXPECT_EQ(Times.LastAccessTime, Expected);
  EXPECT_EQ(Times.LastWriteTime, Expected);
}

TEST_F(FileData, FindFirst)
{
  const QString Folder = Path("dir");
  ASSERT_TRUE(QDir().mkpath(Folder + u"/sub"_qs));
  for (const char* Name : {"Alpha.TXT", "beta.txt", "gamma.log", "noext", ".hidden"})
    WriteFileBytes(Folder + u'/' + QString::fromUtf8(Name), "12345");
  MakeLink(Folder + u"/sub"_qs, Folder + u"/link"_qs);

  struct TCase
  {
    const char* Mask;
    std::uint32_t Attr;
    int Result;
    const char* Names; // found, in name order, separated by blanks
  } const Cases[] = {
      {"*.txt", faAnyFile, 0, "Alpha.TXT beta.txt"},                    // letters without regard to case
      {"*.*", 0, 0, ".hidden Alpha.TXT beta.txt gamma.log link noext"}, // every name, no folders
      {"*", faDirectory, 0, ".hidden Alpha.TXT beta.txt gamma.log link noext sub"},
      {"?eta.*", 0, 0, "beta.txt"},
      {"*a*a*", 0, 0, "Alpha.TXT gamma.log"},
      {"beta.txt", 0, 0, "beta.txt"},
      {"BETA.TXT", 0, ENOENT, ""}, // a name without wildcards is exact
      {"sub", 0, ENOENT, ""},      // a folder, and folders were not asked for
      {"sub", faDirectory, 0, "sub"},
      {"*.none", faAnyFile, ENOENT, ""},
      {"", faAnyFile, ENOENT, ""},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Mask);
    TSearchRec F;
    QStringList Found;
    const int Result = FindFirst(Folder + u'/' + QString::fromUtf8(C.Mask), C.Attr, F);
    EXPECT_EQ(Result, C.Result);
    for (int Error = Result; Error == 0; Error = FindNext(F))
      Found << F.Name;
    EXPECT_EQ(FindNext(F), ENOENT);
    Found.sort();
    EXPECT_EQ(Found.join(u' '), QString::fromUtf8(C.Names));
  }

  // Entries are read without following links.
  TSearchRec F;
  ASSERT_EQ(FindFirst(Folder + u"/l*"_qs, faAnyFile, F), 0);
  EXPECT_EQ(F.Attr, faSymLink | faArchive);
  EXPECT_EQ(F.Size, 0);
  ASSERT_EQ(FindFirst(Folder + u"/b*"_qs, faAnyFile, F), 0);
  EXPECT_EQ(F.Attr, faArchive);
  EXPECT_EQ(F.Size, 5);
  FindClose(F);
  EXPECT_EQ(FindNext(F), ENOENT);

  EXPECT_EQ(FindFirst(Path("nofolder") + u"/*"_qs, faAnyFile, F), ENOENT);
}

// A name that is no UTF-8 (a byte 0xE9 or 0xFF of another encoding) is
// listed with its bytes, so that it names its entry; an entry that is there
// but cannot be looked at (its path longer than the system takes) is
// listed with its error rather than left out.
TEST_F(FileData, FindKeepsEveryNameAndEntry)
{
  const QString Folder = Path("odd");
  const auto Cleanup = qScopeGuard([&] { RemoveTree(Folder); });
  const QString Cafe = DecodeFileName(QByteArray("caf\xE9.txt"));
  const QString Sub = DecodeFileName(QByteArray("sub-\xE9"));
  const QString Ff = DecodeFileName(QByteArray("\xFF"));
  ASSERT_EQ(mkdir(N(Folder).constData(), 0777), 0);
  ASSERT_EQ(mkdir(N(Folder + u'/' + Sub).constData(), 0777), 0);
  WriteFileBytes(Folder + u'/' + Cafe, "12345");
  WriteFileBytes(Folder + u'/' + Ff, "1");
  struct TCase
  {
    QString Mask;
    std::uint32_t Attr;
    QStringList Names;
  } const Cases[] = {
      {u"*"_qs, faDirectory, {Cafe, Sub, Ff}},
      {u"*.txt"_qs, 0, {Cafe}},
      {Cafe, 0, {Cafe}},
      {Sub, faDirectory, {Sub}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(N(C.Mask).toHex().toStdString());
    TSearchRec F;
    QStringList Found;
    for (int Error = FindFirst(Folder + u'/' + C.Mask, C.Attr, F); Error == 0; Error = FindNext(F)) {
      Found << F.Name;
      EXPECT_EQ(F.Error, 0);
      EXPECT_EQ(F.Size, F.Name == Cafe ? 5 : F.Name == Ff ? 1 : 0);
      EXPECT_EQ(bool(F.Attr & faDirectory), F.Name == Sub);
    }
    EXPECT_EQ(Found, C.Names);
  }

  // Folders deep enough that a name in the last one makes a path the system
  // refuses, made and named through their descriptors.
  QString Deep = Path("deep");
  ASSERT_EQ(mkdir(N(Deep).constData(), 0777), 0);
  while (N(Deep).size() < PATH_MAX - 255) {
    Deep += u'/' + QString(200, u'd');
    ASSERT_EQ(mkdir(N(Deep).constData(), 0777), 0);
  }
  const QString Long(255, u'n');
  const int Dir = open(N(Deep).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(Dir, 0);
  const int File = openat(Dir, N(Long).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  EXPECT_GE(File, 0);
  close(File);
  TSearchRec F;
  EXPECT_EQ(FindFirst(Deep + u"/*"_qs, faAnyFile, F), 0);
  EXPECT_EQ(F.Name, Long);
  EXPECT_EQ(F.Error, ENAMETOOLONG);
  EXPECT_EQ(F.Attr, 0u);
  EXPECT_EQ(FindNext(F), ENOENT);
  // Read whole, the folder is looked into through its descriptor: the name
  // is looked at all the same.
  std::vector<TSearchRec> Whole;
  ASSERT_EQ(ReadFolder(Deep, faAnyFile, Whole), 0);
  ASSERT_EQ(Whole.size(), 1u);
  EXPECT_EQ(Whole[0].Name, Long);
  EXPECT_EQ(Whole[0].Error, 0);
  EXPECT_EQ(Whole[0].Size, 0);
  // Nothing of a path that long is left for the folder's removal.
  EXPECT_EQ(unlinkat(Dir, N(Long).constData(), 0), 0);
  close(Dir);
}

TEST(MatchesMask, SingleMasks)
{
  struct TCase
  {
    const char* Name;
    const char* Mask;
    bool Matches;
  } const Cases[] = {
      {"Report.TXT", "*.txt", true},      // letters without regard to case
      {"straße.txt", "STRASSE.*", false}, // one character stands for one
      {"ÄRGER.log", "ärger.LOG", true},
      {"noext", "*.*", true}, // every name, one without a '.' too
      {"noext", "*.", false},
      {"a.b.c", "*.c", true},
      {"abc", "a?c", true},
      {"ac", "a?c", false},
      {"", "*", true},
      {"", "?", false},
      {"x.tmp", "x.tm", false},
  };
  for (const TCase& C : Cases)
    EXPECT_EQ(MatchesMask(QString::fromUtf8(C.Name), QString::fromUtf8(C.Mask)), C.Matches)
        << C.Name << " / " << C.Mask;
}

// The file system's own order is its hash order (ext4) or the order the
// entries were made (tmpfs): neither may show through.
TEST_F(FileData, FindListsEachFolderSorted)
{
  const QString Folder = Path("sorted");
  ASSERT_TRUE(QDir().mkpath(Folder));
  for (const char* Name : {"b", "A", "c", "B", "a", "ä", "10", "9"})
    WriteFileBytes(Folder + u'/' + QString::fromUtf8(Name), "x");
  TSearchRec F;
  QStringList Found;
  for (int Error = FindFirst(Folder + u"/*"_qs, faAnyFile, F); Error == 0; Error = FindNext(F))
    Found << F.Name;
  EXPECT_EQ(Found.join(u' '), QString::fromUtf8("10 9 A a B b c ä"));
}

// A folder read whole gives what a listing of it gives, in its order.
TEST_F(FileData, ReadFolderGivesWhatAListingGives)
{
  const QString Folder = Path("whole");
  ASSERT_TRUE(QDir().mkpath(Folder + u"/sub"_qs));
  for (const char* Name : {"b", "A", "a", "\xC3\xA4", "10"})
    WriteFileBytes(Folder + u'/' + QString::fromUtf8(Name), "xy");
  ASSERT_EQ(symlink("sub", N(Folder + u"/link"_qs).constData()), 0);
  for (const std::uint32_t Attr : {std::uint32_t(faAnyFile), std::uint32_t(faAnyFile & ~faDirectory)}) {
    SCOPED_TRACE(Attr);
    std::vector<TSearchRec> Entries;
    ASSERT_EQ(ReadFolder(Folder, Attr, Entries), 0);
    TSearchRec F;
    std::size_t I = 0;
    for (int Error = FindFirst(Folder + u"/*"_qs, Attr, F); Error == 0; Error = FindNext(F), ++I) {
      ASSERT_LT(I, Entries.size());
      EXPECT_EQ(Entries[I].Name, F.Name);
      EXPECT_EQ(Entries[I].Size, F.Size);
      EXPECT_EQ(Entries[I].Attr, F.Attr);
      EXPECT_EQ(Entries[I].FindData.LastWriteTime, F.FindData.LastWriteTime);
      EXPECT_EQ(Entries[I].Error, 0);
    }
    EXPECT_EQ(I, Entries.size());
    EXPECT_EQ(I, (Attr & faDirectory) ? 7u : 6u);
  }
  std::vector<TSearchRec> Entries(1);
  EXPECT_EQ(ReadFolder(Path("missing"), faAnyFile, Entries), ENOENT);
  EXPECT_TRUE(Entries.empty());
}

// Copying the pending files of a pass: names, older copies, and what stays
// pending when a copy fails.

#include "watchdog/core/BackupThread.h"
#include "watchdog/core/CopyRecords.h"
#include "watchdog/core/WatchdogRules.h"

#include "common/FileUtils.h"
#include "common/StringUtils.h"
#include "common/TextEncoding.h"
#include "engine/Containers.h"
#include "engine/DestNames.h"
#include "engine/DestinationTree.h"
#include "engine/GZipThread.h"
#include "tests/support/TestSupport.h"
#include "tests/watchdog/core/WatchdogTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <utility>
#include <sys/stat.h>

namespace {

using namespace Qt::StringLiterals;

// The destination files and their contents (gz copies unpacked by gzip).
using TFiles = std::map<QString, QByteArray>;

class BackupFiles : public testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(QDir().mkpath(Source));
    ASSERT_TRUE(QDir().mkpath(Dest));
    Job.Id = 1;
    Job.Dest = Dest + u'/';
    Job.Base = Source;
  }
  // The folder the copies of Source's top files go to.
  QString CopyFolder() const { return Dest + Source; }
  void Existing(const TFiles& Files)
  {
    ASSERT_TRUE(QDir().mkpath(CopyFolder()));
    for (const auto& [Name, Data] : Files)
      WriteFileBytes(CopyFolder() + u'/' + Name, Data);
  }
  // One file as a pass of its own copies it.
  TFileOutcome Backup(const QString& Name, QString& Line,
                      const std::function<void(TWinCopyThread*)>& Running = {}, TKnownState* Seen = nullptr)
  {
    TDestinationTree Tree;
    return BackupFile(Job, Name, Claims, Tree, Line, Running, Seen);
  }
  TFiles Copies() const
  {
    TFiles Files;
    for (const QString& Name : Entries(CopyFolder())) {
      const QString Path = CopyFolder() + u'/' + Name;
      Files[Name] = Name.endsWith(u".gz"_s) ? Unpacked(Path) : ReadFileBytes(Path);
    }
    return Files;
  }
  // The data of a .gz or .zip copy, unpacked by gzip or unzip.
  static QByteArray Unpacked(const QString& Path)
  {
    const bool Zip = Path.endsWith(u".zip"_s);
    QProcess Tool;
    Tool.start(Zip ? u"unzip"_s : u"gzip"_s, {Zip ? u"-p"_s : u"-dc"_s, Path});
    Tool.waitForFinished();
    return Tool.exitCode() == 0 ? Tool.readAllStandardOutput() : QByteArray(Zip ? "(not zip)" : "(not gzip)");
  }

  QTemporaryDir Temp;
  QString Source = Temp.filePath(u"Data"_s);
  QString Dest = Temp.filePath(u"Bak"_s);
  TBackupJob Job;
  TTargetClaims Claims;
};

struct TRotationCase
{
  const char* Name;
  int Retain;
  int Compress;
  TFiles Before;
  TFiles After;
  const char* LineEnd;
  bool ReadOnly = false; // the current and older copies read-only
};

TEST_F(BackupFiles, OlderCopiesMoveUpAndNothingIsDeletedFirst)
{
  const TRotationCase Cases[] = {
      {"first copy", 2, 0, {}, {{u"report.docx"_s, "v2"}}, "/Bak/"},
      {"retain 0 replaces", 0, 0, {{u"report.docx"_s, "v1"}}, {{u"report.docx"_s, "v2"}}, "/Bak/"},
      {"retain 2 over a current and a first older copy",
       2,
       0,
       {{u"report.docx"_s, "v1"}, {u"report.bak-1.docx"_s, "v0"}},
       {{u"report.docx"_s, "v2"}, {u"report.bak-1.docx"_s, "v1"}, {u"report.bak-2.docx"_s, "v0"}},
       "/Bak/ (+2)"},
      {"retain 2 drops the oldest",
       2,
       0,
       {{u"report.docx"_s, "v1"}, {u"report.bak-1.docx"_s, "v0"}, {u"report.bak-2.docx"_s, "old"}},
       {{u"report.docx"_s, "v2"}, {u"report.bak-1.docx"_s, "v1"}, {u"report.bak-2.docx"_s, "v0"}},
       "/Bak/ (+2)"},
      {"a gap in the numbers",
       3,
       0,
       {{u"report.docx"_s, "v1"}, {u"report.bak-1.docx"_s, "v0"}, {u"report.bak-3.docx"_s, "old"}},
       {{u"report.docx"_s, "v2"},
        {u"report.bak-1.docx"_s, "v1"},
        {u"report.bak-2.docx"_s, "v0"},
        {u"report.bak-3.docx"_s, "old"}},
       "/Bak/ (+2)"},
      // A rotation killed after it moved the first older copy up: the free
      // place is filled, nothing is pushed out.
      {"a rotation cut short",
       3,
       0,
       {{u"report.docx"_s, "v1"}, {u"report.bak-2.docx"_s, "v0"}, {u"report.bak-3.docx"_s, "old"}},
       {{u"report.docx"_s, "v2"},
        {u"report.bak-1.docx"_s, "v1"},
        {u"report.bak-2.docx"_s, "v0"},
        {u"report.bak-3.docx"_s, "old"}},
       "/Bak/ (+1)"},
      {"gz names",
       1,
       1,
       {{u"report.docx.gz"_s, "not even gzip"}},
       {{u"report.docx.gz"_s, "v2"}, {u"report.bak-1.docx.gz"_s, "(not gzip)"}},
       "/Bak/ (+1)"},
      {"read-only copies",
       2,
       0,
       {{u"report.docx"_s, "v1"}, {u"report.bak-1.docx"_s, "v0"}, {u"report.bak-2.docx"_s, "old"}},
       {{u"report.docx"_s, "v2"}, {u"report.bak-1.docx"_s, "v1"}, {u"report.bak-2.docx"_s, "v0"}},
       "/Bak/ (+2)",
       true},
  };
  for (const TRotationCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    ASSERT_TRUE(QDir(Dest).removeRecursively());
    Existing(Case.Before);
    if (Case.ReadOnly) {
      for (const auto& [Name, Data] : Case.Before)
        ASSERT_TRUE(QFile::setPermissions(CopyFolder() + u'/' + Name, QFileDevice::ReadOwner));
    }
    WriteFileBytes(Source + u"/report.docx"_s, "v2");
    Job.Retain = Case.Retain;
    Job.Compress = Case.Compress;
    QString Line;
    EXPECT_EQ(Backup(u"report.docx"_s, Line), foCopied) << Line.toStdString();
    EXPECT_TRUE(Line.endsWith(QString::fromUtf8(Case.LineEnd))) << Line.toStdString();
    EXPECT_EQ(Copies(), Case.After);
  }
}

TEST_F(BackupFiles, AFailedRotationKeepsEveryCopyAndTheFileStaysPending)
{
  Existing({{u"report.docx"_s, "v1"}, {u"report.bak-1.docx"_s, "v0"}});
  // The second older copy cannot be replaced: a folder with something in it
  // has its name.
  ASSERT_TRUE(QDir().mkpath(CopyFolder() + u"/report.bak-2.docx/x"_s));
  WriteFileBytes(Source + u"/report.docx"_s, "v2");
  Job.Retain = 2;
  QString Line;
  EXPECT_EQ(Backup(u"report.docx"_s, Line), foRetry);
  EXPECT_TRUE(Line.contains(u"\r\n  *** Error - "_s)) << Line.toStdString();
  EXPECT_EQ(ReadFileBytes(CopyFolder() + u"/report.docx"_s), "v1");
  EXPECT_EQ(ReadFileBytes(CopyFolder() + u"/report.bak-1.docx"_s), "v0");
  EXPECT_EQ(Entries(CopyFolder()),
            QStringList({u"report.bak-1.docx"_s, u"report.bak-2.docx"_s, u"report.docx"_s}));
}

TEST_F(BackupFiles, AFileThatChangesWhileItIsCopiedStaysPendingAndTheCurrentCopyStays)
{
  Existing({{u"a.txt"_s, "old copy"}});
  WriteFileBytes(Source + u"/a.txt"_s, "first");
  Job.Retain = 1;
  QString Line;
  const TFileOutcome Outcome = Backup(u"a.txt"_s, Line, [&](TWinCopyThread* Copy) {
    if (Copy)
      WriteFileBytes(Source + u"/a.txt"_s, "second, longer");
  });
  EXPECT_EQ(Outcome, foWriting);
  EXPECT_TRUE(Line.contains(u"changed while it was copied"_s)) << Line.toStdString();
  EXPECT_EQ(Entries(CopyFolder()), QStringList{u"a.txt"_s});
  EXPECT_EQ(ReadFileBytes(CopyFolder() + u"/a.txt"_s), "old copy");
}

TEST_F(BackupFiles, WhatIsNotARegularFileOrIsBeingWrittenIsNotCopied)
{
  WriteFileBytes(Source + u"/a.txt"_s, "x");
  ASSERT_EQ(mkfifo(N(Source + u"/fifo"_s).constData(), 0600), 0);
  MakeLink(Source + u"/a.txt"_s, Source + u"/link"_s);
  QString Line;
  EXPECT_EQ(Backup(u"gone.txt"_s, Line), foVanished);
  EXPECT_EQ(Backup(u"fifo"_s, Line), foVanished);
  EXPECT_EQ(Backup(u"link"_s, Line), foVanished);
  EXPECT_EQ(Backup(u"../Data/a.txt"_s, Line), foVanished);
  EXPECT_TRUE(Line.isEmpty());
  ASSERT_TRUE(Claims.Claim(CopyFolder() + u"/a.txt"_s));
  EXPECT_EQ(Backup(u"a.txt"_s, Line), foBusy);
  EXPECT_FALSE(QFile::exists(CopyFolder()));
  Claims.Release(CopyFolder() + u"/a.txt"_s);
  EXPECT_EQ(Backup(u"a.txt"_s, Line), foCopied);
}

// Names hold any byte but '/' and NUL: tabs, line ends and bytes of another
// encoding are copied under the same bytes, and the log shows them escaped,
// one line a file.
TEST_F(BackupFiles, AnyNameIsCopiedUnderItsOwnBytes)
{
  const QByteArray Names[] = {"tab\there.txt", "cr\rhere", "lf\nhere.txt", "caf\xE9 \xFF.txt",
                              "line\nend/inside.txt"};
  ASSERT_EQ(::mkdir((EncodeFileName(Source) + "/line\nend").constData(), 0700), 0);
  for (const QByteArray& Bytes : Names)
    WriteNamedFile(Source + u'/' + DecodeFileName(Bytes), "data of " + Bytes);
  for (const auto& [Compress, Suffix] : {std::pair{0, ""}, {1, ".gz"}}) {
    Job.Compress = Compress;
    for (const QByteArray& Bytes : Names) {
      const QString Name = DecodeFileName(Bytes);
      SCOPED_TRACE(LogName(Name).toStdString() + Suffix);
      QString Line;
      EXPECT_EQ(Backup(Name, Line), foCopied) << LogName(Line).toStdString();
      EXPECT_FALSE(Line.contains(u'\n') || Line.contains(u'\r') || Line.contains(u'\t'));
      EXPECT_TRUE(Line.contains(LogName(Source + u'/' + Name))) << Line.toStdString();
      const QString Copy = CopyFolder() + u'/' + Name + QString::fromLatin1(Suffix);
      ASSERT_TRUE(NamedFileExists(Copy));
      if (Compress == 0) {
        EXPECT_EQ(ReadNamedFile(Copy), "data of " + Bytes);
      }
    }
  }
  RemoveNamedContents(Temp.path());
}

// A name the destination cannot hold fails at once, in one line that names
// it; trying again would fail the same way.
// A name of 255 bytes leaves no room for the suffix of its copy nor for the
// mark of an older copy: each is stored under the name cut to fit as the
// main program cuts it, and logged so. The container's header keeps the
// whole name, which every restore gives back (NameGivenByHeader); the
// older copies are found again by the next pass.
TEST_F(BackupFiles, ALongNameIsStoredCutToFitAndItsOlderCopiesMoveUp)
{
  const QString Name = QString(250, u'n') + u"\t.txt"_s; // 255 bytes
  const struct
  {
    const char* Kind;
    int Compress;
    QString Current, Older1, Older2;
  } Cases[] = {
      {"plain", 0, Name, QString(236, u'n') + u"~dcfcd0e4.bak-1.txt"_s,
       QString(236, u'n') + u"~dcfcd0e4.bak-2.txt"_s},
      {"gz", 1, QString(248, u'n') + u".txt.gz"_s, QString(233, u'n') + u"~0218b1f1.bak-1.txt.gz"_s,
       QString(233, u'n') + u"~0218b1f1.bak-2.txt.gz"_s},
      {"zip", 2, QString(247, u'n') + u".txt.zip"_s, QString(232, u'n') + u"~faf2798e.bak-1.txt.zip"_s,
       QString(232, u'n') + u"~faf2798e.bak-2.txt.zip"_s},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Kind);
    ASSERT_TRUE(QDir(Dest).removeRecursively());
    ASSERT_TRUE(QDir().mkpath(Dest));
    Job.Compress = Case.Compress;
    Job.Retain = 2;
    for (const char* Version : {"v1", "v2", "v3", "v4"}) {
      WriteNamedFile(Source + u'/' + Name, Version);
      QString Line;
      ASSERT_EQ(Backup(Name, Line), foCopied) << Line.toStdString();
      EXPECT_EQ(Line.contains(u" (stored as "_s), Case.Compress != 0) << Line.toStdString();
      EXPECT_FALSE(Line.contains(u"***"_s)) << Line.toStdString();
    }
    QStringList Expected{Case.Current, Case.Older1, Case.Older2};
    Expected.sort();
    ASSERT_EQ(Entries(CopyFolder()), Expected);
    for (const QString& Copy : Expected)
      EXPECT_LE(Copy.toUtf8().size(), MaxEntryNameBytes);
    const auto Data = [&](const QString& Copy) {
      const QString Path = CopyFolder() + u'/' + Copy;
      return Case.Compress != 0 ? Unpacked(Path) : ReadFileBytes(Path);
    };
    EXPECT_EQ(Data(Case.Current), "v4");
    EXPECT_EQ(Data(Case.Older1), "v3");
    EXPECT_EQ(Data(Case.Older2), "v2");
    if (Case.Compress != 0)
      EXPECT_EQ(NameGivenByHeader(CopyFolder() + u'/' + Case.Current), Name);
  }
}

// Names cut to fit never land on another file's copy: two long names that
// begin alike, and a short name that is the cut of both, each keep a copy
// of their own, the short one under its own name, and older copies of
// their own. The first long name copied keeps its number, whatever the
// order of the next pass.
TEST_F(BackupFiles, ACutNameNeverTakesAnotherFilesCopy)
{
  const QString Short = QString(248, u'n') + u".txt"_s;
  const QString LongA = QString(250, u'n') + u"a.txt"_s, LongB = QString(250, u'n') + u"b.txt"_s;
  Job.Compress = 1;
  Job.Retain = 1;
  for (const QByteArray Version : {"1", "2"}) {
    for (const QString& Name : {LongB, Short, LongA})
      WriteNamedFile(Source + u'/' + Name, Version + Name.right(5).toUtf8());
    for (const QString& Name :
         Version == "1" ? QStringList{LongB, Short, LongA} : QStringList{LongA, Short, LongB}) {
      QString Line;
      EXPECT_EQ(Backup(Name, Line), foCopied) << Line.toStdString();
    }
  }
  const TFiles Expected = {{Short + u".gz"_s, "2n.txt"},
                           {QString(233, u'n') + u"~0218b1f1.bak-1.txt.gz"_s, "1n.txt"},
                           {QString(244, u'n') + u" (2).txt.gz"_s, "2b.txt"},
                           {QString(233, u'n') + u"~737326da.bak-1.txt.gz"_s, "1b.txt"},
                           {QString(244, u'n') + u" (3).txt.gz"_s, "2a.txt"},
                           {QString(233, u'n') + u"~379b4a06.bak-1.txt.gz"_s, "1a.txt"}};
  EXPECT_EQ(Copies(), Expected);
  EXPECT_EQ(NameGivenByHeader(CopyFolder() + u'/' + QString(244, u'n') + u" (3).txt.gz"_s), LongA);
}

// A copy counts only where it can be found: when the destination is removed
// during a pass, the copies already put into it are lost with it, and their
// files stay pending as well as those that come after.
TEST_F(BackupFiles, CopiesIntoAFolderRemovedDuringThePassStayPending)
{
  for (const char* Name : {"a.txt", "b.txt", "c.txt"})
    WriteFileBytes(Source + u'/' + QString::fromUtf8(Name), Name);
  Job.Files = {u"a.txt"_s, u"b.txt"_s, u"c.txt"_s};
  QStringList Lines;
  TBackupThread Thread(
      Job, std::shared_ptr<TTargetClaims>(&Claims, [](TTargetClaims*) {}),
      [&](const QStringList& Batch) { Lines << Batch; }, {}, false);
  int Copies = 0;
  Thread.SetRunning([&](TWinCopyThread* Copy) {
    if (Copy && ++Copies == 3) {
      ASSERT_TRUE(QDir(Dest).removeRecursively());
    }
  });
  Thread.RunHere();
  EXPECT_EQ(Thread.Unfinished(), Job.Files);
  EXPECT_EQ(Lines.filter(u"was removed while"_s).size(), 2) << Lines.join(u'\n').toStdString();

  // Once the destination is there again.
  ASSERT_TRUE(QDir().mkpath(Dest));
  QString Line;
  EXPECT_EQ(Backup(u"a.txt"_s, Line), foCopied) << Line.toStdString();
  EXPECT_EQ(ReadFileBytes(CopyFolder() + u"/a.txt"_s), "a.txt");
}

// A file that is not as the monitoring saw it last is still being written:
// no copy is made and the older copies stay; the log says so once.
TEST_F(BackupFiles, AFileNotAsLastSeenIsStillBeingWritten)
{
  Existing({{u"a.txt"_s, "v1"}});
  WriteFileBytes(Source + u"/a.txt"_s, "v2 and more");
  struct stat Info;
  ASSERT_EQ(::lstat(N(Source + u"/a.txt"_s).constData(), &Info), 0);
  const TFileState Now = FileStateOf(Info);
  Job.Retain = 1;
  struct TCase
  {
    const char* Name;
    TFileState Known;
    bool Told;
    TFileOutcome Outcome;
    bool Line;
  } const Cases[] = {
      {"smaller before", {Now.Size - 3, Now.WriteTime}, false, foWriting, true},
      {"older before", {Now.Size, Now.WriteTime - 1}, false, foWriting, true},
      {"said before", {Now.Size - 3, Now.WriteTime}, true, foWriting, false},
      {"as seen", Now, false, foCopied, true},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Job.Known = {{u"a.txt"_s, {Case.Known, Case.Told}}};
    QString Line;
    TKnownState Seen;
    EXPECT_EQ(Backup(u"a.txt"_s, Line, {}, &Seen), Case.Outcome);
    EXPECT_EQ(!Line.isEmpty(), Case.Line) << Line.toStdString();
    if (Case.Outcome == foWriting) {
      EXPECT_TRUE(Line.isEmpty() || Line.contains(u"is still being written"_s)) << Line.toStdString();
      EXPECT_EQ(Seen.State, Now);
      EXPECT_TRUE(Seen.Told);
      EXPECT_EQ(Copies(), (TFiles{{u"a.txt"_s, "v1"}}));
    }
  }
  EXPECT_EQ(Copies(), (TFiles{{u"a.txt"_s, "v2 and more"}, {u"a.bak-1.txt"_s, "v1"}}));
}

// A file that a writer holds open is still being written, however it looks;
// once it has waited too long it is copied as it is, and the next copy takes
// the place of such a one without moving the older copies up.
TEST_F(BackupFiles, AFileHeldOpenIsCopiedOnlyWhenOverdueAndThenReplacedByTheNext)
{
  Existing({{u"a.txt"_s, "whole"}});
  WriteFileBytes(Source + u"/a.txt"_s, "half");
  Job.Retain = 1;
  QFile Writer(Source + u"/a.txt"_s);
  ASSERT_TRUE(Writer.open(QIODevice::Append | QIODevice::Unbuffered));
  {
    QFile Reader(Source + u"/a.txt"_s);
    ASSERT_TRUE(Reader.open(QIODevice::ReadOnly));
    if (FileWriterState(Reader.handle()) == wsUnknown)
      GTEST_SKIP() << "no leases on this file system";
  }
  QString Line;
  EXPECT_EQ(Backup(u"a.txt"_s, Line), foWriting);
  EXPECT_EQ(Copies(), (TFiles{{u"a.txt"_s, "whole"}}));

  Job.Files = {u"a.txt"_s};
  Job.Overdue = {u"a.txt"_s};
  Job.WaitLimit = 180;
  QStringList Lines;
  {
    TBackupThread Thread(
        Job, std::shared_ptr<TTargetClaims>(&Claims, [](TTargetClaims*) {}),
        [&](const QStringList& Batch) { Lines << Batch; }, {}, false);
    Thread.RunHere();
    const std::vector<TFileResult> Results = Thread.Results();
    ASSERT_EQ(Results.size(), 1u);
    EXPECT_EQ(Results[0].Outcome, foCopied);
    EXPECT_TRUE(Results[0].TakenOpen);
    EXPECT_EQ(Results[0].Target, CopyFolder() + u"/a.txt"_s);
  }
  EXPECT_EQ(Lines.filter(u"was still being written after 3 m 0 s of waiting"_s).size(), 1)
      << Lines.join(u'\n').toStdString();
  EXPECT_EQ(Copies(), (TFiles{{u"a.txt"_s, "half"}, {u"a.bak-1.txt"_s, "whole"}}));

  ASSERT_EQ(Writer.write(" and the rest"), 13);
  Writer.close();
  Job.Overdue.clear();
  Job.TakenOpen = {CopyFolder() + u"/a.txt"_s};
  EXPECT_EQ(Backup(u"a.txt"_s, Line), foCopied) << Line.toStdString();
  EXPECT_FALSE(Line.contains(u"(+"_s)) << Line.toStdString();
  EXPECT_EQ(Copies(), (TFiles{{u"a.txt"_s, "half and the rest"}, {u"a.bak-1.txt"_s, "whole"}}));
}

// A source whose file system keeps no change time (FAT, exFAT; the test's
// file system giving the modification time for it, as exfat-fuse does): a
// rewrite that keeps the size and sets the time back looks as the file did,
// so no record proves the file unchanged. It is copied again and judged by
// its bytes: a new version moves the current copy up, an unchanged file
// moves nothing.
TEST(BackupWithoutChangeTimes, ARewriteWithItsTimeSetBackIsANewVersion)
{
  const TFuseMount Mount = TFuseMount::TestFs({u"--no-ctime"_s});
  if (!Mount.Problem().isEmpty())
    GTEST_SKIP() << Mount.Problem().toStdString();
  const QTemporaryDir Temp;
  const QString Source = Mount.Path() + u"/Data"_s, Dest = Temp.filePath(u"Bak"_s), Copies = Dest + Source;
  ASSERT_TRUE(QDir().mkpath(Source));
  ASSERT_TRUE(QDir().mkpath(Dest));
  TBackupJob Job;
  Job.Id = 1;
  Job.Dest = Dest + u'/';
  Job.Base = Source;
  Job.Retain = 2;
  Job.Files = {u"a.txt"_s};
  Job.Records = std::make_shared<TCopyRecords>();
  const auto Claims = std::make_shared<TTargetClaims>();
  const auto Pass = [&] {
    TBackupThread Thread(Job, Claims, {}, {}, false);
    Thread.RunHere();
    return Thread.Results().at(0).Outcome;
  };
  for (const QByteArray Version : {"version 1", "version 2"}) {
    WriteFileBytes(Source + u"/a.txt"_s, Version);
    SetMTime(Source + u"/a.txt"_s, 1'700'000'000);
    // Once the kernel has asked the file system for its times again.
    ASSERT_TRUE(WaitUntil([&] {
      struct stat Info;
      return stat(N(Source + u"/a.txt"_s).constData(), &Info) == 0 && Info.st_ctime == 1'700'000'000;
    }));
    EXPECT_EQ(Pass(), foCopied) << Version.toStdString();
  }
  EXPECT_EQ(ReadFileBytes(Copies + u"/a.txt"_s), "version 2");
  EXPECT_EQ(ReadFileBytes(Copies + u"/a.bak-1.txt"_s), "version 1");
  EXPECT_EQ(Pass(), foCopied);
  EXPECT_EQ(ReadFileBytes(Copies + u"/a.bak-1.txt"_s), "version 1");
  EXPECT_FALSE(QFile::exists(Copies + u"/a.bak-2.txt"_s));
}

TEST_F(BackupFiles, ADestinationThatCannotBeWrittenKeepsTheFilePending)
{
  WriteFileBytes(Source + u"/a.txt"_s, "x");
  ASSERT_TRUE(QDir(Dest).removeRecursively());
  WriteFileBytes(Dest, "a file where the destination should be");
  QString Line;
  EXPECT_EQ(Backup(u"a.txt"_s, Line), foRetry);
  EXPECT_TRUE(Line.contains(u"  *** Error - "_s)) << Line.toStdString();
}

// Where a link stands in the destination before or during a copy.
enum TPlant
{
  plFolderBetweenPasses, // the copy folder turned into a link before the pass
  plFolderWhileCopying,  // the same while the copy is written
  plOlderCopy,           // the first older copy is a link to a file outside
  plCurrentCopy          // the current copy is a link to a file outside
};

struct TLinkCase
{
  const char* Name;
  TPlant Plant;
  TFileOutcome Outcome;
  // What the copy folder (moved away where the folder became a link) holds
  // afterwards, by name without the copy's suffix: "link" for the link.
  TFiles After;
};

// A link planted in the destination leads nothing outside it: a folder that
// is a link stops the copy until it is a folder again, one swapped for a
// link while the copy is written still gets the copy and its older copies,
// and a copy that is a link moves up as any copy, never written through.
TEST_F(BackupFiles, ALinkInTheDestinationLeadsNoCopyOutside)
{
  const TLinkCase Cases[] = {
      {"copy folder a link between passes",
       plFolderBetweenPasses,
       foRetry,
       {{u"report.docx"_s, "v1"}, {u"report.bak-1.docx"_s, "v0"}}},
      {"copy folder a link while copying",
       plFolderWhileCopying,
       foCopied,
       {{u"report.docx"_s, "v2"}, {u"report.bak-1.docx"_s, "v1"}, {u"report.bak-2.docx"_s, "v0"}}},
      {"first older copy a link",
       plOlderCopy,
       foCopied,
       {{u"report.docx"_s, "v2"}, {u"report.bak-1.docx"_s, "v1"}, {u"report.bak-2.docx"_s, "link"}}},
      {"current copy a link",
       plCurrentCopy,
       foCopied,
       {{u"report.docx"_s, "v2"}, {u"report.bak-1.docx"_s, "link"}, {u"report.bak-2.docx"_s, "v0"}}},
  };
  const QString Outside = Temp.filePath(u"Outside"_s);
  const QString Victim = Outside + u"/victim.docx"_s;
  const QString Moved = Temp.filePath(u"Moved"_s);
  WriteFileBytes(Source + u"/report.docx"_s, "v2");
  Job.Retain = 2;
  for (const auto& [Compress, Suffix] : {std::pair{0, ""}, {1, ".gz"}, {2, ".zip"}}) {
    Job.Compress = Compress;
    for (const TLinkCase& Case : Cases) {
      SCOPED_TRACE(testing::Message() << Case.Name << ", suffix \"" << Suffix << '"');
      for (const QString& Folder : {Dest, Moved, Outside})
        ASSERT_TRUE(QDir(Folder).removeRecursively());
      ASSERT_TRUE(QDir().mkpath(Outside));
      WriteFileBytes(Victim, "keep");
      const auto Copy = [&, Suffix = Suffix](const char* Name) {
        return CopyFolder() + u'/' + QString::fromUtf8(Name) + QString::fromUtf8(Suffix);
      };
      ASSERT_TRUE(QDir().mkpath(CopyFolder()));
      if (Case.Plant == plCurrentCopy)
        MakeLink(Victim, Copy("report.docx"));
      else
        WriteFileBytes(Copy("report.docx"), "v1");
      if (Case.Plant == plOlderCopy)
        MakeLink(Victim, Copy("report.bak-1.docx"));
      else
        WriteFileBytes(Copy("report.bak-1.docx"), "v0");
      const auto SwapFolder = [&] {
        ASSERT_EQ(rename(N(CopyFolder()).constData(), N(Moved).constData()), 0);
        MakeLink(Outside, CopyFolder());
      };
      if (Case.Plant == plFolderBetweenPasses)
        SwapFolder();

      QString Line;
      const TFileOutcome Outcome = Backup(u"report.docx"_s, Line, [&](TWinCopyThread* Running) {
        if (Running && Case.Plant == plFolderWhileCopying)
          SwapFolder();
      });
      EXPECT_EQ(Outcome, Case.Outcome) << Line.toStdString();
      // A link where the copy's folder goes is named as one.
      if (Case.Plant == plFolderBetweenPasses) {
        EXPECT_TRUE(
            Line.contains(u"\"%1\" is a symbolic link: nothing is written through it"_s.arg(CopyFolder())))
            << Line.toStdString();
      }
      EXPECT_EQ(Entries(Outside), QStringList{u"victim.docx"_s});
      EXPECT_EQ(ReadFileBytes(Victim), "keep");
      const bool FolderMoved = Case.Plant == plFolderBetweenPasses || Case.Plant == plFolderWhileCopying;
      const QString Folder = FolderMoved ? Moved : CopyFolder();
      TFiles After;
      for (const QString& Name : Entries(Folder)) {
        const QString Path = Folder + u'/' + Name;
        const QString Key = Name.chopped(int(qstrlen(Suffix)));
        // The copies put there hold "v0" or "v1" as they are; a new one is
        // packed as the job says.
        const QByteArray Data = QFileInfo(Path).isSymLink() ? QByteArray("link") : ReadFileBytes(Path);
        After[Key] = Data.startsWith('v') || Data == "link" ? Data : Unpacked(Path);
      }
      EXPECT_EQ(After, Case.After);
    }
  }
}

TEST_F(BackupFiles, TheThreadReportsEveryFileAndKeepsWhatItDidNotFinish)
{
  for (const char* Name : {"a.txt", "b.txt", "c.txt"})
    WriteFileBytes(Source + u'/' + QString::fromUtf8(Name), Name);
  Job.Files = {u"a.txt"_s, u"gone.txt"_s, u"b.txt"_s, u"c.txt"_s};
  ASSERT_TRUE(Claims.Claim(CopyFolder() + u"/b.txt"_s));
  auto Shared = std::shared_ptr<TTargetClaims>(&Claims, [](TTargetClaims*) {});
  QStringList Lines;
  int Ends = 0;
  TBackupThread Thread(
      Job, Shared, [&](const QStringList& Batch) { Lines << Batch; }, [&] { ++Ends; }, false);
  EXPECT_EQ(Thread.Unfinished(), Job.Files);
  Thread.RunHere();
  ASSERT_TRUE(Thread.Done());
  const std::vector<TFileResult> Results = Thread.Results();
  ASSERT_EQ(Results.size(), 4u);
  EXPECT_EQ(Results[0].Outcome, foCopied);
  EXPECT_EQ(Results[1].Outcome, foVanished);
  EXPECT_EQ(Results[2].Outcome, foBusy);
  EXPECT_EQ(Results[3].Outcome, foCopied);
  EXPECT_EQ(Thread.Unfinished(), QStringList{u"b.txt"_s});
  EXPECT_EQ(Lines.size(), 2);
  EXPECT_EQ(Ends, 1);

  TBackupThread Cancelled(Job, Shared, {}, {}, false);
  Cancelled.Cancel();
  Cancelled.RunHere();
  EXPECT_EQ(Cancelled.Unfinished(), Job.Files);
}

} // namespace

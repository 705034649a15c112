// Copying the pending files of a pass: names, older copies, and what stays
// pending when a copy fails.

#include "watchdog/core/BackupThread.h"
#include "watchdog/core/WatchdogRules.h"

#include "engine/GZipThread.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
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
  TFiles Copies() const
  {
    TFiles Files;
    for (const QString& Name : Entries(CopyFolder())) {
      const QString Path = CopyFolder() + u'/' + Name;
      if (Name.endsWith(u".gz"_s)) {
        QProcess Gzip;
        Gzip.start(u"gzip"_s, {u"-dc"_s, Path});
        Gzip.waitForFinished();
        Files[Name] = Gzip.exitCode() == 0 ? Gzip.readAllStandardOutput() : QByteArray("(not gzip)");
      } else
        Files[Name] = ReadFileBytes(Path);
    }
    return Files;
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
    EXPECT_EQ(BackupFile(Job, u"report.docx"_s, Claims, Line), foCopied) << Line.toStdString();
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
  EXPECT_EQ(BackupFile(Job, u"report.docx"_s, Claims, Line), foRetry);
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
  const TFileOutcome Outcome = BackupFile(Job, u"a.txt"_s, Claims, Line, [&](TWinCopyThread* Copy) {
    if (Copy)
      WriteFileBytes(Source + u"/a.txt"_s, "second, longer");
  });
  EXPECT_EQ(Outcome, foRetry);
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
  EXPECT_EQ(BackupFile(Job, u"gone.txt"_s, Claims, Line), foVanished);
  EXPECT_EQ(BackupFile(Job, u"fifo"_s, Claims, Line), foVanished);
  EXPECT_EQ(BackupFile(Job, u"link"_s, Claims, Line), foVanished);
  EXPECT_EQ(BackupFile(Job, u"../Data/a.txt"_s, Claims, Line), foVanished);
  EXPECT_TRUE(Line.isEmpty());
  ASSERT_TRUE(Claims.Claim(CopyFolder() + u"/a.txt"_s));
  EXPECT_EQ(BackupFile(Job, u"a.txt"_s, Claims, Line), foBusy);
  EXPECT_FALSE(QFile::exists(CopyFolder()));
  Claims.Release(CopyFolder() + u"/a.txt"_s);
  EXPECT_EQ(BackupFile(Job, u"a.txt"_s, Claims, Line), foCopied);
}

TEST_F(BackupFiles, ADestinationThatCannotBeWrittenKeepsTheFilePending)
{
  WriteFileBytes(Source + u"/a.txt"_s, "x");
  ASSERT_TRUE(QDir(Dest).removeRecursively());
  WriteFileBytes(Dest, "a file where the destination should be");
  QString Line;
  EXPECT_EQ(BackupFile(Job, u"a.txt"_s, Claims, Line), foRetry);
  EXPECT_TRUE(Line.contains(u"  *** Error - "_s)) << Line.toStdString();
}

TEST_F(BackupFiles, TheThreadReportsEveryFileAndKeepsWhatItDidNotFinish)
{
  for (const char* Name : {"a.txt", "b.txt", "c.txt"})
    WriteFileBytes(Source + u'/' + QString::fromUtf8(Name), Name);
  Job.Files = {u"a.txt"_s, u"gone.txt"_s, u"b.txt"_s, u"c.txt"_s};
  ASSERT_TRUE(Claims.Claim(CopyFolder() + u"/b.txt"_s));
  auto Shared = std::shared_ptr<TTargetClaims>(&Claims, [](TTargetClaims*) {});
  QStringList Lines;
  TBackupThread Thread(
      Job, Shared, [&](const QString& Line) { Lines << Line; }, false);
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

  TBackupThread Cancelled(Job, Shared, {}, false);
  Cancelled.Cancel();
  Cancelled.RunHere();
  EXPECT_EQ(Cancelled.Unfinished(), Job.Files);
}

} // namespace

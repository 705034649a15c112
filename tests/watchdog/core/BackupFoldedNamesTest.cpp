// A destination that folds case: files whose names differ only in case keep
// copies of their own; names it refuses are stored under a replaced name,
// and a name stored once stays its source name's.

#include "watchdog/core/BackupThread.h"
#include "watchdog/core/Watchdog.h"
#include "watchdog/core/WatchdogSettings.h"

#include "common/StringUtils.h"
#include "common/TextEncoding.h"
#include "engine/Containers.h"
#include "platform/dirwatch/FakeDirWatch.h"
#include "tests/support/TestSupport.h"
#include "tests/watchdog/core/WatchdogTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QThread>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

using namespace Qt::StringLiterals;

// The older file keeps its name, the newer one gets " (2)" before its
// extension, as the device program tells such names apart; every later
// version goes to its own file's copy and moves that file's older copy up.
TEST(BackupFoldedNames, NamesThatDifferOnlyInCaseKeepCopiesOfTheirOwn)
{
  const TFuseMount Mount = TFuseMount::TestFs({u"--fat"_s});
  if (!Mount.Problem().isEmpty())
    GTEST_SKIP() << Mount.Problem().toStdString();
  const QTemporaryDir Temp;
  const QString Source = Temp.filePath(u"Data"_s);
  ASSERT_TRUE(QDir().mkpath(Source));
  TBackupJob Job;
  Job.Id = 1;
  Job.Dest = Mount.Path() + u'/';
  Job.Base = Source;
  Job.Retain = 1;
  Job.Files = {u"Report.TXT"_s, u"report.txt"_s}; // the newer one first
  const auto Claims = std::make_shared<TTargetClaims>();
  const auto Pass = [&](const QByteArray& Version) {
    WriteFileBytes(Source + u"/report.txt"_s, "lower " + Version);
    SetMTime(Source + u"/report.txt"_s, 1000000 + Version.toInt());
    WriteFileBytes(Source + u"/Report.TXT"_s, "upper " + Version);
    SetMTime(Source + u"/Report.TXT"_s, 2000000 + Version.toInt());
    TBackupThread Thread(Job, Claims, {}, {}, false);
    Thread.RunHere();
    for (const TFileResult& Result : Thread.Results())
      EXPECT_EQ(Result.Outcome, foCopied) << Result.Name.toStdString();
    // The monitor keeps the names given.
    Job.Given.insert(Thread.GivenNames());
  };
  Pass("1");
  Pass("2");
  const QString Copies = Mount.Below() + Source;
  EXPECT_EQ(Entries(Copies), (QStringList{u"Report (2).TXT"_s, u"Report (2).bak-1.TXT"_s, u"report.bak-1.txt"_s,
                                          u"report.txt"_s}));
  EXPECT_EQ(ReadFileBytes(Copies + u"/report.txt"_s), "lower 2");
  EXPECT_EQ(ReadFileBytes(Copies + u"/report.bak-1.txt"_s), "lower 1");
  EXPECT_EQ(ReadFileBytes(Copies + u"/Report (2).TXT"_s), "upper 2");
  EXPECT_EQ(ReadFileBytes(Copies + u"/Report (2).bak-1.TXT"_s), "upper 1");
}

// Three names of 253, 254 and 255 bytes that are one name once cut to leave
// room for ".gz" or ".zip", on a destination that gives names (FAT-like):
// each keeps a copy and older copies of its own, numbered past the names of
// the source folder and past the other files' copies, and each of its
// versions is found in a copy whose header names it.
TEST(BackupFoldedNames, LongNamesCutToOneKeepCopiesOfTheirOwn)
{
  const TFuseMount Mount = TFuseMount::TestFs({u"--fat"_s});
  if (!Mount.Problem().isEmpty())
    GTEST_SKIP() << Mount.Problem().toStdString();
  const QStringList Names{QString(249, u'n') + u".txt"_s, QString(250, u'n') + u".txt"_s,
                          QString(251, u'n') + u".txt"_s};
  for (const int Compress : {1, 2}) {
    SCOPED_TRACE(Compress);
    const QTemporaryDir Temp;
    const QString Source = Temp.filePath(u"Data"_s), Copies = Mount.Below() + Source;
    ASSERT_TRUE(QDir().mkpath(Source));
    TBackupJob Job;
    Job.Id = 1;
    Job.Dest = Mount.Path() + u'/';
    Job.Base = Source;
    Job.Compress = Compress;
    Job.Retain = 2;
    Job.Files = Names;
    const auto Claims = std::make_shared<TTargetClaims>();
    const auto Version = [](const QString& Name, int V) {
      return QByteArray::number(Name.size()) + " bytes, version " + QByteArray::number(V);
    };
    for (int V = 1; V <= 3; ++V) {
      for (const QString& Name : Names)
        WriteFileBytes(Source + u'/' + Name, Version(Name, V));
      TBackupThread Thread(Job, Claims, {}, {}, false);
      Thread.RunHere();
      for (const TFileResult& Result : Thread.Results())
        EXPECT_EQ(Result.Outcome, foCopied) << Result.Name.size() << " bytes, version " << V;
      Job.Given.insert(Thread.GivenNames());
    }
    // Each copy by the name its header holds, and what it holds.
    QMap<QString, QByteArrayList> Found;
    for (const QString& Entry : Entries(Copies)) {
      const QString Path = Copies + u'/' + Entry;
      TGzFileInfo Info;
      ASSERT_TRUE(Compress == 1 ? GetGzFileInfo(Path, Info) : GetZipFileInfo(Path, Info) == 0)
          << Entry.toStdString();
      QProcess Tool;
      Tool.start(Compress == 1 ? u"gzip"_s : u"unzip"_s, {Compress == 1 ? u"-dc"_s : u"-p"_s, Path});
      ASSERT_TRUE(Tool.waitForFinished(30'000));
      Found[Info.Filename].append(Tool.readAllStandardOutput());
    }
    for (const QString& Name : Names) {
      QByteArrayList Kept = Found.value(Name);
      std::sort(Kept.begin(), Kept.end());
      EXPECT_EQ(Kept, (QByteArrayList{Version(Name, 1), Version(Name, 2), Version(Name, 3)}))
          << Name.size() << " bytes";
    }
  }
}

// A monitor of Source, keeping one older copy, watched by a fake watcher.
struct TFoldedRun
{
  TFoldedRun(const QString& TaskFile, const QString& Source, const std::vector<TMonitorSettings>& Stored = {})
  {
    EnsureApp();
    Watchdog.SetWatcherBackend(Fake.Backend());
    if (Stored.empty()) {
      auto Task = std::make_unique<TMonTask>(TaskFile, Source);
      EXPECT_EQ(ReadTaskSettings(*Task, {}, {}), 0);
      Task->RetainBak = 1;
      EXPECT_EQ(Watchdog.AddMonitor(std::move(Task)), QString());
    } else
      Watchdog.LoadMonitors(Stored);
    EXPECT_TRUE(Watchdog.StartMonitoring(-1));
  }
  // Each of Names changed; then a pass.
  void Pass(const QStringList& Changed, const QStringList& Removed = {})
  {
    std::vector<TDirChange> Changes;
    for (const QString& Name : Removed)
      Changes.push_back({waRemoved, Name});
    for (const QString& Name : Changed) {
      Changes.push_back({waModified, Name});
      Changes.push_back({waWritten, Name});
    }
    ASSERT_TRUE(Fake.Emit(std::move(Changes)));
    QCoreApplication::processEvents();
    Watchdog.RequestInstantBackup(true);
    Watchdog.Tick();
    ASSERT_TRUE(WaitUntil([&] {
      Watchdog.Tick();
      return !Watchdog.PassRunning();
    }));
    QCoreApplication::processEvents();
  }

  TFakeDirWatchBackend Fake;
  TRecordingUi Ui;
  TWatchdog Watchdog{Ui};
};

// Read.txt, read.txt and READ.TXT on a FAT-like destination keep copies of
// their own, and so do the folders Docs and docs; a:b.txt and the other
// names FAT refuses are stored under a replaced name, which the log says.
// A stored name stays its source name's when the file that kept its own
// name is deleted, and after a restart; a new rival takes a new number.
TEST(BackupFoldedNames, AStoredNameStaysItsSourceNamesAcrossDeletionsAndRestarts)
{
  const TFuseMount Mount = TFuseMount::TestFs({u"--fat"_s});
  if (!Mount.Problem().isEmpty())
    GTEST_SKIP() << Mount.Problem().toStdString();
  const QTemporaryDir Temp;
  const QString Source = Temp.filePath(u"Data"_s);
  ASSERT_TRUE(QDir().mkpath(Source + u"/Docs"_s));
  const QString Task = Temp.filePath(u"task.buj"_s);
  WriteIni(Task, TaskValues(Source, Mount.Path()));
  const QString Refused[] = {u"a:b.txt"_s, u"q?.txt"_s, u"x<y>.txt"_s,
                             u"dot."_s,    u"blank "_s, DecodeFileName("n\xFF.txt")};
  const QString Stored[] = {u"a_b.txt"_s, u"q_.txt"_s, u"x_y_.txt"_s, u"dot_"_s, u"blank_"_s, u"n_.txt"_s};
  // Made in this order, the older ones first: apart by more than the step
  // of the file system's clock.
  QStringList Names{u"Read.txt"_s, u"read.txt"_s, u"READ.TXT"_s, u"Docs/a.txt"_s};
  for (const QString& Name : Names) {
    WriteNamedFile(Source + u'/' + Name, Name.toUtf8() + " 1");
    QThread::msleep(20);
  }
  ASSERT_TRUE(QDir().mkpath(Source + u"/docs"_s));
  WriteNamedFile(Source + u"/docs/a.txt"_s, "docs/a.txt 1");
  Names << u"docs/a.txt"_s;
  for (const QString& Name : Refused) {
    WriteNamedFile(Source + u'/' + Name, "refused 1");
    Names << Name;
  }
  const QString Copies = Mount.Below() + Source;
  const auto Copy = [&](const QString& Name) { return ReadNamedFile(Copies + u'/' + Name); };
  std::vector<TMonitorSettings> Kept;
  {
    TFoldedRun Run(Task, Source);
    Run.Pass(Names);
    EXPECT_EQ(Run.Watchdog.FileCount(), 0) << Run.Ui.Lines.join(u'\n').toStdString();
    EXPECT_EQ(Copy(u"Read.txt"_s), "Read.txt 1");
    EXPECT_EQ(Copy(u"read (2).txt"_s), "read.txt 1");
    EXPECT_EQ(Copy(u"READ (3).TXT"_s), "READ.TXT 1");
    EXPECT_EQ(Copy(u"Docs/a.txt"_s), "Docs/a.txt 1");
    EXPECT_EQ(Copy(u"docs (2)/a.txt"_s), "docs/a.txt 1");
    for (std::size_t I = 0; I < std::size(Refused); ++I) {
      EXPECT_EQ(Copy(Stored[I]), "refused 1") << Stored[I].toStdString();
      const QString Line = LogName(Source + u'/' + Refused[I]) + u" (stored as "_s + Mount.Path() + Source +
                           u'/' + Stored[I] + u") => "_s;
      EXPECT_EQ(Run.Ui.Lines.filter(Line).size(), 1) << Line.toStdString();
    }

    // The file that kept its name and the folder Docs go; the others
    // change.
    ASSERT_TRUE(QFile::remove(Source + u"/Read.txt"_s));
    ASSERT_TRUE(QDir(Source + u"/Docs"_s).removeRecursively());
    for (const QString& Name : {u"read.txt"_s, u"docs/a.txt"_s, u"a:b.txt"_s})
      WriteNamedFile(Source + u'/' + Name, Name.toUtf8() + " 2");
    Run.Pass({u"read.txt"_s, u"docs/a.txt"_s, u"a:b.txt"_s}, {u"Read.txt"_s, u"Docs"_s});
    EXPECT_EQ(Copy(u"read (2).txt"_s), "read.txt 2");
    EXPECT_EQ(Copy(u"read (2).bak-1.txt"_s), "read.txt 1");
    EXPECT_EQ(Copy(u"docs (2)/a.txt"_s), "docs/a.txt 2");
    EXPECT_EQ(Copy(u"docs (2)/a.bak-1.txt"_s), "docs/a.txt 1");
    EXPECT_EQ(Copy(u"a_b.txt"_s), "a:b.txt 2");
    EXPECT_EQ(Copy(u"a_b.bak-1.txt"_s), "refused 1");
    Kept = Run.Watchdog.StoredMonitors();
  }
  EXPECT_EQ(Copy(u"Read.txt"_s), "Read.txt 1") << "the copies of a deleted file stay its own";
  EXPECT_EQ(Copy(u"Docs/a.txt"_s), "Docs/a.txt 1");
  EXPECT_FALSE(QFile::exists(Copies + u"/Read.bak-1.txt"_s));

  // A restart: the settings file keeps the names given.
  TWatchdogSettings Settings;
  Settings.Monitors = Kept;
  const QString Ini = Temp.filePath(u"KeldraWatchdog.ini"_s);
  ASSERT_EQ(SaveWatchdogSettings(Ini, Settings), QString());
  {
    TFoldedRun Run(Task, Source, LoadWatchdogSettings(Ini, Temp.path()).Monitors);
    WriteNamedFile(Source + u"/READ.TXT"_s, "READ.TXT 2");
    WriteNamedFile(Source + u"/rEAD.txt"_s, "rEAD.txt 1");
    Run.Pass({u"READ.TXT"_s, u"rEAD.txt"_s});
    EXPECT_EQ(Copy(u"READ (3).TXT"_s), "READ.TXT 2");
    EXPECT_EQ(Copy(u"READ (3).bak-1.TXT"_s), "READ.TXT 1");
    EXPECT_EQ(Copy(u"rEAD (4).txt"_s), "rEAD.txt 1");
    EXPECT_EQ(Copy(u"Read.txt"_s), "Read.txt 1");
  }
  RemoveNamedContents(Temp.path());
}

} // namespace

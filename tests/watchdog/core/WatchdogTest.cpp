// The monitoring: collecting changes, passes, the countdown and what a
// monitor does when its task, folder or destination is missing.

#include "watchdog/core/Watchdog.h"

#include "common/SafeWrite.h"
#include "common/StringUtils.h"
#include "common/TextEncoding.h"
#include "common/UniqueFd.h"
#include "engine/DestNames.h"
#include "platform/dirwatch/FakeDirWatch.h"
#include "tests/support/TestSupport.h"
#include "tests/watchdog/core/WatchdogTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using namespace Qt::StringLiterals;

class Monitoring : public testing::Test
{
protected:
  void SetUp() override
  {
    EnsureApp();
    ASSERT_TRUE(QDir().mkpath(Source + u"/Sub"_s));
    ASSERT_TRUE(QDir().mkpath(Dest));
    Watchdog.SetWatcherBackend(Fake.Backend());
    Watchdog.SetLogDir(Temp.path());
  }
  QString MakeTask(std::initializer_list<TIniValue> Extra = {}, const QString& Destination = QString())
  {
    const QString Name = Temp.filePath(u"task%1.buj"_s.arg(++FTasks));
    WriteIni(Name, TaskValues(Source, Destination.isEmpty() ? Dest : Destination, Extra));
    return Name;
  }
  // A monitor of Source read from a new task.
  void AddMonitor(std::initializer_list<TIniValue> Extra = {}, const QString& Destination = QString())
  {
    auto Task = std::make_unique<TMonTask>(MakeTask(Extra, Destination), Source);
    ASSERT_EQ(ReadTaskSettings(*Task, {}, {}), 0);
    ASSERT_EQ(Watchdog.AddMonitor(std::move(Task)), QString());
  }
  void Emit(std::vector<TDirChange> Changes)
  {
    ASSERT_TRUE(Fake.Emit(std::move(Changes)));
    QCoreApplication::processEvents();
  }
  QStringList Pending(int Index = 0) { return Watchdog.Monitor(Index).FileList.Items(); }
  // A monitor that keeps one older copy, with a pass every 5 s.
  void StartKeepingOneOlderCopy()
  {
    AddMonitor();
    Watchdog.Monitor(0).RetainBak = 1;
    ASSERT_TRUE(Watchdog.StartMonitoring(5));
  }
  // Name written whole, and copied by the next periodic pass.
  void WriteWhole(const QString& Name, const QByteArray& Data)
  {
    WriteFileBytes(Source + u'/' + Name, Data);
    Emit({{waAdded, Name}, {waWritten, Name}});
    Seconds(Watchdog.TimeCount());
    ASSERT_EQ(ReadFileBytes(Dest + Source + u'/' + Name), Data);
  }
  // N seconds of the countdown, each pass they start ended and collected.
  void Seconds(int N)
  {
    for (int Second = 0; Second < N; ++Second) {
      Watchdog.Tick();
      ASSERT_TRUE(WaitUntil([&] { return !Watchdog.PassRunning(); }));
    }
  }
  // Ticks until the pass the tick starts has ended and been collected.
  void PassNow()
  {
    Watchdog.RequestInstantBackup(true);
    Watchdog.Tick();
    ASSERT_TRUE(WaitUntil([&] {
      Watchdog.Tick();
      return !Watchdog.PassRunning();
    }));
    QCoreApplication::processEvents();
  }

  // The files made in Dest to judge the names it takes, over three passes
  // of a monitor that keeps one older copy.
  int ProbesOfThreePasses()
  {
    EXPECT_TRUE(QDir().mkpath(Dest));
    TMadeEntries Made(Dest);
    StartKeepingOneOlderCopy();
    for (int Pass = 1; Pass <= 3; ++Pass)
      WriteWhole(u"a.txt"_s, QByteArray::number(Pass));
    const QList<QByteArray> Names = Made.Take();
    return int(std::count_if(Names.begin(), Names.end(), IsNameProbe));
  }

  QTemporaryDir Temp;
  QString Source = Temp.filePath(u"Data"_s);
  QString Dest = Temp.filePath(u"Bak"_s);
  TFakeDirWatchBackend Fake;
  TRecordingUi Ui;
  TWatchdog Watchdog{Ui};
  int FTasks = 0;
};

TEST_F(Monitoring, ChangesAreCollectedOncePerFileAndNamesCompareExactly)
{
  AddMonitor();
  ASSERT_TRUE(Watchdog.StartMonitoring(-1));
  ASSERT_EQ(Fake.Running(), 1);
  const TDirWatchSettings& Started = Fake.Started().back();
  EXPECT_EQ(Started.Directory, Source);
  EXPECT_FALSE(Started.Options & WatchOptionBit(woLastAccess)) << "only the changes it uses";
  for (const char* Name : {"Report.txt", "report.txt", "a.txt", "b.txt", "Sub/c.txt", "Sub/d.txt"})
    WriteFileBytes(Source + u'/' + QString::fromUtf8(Name), "x");
  ASSERT_EQ(mkfifo(N(Source + u"/fifo"_s).constData(), 0600), 0);
  MakeLink(Source + u"/a.txt"_s, Source + u"/link"_s);
  Emit({{waAdded, u"Report.txt"_s},
        {waModified, u"report.txt"_s},
        {waModified, u"Report.txt"_s},
        {waAdded, u"a.txt"_s},
        {waAdded, u"Sub/c.txt"_s},
        {waAdded, u"Sub/d.txt"_s},
        {waModified, u"Sub"_s},
        {waAdded, u"fifo"_s},
        {waAdded, u"link"_s},
        {waAdded, u"gone-again.txt"_s}});
  EXPECT_EQ(Pending(),
            QStringList({u"Report.txt"_s, u"Sub/c.txt"_s, u"Sub/d.txt"_s, u"a.txt"_s, u"report.txt"_s}));
  EXPECT_EQ(Watchdog.FileCount(), 5);

  // A rename leaves the new name pending; a removal takes the name out; a
  // folder renamed takes what was pending in it, and its files are pending
  // under its new name.
  ASSERT_TRUE(QFile::rename(Source + u"/a.txt"_s, Source + u"/a2.txt"_s));
  ASSERT_TRUE(QFile::remove(Source + u"/report.txt"_s));
  ASSERT_TRUE(QDir().rename(Source + u"/Sub"_s, Source + u"/Moved"_s));
  Emit({{waRenamedOld, u"a.txt"_s},
        {waRenamedNew, u"a2.txt"_s},
        {waRemoved, u"report.txt"_s},
        {waRenamedOld, u"Sub"_s},
        {waRenamedNew, u"Moved"_s}});
  EXPECT_EQ(Pending(), QStringList({u"Moved/c.txt"_s, u"Moved/d.txt"_s, u"Report.txt"_s, u"a2.txt"_s}));
  EXPECT_EQ(Watchdog.ChangedFiles(true),
            QStringList({u"01: Moved/c.txt"_s, u"01: Moved/d.txt"_s, u"01: Report.txt"_s, u"01: a2.txt"_s}));

  // A notification for a monitor that is not there is ignored.
  Watchdog.Notify(2, waAdded, u"b.txt"_s);
  Watchdog.Notify(0, waAdded, u"b.txt"_s);
  EXPECT_EQ(Watchdog.FileCount(), 4);
  EXPECT_FALSE(Watchdog.SetTicked(0, false)) << "no tick changes while monitoring runs";
}

TEST_F(Monitoring, APassCopiesWhatIsPendingAndLogsEachFile)
{
  AddMonitor({{u"Global"_s, u"Compress"_s, u"1"_s}, {u"Global"_s, u"NoCompTypes"_s, u"jpg"_s}});
  Watchdog.SetWriteLog(true);
  ASSERT_TRUE(Watchdog.StartMonitoring(-1));
  WriteFileBytes(Source + u"/a.txt"_s, "hello\n");
  WriteFileBytes(Source + u"/Sub/photo.jpg"_s, "jpeg");
  Emit({{waAdded, u"a.txt"_s}, {waAdded, u"Sub/photo.jpg"_s}});
  EXPECT_EQ(Watchdog.TaskBarStatus(), tbsWait);
  Watchdog.Tick();
  EXPECT_EQ(Watchdog.CountdownText(), u"on demand"_s);
  PassNow();
  EXPECT_TRUE(Pending().isEmpty());
  EXPECT_TRUE(QFile::exists(Dest + Source + u"/a.txt.gz"_s));
  EXPECT_EQ(ReadFileBytes(Dest + Source + u"/Sub/photo.jpg"_s), "jpeg");
  ASSERT_EQ(Ui.Lines.size(), 2) << Ui.Lines.join(u'\n').toStdString();
  EXPECT_TRUE(Ui.Lines.filter(u" - 01: "_s + Source + u"/a.txt => "_s + Dest + u'/').size() == 1)
      << Ui.Lines.join(u'\n').toStdString();
  const QByteArray Log = ReadFileBytes(DailyLogName(Temp.path(), QDate::currentDate()));
  EXPECT_TRUE(Log.startsWith("\xEF\xBB\xBF"));
  EXPECT_EQ(Log.count("\r\n"), 2);
  EXPECT_GE(Ui.Saves, 1);
  EXPECT_EQ(Watchdog.TaskBarStatus(), tbsWait);
}

// A daily log that is a link is not written through: the window's log says
// so once, and the copies go on.
TEST_F(Monitoring, ADailyLogThatIsALinkIsRefusedOnce)
{
  AddMonitor();
  Watchdog.SetWriteLog(true);
  const QString Log = DailyLogName(Temp.path(), QDate::currentDate());
  MakeLink(Temp.filePath(u"elsewhere.log"_s), Log);
  ASSERT_TRUE(Watchdog.StartMonitoring(-1));
  WriteFileBytes(Source + u"/a.txt"_s, "a");
  WriteFileBytes(Source + u"/b.txt"_s, "b");
  Emit({{waAdded, u"a.txt"_s}, {waAdded, u"b.txt"_s}});
  PassNow();
  EXPECT_EQ(ReadFileBytes(Dest + Source + u"/b.txt"_s), "b");
  EXPECT_EQ(Ui.Lines.filter(LogFileErrorText(Log, ELOOP)).size(), 1) << Ui.Lines.join(u'\n').toStdString();
  EXPECT_FALSE(QFile::exists(Temp.filePath(u"elsewhere.log"_s)));
}

TEST_F(Monitoring, AMissingDestinationIsCountedAndNoticedFromTheFourthPeriodicPass)
{
  AddMonitor({}, u":KELDRA-NO-SUCH-LABEL:/Data"_s);
  ASSERT_TRUE(Watchdog.StartMonitoring(1));
  WriteFileBytes(Source + u"/a.txt"_s, "x");
  Emit({{waAdded, u"a.txt"_s}});
  for (int Pass = 1; Pass <= 4; ++Pass) {
    Watchdog.Tick(); // the countdown of one second ends: a periodic pass
    EXPECT_EQ(Watchdog.Monitor(0).ErrCount, Pass);
    EXPECT_EQ(Ui.Notices.size(), Pass < 4 ? 0 : 1) << Pass;
  }
  EXPECT_TRUE(Ui.Notices.last().contains(u"This was the case with the last 4 backups."_s));
  EXPECT_TRUE(Ui.Lines.last().startsWith(u" *** "_s)) << Ui.Lines.last().toStdString();
  EXPECT_TRUE(Ui.Lines.last().endsWith(u" - 01: Drive \"KELDRA-NO-SUCH-LABEL\" not ready!"_s))
      << Ui.Lines.last().toStdString();
  EXPECT_EQ(Pending(), QStringList{u"a.txt"_s}) << "the file stays for the next pass";
  EXPECT_EQ(Watchdog.TaskBarStatus(), tbsRun);

  // An immediate pass reports the first failure.
  Watchdog.SetTicked(0, true);
  Watchdog.StopMonitoring();
  Ui.Notices.clear();
  Watchdog.Monitor(0).ErrCount = 0;
  ASSERT_TRUE(Watchdog.StartMonitoring(-1));
  Watchdog.RequestInstantBackup(true);
  Watchdog.Tick();
  EXPECT_EQ(Ui.Notices.size(), 1);
  EXPECT_FALSE(Ui.Notices.last().contains(u"This was the case"_s));
}

// A destination on a disk that is taken away (unmounted) is not available:
// no pass makes its folder anew on the disk below, where it would be hidden
// once the disk is back and stand in the way of mounting it; the files stay
// pending and go to the disk once it is mounted again.
TEST_F(Monitoring, ADestinationWhoseDiskIsAwayIsNotAvailable)
{
  TFuseMount Disk = TFuseMount::TestFs({});
  if (!Disk.Problem().isEmpty())
    GTEST_SKIP() << Disk.Problem().toStdString();
  const QString Bak = Disk.Path() + u"/Bak"_s, Copies = Disk.Below() + u"/Bak"_s + Source;
  ASSERT_TRUE(QDir().mkpath(Bak));
  AddMonitor({}, Bak);
  Watchdog.Monitor(0).RetainBak = 1;
  ASSERT_TRUE(Watchdog.StartMonitoring(-1));
  const auto Change = [&](const QByteArray& Version) {
    for (const QString& Name : {u"a.txt"_s, u"b.txt"_s})
      WriteFileBytes(Source + u'/' + Name, Name.toUtf8() + ' ' + Version);
    Emit({{waModified, u"a.txt"_s},
          {waWritten, u"a.txt"_s},
          {waModified, u"b.txt"_s},
          {waWritten, u"b.txt"_s}});
  };
  Change("1");
  PassNow();
  ASSERT_EQ(ReadFileBytes(Copies + u"/a.txt"_s), "a.txt 1");

  Disk.Unmount();
  Change("2");
  PassNow();
  EXPECT_FALSE(QFileInfo::exists(Bak)) << "made on the disk below";
  EXPECT_EQ(Pending(), (QStringList{u"a.txt"_s, u"b.txt"_s}));
  EXPECT_TRUE(Ui.Lines.last().endsWith(u" - 01: Drive \""_s + Bak + u"/\" not ready!"_s))
      << Ui.Lines.last().toStdString();
  ASSERT_EQ(Ui.Notices.size(), 1);
  EXPECT_TRUE(Ui.Notices.last().startsWith(u"Backup destination \""_s + Bak + u"/\" not available!"_s));

  ASSERT_TRUE(Disk.Remount()) << Disk.Problem().toStdString();
  PassNow();
  EXPECT_TRUE(Pending().isEmpty());
  EXPECT_EQ(ReadFileBytes(Copies + u"/a.txt"_s), "a.txt 2");
  EXPECT_EQ(ReadFileBytes(Copies + u"/a.bak-1.txt"_s), "a.txt 1");
  EXPECT_EQ(ReadFileBytes(Copies + u"/b.txt"_s), "b.txt 2");
}

TEST_F(Monitoring, AFileThatFailsForAPassingReasonStaysPendingUpToALimit)
{
  AddMonitor();
  ASSERT_TRUE(Watchdog.StartMonitoring(-1));
  ASSERT_TRUE(QDir(Dest).removeRecursively());
  WriteFileBytes(Dest, "a file where the destination folder should be");
  WriteFileBytes(Source + u"/a.txt"_s, "x");
  Emit({{waAdded, u"a.txt"_s}});
  for (int Attempt = 1; Attempt < TWatchdog::MaxCopyAttempts; ++Attempt) {
    PassNow();
    EXPECT_EQ(Pending(), QStringList{u"a.txt"_s}) << Attempt;
    EXPECT_EQ(Watchdog.TaskBarStatus(), tbsRun) << Attempt;
  }
  PassNow();
  EXPECT_TRUE(Pending().isEmpty());
  EXPECT_TRUE(Ui.Lines.last().contains(u"could not be copied in 4 attempts"_s))
      << Ui.Lines.last().toStdString();
  // Given up, but not without a word where a tray user looks.
  EXPECT_EQ(Watchdog.TaskBarStatus(), tbsError);
  EXPECT_EQ(Watchdog.NotBackedUp(), QStringList{u"01: "_s + Source + u"/a.txt"_s});
  // Tried again at the next pass; failing the same way, without a word.
  const qsizetype Said = Ui.Lines.size();
  PassNow();
  EXPECT_EQ(Ui.Lines.size(), Said) << Ui.Lines.join(u'\n').toStdString();
  EXPECT_TRUE(Pending().isEmpty());
  // The destination takes files again (space came back): the next pass
  // copies it, and the tray shows the monitoring again.
  ASSERT_TRUE(QFile::remove(Dest));
  ASSERT_TRUE(QDir().mkpath(Dest));
  PassNow();
  EXPECT_EQ(ReadFileBytes(Dest + Source + u"/a.txt"_s), "x");
  EXPECT_TRUE(Watchdog.NotBackedUp().isEmpty());
  EXPECT_EQ(Watchdog.TaskBarStatus(), tbsWait);
}

// A file that fails for good (a name the destination cannot hold) and one
// given up after its attempts keep the tray's error state until the user
// has looked; the status window names them.
TEST_F(Monitoring, FilesNotBackedUpShowUntilTheUserHasLooked)
{
  AddMonitor({{u"Global"_s, u"Compress"_s, u"1"_s}});
  ASSERT_TRUE(Watchdog.StartMonitoring(-1));
  // Its copy's folder cannot be made: a file has its name.
  const QString Blocked = u"Sub/x\n.txt"_s;
  WriteNamedFile(Source + u'/' + Blocked, "x");
  ASSERT_TRUE(QDir().mkpath(Dest + Source));
  WriteFileBytes(Dest + Source + u"/Sub"_s, "in the way");
  WriteFileBytes(Source + u"/b.txt"_s, "b");
  Emit({{waAdded, Blocked}, {waAdded, u"b.txt"_s}});
  for (int Attempt = 0; Attempt < TWatchdog::MaxCopyAttempts; ++Attempt)
    PassNow();
  EXPECT_TRUE(Pending().isEmpty());
  EXPECT_TRUE(QFile::exists(Dest + Source + u"/b.txt.gz"_s));
  EXPECT_EQ(Watchdog.TaskBarStatus(), tbsError);
  EXPECT_EQ(Watchdog.NotBackedUp(), QStringList{u"01: "_s + Source + u"/Sub/x\\x0A.txt"_s});
  // More files go on, and a quiet pass changes nothing.
  WriteFileBytes(Source + u"/c.txt"_s, "c");
  Emit({{waAdded, u"c.txt"_s}});
  PassNow();
  EXPECT_EQ(Watchdog.TaskBarStatus(), tbsError);
  Watchdog.AcknowledgeNotBackedUp();
  EXPECT_EQ(Watchdog.TaskBarStatus(), tbsWait);
  EXPECT_TRUE(Watchdog.NotBackedUp().isEmpty());
}

// Names hold tabs, line ends and bytes of any encoding: such a file becomes
// pending like any other, shows escaped, and is copied under its own name.
TEST_F(Monitoring, FilesOfAnyNameAreBackedUp)
{
  AddMonitor();
  ASSERT_TRUE(Watchdog.StartMonitoring(-1));
  ASSERT_EQ(::mkdir((EncodeFileName(Source) + "/line\nend").constData(), 0700), 0);
  const QStringList Names{u"tab\there"_s, u"cr\rhere"_s, u"lf\nhere"_s, DecodeFileName("caf\xE9\xFF"),
                          u"line\nend/inside"_s};
  std::vector<TDirChange> Changes;
  for (const QString& Name : Names) {
    WriteNamedFile(Source + u'/' + Name, Name.toUtf8());
    Changes.push_back({waAdded, Name});
  }
  Emit(Changes);
  EXPECT_EQ(Watchdog.FileCount(), 5);
  EXPECT_TRUE(Watchdog.ChangedFiles(true).contains(u"01: line\\x0Aend/inside"_s))
      << Watchdog.ChangedFiles(true).join(u'|').toStdString();
  PassNow();
  EXPECT_TRUE(Pending().isEmpty());
  for (const QString& Name : Names)
    EXPECT_EQ(ReadNamedFile(Dest + Source + u'/' + Name), Name.toUtf8()) << LogName(Name).toStdString();
  EXPECT_EQ(Ui.Lines.filter(u"***"_s).size(), 0) << Ui.Lines.join(u'\n').toStdString();
  EXPECT_EQ(Watchdog.TaskBarStatus(), tbsWait);
  Watchdog.StopMonitoring();
  RemoveNamedContents(Temp.path());
}

// A file written slowly, over several passes, is copied only once it is
// whole: each pass that finds it grown since it last looked leaves it
// pending, and the older copies stay whole versions.
TEST_F(Monitoring, ASlowlyWrittenFileKeepsOnlyWholeVersions)
{
  AddMonitor();
  Watchdog.Monitor(0).RetainBak = 2;
  ASSERT_TRUE(Watchdog.StartMonitoring(-1));
  const QString File = Source + u"/video.bin"_s;
  const QByteArray Versions[] = {QByteArray(3000, 'a'), QByteArray(5000, 'b'), QByteArray(4000, 'c')};
  for (const QByteArray& Version : Versions) {
    QFile Writer(File);
    ASSERT_TRUE(Writer.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered));
    Emit({{waModified, u"video.bin"_s}});
    // The writer goes on between the passes, and the changes say so.
    for (qsizetype Done = 0; Done < Version.size(); Done += 1000) {
      ASSERT_EQ(Writer.write(Version.mid(Done, 1000)), 1000);
      Emit({{waModified, u"video.bin"_s}});
      PassNow();
    }
    Writer.close();
    Emit({{waWritten, u"video.bin"_s}});
    PassNow();
    EXPECT_TRUE(Pending().isEmpty());
  }
  const QString Copies = Dest + Source;
  EXPECT_EQ(ReadFileBytes(Copies + u"/video.bin"_s), Versions[2]);
  EXPECT_EQ(ReadFileBytes(Copies + u"/video.bak-1.bin"_s), Versions[1]);
  EXPECT_EQ(ReadFileBytes(Copies + u"/video.bak-2.bin"_s), Versions[0]);
  EXPECT_EQ(Ui.Lines.filter(u"is still being written"_s).size(), 3) << Ui.Lines.join(u'\n').toStdString();
}

TEST_F(Monitoring, StoppingCopiesWhatIsPendingAndWaits)
{
  AddMonitor();
  ASSERT_TRUE(Watchdog.StartMonitoring(1800));
  EXPECT_EQ(Watchdog.CountdownText(), u"30 m"_s);
  WriteFileBytes(Source + u"/a.txt"_s, "x");
  Emit({{waAdded, u"a.txt"_s}});
  Watchdog.StopMonitoring();
  EXPECT_FALSE(Watchdog.Running());
  EXPECT_FALSE(Watchdog.PassRunning());
  EXPECT_EQ(Fake.Running(), 0);
  EXPECT_EQ(Watchdog.TaskBarStatus(), tbsOff);
  EXPECT_EQ(ReadFileBytes(Dest + Source + u"/a.txt"_s), "x");
}

// Changes the watcher has reported and the monitoring has not taken yet:
// copied by the pass at a stop, and pending at the program's end, so that
// the next start copies them.
TEST_F(Monitoring, ChangesReportedBeforeAStopAreCopied)
{
  AddMonitor();
  ASSERT_TRUE(Watchdog.StartMonitoring(1800));
  WriteFileBytes(Source + u"/a.txt"_s, "a");
  ASSERT_TRUE(Fake.Emit({{waAdded, u"a.txt"_s}, {waWritten, u"a.txt"_s}}));
  Watchdog.StopMonitoring();
  EXPECT_EQ(ReadFileBytes(Dest + Source + u"/a.txt"_s), "a");

  ASSERT_TRUE(Watchdog.StartMonitoring(1800));
  WriteFileBytes(Source + u"/b.txt"_s, "b");
  WriteFileBytes(Source + u"/Sub/c.txt"_s, "c");
  ASSERT_TRUE(Fake.Emit({{waAdded, u"b.txt"_s}, {waWritten, u"b.txt"_s}, {waMovedIn, u"Sub/c.txt"_s}}));
  // The program ends.
  Watchdog.StopWatchers();
  const std::vector<TMonitorSettings> Stored = Watchdog.StoredMonitors();
  ASSERT_EQ(Stored.size(), 1u);
  EXPECT_EQ(Stored[0].Files, (QStringList{u"Sub/c.txt"_s, u"b.txt"_s}));

  TWatchdog Next(Ui);
  Next.SetWatcherBackend(Fake.Backend());
  Next.LoadMonitors(Stored);
  ASSERT_TRUE(Next.StartMonitoring(1800));
  Next.RequestInstantBackup(true);
  Next.Tick();
  ASSERT_TRUE(WaitUntil([&] {
    Next.Tick();
    return !Next.PassRunning();
  }));
  EXPECT_EQ(ReadFileBytes(Dest + Source + u"/b.txt"_s), "b");
  EXPECT_EQ(ReadFileBytes(Dest + Source + u"/Sub/c.txt"_s), "c");
  Next.StopMonitoring();
}

// What the watcher reports reaches the disk at once: a monitoring started
// anew from the settings as they were saved before (as after a kill) has
// those files pending again, names and all, and says how many; once the
// settings hold every pending file, none comes back.
TEST_F(Monitoring, ChangesReportedSinceTheLastSaveSurviveAKill)
{
  const QString Journal = Temp.filePath(u"pending.dat"_s);
  const QStringList Names{u"a.txt"_s, u"Sub/line\nend.txt"_s, DecodeFileName("caf\xE9.txt")};
  AddMonitor();
  const std::vector<TMonitorSettings> Saved = Watchdog.StoredMonitors();
  const auto Run = [&](TWatchdog& Monitoring) {
    Monitoring.SetWatcherBackend(Fake.Backend());
    Monitoring.LoadMonitors(Saved);
    Monitoring.SetPendingFile(Journal);
  };
  {
    TWatchdog Killed(Ui);
    Run(Killed);
    ASSERT_TRUE(Killed.StartMonitoring(1800));
    std::vector<TDirChange> Changes;
    for (const QString& Name : Names) {
      WriteNamedFile(Source + u'/' + Name, Name.toUtf8());
      Changes.push_back({waAdded, Name});
    }
    Emit(Changes);
    EXPECT_EQ(Killed.FileCount(), 3);
  }
  {
    TWatchdog Next(Ui);
    Run(Next);
    EXPECT_EQ(Next.Monitor(0).FileList.Items(), (QStringList{Names[1], Names[0], Names[2]}));
    EXPECT_TRUE(
        Ui.Lines.last().endsWith(u" - 01: Changes found again that the program had not saved before it "
                                 u"ended: 3 files, copied at the next backup"_s))
        << Ui.Lines.last().toStdString();
    ASSERT_TRUE(Next.StartMonitoring(1800));
    Next.StopMonitoring();
    for (const QString& Name : Names)
      EXPECT_EQ(ReadNamedFile(Dest + Source + u'/' + Name), Name.toUtf8()) << LogName(Name).toStdString();
    // The window saved the settings at the pass.
    Next.PendingSaved();
  }
  TWatchdog Last(Ui);
  Run(Last);
  EXPECT_EQ(Last.FileCount(), 0);
  RemoveNamedContents(Temp.path());
}

TEST_F(Monitoring, NothingTickedMeansNoMonitoring)
{
  AddMonitor();
  ASSERT_TRUE(Watchdog.SetTicked(0, false));
  EXPECT_FALSE(Watchdog.StartMonitoring(-1));
  EXPECT_EQ(Ui.Errors, QStringList{u"Please specify at least one directory to be monitored!"_s});
  EXPECT_FALSE(Watchdog.Running());
}

TEST_F(Monitoring, AMonitorWhoseTaskIsMissingStaysWithItsPendingFiles)
{
  const QString Task = Temp.filePath(u"on-a-stick.buj"_s);
  Watchdog.LoadMonitors({{Task, Source, 1, true, {u"a.txt"_s, u"../../etc/passwd"_s, u"/etc/passwd"_s}}});
  Watchdog.ValidateAll();
  ASSERT_EQ(Watchdog.Count(), 1);
  EXPECT_EQ(Watchdog.Monitor(0).MonStatus, mtInvalid);
  EXPECT_EQ(Ui.Lines, QStringList{u"Task not found: "_s + Task});
  std::vector<TMonitorSettings> Stored = Watchdog.StoredMonitors();
  ASSERT_EQ(Stored.size(), 1u);
  EXPECT_TRUE(Stored[0].Enabled) << "wanted until the user says otherwise";
  EXPECT_EQ(Stored[0].Files, QStringList{u"a.txt"_s});
  EXPECT_EQ(Stored[0].RetainBak, 1);

  // The medium is back: the monitor is what it was.
  WriteIni(Task, TaskValues(Source, Dest));
  Watchdog.ValidateAll();
  EXPECT_EQ(Watchdog.Monitor(0).MonStatus, mtEnabled);
}

TEST_F(Monitoring, TheListHoldsAtMost25Monitors)
{
  for (int I = 0; I < MaxMonitors; ++I)
    AddMonitor();
  auto Extra = std::make_unique<TMonTask>(MakeTask(), Source);
  EXPECT_EQ(Watchdog.AddMonitor(std::move(Extra)), u"No more than 25 directories can be monitored!"_s);
  EXPECT_EQ(Watchdog.Count(), MaxMonitors);
}

TEST_F(Monitoring, WatcherErrorsAreLoggedAndAnEndedWatchStartsAgain)
{
  AddMonitor();
  ASSERT_TRUE(Watchdog.StartMonitoring(-1));
  ASSERT_TRUE(Fake.EmitError(ErrorNotifyEnumDir, u"Too many changes"_s, false));
  QCoreApplication::processEvents();
  EXPECT_TRUE(Ui.Lines.last().endsWith(u" - 01: Too many changes"_s));
  EXPECT_EQ(Watchdog.Monitor(0).MonStatus, mtEnabled);
  ASSERT_TRUE(Fake.EmitError(ENOENT, u"The watched folder is gone"_s, true));
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_TRUE(Ui.Lines.last().contains(u" - 01: The watched folder is gone; "_s))
      << Ui.Lines.last().toStdString();
  EXPECT_EQ(Watchdog.Monitor(0).MonStatus, mtEnabled) << "still what the user ticked";
  EXPECT_EQ(Watchdog.Monitor(0).GetRunStatus(), 0);
  EXPECT_EQ(Watchdog.MissingFolders(), QStringList{u"01: "_s + Source});
  EXPECT_EQ(Watchdog.TaskBarStatus(), tbsError);
  // The folder is there (again): the next second watches it again.
  Watchdog.Tick();
  EXPECT_EQ(Fake.Running(), 1);
  EXPECT_EQ(Fake.Started().size(), 2u);
  EXPECT_EQ(Watchdog.Monitor(0).GetRunStatus(), 1);
  EXPECT_TRUE(Watchdog.MissingFolders().isEmpty());
  EXPECT_EQ(Watchdog.TaskBarStatus(), tbsWait);
}

// The watched folder deleted and made again: while it is gone the tray
// says so; once it is there again it is watched again, and what was put
// into it meanwhile is pending.
TEST_F(Monitoring, AWatchedFolderRemovedAndMadeAgainIsWatchedAgain)
{
  Watchdog.SetWatcherBackend(CreateInotifyDirWatchThread);
  AddMonitor();
  ASSERT_TRUE(Watchdog.StartMonitoring(-1));
  ASSERT_TRUE(QDir(Source).removeRecursively());
  ASSERT_TRUE(WaitUntil([&] { return !Watchdog.MissingFolders().isEmpty(); }));
  EXPECT_EQ(Watchdog.TaskBarStatus(), tbsError);
  EXPECT_EQ(Watchdog.Monitor(0).MonStatus, mtEnabled);
  Watchdog.Tick();
  EXPECT_EQ(Watchdog.MissingFolders(), QStringList{u"01: "_s + Source}) << "not there yet";

  ASSERT_TRUE(QDir().mkpath(Source + u"/Sub"_s));
  WriteFileBytes(Source + u"/Sub/early.txt"_s, "made before the watch");
  Watchdog.Tick();
  EXPECT_TRUE(Watchdog.MissingFolders().isEmpty());
  EXPECT_EQ(Pending(), QStringList{u"Sub/early.txt"_s});
  EXPECT_EQ(Watchdog.TaskBarStatus(), tbsRun);
  WriteFileBytes(Source + u"/late.txt"_s, "made while watched");
  ASSERT_TRUE(WaitUntil([&] { return Pending().contains(u"late.txt"_s); }));
  PassNow();
  EXPECT_EQ(ReadFileBytes(Dest + Source + u"/Sub/early.txt"_s), "made before the watch");
  EXPECT_EQ(ReadFileBytes(Dest + Source + u"/late.txt"_s), "made while watched");
  EXPECT_EQ(Ui.Lines.filter(u"no longer exists"_s).size(), 1) << Ui.Lines.join(u'\n').toStdString();
  EXPECT_EQ(Ui.Lines.filter(u"is there again and is watched again"_s).size(), 1);
  Watchdog.StopMonitoring();
}

TEST_F(Monitoring, UntickingDropsThePendingFiles)
{
  Watchdog.LoadMonitors({{MakeTask(), Source, 0, true, {u"a.txt"_s}}});
  EXPECT_EQ(Watchdog.FileCount(), 1);
  ASSERT_TRUE(Watchdog.SetTicked(0, false));
  EXPECT_EQ(Watchdog.FileCount(), 0);
  EXPECT_TRUE(Pending().isEmpty());
  EXPECT_FALSE(Watchdog.StoredMonitors()[0].Enabled);
}

// A writer that pauses with the file open in the middle of a version: no
// pass takes the half version, so the older copy kept stays the whole
// version before it.
TEST_F(Monitoring, APausedWriterNeverPushesAWholeVersionOut)
{
  StartKeepingOneOlderCopy();
  const QString File = Source + u"/doc.txt"_s;
  const QString Copy = Dest + File, Older = Dest + Source + u"/doc.bak-1.txt"_s;
  QByteArray A, B;
  for (int Line = 1; Line <= 100; ++Line) {
    A += "version A, line " + QByteArray::number(Line) + '\n';
    B += "version B, line " + QByteArray::number(Line) + '\n';
  }
  WriteWhole(u"doc.txt"_s, A);

  QFile Writer(File);
  ASSERT_TRUE(Writer.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered));
  const qsizetype Half = B.indexOf("version B, line 51");
  ASSERT_EQ(Writer.write(B.left(Half)), Half);
  Emit({{waModified, u"doc.txt"_s}});
  Seconds(13); // the writer idle, the file open
  EXPECT_EQ(ReadFileBytes(Copy), A);
  EXPECT_FALSE(QFile::exists(Older));
  ASSERT_EQ(Writer.write(B.mid(Half)), B.size() - Half);
  Writer.close();
  Emit({{waWritten, u"doc.txt"_s}});
  Seconds(5);
  EXPECT_EQ(ReadFileBytes(Copy), B);
  EXPECT_EQ(ReadFileBytes(Older), A);
}

// A file written without end (a log) is backed up all the same once it has
// waited PendingLimit: as it is, which the log says; the next such copy
// takes its place, so that the whole version before stays the older copy.
TEST_F(Monitoring, AFileWrittenWithoutEndIsBackedUpAtABoundedInterval)
{
  StartKeepingOneOlderCopy();
  const QString File = Source + u"/app.log"_s;
  const QString Copy = Dest + File, Older = Dest + Source + u"/app.bak-1.log"_s;
  WriteWhole(u"app.log"_s, "whole\n");

  QFile Writer(File);
  ASSERT_TRUE(Writer.open(QIODevice::Append | QIODevice::Unbuffered));
  QByteArray Written = "whole\n";
  // A line every second, the file never closed.
  const auto Append = [&](int N) {
    for (int Second = 0; Second < N; ++Second) {
      const QByteArray Line = "second " + QByteArray::number(Watchdog.Seconds()) + '\n';
      ASSERT_EQ(Writer.write(Line), Line.size());
      Written += Line;
      Emit({{waModified, u"app.log"_s}});
      Seconds(1);
    }
  };
  const int Limit = Watchdog.PendingLimit();
  const int Interval = Watchdog.BuInterval();
  Append(Limit - Interval);
  EXPECT_EQ(ReadFileBytes(Copy), "whole\n") << "not copied before it has waited";
  QByteArray Before = "whole\n";
  for (int Round = 1; Round <= 2; ++Round) {
    SCOPED_TRACE(Round);
    Append(2 * Interval);
    const QByteArray Taken = ReadFileBytes(Copy);
    EXPECT_GT(Taken.size(), Before.size());
    EXPECT_TRUE(Written.startsWith(Taken)) << Taken.toStdString();
    EXPECT_EQ(ReadFileBytes(Older), "whole\n") << "a copy taken while written replaces its like";
    EXPECT_EQ(Ui.Lines.filter(u"was still being written after"_s).size(), Round)
        << Ui.Lines.join(u'\n').toStdString();
    Before = Taken;
    Append(Limit - 2 * Interval);
  }
  Writer.close();
  Emit({{waWritten, u"app.log"_s}});
  Seconds(Interval);
  EXPECT_EQ(ReadFileBytes(Copy), Written);
  EXPECT_EQ(ReadFileBytes(Older), "whole\n");
}

// A file that waits for its backup far longer than the interval (here its
// destination is not there) shows in the tray and the status window.
TEST_F(Monitoring, AFileWaitingFarLongerThanItsIntervalShows)
{
  AddMonitor({}, u":KELDRA-NO-SUCH-LABEL:/Data"_s);
  ASSERT_TRUE(Watchdog.StartMonitoring(5));
  WriteFileBytes(Source + u"/a.txt"_s, "x");
  Emit({{waAdded, u"a.txt"_s}});
  Seconds(Watchdog.PendingLimit() - 1);
  EXPECT_EQ(Watchdog.LongPendingCount(), 0);
  EXPECT_EQ(Watchdog.TaskBarStatus(), tbsRun);
  Seconds(1);
  EXPECT_EQ(Watchdog.LongPendingCount(), 1);
  EXPECT_EQ(Watchdog.LongPending(10), QStringList{u"01: a.txt"_s});
  EXPECT_EQ(Watchdog.TaskBarStatus(), tbsError);
}

// A destination inside the watched folder, by its path or through a link:
// the monitor is refused, and why is said once, in the window's log, the
// daily log and the error box of a start that finds nothing to watch (as
// /force does: the check, the start, and the check of the window shown
// then); its details are the task's own.
TEST_F(Monitoring, ADestinationInsideTheFolderIsRefusedSayingWhyOnce)
{
  MakeLink(Source + u"/Sub"_s, Temp.filePath(u"Linked"_s));
  for (const QString& Destination : {Source + u"/Sub/Bak"_s, Temp.filePath(u"Linked/Bak"_s)}) {
    SCOPED_TRACE(Destination.toStdString());
    QTemporaryDir Logs;
    TRecordingUi Shown;
    TWatchdog Forced{Shown};
    Forced.SetLogDir(Logs.path());
    Forced.SetWriteLog(true);
    Forced.LoadMonitors({{MakeTask({}, Destination), Source, 0, true, {}}});
    Forced.ValidateAll();
    EXPECT_FALSE(Forced.StartMonitoring(-1));
    Forced.ValidateAll();
    const QString Why = u"The backup destination \""_s + Destination +
                        u"\" lies inside the monitored directory \""_s + Source + u"\"!"_s;
    EXPECT_EQ(Shown.Lines.filter(Why).size(), 1) << Shown.Lines.join(u'\n').toStdString();
    ASSERT_EQ(Shown.Errors.size(), 1);
    EXPECT_TRUE(Shown.Errors[0].startsWith(u"Please specify at least one directory to be monitored!"_s));
    EXPECT_TRUE(Shown.Errors[0].contains(Why)) << Shown.Errors[0].toStdString();
    EXPECT_EQ(ReadFileBytes(DailyLogName(Logs.path(), QDate::currentDate())).count(Why.toUtf8()), 1);
    EXPECT_EQ(Forced.Monitor(0).MonStatus, mtInvalid);
    EXPECT_EQ(Forced.Monitor(0).DestMode, 1);
    EXPECT_EQ(Forced.Monitor(0).DestDir, Destination + u'/');
  }
}

// Links, pipes, sockets and devices in a watched tree are not backed up:
// the log names each once.
TEST_F(Monitoring, WhatIsNoRegularFileIsNamedInTheLogOnce)
{
  AddMonitor();
  ASSERT_TRUE(Watchdog.StartMonitoring(-1));
  QStringList Names{u"fifo"_s, u"link"_s, u"Sub/socket"_s};
  ASSERT_EQ(mkfifo(N(Source + u"/fifo"_s).constData(), 0600), 0);
  MakeLink(Source + u"/nowhere"_s, Source + u"/link"_s);
  const int Socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(Socket, 0);
  sockaddr_un Address{};
  Address.sun_family = AF_UNIX;
  const QByteArray SocketPath = N(Source + u"/Sub/socket"_s);
  ASSERT_LT(std::size_t(SocketPath.size()), sizeof Address.sun_path);
  std::memcpy(Address.sun_path, SocketPath.constData(), std::size_t(SocketPath.size()));
  ASSERT_EQ(::bind(Socket, reinterpret_cast<const sockaddr*>(&Address), sizeof Address), 0);
  if (::mknod(N(Source + u"/null"_s).constData(), S_IFCHR | 0600, makedev(1, 3)) == 0)
    Names << u"null"_s;
  for (int Round = 0; Round < 2; ++Round)
    for (const QString& Name : Names)
      Emit({{Round == 0 ? waAdded : waModified, Name}});
  EXPECT_TRUE(Pending().isEmpty());
  const QStringList Said = Ui.Lines.filter(u"is no regular file"_s);
  EXPECT_EQ(Said.size(), Names.size()) << Ui.Lines.join(u'\n').toStdString();
  for (const QString& Name : Names)
    EXPECT_EQ(Said.filter(Source + u'/' + Name + u'"').size(), 1) << Name.toStdString();
  ::close(Socket);
}

// A file with three names in the watched tree, in two folders, changed
// through one of them: the watcher names only that one, and every name's
// copy gets the new version, its older copy the one before.
TEST_F(Monitoring, EveryWatchedNameOfAChangedFileIsBackedUp)
{
  StartKeepingOneOlderCopy();
  ASSERT_TRUE(QDir().mkpath(Source + u"/a"_s));
  ASSERT_TRUE(QDir().mkpath(Source + u"/b"_s));
  const QStringList Names{u"a/x.txt"_s, u"a/y.txt"_s, u"b/z.txt"_s};
  WriteFileBytes(Source + u"/a/x.txt"_s, "version 1");
  for (const QString& Name : Names.mid(1))
    ASSERT_EQ(link(N(Source + u"/a/x.txt"_s).constData(), N(Source + u'/' + Name).constData()), 0);
  for (const QString& Name : Names)
    Emit({{waAdded, Name}});
  Seconds(Watchdog.TimeCount());
  for (const QString& Name : Names)
    ASSERT_EQ(ReadFileBytes(Dest + Source + u'/' + Name), "version 1") << Name.toStdString();

  WriteFileBytes(Source + u"/a/x.txt"_s, "version 2");
  Emit({{waModified, u"a/x.txt"_s}, {waWritten, u"a/x.txt"_s}});
  Seconds(Watchdog.TimeCount());
  for (const QString& Name : Names) {
    EXPECT_EQ(ReadFileBytes(Dest + Source + u'/' + Name), "version 2") << Name.toStdString();
    EXPECT_EQ(ReadFileBytes(Dest + Source + u'/' + InsertBeforeExtension(Name, u".bak-1"_s)), "version 1")
        << Name.toStdString();
  }
}

// A name made for a file after the names were read (a link made later):
// a change through the new name is backed up under the old one too.
TEST_F(Monitoring, ANameLinkedAfterTheNamesWereReadIsBackedUp)
{
  StartKeepingOneOlderCopy();
  // A change through a file with two names reads the names of the tree.
  WriteFileBytes(Source + u"/a.txt"_s, "a");
  ASSERT_EQ(link(N(Source + u"/a.txt"_s).constData(), N(Source + u"/b.txt"_s).constData()), 0);
  WriteWhole(u"x.txt"_s, "version 1");
  WriteFileBytes(Source + u"/a.txt"_s, "a2");
  Emit({{waModified, u"a.txt"_s}, {waWritten, u"a.txt"_s}});
  Seconds(Watchdog.TimeCount());
  ASSERT_EQ(ReadFileBytes(Dest + Source + u"/b.txt"_s), "a2");

  ASSERT_EQ(link(N(Source + u"/x.txt"_s).constData(), N(Source + u"/y.txt"_s).constData()), 0);
  Emit({{waAdded, u"y.txt"_s}});
  Seconds(Watchdog.TimeCount());
  WriteFileBytes(Source + u"/y.txt"_s, "version 2");
  Emit({{waModified, u"y.txt"_s}, {waWritten, u"y.txt"_s}});
  Seconds(Watchdog.TimeCount());
  EXPECT_EQ(ReadFileBytes(Dest + Source + u"/y.txt"_s), "version 2");
  EXPECT_EQ(ReadFileBytes(Dest + Source + u"/x.txt"_s), "version 2");
  EXPECT_EQ(ReadFileBytes(Dest + Source + u"/x.bak-1.txt"_s), "version 1");
}

// A file with a name in the folders of two monitors, changed through the
// first one's: the second one's copy gets the new version too.
TEST_F(Monitoring, ANameInAnotherMonitorsFolderIsBackedUp)
{
  const QString Other = Temp.filePath(u"Other"_s);
  ASSERT_TRUE(QDir().mkpath(Other));
  const QString OtherTask = Temp.filePath(u"other.buj"_s);
  WriteIni(OtherTask, TaskValues(Other, Dest));
  AddMonitor();
  auto Second = std::make_unique<TMonTask>(OtherTask, Other);
  ASSERT_EQ(ReadTaskSettings(*Second, {}, {}), 0);
  ASSERT_EQ(Watchdog.AddMonitor(std::move(Second)), QString());
  for (int Index = 0; Index < 2; ++Index)
    Watchdog.Monitor(Index).RetainBak = 1;
  ASSERT_TRUE(Watchdog.StartMonitoring(-1));
  WriteFileBytes(Source + u"/a.txt"_s, "version 1");
  ASSERT_EQ(link(N(Source + u"/a.txt"_s).constData(), N(Other + u"/b.txt"_s).constData()), 0);
  Watchdog.Notify(1, waAdded, u"a.txt"_s);
  Watchdog.Notify(2, waAdded, u"b.txt"_s);
  PassNow();
  ASSERT_EQ(ReadFileBytes(Dest + Other + u"/b.txt"_s), "version 1");

  WriteFileBytes(Source + u"/a.txt"_s, "version 2");
  Watchdog.Notify(1, waModified, u"a.txt"_s);
  Watchdog.Notify(1, waWritten, u"a.txt"_s);
  PassNow();
  EXPECT_EQ(ReadFileBytes(Dest + Source + u"/a.txt"_s), "version 2");
  EXPECT_EQ(ReadFileBytes(Dest + Other + u"/b.txt"_s), "version 2");
  EXPECT_EQ(ReadFileBytes(Dest + Other + u"/b.bak-1.txt"_s), "version 1");
}

// A change that keeps size and time: a rewrite with the time set back (as
// touch -r and cp -p leave a file) is a new version and moves the older
// copies up; a change of the mode alone is none.
TEST_F(Monitoring, AChangeThatKeepsSizeAndTimeIsJudgedByContent)
{
  struct TCase
  {
    const char* Name;
    bool Rewrite; // else chmod
    QByteArray Current, Older;
  } const Cases[] = {
      {"rewritten, time set back", true, "version 3", "version 2"},
      {"mode changed", false, "version 2", "version 1"},
  };
  StartKeepingOneOlderCopy();
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const QString Name = QString::fromUtf8(Case.Name).replace(u' ', u'_') + u".txt"_s;
    const QString File = Source + u'/' + Name;
    WriteWhole(Name, "version 1");
    WriteWhole(Name, "version 2");
    struct stat Before;
    ASSERT_EQ(::stat(N(File).constData(), &Before), 0);
    if (Case.Rewrite) {
      WriteFileBytes(File, "version 3");
      const timespec Times[2] = {Before.st_atim, Before.st_mtim};
      ASSERT_EQ(utimensat(AT_FDCWD, N(File).constData(), Times, 0), 0);
      Emit({{waModified, Name}, {waWritten, Name}, {waModified, Name}});
    } else {
      ASSERT_EQ(::chmod(N(File).constData(), 0600), 0);
      Emit({{waModified, Name}});
    }
    Seconds(Watchdog.TimeCount());
    EXPECT_TRUE(Pending().isEmpty());
    EXPECT_EQ(ReadFileBytes(Dest + Source + u'/' + Name), Case.Current);
    EXPECT_EQ(ReadFileBytes(Dest + Source + u'/' + InsertBeforeExtension(Name, u".bak-1"_s)), Case.Older);
  }
}

// Whether a destination takes every name is judged once a run, not at every
// pass: by probe files made in it where its file system's type does not
// tell (FUSE), by the type alone (ext4, tmpfs) with no file made.
TEST_F(Monitoring, ADestinationIsJudgedOncePerRun)
{
  const TFuseMount Mount = TFuseMount::Bindfs();
  if (!Mount.Problem().isEmpty())
    GTEST_SKIP() << Mount.Problem().toStdString();
  Dest = Mount.Path() + u"/Bak"_s;
  EXPECT_EQ(ProbesOfThreePasses(), 3) << "one judgement: a name of each kind";
}

TEST_F(Monitoring, ADestinationKnownByItsTypeGetsNoProbeFile)
{
  ASSERT_TRUE(QDir().mkpath(Dest));
  const TUniqueFd Folder(open(N(Dest).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!TakesNamesAsTheyAre(Folder.Get()))
    GTEST_SKIP() << "the test's folder lies on a file system its type does not tell";
  EXPECT_EQ(ProbesOfThreePasses(), 0);
}

// A file named like an escape ("a\x09b") and one with a tab log apart.
TEST_F(Monitoring, ANameThatReadsLikeAnEscapeLogsApart)
{
  AddMonitor();
  ASSERT_TRUE(Watchdog.StartMonitoring(-1));
  for (const QString& Name : {u"a\\x09b.txt"_s, u"a\tb.txt"_s}) {
    WriteNamedFile(Source + u'/' + Name, Name.toUtf8());
    Emit({{waAdded, Name}});
  }
  PassNow();
  const QStringList Copied = Ui.Lines.filter(u" => "_s);
  ASSERT_EQ(Copied.size(), 2) << Ui.Lines.join(u'\n').toStdString();
  EXPECT_EQ(Copied.filter(Source + u"/a\\\\x09b.txt => "_s).size(), 1) << Copied.join(u'\n').toStdString();
  EXPECT_EQ(Copied.filter(Source + u"/a\\x09b.txt => "_s).size(), 1) << Copied.join(u'\n').toStdString();
  RemoveNamedContents(Temp.path());
}

} // namespace

// Only whole versions take the older copies' places, also where the
// monitoring cannot ask the system whether a file is still being written
// (another user's writer) and where the watcher reports a file again that
// has not changed since its copy (the scan after the change queue
// overflowed).

#include "watchdog/core/Watchdog.h"

#include "platform/dirwatch/InotifyDirWatch.h"
#include "tests/support/TestSupport.h"
#include "tests/watchdog/core/WatchdogTestSupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

using namespace Qt::StringLiterals;

// One monitor of Source into Dest keeping Retain older copies, with a pass
// every 5 s; its seconds are counted by the test.
class TMonitoringRun
{
public:
  TMonitoringRun(const QString& Source, const QString& Dest, const QString& TaskFile, int Retain = 1)
  {
    EnsureApp();
    EXPECT_TRUE(QDir().mkpath(Dest));
    WriteIni(TaskFile, TaskValues(Source, Dest));
    auto Task = std::make_unique<TMonTask>(TaskFile, Source);
    EXPECT_EQ(ReadTaskSettings(*Task, {}, {}), 0);
    Task->RetainBak = Retain;
    EXPECT_EQ(Watchdog.AddMonitor(std::move(Task)), QString());
  }
  // Seconds of the countdown until Done holds, each pass they start ended;
  // at most Most of them.
  bool TickUntil(const std::function<bool()>& Done, int Most = 400)
  {
    for (int Second = 0; Second < Most; ++Second) {
      QCoreApplication::processEvents();
      if (Done())
        return true;
      Watchdog.Tick();
      if (!WaitUntil([&] { return !Watchdog.PassRunning(); }))
        return false;
    }
    return Done();
  }
  // N seconds of the countdown.
  void Seconds(int N)
  {
    for (int Second = 0; Second < N; ++Second) {
      Watchdog.Tick();
      ASSERT_TRUE(WaitUntil([&] { return !Watchdog.PassRunning(); }));
    }
  }
  bool Pending(const QString& Name) const { return Watchdog.Monitor(0).FileList.Contains(Name); }
  // The monitoring has seen Name pending at Size, its writer's descriptors
  // closed.
  bool SeenClosedAt(const QString& Name, std::int64_t Size) const
  {
    const auto Known = Watchdog.Monitor(0).Known.constFind(Name);
    return Known != Watchdog.Monitor(0).Known.cend() && Known->State.Size == Size && !Known->Open;
  }
  // The monitoring has seen Name pending at Size.
  bool SeenAt(const QString& Name, std::int64_t Size) const
  {
    const auto Known = Watchdog.Monitor(0).Known.constFind(Name);
    return Pending(Name) && Known != Watchdog.Monitor(0).Known.cend() && Known->State.Size == Size;
  }

  TRecordingUi Ui;
  TWatchdog Watchdog{Ui};
};

// Takes the right to lease any file from this thread and the threads it
// starts: root then leases only its own files, as every other user does.
bool DropLeaseRight()
{
  __user_cap_header_struct Header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct Data[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &Header, Data) != 0)
    return false;
  const std::uint32_t Bit = 1u << (CAP_LEASE % 32);
  Data[CAP_LEASE / 32].effective &= ~Bit;
  Data[CAP_LEASE / 32].permitted &= ~Bit;
  Data[CAP_LEASE / 32].inheritable &= ~Bit;
  return syscall(SYS_capset, &Header, Data) == 0;
}

constexpr uid_t Nobody = 65534;

// Another user writes a file of a shared folder: opens it, writes half a
// version, opens and closes a second descriptor, and pauses 25 s before it
// writes the rest. The monitoring cannot lease the file; the close of the
// second descriptor is no end of writing: the half version never pushes the
// whole version before it out of the older copy.
TEST(WholeVersions, AnotherUsersWriterWithTwoDescriptorsNeverPushesAWholeVersionOut)
{
  if (geteuid() != 0)
    GTEST_SKIP() << "a writer of another user needs root (setpriv)";
  if (QStandardPaths::findExecutable(u"setpriv"_s).isEmpty())
    GTEST_SKIP() << "setpriv is missing";
  ExpectChildPasses("WholeVersions.DISABLED_AnotherUsersWriter", QString());
}

TEST(WholeVersions, DISABLED_AnotherUsersWriter)
{
  EnsureApp();
  ASSERT_TRUE(DropLeaseRight());
  const QString Root = ChildFolder();
  ASSERT_FALSE(Root.isEmpty());
  const QString Source = Root + u"/Shared"_s, Dest = Root + u"/Bak"_s;
  ASSERT_TRUE(QDir().mkpath(Source));
  ASSERT_EQ(chmod(N(Root).constData(), 0755), 0);
  ASSERT_EQ(chmod(N(Source).constData(), 01777), 0);
  const QString File = Source + u"/doc.txt"_s;
  const QString Copy = Dest + File, Older = Dest + Source + u"/doc.bak-1.txt"_s;
  WriteFileBytes(File, "whole version 1\n");
  ASSERT_EQ(chown(N(File).constData(), Nobody, Nobody), 0);

  TMonitoringRun Run(Source, Dest, Root + u"/task.buj"_s);
  ASSERT_TRUE(Run.Watchdog.StartMonitoring(5));
  WriteFileBytes(File, "whole version 1\n");
  ASSERT_TRUE(WaitUntil([&] { return Run.SeenClosedAt(u"doc.txt"_s, 16); }));
  ASSERT_TRUE(Run.TickUntil([&] { return QFile::exists(Copy) && !Run.Pending(u"doc.txt"_s); }));
  ASSERT_EQ(ReadFileBytes(Copy), "whole version 1\n");

  const QString Go = Root + u"/go"_s;
  ASSERT_EQ(mkfifo(N(Go).constData(), 0666), 0);
  QProcess Writer;
  Writer.setProcessChannelMode(QProcess::ForwardedChannels);
  Writer.start(u"setpriv"_s, {u"--reuid=65534"_s, u"--regid=65534"_s, u"--clear-groups"_s, u"sh"_s, u"-c"_s,
                              u"exec 3>\"$1\"; printf 'HALF-' >&3; exec 4>>\"$1\"; exec 4>&-; "
                              u"read go <\"$2\"; printf 'WHOLE\\n' >&3; exec 3>&-"_s,
                              u"sh"_s, File, Go});
  ASSERT_TRUE(Writer.waitForStarted());
  // The close of the second descriptor has been seen.
  ASSERT_TRUE(WaitUntil([&] { return Run.SeenClosedAt(u"doc.txt"_s, 5); }));
  Run.Seconds(25);
  EXPECT_FALSE(QFile::exists(Older)) << "the half version was taken as a version";

  const int Fd = open(N(Go).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(Fd, 0) << "the writer waits";
  ASSERT_EQ(write(Fd, "go\n", 3), 3);
  close(Fd);
  ASSERT_TRUE(Writer.waitForFinished(20'000));
  EXPECT_EQ(Writer.exitCode(), 0);
  ASSERT_TRUE(WaitUntil([&] { return Run.SeenClosedAt(u"doc.txt"_s, 11); }));
  ASSERT_TRUE(Run.TickUntil([&] { return ReadFileBytes(Copy) == "HALF-WHOLE\n"; }));
  EXPECT_EQ(ReadFileBytes(Older), "whole version 1\n");
}

// A shared folder of the child's folder, writable by every user, with a
// folder beside it where files are written before they are moved in, and
// the destination.
struct TSharedFolder
{
  QString Root = ChildFolder();
  QString Source = Root + u"/Shared"_s, Outside = Root + u"/Outside"_s, Dest = Root + u"/Bak"_s;
  QString Name = u"doc.txt"_s;

  // The folders, in a child that has given up the right to lease any file;
  // false when they cannot be made.
  bool Make() const
  {
    EnsureApp();
    if (!DropLeaseRight() || Root.isEmpty())
      return false;
    for (const QString& Folder : {Source, Outside})
      if (!QDir().mkpath(Folder) || chmod(N(Folder).constData(), 01777) != 0)
        return false;
    return chmod(N(Root).constData(), 0755) == 0;
  }
  // The current copy of doc.txt and Retain older ones, newest first;
  // "(none)" for one that is not there.
  QByteArrayList Copies(int Retain) const
  {
    QByteArrayList Found;
    for (int K = 0; K <= Retain; ++K) {
      const QString Copy = Dest + Source + u'/' + (K == 0 ? Name : OlderCopyName(Name, K, QString()));
      Found.append(QFile::exists(Copy) ? ReadFileBytes(Copy) : QByteArray("(none)"));
    }
    return Found;
  }
};

// Another user (nobody) who writes the shared folder's doc.txt as the test
// tells it, a command a line: "new TEXT" and "append TEXT" write it through
// a descriptor of their own; "open", "write TEXT", "second" (a second
// descriptor opened and closed) and "close" keep one open meanwhile;
// "stage TEXT" writes a file outside the watched folder and "movein" renames
// it over doc.txt. It says "ok" after each.
class TOtherUsersWriter
{
public:
  explicit TOtherUsersWriter(const TSharedFolder& Folder) : FFifo(Folder.Root + u"/commands"_s)
  {
    EXPECT_EQ(mkfifo(N(FFifo).constData(), 0666), 0);
    FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    FProcess.start(u"setpriv"_s,
                   {u"--reuid=65534"_s, u"--regid=65534"_s, u"--clear-groups"_s, u"sh"_s, u"-c"_s,
                    u"while read -r Op Text; do case $Op in "
                    u"new) printf '%s' \"$Text\" >\"$1\" ;; append) printf '%s' \"$Text\" >>\"$1\" ;; "
                    u"open) exec 3>\"$1\" ;; write) printf '%s' \"$Text\" >&3 ;; "
                    u"second) exec 4>>\"$1\"; exec 4>&- ;; close) exec 3>&- ;; "
                    u"stage) printf '%s' \"$Text\" >\"$3\" ;; movein) mv -f \"$3\" \"$1\" ;; "
                    u"esac; echo ok; done <\"$2\""_s,
                    u"sh"_s, Folder.Source + u'/' + Folder.Name, FFifo, Folder.Outside + u"/staged"_s});
    EXPECT_TRUE(FProcess.waitForStarted());
  }
  ~TOtherUsersWriter()
  {
    if (FFd >= 0)
      close(FFd); // the end of its commands
    FProcess.waitForFinished(20'000);
  }
  // Command done; false when the writer did not do it.
  bool Do(const QByteArray& Command)
  {
    // Open once its reader has opened it.
    if (!WaitUntil([&] {
          if (FFd < 0)
            FFd = open(N(FFifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
          return FFd >= 0;
        }))
      return false;
    const QByteArray Line = Command + '\n';
    if (write(FFd, Line.constData(), std::size_t(Line.size())) != Line.size())
      return false;
    ++FAsked;
    return WaitUntil([&] {
      FOutput += FProcess.readAllStandardOutput();
      return FOutput.count("ok\n") >= FAsked;
    });
  }

private:
  QString FFifo;
  QProcess FProcess;
  QByteArray FOutput;
  int FFd = -1;
  qsizetype FAsked = 0;
};

// The shared folder, its monitoring with a pass every 5 s keeping Retain
// older copies, and its other user's writer.
struct TSharedRun
{
  explicit TSharedRun(int Retain)
      : Made(Folder.Make()), Run(Folder.Source, Folder.Dest, Folder.Root + u"/task.buj"_s, Retain),
        Writer(Folder)
  {
    Started = Made && Run.Watchdog.StartMonitoring(5);
  }

  const TSharedFolder Folder;
  const bool Made;
  TMonitoringRun Run;
  TOtherUsersWriter Writer;
  bool Started = false;
};

// What another user's writer does where the monitoring cannot lease the
// file: each whole version it leaves takes a place among the older copies,
// and none is lost to a copy taken as it was while it was written.
TEST(WholeVersions, EveryWholeVersionOfAnotherUsersWriterIsKept)
{
  if (geteuid() != 0)
    GTEST_SKIP() << "a writer of another user needs root (setpriv)";
  if (QStandardPaths::findExecutable(u"setpriv"_s).isEmpty())
    GTEST_SKIP() << "setpriv is missing";
  for (const char* Child :
       {"WholeVersions.DISABLED_WrittenInThirds", "WholeVersions.DISABLED_PausedWithTwoDescriptors",
        "WholeVersions.DISABLED_MovedInWhole", "WholeVersions.DISABLED_SavedOnceAMinute"}) {
    SCOPED_TRACE(Child);
    ExpectChildPasses(Child, QString());
  }
}

// Five versions, each written in thirds 10 s apart through a descriptor of
// its own, then left alone 80 s: the copy taken as it was after a minute of
// waiting is taken again once the file has settled, and each version keeps
// its place.
TEST(WholeVersions, DISABLED_WrittenInThirds)
{
  TSharedRun Shared(4);
  ASSERT_TRUE(Shared.Started);
  QByteArrayList Versions;
  for (int Version = 0; Version < 5; ++Version) {
    QByteArray Written;
    for (int Third = 1; Third <= 3; ++Third) {
      const QByteArray Part = "V" + QByteArray::number(Version) + "-third-" + QByteArray::number(Third) + '|';
      ASSERT_TRUE(Shared.Writer.Do((Third == 1 ? "new " : "append ") + Part));
      Written = (Third == 1 ? QByteArray() : Written) + Part;
      ASSERT_TRUE(WaitUntil([&] { return Shared.Run.SeenClosedAt(Shared.Folder.Name, Written.size()); }));
      Shared.Run.Seconds(Third < 3 ? 10 : 80);
    }
    Versions.prepend(Written);
  }
  EXPECT_EQ(Shared.Folder.Copies(4).join(' ').toStdString(), Versions.join(' ').toStdString());
}

// A writer that holds the file open while it pauses, with a second
// descriptor closed in the pause, for 0, 10, 45, 70 and 130 s, and leaves
// each version alone 80 s: every whole version is among the copies.
TEST(WholeVersions, DISABLED_PausedWithTwoDescriptors)
{
  TSharedRun Shared(MaxRetainBak);
  ASSERT_TRUE(Shared.Started);
  QByteArrayList Versions{"V0-whole|"};
  ASSERT_TRUE(Shared.Writer.Do("new " + Versions[0]));
  ASSERT_TRUE(WaitUntil([&] { return Shared.Run.SeenClosedAt(Shared.Folder.Name, Versions[0].size()); }));
  Shared.Run.Seconds(80);
  for (const int Pause : {0, 10, 45, 70, 130}) {
    SCOPED_TRACE(Pause);
    const QByteArray Half = "V" + QByteArray::number(Versions.size()) + "-half-";
    const QByteArray Rest = "rest|";
    for (const QByteArray& Command : {QByteArray("open"), "write " + Half, QByteArray("second")})
      ASSERT_TRUE(Shared.Writer.Do(Command));
    ASSERT_TRUE(WaitUntil([&] { return Shared.Run.SeenClosedAt(Shared.Folder.Name, Half.size()); }));
    Shared.Run.Seconds(Pause);
    ASSERT_TRUE(Shared.Writer.Do("write " + Rest));
    ASSERT_TRUE(Shared.Writer.Do("close"));
    ASSERT_TRUE(
        WaitUntil([&] { return Shared.Run.SeenClosedAt(Shared.Folder.Name, Half.size() + Rest.size()); }));
    Shared.Run.Seconds(80);
    Versions.append(Half + Rest);
  }
  const QByteArrayList Kept = Shared.Folder.Copies(MaxRetainBak);
  EXPECT_EQ(Kept.front(), Versions.back());
  for (const QByteArray& Version : std::as_const(Versions))
    EXPECT_TRUE(Kept.contains(Version))
        << Version.toStdString() << " lost; kept " << Kept.join(' ').toStdString();
}

// Five versions written outside the watched folder and renamed over the
// watched file: a file moved in is whole, copied by the next pass without
// waiting, and each keeps its place.
TEST(WholeVersions, DISABLED_MovedInWhole)
{
  TSharedRun Shared(4);
  ASSERT_TRUE(Shared.Started);
  QByteArrayList Versions;
  for (int Version = 0; Version < 5; ++Version) {
    const QByteArray Text = "moved-in-" + QByteArray(Version + 1, char('a' + Version)) + '|';
    ASSERT_TRUE(Shared.Writer.Do("stage " + Text));
    ASSERT_TRUE(Shared.Writer.Do("movein"));
    ASSERT_TRUE(WaitUntil([&] { return Shared.Run.SeenAt(Shared.Folder.Name, Text.size()); }));
    Shared.Run.Seconds(5);
    EXPECT_EQ(Shared.Folder.Copies(0).front(), Text) << "copied by the next pass";
    Shared.Run.Seconds(75);
    Versions.prepend(Text);
  }
  EXPECT_EQ(Shared.Folder.Copies(4).join(' ').toStdString(), Versions.join(' ').toStdString());
  EXPECT_EQ(Shared.Run.Ui.Lines.filter(u"may still be open for writing"_s).size(), 0)
      << Shared.Run.Ui.Lines.join(u'\n').toStdString();
}

// A writer that saves about once a minute: each version written for 4 s,
// then left alone for a minute. The copy taken as it was after a minute of
// waiting, 4 s before the file counts as whole, proves whole when the next
// version comes after that: it moves up as a version of its own.
TEST(WholeVersions, DISABLED_SavedOnceAMinute)
{
  TSharedRun Shared(2);
  ASSERT_TRUE(Shared.Started);
  QByteArrayList Versions;
  for (int Version = 1; Version <= 3; ++Version) {
    QByteArray Written;
    for (int Part = 1; Part <= 5; ++Part) {
      const QByteArray Text = "V" + QByteArray::number(Version) + "-part-" + QByteArray::number(Part) + '|';
      ASSERT_TRUE(Shared.Writer.Do((Part == 1 ? "new " : "append ") + Text));
      Written += Text;
      ASSERT_TRUE(WaitUntil([&] { return Shared.Run.SeenClosedAt(Shared.Folder.Name, Written.size()); }));
      Shared.Run.Seconds(Part < 5 ? 1 : 60);
    }
    Versions.prepend(Written);
  }
  Shared.Run.Seconds(20);
  EXPECT_EQ(Shared.Folder.Copies(2).join(' ').toStdString(), Versions.join(' ').toStdString());
}

// After a restart (a kill, a power cut) a file of another user comes back
// pending without what the monitoring saw of it: its change time tells how
// long it has stayed as it is. One left alone longer than the settle time
// is copied at the first pass, one written just now waits.
TEST(WholeVersions, AFilePendingFromBeforeTheStartIsJudgedByItsChangeTime)
{
  if (geteuid() != 0)
    GTEST_SKIP() << "the file of another user needs root";
  ExpectChildPasses("WholeVersions.DISABLED_PendingFromBeforeTheStart", QString());
}

TEST(WholeVersions, DISABLED_PendingFromBeforeTheStart)
{
  EnsureApp();
  ASSERT_TRUE(DropLeaseRight());
  // A file system whose change time is the modification time, which the
  // test sets: a file left alone two minutes ago without waiting for it.
  const TFuseMount Mount = TFuseMount::TestFs({u"--no-ctime"_s});
  if (!Mount.Problem().isEmpty())
    GTEST_SKIP() << Mount.Problem().toStdString();
  const QTemporaryDir Temp;
  const QString Dest = Temp.filePath(u"Bak"_s);
  ASSERT_TRUE(QDir().mkpath(Dest));
  const std::int64_t Now = QDateTime::currentSecsSinceEpoch();
  const struct
  {
    QString Name;
    std::int64_t Age;
    TFileOutcome Outcome;
  } Cases[] = {{u"alone.txt"_s, 120, foCopied}, {u"just-written.txt"_s, 0, foWriting}};
  TBackupJob Job;
  Job.Id = 1;
  Job.Dest = Dest + u'/';
  Job.Base = Mount.Path();
  Job.Now = 1000;
  Job.Settle = SettleSeconds(5);
  for (const auto& Case : Cases) {
    const QString File = Mount.Path() + u'/' + Case.Name;
    WriteFileBytes(File, Case.Name.toUtf8());
    ASSERT_EQ(chown(N(File).constData(), Nobody, Nobody), 0);
    SetMTime(File, Now - Case.Age);
    // Once the kernel has asked the file system for its times again.
    ASSERT_TRUE(WaitUntil([&] {
      struct stat Info;
      return stat(N(File).constData(), &Info) == 0 && Info.st_ctime == Now - Case.Age;
    }));
    Job.Files.append(Case.Name);
  }
  TBackupThread Thread(Job, std::make_shared<TTargetClaims>(), {}, {}, false);
  Thread.RunHere();
  const std::vector<TFileResult> Results = Thread.Results();
  ASSERT_EQ(Results.size(), std::size(Cases));
  for (std::size_t Index = 0; Index < Results.size(); ++Index)
    EXPECT_EQ(Results[Index].Outcome, Cases[Index].Outcome) << Cases[Index].Name.toStdString();
}

int MaxQueuedEvents()
{
  QFile Limit(u"/proc/sys/fs/inotify/max_queued_events"_s);
  return Limit.open(QIODevice::ReadOnly) ? Limit.readAll().trimmed().toInt() : 0;
}

// A burst of more changes than the watch queue holds (a checkout, an
// unpack): the scan after the overflow reports a file again that was copied
// already and has not changed since. That is no new version: it pushes no
// older copy out.
TEST(WholeVersions, ABurstPastTheWatchQueueCopiesEachChangeOnce)
{
  const int MaxQueued = MaxQueuedEvents();
  if (MaxQueued <= 0 || MaxQueued > 200'000)
    GTEST_SKIP() << "the watch queue holds " << MaxQueued << " changes";
  const QTemporaryDir Temp;
  const QString Source = Temp.filePath(u"Data"_s), Dest = Temp.filePath(u"Bak"_s);
  ASSERT_TRUE(QDir().mkpath(Source + u"/d15"_s));
  const QString File = Source + u"/d15/f0019.txt"_s;
  const QString Copy = Dest + File, Older = Dest + Source + u"/d15/f0019.bak-1.txt"_s;

  TMonitoringRun Run(Source, Dest, Temp.filePath(u"task.buj"_s));
  TInotifyDirWatchThread* Worker = nullptr;
  Run.Watchdog.SetWatcherBackend(
      [&Worker](const TDirWatchSettings& Settings, std::shared_ptr<TDirWatchSink> Sink) {
        auto Thread = std::make_unique<TInotifyDirWatchThread>(Settings, std::move(Sink));
        Worker = Thread.get();
        return Thread;
      });
  ASSERT_TRUE(Run.Watchdog.StartMonitoring(5));
  ASSERT_NE(Worker, nullptr);
  WriteFileBytes(File, "version 1\n");
  ASSERT_TRUE(WaitUntil([&] { return Run.SeenClosedAt(u"d15/f0019.txt"_s, 10); }));
  ASSERT_TRUE(Run.TickUntil([&] { return QFile::exists(Copy) && !Run.Pending(u"d15/f0019.txt"_s); }));
  // Version 2, whose time lies ahead, so that the scan after the overflow
  // reports it whenever it comes; moved in whole.
  const QString Next = Temp.filePath(u"next"_s);
  WriteFileBytes(Next, "version 2\n");
  SetMTime(Next, QDateTime::currentSecsSinceEpoch() + 3600);
  ASSERT_EQ(rename(N(Next).constData(), N(File).constData()), 0);
  ASSERT_TRUE(WaitUntil([&] { return Run.Pending(u"d15/f0019.txt"_s); }));
  ASSERT_TRUE(Run.TickUntil(
      [&] { return ReadFileBytes(Copy) == "version 2\n" && !Run.Pending(u"d15/f0019.txt"_s); }));
  ASSERT_EQ(ReadFileBytes(Older), "version 1\n");

  // More changes than the queue holds while the watcher does not read.
  Worker->HoldReader(true);
  QFile A(Source + u"/burst-a"_s), B(Source + u"/burst-b"_s);
  ASSERT_TRUE(A.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
  ASSERT_TRUE(B.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
  int Written = 0;
  for (; 2 * Written < MaxQueued + 1000; ++Written) {
    ASSERT_EQ(A.write("a", 1), 1);
    ASSERT_EQ(B.write("b", 1), 1);
  }
  A.close();
  B.close();
  Worker->HoldReader(false);
  const QString Overflow = DirWatchErrorText(ErrorNotifyEnumDir, Source);
  ASSERT_TRUE(WaitUntil([&] {
    return std::any_of(Run.Ui.Lines.cbegin(), Run.Ui.Lines.cend(),
                       [&](const QString& Line) { return Line.contains(Overflow); }) &&
           Run.Pending(u"d15/f0019.txt"_s);
  })) << "the scan reports the file again";
  ASSERT_TRUE(Run.TickUntil([&] { return Run.Watchdog.FileCount() == 0; }));
  EXPECT_EQ(ReadFileBytes(Copy), "version 2\n");
  EXPECT_EQ(ReadFileBytes(Older), "version 1\n") << "the whole version before stays";
  EXPECT_EQ(ReadFileBytes(Dest + Source + u"/burst-a"_s).size(), Written);
}

} // namespace

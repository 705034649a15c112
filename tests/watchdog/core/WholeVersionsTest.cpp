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

// One monitor of Source into Dest keeping one older copy, with a pass every
// 5 s; its seconds are counted by the test.
class TMonitoringRun
{
public:
  TMonitoringRun(const QString& Source, const QString& Dest, const QString& TaskFile)
  {
    EnsureApp();
    WriteIni(TaskFile, TaskValues(Source, Dest));
    auto Task = std::make_unique<TMonTask>(TaskFile, Source);
    EXPECT_EQ(ReadTaskSettings(*Task, {}, {}), 0);
    Task->RetainBak = 1;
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

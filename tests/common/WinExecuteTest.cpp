#include "common/WinExecute.h"

#include "common/ExtSysUtils.h"
#include "common/TextEncoding.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace {

void EnsureApplication()
{
  static int Argc = 1;
  static char Name[] = "keldra_common_tests";
  static char* Argv[] = {Name, nullptr};
  static QCoreApplication* App = QCoreApplication::instance() ? nullptr : new QCoreApplication(Argc, Argv);
  (void)App;
}

// A child is gone for good once reaped: a zombie still has its /proc entry.
bool ReapedWithin(pid_t Pid, std::chrono::milliseconds Limit)
{
  const auto Deadline = std::chrono::steady_clock::now() + Limit;
  while (QFileInfo::exists(QStringLiteral("/proc/%1").arg(Pid))) {
    if (std::chrono::steady_clock::now() > Deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::uint32_t RunShell(const QString& Script, std::uint32_t TimeoutMs, const QString& WorkFolder = QString())
{
  TProcessHandle Process = StartProcess(u"/bin/sh"_qs, {u"-c"_qs, Script}, WorkFolder);
  const std::uint32_t Result = WaitForProcessExit(Process, TimeoutMs, false);
  EXPECT_FALSE(Process.IsValid());
  return Result;
}

} // namespace

TEST(WinExecute, ResultsOfFinishedPrograms)
{
  EnsureApplication();
  // A descriptor the test leaks on purpose: the child must not see it.
  const int Leaked = open("/dev/null", O_RDONLY);
  ASSERT_GE(Leaked, 3);
  struct TCase
  {
    QString Script;
    std::uint32_t Result;
  } const Cases[] = {
      {u"exit 0"_qs, 0},
      {u"exit 3"_qs, 0x20000003},
      {u"exit 255"_qs, 0x200000FF},
      {u"kill -KILL $$"_qs, ProcessSignalFlag | SIGKILL},
      {u"kill -TERM $$"_qs, ProcessSignalFlag | SIGTERM},
      {QStringLiteral("test -e /proc/$$/fd/%1 && exit 1; exit 0").arg(Leaked), 0},
      {u"for Fd in 0 1 2; do test \"$(readlink /proc/$$/fd/$Fd)\" = /dev/null || exit 1; done; echo out && echo err >&2"_qs,
       0},
  };
  // TimeoutMs 0 runs the event loop; the infinite time-out blocks.
  for (const std::uint32_t TimeoutMs : {0u, InfiniteTimeout})
    for (const TCase& Case : Cases)
      EXPECT_EQ(RunShell(Case.Script, TimeoutMs), Case.Result)
          << Case.Script.toStdString() << " " << TimeoutMs;
  close(Leaked);
  EXPECT_EQ(WaitFailureText(ProcessSignalFlag | SIGKILL), u"Terminated by signal SIGKILL"_qs);
}

// Every argument reaches the program as it is, a name's byte that is no
// UTF-8 (DecodeFileName) as that byte.
TEST(WinExecute, ArgumentsReachTheProgramUnchanged)
{
  QTemporaryDir Dir;
  const QString NoUtf8 = u"/jobs/tb-J"_qs + QChar(0xDCFC) + u"rgen.buj"_qs;
  const QStringList Arguments = {u"two words"_qs, u"\"quoted\""_qs,    u"'single'"_qs, u"$HOME"_qs,
                                 u"`id`"_qs,      u"a;b|c&d"_qs,       u"*"_qs,        u""_qs,
                                 u"tab\there"_qs, u"\u00e9t\u00e9"_qs, NoUtf8};
  const QString Out = Dir.filePath(u"args.txt"_qs);
  QStringList Argv = {u"-c"_qs, u"for A; do printf '[%s]\\n' \"$A\"; done > \"$0\""_qs, Out};
  Argv += Arguments;
  TProcessHandle Process = StartProcess(u"/bin/sh"_qs, Argv, QString());
  ASSERT_EQ(WaitForProcessExit(Process, InfiniteTimeout, false), 0u);
  QString Expected;
  for (const QString& Argument : Arguments)
    Expected += u'[' + Argument + u"]\n"_qs;
  EXPECT_EQ(ReadFileBytes(Out), EncodeFileName(Expected));
}

TEST(WinExecute, RunsInTheWorkFolder)
{
  QTemporaryDir Dir;
  // A relative program is taken from the caller's folder, not the work folder.
  const QString Saved = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(u"/bin"_qs));
  TProcessHandle Process = StartProcess(u"sh"_qs, {u"-c"_qs, u"pwd > here.txt"_qs}, Dir.path());
  QDir::setCurrent(Saved);
  ASSERT_EQ(WaitForProcessExit(Process, InfiniteTimeout, false), 0u);
  EXPECT_EQ(ReadFileBytes(Dir.filePath(u"here.txt"_qs)).trimmed(),
            QFile::encodeName(QDir(Dir.path()).canonicalPath()));
}

TEST(WinExecute, StartFailuresRaiseTheSystemText)
{
  QTemporaryDir Dir;
  WriteFileBytes(Dir.filePath(u"script"_qs), "#!/bin/sh\nexit 0\n"); // not executable
  struct TCase
  {
    QString Program;
    QStringList Arguments;
    QString WorkFolder;
    const char* Message;
    int Code;
  } const Cases[] = {
      {Dir.filePath(u"missing"_qs), {}, QString(), "No such file or directory", ENOENT},
      {u"/bin/sh"_qs,
       {u"-c"_qs, u"exit 0"_qs},
       Dir.filePath(u"missing"_qs),
       "No such file or directory",
       ENOENT},
      {Dir.filePath(u"script"_qs), {}, QString(), "Permission denied", EACCES},
      {u"/bin/sh"_qs, {QStringLiteral("cut%1short").arg(QChar(0))}, QString(), "Invalid argument", EINVAL},
  };
  for (const TCase& Case : Cases) {
    try {
      TProcessHandle Process = StartProcess(Case.Program, Case.Arguments, Case.WorkFolder);
      ADD_FAILURE() << "started " << Case.Program.toStdString();
    } catch (const EProcessError& E) {
      EXPECT_EQ(E.Message(), QString::fromUtf8(Case.Message)) << Case.Program.toStdString();
      EXPECT_EQ(E.Code(), Case.Code) << Case.Program.toStdString();
    }
  }
}

TEST(WinExecute, AChildCanLeadAGroupOrASessionOfItsOwn)
{
  QTemporaryDir Dir;
  const struct
  {
    std::uint32_t Flags;
    bool OwnGroup, OwnSession;
  } Cases[] = {
      {0, false, false},
      {spNewProcessGroup, true, false},
      {spNewSession, true, true},
  };
  for (const auto& Case : Cases) {
    const QString Out = Dir.filePath(u"ids.txt"_qs);
    // The shell's own process, its group and its session: "pid (comm) state
    // ppid pgrp session ...".
    TProcessHandle Process =
        StartProcess(u"/bin/sh"_qs, {u"-c"_qs, u"cat /proc/$$/stat > \"$0\""_qs, Out}, QString(), Case.Flags);
    ASSERT_EQ(WaitForProcessExit(Process, InfiniteTimeout, false), 0u);
    const QString Stat = QString::fromUtf8(ReadFileBytes(Out));
    const QStringList Fields = Stat.mid(Stat.lastIndexOf(u')') + 2).split(u' ');
    ASSERT_GE(Fields.size(), 4);
    const QString Pid = Stat.section(u' ', 0, 0);
    EXPECT_EQ(Fields[2] == Pid, Case.OwnGroup) << Case.Flags;
    EXPECT_EQ(Fields[3] == Pid, Case.OwnSession) << Case.Flags;
  }
}

TEST(WinExecute, TimeOutKeepsOrHandsOverTheChild)
{
  TProcessHandle Process = StartProcess(u"/bin/sleep"_qs, {u"30"_qs}, QString());
  const pid_t Pid = Process.Pid();
  EXPECT_EQ(WaitForProcessExit(Process, 200, false), WaitTimeout);
  ASSERT_TRUE(Process.IsValid());
  EXPECT_EQ(WaitForProcessExit(Process, 200, true), ProcessExitCodeFlag | StillActive);
  EXPECT_FALSE(Process.IsValid());
  // The child runs on after its handle went, and is reaped when it ends.
  EXPECT_FALSE(ReapedWithin(Pid, std::chrono::milliseconds(0)));
  kill(Pid, SIGKILL);
  EXPECT_TRUE(ReapedWithin(Pid, std::chrono::seconds(5)));

  // A dropped handle is reaped the same way.
  pid_t Dropped;
  {
    TProcessHandle Other = StartProcess(u"/bin/sh"_qs, {u"-c"_qs, u"sleep 0.2"_qs}, QString());
    Dropped = Other.Pid();
  }
  EXPECT_TRUE(ReapedWithin(Dropped, std::chrono::seconds(5)));

  // A program that ends inside the time-out gives its own result.
  TProcessHandle Quick = StartProcess(u"/bin/sh"_qs, {u"-c"_qs, u"exit 4"_qs}, QString());
  EXPECT_EQ(WaitForProcessExit(Quick, 5000, false), ProcessExitCodeFlag | 4);
}

TEST(WinExecute, WaitKeepsTheEventLoopRunning)
{
  EnsureApplication();
  bool TimerRan = false;
  QTimer::singleShot(50, [&TimerRan] { TimerRan = true; });
  EXPECT_EQ(RunShell(u"sleep 0.4"_qs, 0), 0u);
  EXPECT_TRUE(TimerRan);

  TProcessHandle Invalid;
  EXPECT_EQ(WaitForProcessExit(Invalid, 0, false), std::uint32_t(ECHILD));
}

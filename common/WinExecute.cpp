#include "common/WinExecute.h"

#include "common/ExtSysUtils.h"
#include "common/FileUtils.h"
#include "common/PathUtils.h"
#include "common/TextEncoding.h"
#include "common/Translate.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

[[noreturn]] void RaiseProcessError(int Code)
{
  throw EProcessError(PlainErrorText(Code), Code);
}

// A descriptor (close-on-exec) that turns readable when Pid ends; -1 where
// the kernel has none. Called directly: the C library's declaration of
// pidfd_open lacks C linkage in C++.
int OpenPidFd(pid_t Pid)
{
  const long Fd = syscall(SYS_pidfd_open, Pid, 0);
  return Fd < 0 ? -1 : int(Fd);
}

enum TChildState
{
  csRunning,
  csEnded, // reaped; Status holds what waitpid reported
  csFailed // Error holds the errno of waitpid
};

// Reaps Pid when it has ended; never blocks.
TChildState TryReap(pid_t Pid, int& Status, int& Error)
{
  for (;;) {
    const pid_t Result = waitpid(Pid, &Status, WNOHANG);
    if (Result == Pid)
      return csEnded;
    if (Result == 0)
      return csRunning;
    if (errno != EINTR) {
      Error = errno;
      return csFailed;
    }
  }
}

// Waits without running events: without limit when TimeoutMs is negative.
TChildState WaitBlocking(pid_t Pid, std::int64_t TimeoutMs, int& Status, int& Error)
{
  using namespace std::chrono;
  if (TimeoutMs < 0) {
    for (;;) {
      if (waitpid(Pid, &Status, 0) == Pid)
        return csEnded;
      if (errno != EINTR) {
        Error = errno;
        return csFailed;
      }
    }
  }
  // A pidfd turns readable when the child ends; without one (an old kernel)
  // the child is looked at every 10 ms.
  const TUniqueFd PidFd(OpenPidFd(Pid));
  const steady_clock::time_point Deadline = steady_clock::now() + milliseconds(TimeoutMs);
  for (;;) {
    const TChildState State = TryReap(Pid, Status, Error);
    if (State != csRunning)
      return State;
    const std::int64_t Left = ceil<milliseconds>(Deadline - steady_clock::now()).count();
    if (Left <= 0)
      return csRunning;
    if (PidFd.IsValid()) {
      pollfd Poll{PidFd.Get(), POLLIN, 0};
      poll(&Poll, 1, int(std::min<std::int64_t>(Left, INT_MAX)));
    } else {
      std::this_thread::sleep_for(milliseconds(std::min<std::int64_t>(Left, 10)));
    }
  }
}

// Waits without limit in a local event loop, so the caller's windows repaint
// and react meanwhile. The loop is woken by the child's pidfd, or polls every
// 100 ms where there is none.
TChildState WaitWithEvents(pid_t Pid, int& Status, int& Error)
{
  TChildState State = TryReap(Pid, Status, Error);
  if (State != csRunning || !QCoreApplication::instance())
    return State == csRunning ? WaitBlocking(Pid, -1, Status, Error) : State;

  QEventLoop Loop;
  const TUniqueFd PidFd(OpenPidFd(Pid));
  std::unique_ptr<QSocketNotifier> Notifier;
  QTimer Poll;
  const auto Check = [&] {
    State = TryReap(Pid, Status, Error);
    if (State != csRunning)
      Loop.quit();
  };
  if (PidFd.IsValid()) {
    Notifier = std::make_unique<QSocketNotifier>(PidFd.Get(), QSocketNotifier::Read);
    QObject::connect(Notifier.get(), &QSocketNotifier::activated, &Loop, Check);
  } else {
    QObject::connect(&Poll, &QTimer::timeout, &Loop, Check);
    Poll.start(100);
  }
  Loop.exec();
  // The loop also ends when the application is told to quit; nested loops
  // then refuse to run, so the rest of the wait blocks.
  return State == csRunning ? WaitBlocking(Pid, -1, Status, Error) : State;
}

} // namespace

TProcessHandle& TProcessHandle::operator=(TProcessHandle&& Other) noexcept
{
  if (this != &Other) {
    Close();
    FPid = std::exchange(Other.FPid, -1);
  }
  return *this;
}

void TProcessHandle::Close()
{
  if (FPid <= 0)
    return;
  const pid_t Pid = std::exchange(FPid, -1);
  int Status = 0;
  // Reaped now, or not a child of ours: nothing is left to wait for.
  if (waitpid(Pid, &Status, WNOHANG) != 0)
    return;
  // A child that still runs is waited for by a thread of its own. Nothing
  // else reaps our children, and no SIGCHLD handler is needed.
  try {
    std::thread([Pid] {
      int Ignored = 0;
      while (waitpid(Pid, &Ignored, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // Out of threads: the child stays a zombie until this program ends.
  }
}

TProcessHandle StartProcess(const QString& Program, const QStringList& Arguments, const QString& WorkFolder,
                            std::uint32_t Flags)
{
  // Names keep their bytes: a byte that is no UTF-8 (DecodeFileName) goes
  // out as that byte, never as '?'.
  const QByteArray Path = EncodeFileName(ExpandRelativePath(Program));
  const QByteArray Folder = EncodeFileName(WorkFolder);
  std::vector<QByteArray> Args{Path};
  for (const QString& Argument : Arguments)
    Args.push_back(EncodeFileName(Argument));
  std::vector<char*> Argv;
  for (QByteArray& Argument : Args) {
    // A NUL would silently cut the argument short.
    if (Argument.contains('\0'))
      RaiseProcessError(EINVAL);
    Argv.push_back(Argument.data());
  }
  Argv.push_back(nullptr);

  posix_spawn_file_actions_t Actions;
  if (const int Error = posix_spawn_file_actions_init(&Actions))
    RaiseProcessError(Error);
  const std::unique_ptr<posix_spawn_file_actions_t, int (*)(posix_spawn_file_actions_t*)> ActionsOwner(
      &Actions, posix_spawn_file_actions_destroy);
  posix_spawnattr_t Attributes;
  if (const int Error = posix_spawnattr_init(&Attributes))
    RaiseProcessError(Error);
  const std::unique_ptr<posix_spawnattr_t, int (*)(posix_spawnattr_t*)> AttributesOwner(
      &Attributes, posix_spawnattr_destroy);

  sigset_t NoSignals, AllSignals;
  sigemptyset(&NoSignals);
  sigfillset(&AllSignals);
  int Error = posix_spawn_file_actions_addopen(&Actions, 0, "/dev/null", O_RDONLY, 0);
  for (const int Fd : {1, 2})
    if (!Error)
      Error = posix_spawn_file_actions_addopen(&Actions, Fd, "/dev/null", O_WRONLY, 0);
  if (!Error && !Folder.isEmpty())
    Error = posix_spawn_file_actions_addchdir_np(&Actions, Folder.constData());
  // Descriptors opened without O_CLOEXEC elsewhere must not leak either.
  if (!Error)
    Error = posix_spawn_file_actions_addclosefrom_np(&Actions, 3);
  short SpawnFlags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (Flags & spNewProcessGroup)
    SpawnFlags |= POSIX_SPAWN_SETPGROUP; // process group 0: the child's own
  if (Flags & spNewSession)
    SpawnFlags |= POSIX_SPAWN_SETSID;
  if (!Error)
    Error = posix_spawnattr_setflags(&Attributes, SpawnFlags);
  if (!Error)
    Error = posix_spawnattr_setsigmask(&Attributes, &NoSignals);
  if (!Error)
    Error = posix_spawnattr_setsigdefault(&Attributes, &AllSignals);
  pid_t Pid = -1;
  // posix_spawn reports the errno of a failed chdir or exec in the child.
  if (!Error)
    Error = posix_spawn(&Pid, Path.constData(), &Actions, &Attributes, Argv.data(), environ);
  if (Error)
    RaiseProcessError(Error);
  return TProcessHandle(Pid);
}

std::uint32_t WaitForProcessExit(TProcessHandle& Process, std::uint32_t TimeoutMs, bool ExitCodeOnTimeout)
{
  // Never waitpid(-1): that would reap any child of the program.
  if (!Process.IsValid())
    return ECHILD;
  const pid_t Pid = Process.FPid;
  int Status = 0;
  int Error = 0;
  TChildState State = TimeoutMs == 0
                          ? WaitWithEvents(Pid, Status, Error)
                          : WaitBlocking(Pid, TimeoutMs == InfiniteTimeout ? -1 : TimeoutMs, Status, Error);
  const bool TimedOut = State == csRunning;
  if (TimedOut) {
    if (!ExitCodeOnTimeout)
      return WaitTimeout;
    // It may have ended since the wait gave up.
    State = TryReap(Pid, Status, Error);
  }
  if (State == csEnded)
    Process.FPid = -1;
  Process.Close();

  if (State == csFailed)
    return std::uint32_t(Error);
  if (State == csRunning)
    return ProcessExitCodeFlag | StillActive;
  if (WIFSIGNALED(Status))
    return ProcessSignalFlag | std::uint32_t(WTERMSIG(Status));
  const std::uint32_t ExitCode = std::uint32_t(WEXITSTATUS(Status));
  if (ExitCode != 0)
    return ProcessExitCodeFlag | ExitCode;
  return TimedOut ? WaitTimeout : 0;
}

void SignalProcessGroup(pid_t Pid, int Signal)
{
  if (Pid <= 0)
    return;
  if (::kill(-Pid, Signal) != 0)
    ::kill(Pid, Signal);
}

QString WaitFailureText(std::uint32_t Result)
{
  if ((Result & ~std::uint32_t(0xFF)) != ProcessSignalFlag)
    return SystemErrorText(int(Result));
  const int Signal = int(Result & 0xFF);
  const char* Abbreviation = sigabbrev_np(Signal);
  const QString Name =
      Abbreviation ? QStringLiteral("SIG") + QString::fromUtf8(Abbreviation) : QString::number(Signal);
  return FormatSafe(UnitsText("Terminated by signal %s"), {Name});
}

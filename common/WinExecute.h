#pragma once

#include "common/Exceptions.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <sys/types.h>

// Starting another program and waiting for it while the caller's event loop
// keeps running.

// A program could not be started; the message is the system's text and
// Code its errno (0 when none is known).
class EProcessError : public EKeldraError
{
public:
  explicit EProcessError(QString Message, int Code = 0) : EKeldraError(std::move(Message)), FCode(Code) {}
  int Code() const noexcept { return FCode; }

private:
  int FCode;
};

// How StartProcess starts a program, or-ed together.
constexpr std::uint32_t spNewProcessGroup = 0x1; // the child leads a process group of its own
constexpr std::uint32_t spNewSession = 0x2;      // the child leads a session of its own (no terminal)

// A started child process, owned by whoever holds the handle. Closing or
// dropping the handle of a child that still runs leaves it running; it is
// reaped in the background when it ends, so it never lingers as a zombie.
class TProcessHandle
{
public:
  TProcessHandle() = default;
  TProcessHandle(TProcessHandle&& Other) noexcept : FPid(Other.FPid) { Other.FPid = -1; }
  TProcessHandle& operator=(TProcessHandle&& Other) noexcept;
  TProcessHandle(const TProcessHandle&) = delete;
  TProcessHandle& operator=(const TProcessHandle&) = delete;
  ~TProcessHandle() { Close(); }

  bool IsValid() const { return FPid > 0; }
  pid_t Pid() const { return FPid; }
  void Close();

private:
  explicit TProcessHandle(pid_t Pid) : FPid(Pid) {}
  friend TProcessHandle StartProcess(const QString&, const QStringList&, const QString&, std::uint32_t);
  friend std::uint32_t WaitForProcessExit(TProcessHandle&, std::uint32_t, bool);

  pid_t FPid = -1;
};

// Starts Program with Arguments (argv[1] on) directly, never through a shell,
// so every argument reaches the program exactly as given, a name's byte that
// is no UTF-8 (DecodeFileName) as that byte. Program is a path; a
// relative one is taken from the caller's current folder (no PATH search). The
// child runs in WorkFolder, or the caller's current folder when WorkFolder is
// empty, with the caller's environment, standard input, output and error on
// /dev/null, default signal handling, and no other descriptor of the caller.
// Raises EProcessError with the system's text (no code appended) and the
// errno when the program cannot be started: missing or not executable,
// WorkFolder missing, an argument holding NUL (EINVAL). Flags (sp...) put the
// child into a process group or a session of its own, so that it can be
// signalled with everything it starts, or outlives the caller's terminal.
TProcessHandle StartProcess(const QString& Program, const QStringList& Arguments, const QString& WorkFolder,
                            std::uint32_t Flags = 0);

// Results of WaitForProcessExit.
constexpr std::uint32_t ProcessExitCodeFlag = 0x20000000; // OR the program's exit code 1..255
constexpr std::uint32_t ProcessSignalFlag = 0x10000000;   // OR the signal that ended the program
constexpr std::uint32_t WaitTimeout = 258;
constexpr std::uint32_t StillActive = 259;
constexpr std::uint32_t InfiniteTimeout = 0xFFFFFFFF;

// Waits for Process to end. TimeoutMs 0 waits without limit while the calling
// thread's Qt event loop keeps running (without a QCoreApplication it just
// blocks); any other value is one blocking wait of that many milliseconds,
// InfiniteTimeout without limit. Results:
//   0                                    the program ended with exit code 0
//   ProcessExitCodeFlag | n              it ended with exit code n != 0
//   WaitTimeout                          timed out; ExitCodeOnTimeout false: the
//                                        handle stays open for another wait
//   ProcessExitCodeFlag | StillActive    timed out with ExitCodeOnTimeout true
//   ProcessSignalFlag | s                a signal s killed it: a failed wait
//   any other value                      the errno of the failed wait (ECHILD
//                                        for an invalid handle)
// In every case but the time-out that keeps it, the handle is closed.
[[nodiscard]] std::uint32_t WaitForProcessExit(TProcessHandle& Process, std::uint32_t TimeoutMs,
                                               bool ExitCodeOnTimeout);

// Sends Signal to the process group Pid leads (a child started with
// spNewProcessGroup and everything it started), or to Pid alone when it
// leads none. Nothing for a Pid of 0 or less.
void SignalProcessGroup(pid_t Pid, int Signal);

// The text of a failed wait: "Terminated by signal SIGKILL" for
// ProcessSignalFlag | 9, otherwise SystemErrorText(Result).
QString WaitFailureText(std::uint32_t Result);

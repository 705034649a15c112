#pragma once

#include <QString>

#include <cstdint>
#include <functional>

class TPowerBackend;

// Failure-tolerant questions to the system about the user, the computer, the
// program file and running processes, and the suspend and shutdown-block
// requests. Nothing here throws: a query that fails answers an empty text or
// false.

// What a program file tells about itself.
struct TFileVersionInfo
{
  QString Company;
  QString Description;
  QString Version;
  QString InternalName;
  QString Copyright;
  QString Comments;
};

// Suspends the computer to RAM, or to disk when Hibernate is true, through the
// power backend. Force and DisableWakeEvents have no counterpart on this
// system and are ignored. False when the request was refused; ErrorText, when
// given, then receives the system's reason (and is cleared on success).
[[nodiscard]] bool SuspendComputer(bool Hibernate, bool Force, bool DisableWakeEvents,
                                   QString* ErrorText = nullptr);

// Makes Power's requests stop where the run that asks stops (RunStopped) or
// the session ends (a signal of SessionEndSignals, heard or not yet): a stop
// pending when a request begins means that nothing is asked of the system,
// and one that comes while it waits ends the wait; either way the request
// fails as Stopped, and the caller then hears the signal (HearSessionEnd).
void StopPowerWithRun(TPowerBackend& Power, std::function<bool()> RunStopped);

// Ends the shutdown block that this process holds, if any. The block belongs
// to the process, not to a window. True unless the power backend refused.
[[nodiscard]] bool ClearShutdownBlockReason();

// The name of the user running this process (the passwd entry of the real
// user id); empty when the system has no entry for it.
QString CurrentUserName();

// The user as the system knows the account. There are no domains here, so
// this is CurrentUserName.
QString DomainUserName();

// The host name of this computer; empty when it cannot be read.
QString ThisComputerName();

// Tests that callers use to choose between an old and a modern way of doing
// something. This system always has the modern features, so they answer true.
bool IsWindowsNT4OrLater();
bool IsWindows2000OrLater();
bool IsWindowsVistaOrLater();

// The kernel runs on a 64-bit machine (uname).
bool IsWindows64Bit();
// IsWindows64Bit, and this process is built for 64 bits (so not a 32-bit
// program on a 64-bit system).
bool IsNative64BitProcess();

// Executables here carry no version resource. The running program's own file
// (whichever name reaches it: a link, another path) reports the build's version
// as four numbers ('6.0.0.0'), the suite's company and product texts and the
// program file's own name as InternalName; Copyright and Comments stay empty. Info is cleared
// first; any other file has no version information: false.
[[nodiscard]] bool ReadVersionInfo(const QString& FileName, TFileVersionInfo& Info);

// The version of FileName without its last dot-separated component
// ('6.0.0.0' gives '6.0.0'); Default when the file has no version information.
QString ShortFileVersion(const QString& FileName, const QString& Default);

// The full name of the executable file of a process (/proc/<id>/exe, without
// the " (deleted)" that the system appends after the file was replaced);
// empty when the process does not exist or the system does not tell (another
// user's process).
QString ProcessImageName(std::uint32_t ProcessId);

// True when a process of this user runs the executable ExeName: its file name
// (FullPath false) or full name (FullPath true), compared without regard to
// case. ExeName also matches without a trailing ".exe" (any case), so names
// given for Windows programs ('Thunderbird.exe') find their Linux builds. An
// empty ExeName matches nothing.
bool ProcessIsRunning(const QString& ExeName, bool FullPath);

// A private folder for temporary files, with a trailing '/'. It is made once
// per process, with mode 0700 and an unguessable name, below $TMPDIR (or /tmp),
// or below $XDG_RUNTIME_DIR when that fails; it is removed with its content
// when the process exits normally. Empty when no folder could be made: the
// caller then has no place for temporary files.
QString TempFolder();

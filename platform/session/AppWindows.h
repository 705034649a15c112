#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <sys/types.h>
#include <vector>

// The programs that show windows on the user's desktop, and ending them.
//
// The windows are those the window manager lists (EWMH _NET_CLIENT_LIST with
// each window's _NET_WM_PID, read over xcb); without a window manager, the
// viewable top-level windows that carry _NET_WM_PID. Only application
// windows count: normal windows and dialogs that no other window owns, with
// a title; docks, desktops, tool bars, menus, utility and splash windows do
// not. Ending a program is for the user's own programs only, never the
// calling program, its ancestors or the session's own processes (the session
// leader, the window manager, the panel and the desktop).
//
// Any client may write any number into _NET_WM_PID. A window's process is
// ended only where the X server names the same process for the client that
// made the window (X-Resource), the window says it comes from this computer
// (WM_CLIENT_MACHINE), and that process still holds its connection to the
// display: the server names the process that connected, whose number a
// process that came later may have taken once it ended (its child keeps
// the connection and the window). Every other application window is asked
// to close (WM_DELETE_WINDOW) and left as it is when it does not.

// One top-level window as the desktop lists it.
struct TDesktopWindow
{
  std::uint32_t Window = 0;
  pid_t Pid = 0; // 0: the window names no process
  QString Title;
  // The window type names without their prefix ("NORMAL", "DOCK"), in the
  // window's order of preference; empty when it has none.
  QStringList Types;
  bool Owned = false; // transient for another window than the root
  // The process the X server names for the client that made the window; 0
  // where it names none (a client from another computer, a server without
  // X-Resource).
  pid_t ClientPid = 0;
  QString Machine; // WM_CLIENT_MACHINE; empty when the window has none
};

// What the desktop tells: its windows, the processes of the session's own
// windows (the window manager, docks and desktops) and whether it could be
// asked at all.
struct TDesktopWindows
{
  bool Available = false;
  QString Reason; // why it is not available, translated
  std::vector<TDesktopWindow> Windows;
  std::vector<pid_t> SessionPids;
  QString Host; // this computer's name, as its clients write WM_CLIENT_MACHINE
};

// The windows of the X display named by DISPLAY. Not available on Wayland
// (WAYLAND_DISPLAY set or XDG_SESSION_TYPE "wayland": its own windows are
// not listed by an X server), without DISPLAY, or when the display cannot be
// reached.
TDesktopWindows ListDesktopWindows();

// An application window: the first window type is NORMAL or DIALOG, or it
// has none; it is not owned by another window; its title is not empty.
bool IsAppWindow(const TDesktopWindow& Window);

// The process of Window as far as it is known for certain: its _NET_WM_PID
// where the X server names the same process for the window's client and the
// window comes from Host (letter case ignored); 0 otherwise.
pid_t VouchedPidOf(const TDesktopWindow& Window, const QString& Host);

// Whether process Pid holds a connection to the X server of DISPLAY, on
// this computer: one of its sockets is connected to the server's socket.
// False for a server reached over the network, or where the kernel does not
// tell.
bool HoldsDisplayConnection(pid_t Pid);
using TDisplayClientCheck = std::function<bool(pid_t)>;

// What the rules need to know of a process; nothing for a process that is
// gone.
struct TProcessFacts
{
  uid_t Uid = 0;
  pid_t Parent = 0;
  pid_t Session = 0;
  QString Name; // the executable's file name
};
using TProcessLookup = std::function<std::optional<TProcessFacts>(pid_t)>;

// The facts from /proc.
std::optional<TProcessFacts> ProcessFactsOf(pid_t Pid);

// One program to end, named by its executable, or by its window's title when
// the name is unknown.
struct TProgramToEnd
{
  pid_t Pid = 0;
  QString Name;
};

// An application window whose process is not known for certain.
struct TWindowToClose
{
  std::uint32_t Window = 0;
  QString Title;
};

// What ending the desktop's programs does: processes to end and windows to
// ask to close.
struct TProgramsToEnd
{
  std::vector<TProgramToEnd> Programs;
  std::vector<TWindowToClose> Windows;
};

// The programs to end, each process once, in the order of their first
// window: the application windows' vouched processes (VouchedPidOf with
// Desktop.Host, and Connected: the process holds its connection to the
// display) that belong to User, leaving out Self, its ancestors, the
// session leaders of Self and of the window manager, the window manager
// with its ancestors, the processes of docks and desktops, and every process
// Lookup does not know. The application windows without a vouched process
// are to be closed, in their order, unless the X server names a process for
// their client that is left out, that is another user's, or that is ended
// anyway.
TProgramsToEnd ProgramsToEnd(const TDesktopWindows& Desktop, pid_t Self, uid_t User,
                             const TProcessLookup& Lookup, const TDisplayClientCheck& Connected);

// A program that could not be ended and the errno of the failure.
struct TEndFailure
{
  QString Name;
  int Error = 0;
};

// Asks each program to end (SIGTERM), waits until all have ended or Grace
// has passed, and kills (SIGKILL) those still running. A process is held by
// a descriptor of its own before it is looked at, so a process that ends
// meanwhile and whose number is taken again is never hit; one that ended
// before it was signalled is no failure, nor is one that is another user's
// or that Connected (when given) no longer finds connected to the display.
// The failures, in Programs' order.
std::vector<TEndFailure> EndPrograms(const std::vector<TProgramToEnd>& Programs, std::chrono::milliseconds Grace,
                                     const TDisplayClientCheck& Connected = {});

// Asks each window to close (WM_DELETE_WINDOW, where the window takes that
// request) on the X display named by DISPLAY and waits until those asked
// have gone or Grace has passed; nothing more is done to a window that
// stays. The windows still there, in Windows' order.
std::vector<TWindowToClose> CloseDesktopWindows(const std::vector<TWindowToClose>& Windows,
                                                std::chrono::milliseconds Grace);

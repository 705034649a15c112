#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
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
// (WM_CLIENT_MACHINE), and that process holds the connection of that very
// client. The server names the process that connected, whose number a
// process that came later may have taken once it ended (its child keeps
// the connection and the window): so the connections the process holds, as
// the kernel tells them, must be the clients the server names it for, one
// for one (HoldsItsOwnClients). Every other application window is asked to
// close (WM_DELETE_WINDOW) and left as it is when it does not.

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
  // The process the X server names for each of its clients, one entry per
  // client it names one for (X-Resource), but for the connection the list
  // was asked through.
  std::vector<pid_t> ClientPids;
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

// The connections to the X server of DISPLAY on this computer as the kernel
// tells them (its socket diagnostics): for each process whose descriptors
// this user may read, the connections it holds, each named by the inode of
// the process's end of it (a socket whose peer is the server's socket).
struct TDisplayConnections
{
  // False for a server reached over the network (the kernel knows no
  // process of it), or where the kernel does not tell.
  bool Known = false;
  std::map<pid_t, std::set<ino_t>> Held;
};
TDisplayConnections ListDisplayConnections();

// The connections to the display that process Pid holds now; none where the
// kernel does not tell.
std::set<ino_t> DisplayConnectionsOf(pid_t Pid);

// This process's connections to the X server DISPLAY names (its local
// socket, or for a server elsewhere its TCP port), each descriptor by its
// socket's inode.
std::map<ino_t, int> OwnDisplaySockets();

// Whether the connections process Pid holds are the clients the X server
// names Pid for (ClientPids, one entry per client): it holds at least one,
// no other process holds any of them too, and the server names Pid for
// exactly as many clients. A process that took over the number of one that
// ended, and connected itself, has one client too many named for it.
bool HoldsItsOwnClients(pid_t Pid, const std::vector<pid_t>& ClientPids,
                        const TDisplayConnections& Connections);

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
// the name is unknown, with the connections to the display it held when it
// was chosen.
struct TProgramToEnd
{
  pid_t Pid = 0;
  QString Name;
  std::set<ino_t> Connections;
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
// Desktop.Host) that hold the connections of their clients
// (HoldsItsOwnClients with Desktop.ClientPids and Connections) and belong
// to User, leaving out Self, its ancestors, the session leaders of Self and
// of the window manager, the window manager with its ancestors, the
// processes of docks and desktops, and every process Lookup does not know.
// The application windows without such a process are to be closed, in
// their order, unless the X server names a process for their client that
// is left out, that is another user's, or that is ended anyway.
TProgramsToEnd ProgramsToEnd(const TDesktopWindows& Desktop, pid_t Self, uid_t User,
                             const TProcessLookup& Lookup, const TDisplayConnections& Connections);

// What became of a program to end.
enum TEndOutcome
{
  eoEnded,  // it ended when asked
  eoKilled, // it was killed once the grace time had passed
  eoGone,   // it had ended before it was asked
  eoLeft,   // its number names another process now: left running
  eoFailed  // it could not be signalled: Error
};

struct TEndResult
{
  QString Name;
  TEndOutcome Outcome = eoEnded;
  int Error = 0;
};

using TConnectionsOf = std::function<std::set<ino_t>(pid_t)>;

// Asks each program to end (SIGTERM), waits until all have ended or Grace
// has passed, and kills (SIGKILL) those still running. A process is held by
// a descriptor of its own before it is looked at, so a process that ends
// meanwhile and whose number is taken again is never hit; one that is
// another user's now, or that no longer holds each of the connections it
// was chosen with (ConnectionsOf, when given), is left. What became of
// each, in Programs' order.
std::vector<TEndResult> EndPrograms(const std::vector<TProgramToEnd>& Programs,
                                    std::chrono::milliseconds Grace,
                                    const TConnectionsOf& ConnectionsOf = {});

// What became of a window asked to close.
enum TWindowOutcome
{
  woClosed,  // it closed (destroyed or withdrawn)
  woStayed,  // it was asked and is still there after the grace time
  woNotAsked // it takes no request to close, or the display could not be reached
};

struct TWindowClosing
{
  TWindowToClose Window;
  TWindowOutcome Outcome = woNotAsked;
};

// Asks each window to close (WM_DELETE_WINDOW, where the window takes that
// request) on the X display named by DISPLAY and waits until those asked
// have gone or Grace has passed; nothing more is done to a window that
// stays. What became of each, in Windows' order.
std::vector<TWindowClosing> CloseDesktopWindows(const std::vector<TWindowToClose>& Windows,
                                                std::chrono::milliseconds Grace);

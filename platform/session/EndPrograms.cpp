#include "platform/session/AppWindows.h"

#include "common/UniqueFd.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <set>

#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

int OpenPidFd(pid_t Pid)
{
  const long Fd = syscall(SYS_pidfd_open, Pid, 0);
  return Fd < 0 ? -1 : int(Fd);
}

int SendSignal(int PidFd, int Signal)
{
  return syscall(SYS_pidfd_send_signal, PidFd, Signal, nullptr, 0) == 0 ? 0 : errno;
}

// The fields of /proc/PID/stat after the command name, which may itself hold
// blanks and parentheses: the text after the last ')'.
QList<QByteArray> StatFields(pid_t Pid)
{
  QFile File(QStringLiteral("/proc/%1/stat").arg(Pid));
  if (!File.open(QIODevice::ReadOnly))
    return {};
  const QByteArray Stat = File.readAll();
  const qsizetype Close = Stat.lastIndexOf(')');
  if (Close < 0)
    return {};
  return Stat.mid(Close + 1).simplified().split(' ');
}

} // namespace

bool IsAppWindow(const TDesktopWindow& Window)
{
  if (Window.Owned || Window.Title.isEmpty())
    return false;
  if (Window.Types.isEmpty())
    return true;
  const QString& First = Window.Types.front();
  return First == QLatin1String("NORMAL") || First == QLatin1String("DIALOG");
}

std::optional<TProcessFacts> ProcessFactsOf(pid_t Pid)
{
  if (Pid <= 0)
    return std::nullopt;
  struct stat Info;
  const QByteArray Folder = "/proc/" + QByteArray::number(Pid);
  if (stat(Folder.constData(), &Info) != 0)
    return std::nullopt;
  // state ppid pgrp session ...
  const QList<QByteArray> Fields = StatFields(Pid);
  if (Fields.size() < 4)
    return std::nullopt;
  TProcessFacts Facts;
  Facts.Uid = Info.st_uid;
  Facts.Parent = pid_t(Fields[1].toLong());
  Facts.Session = pid_t(Fields[3].toLong());
  // The executable's name; another user's process does not tell it, its
  // command name (at most 15 characters) serves then.
  const QString Exe = QFileInfo(QFile::decodeName(Folder + "/exe")).symLinkTarget();
  if (!Exe.isEmpty()) {
    Facts.Name = QFileInfo(Exe).fileName();
    if (Facts.Name.endsWith(QLatin1String(" (deleted)")))
      Facts.Name.chop(10);
  } else {
    QFile Comm(QFile::decodeName(Folder + "/comm"));
    if (Comm.open(QIODevice::ReadOnly))
      Facts.Name = QString::fromUtf8(Comm.readAll().trimmed());
  }
  return Facts;
}

pid_t VouchedPidOf(const TDesktopWindow& Window, const QString& Host)
{
  if (Window.Pid <= 0 || Window.ClientPid != Window.Pid || Host.isEmpty() ||
      Window.Machine.compare(Host, Qt::CaseInsensitive) != 0)
    return 0;
  return Window.Pid;
}

bool HoldsItsOwnClients(pid_t Pid, const std::vector<pid_t>& ClientPids,
                        const TDisplayConnections& Connections)
{
  const auto Own = Connections.Held.find(Pid);
  if (!Connections.Known || Own == Connections.Held.end() || Own->second.empty())
    return false;
  // A connection another process holds too may be one it was handed, whose
  // client the server names for whoever made it.
  for (const auto& [Other, Held] : Connections.Held)
    if (Other != Pid)
      for (const ino_t Connection : Held)
        if (Own->second.count(Connection))
          return false;
  return std::size_t(std::count(ClientPids.begin(), ClientPids.end(), Pid)) == Own->second.size();
}

TProgramsToEnd ProgramsToEnd(const TDesktopWindows& Desktop, pid_t Self, uid_t User,
                             const TProcessLookup& Lookup, const TDisplayConnections& Connections)
{
  std::set<pid_t> Kept{0, 1, Self};
  // A process and the chain of its parents up to the first process.
  const auto KeepWithAncestors = [&](pid_t Pid) {
    for (int Depth = 0; Pid > 1 && Depth < 4096; ++Depth) {
      Kept.insert(Pid);
      const std::optional<TProcessFacts> Facts = Lookup(Pid);
      if (!Facts)
        break;
      Pid = Facts->Parent;
    }
  };
  const auto KeepSessionLeader = [&](pid_t Pid) {
    if (const std::optional<TProcessFacts> Facts = Lookup(Pid); Facts && Facts->Session > 0)
      Kept.insert(Facts->Session);
  };
  KeepWithAncestors(Self);
  KeepSessionLeader(Self);
  for (const pid_t Pid : Desktop.SessionPids) {
    KeepWithAncestors(Pid);
    KeepSessionLeader(Pid);
  }
  // The processes of docks and desktops are the session's even where they
  // also show an ordinary window. A number a window only claims may spare a
  // process here, never end one.
  for (const TDesktopWindow& Window : Desktop.Windows)
    if (!Window.Types.isEmpty() &&
        (Window.Types.front() == QLatin1String("DOCK") || Window.Types.front() == QLatin1String("DESKTOP"))) {
      Kept.insert(Window.Pid);
      Kept.insert(Window.ClientPid);
    }
  const auto IsOthers = [&](pid_t Pid) {
    const std::optional<TProcessFacts> Facts = Lookup(Pid);
    return !Facts || Facts->Uid != User;
  };

  TProgramsToEnd Result;
  std::set<pid_t> Chosen;
  std::vector<const TDesktopWindow*> Unvouched;
  for (const TDesktopWindow& Window : Desktop.Windows) {
    if (!IsAppWindow(Window))
      continue;
    // The process the server names may have ended, and its number been
    // taken by another: it counts only where it holds that client's
    // connection.
    pid_t Pid = VouchedPidOf(Window, Desktop.Host);
    if (Pid > 0 && !Chosen.count(Pid) && !Kept.count(Pid) &&
        !HoldsItsOwnClients(Pid, Desktop.ClientPids, Connections))
      Pid = 0;
    if (Pid <= 0) {
      Unvouched.push_back(&Window);
      continue;
    }
    if (Kept.count(Pid) || Chosen.count(Pid))
      continue;
    const std::optional<TProcessFacts> Facts = Lookup(Pid);
    if (!Facts || Facts->Uid != User)
      continue;
    Chosen.insert(Pid);
    Result.Programs.push_back(
        {Pid, Facts->Name.isEmpty() ? Window.Title : Facts->Name, Connections.Held.at(Pid)});
  }
  // What the server knows of a window's client still spares a process; a
  // client it knows nothing of (one from another computer) is the user's,
  // who let it onto the display.
  for (const TDesktopWindow* Window : Unvouched) {
    const pid_t Client = Window->ClientPid;
    if (Client > 0 && (Kept.count(Client) || Chosen.count(Client) || IsOthers(Client)))
      continue;
    Result.Windows.push_back({Window->Window, Window->Title});
  }
  return Result;
}

std::vector<TEndResult> EndPrograms(const std::vector<TProgramToEnd>& Programs,
                                    std::chrono::milliseconds Grace, const TConnectionsOf& ConnectionsOf)
{
  using namespace std::chrono;
  struct TTarget
  {
    TUniqueFd PidFd;
    TEndResult Result;
    bool Waiting = false;
  };
  std::vector<TTarget> Targets;
  Targets.reserve(Programs.size());
  const uid_t User = getuid();
  for (const TProgramToEnd& Program : Programs) {
    TTarget Target{TUniqueFd(OpenPidFd(Program.Pid)), {Program.Name, eoGone, 0}};
    if (!Target.PidFd.IsValid()) {
      // Gone since it was listed: nothing left to end.
      if (errno != ESRCH)
        Target.Result = {Program.Name, eoFailed, errno};
    } else if (const std::optional<TProcessFacts> Facts = ProcessFactsOf(Program.Pid);
               !Facts || Facts->Uid != User) {
      // The number now names another user's process: not ours to end.
      Target.Result.Outcome = eoLeft;
    } else if (ConnectionsOf && !std::ranges::includes(ConnectionsOf(Program.Pid), Program.Connections)) {
      // Held by its descriptor, the process is no longer the display's
      // client it was chosen as.
      Target.Result.Outcome = eoLeft;
    } else if (const int Error = SendSignal(Target.PidFd.Get(), SIGTERM)) {
      if (Error != ESRCH)
        Target.Result = {Program.Name, eoFailed, Error};
    } else {
      Target.Result.Outcome = eoEnded;
      Target.Waiting = true;
    }
    Targets.push_back(std::move(Target));
  }

  const steady_clock::time_point Deadline = steady_clock::now() + Grace;
  for (;;) {
    std::vector<pollfd> Waiting;
    for (const TTarget& Target : Targets)
      if (Target.Waiting)
        Waiting.push_back({Target.PidFd.Get(), POLLIN, 0});
    if (Waiting.empty())
      break;
    const std::int64_t Left = ceil<milliseconds>(Deadline - steady_clock::now()).count();
    if (Left <= 0)
      break;
    if (poll(Waiting.data(), Waiting.size(), int(std::min<std::int64_t>(Left, 1000))) < 0 && errno != EINTR)
      break;
    for (const pollfd& Ready : Waiting)
      if (Ready.revents != 0)
        for (TTarget& Target : Targets)
          if (Target.PidFd.Get() == Ready.fd)
            Target.Waiting = false;
  }
  std::vector<TEndResult> Results;
  for (TTarget& Target : Targets) {
    // One that ended just now has ended as asked.
    if (const int Error = Target.Waiting ? SendSignal(Target.PidFd.Get(), SIGKILL) : ESRCH; Error == 0)
      Target.Result.Outcome = eoKilled;
    else if (Error != ESRCH)
      Target.Result = {Target.Result.Name, eoFailed, Error};
    Results.push_back(std::move(Target.Result));
  }
  return Results;
}

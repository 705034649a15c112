#include "platform/session/AppWindows.h"

#include "common/UniqueFd.h"

#include <QByteArray>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include <dirent.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

// A listing of the open folder Folder, through a descriptor of its own;
// nullptr where it cannot be read.
DIR* ListFolder(int Folder)
{
  const int Copy = Folder >= 0 ? ::fcntl(Folder, F_DUPFD_CLOEXEC, 0) : -1;
  DIR* Listing = Copy >= 0 ? ::fdopendir(Copy) : nullptr;
  if (!Listing && Copy >= 0)
    ::close(Copy);
  return Listing;
}

// The inodes of the sockets that the process whose /proc folder is Folder
// holds open; false when its descriptors cannot be read (another user's
// process, or one gone).
bool SocketsOf(int Folder, std::set<ino_t>& Sockets)
{
  const TUniqueFd Fds(::openat(Folder, "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  DIR* Listing = ListFolder(Fds.Get());
  if (!Listing)
    return false;
  while (const dirent* Entry = ::readdir(Listing)) {
    char Target[64];
    const ssize_t Size = ::readlinkat(Fds.Get(), Entry->d_name, Target, sizeof Target - 1);
    if (Size <= 0)
      continue;
    Target[Size] = '\0';
    unsigned long long Inode = 0;
    if (std::sscanf(Target, "socket:[%llu]", &Inode) == 1)
      Sockets.insert(ino_t(Inode));
  }
  ::closedir(Listing);
  return true;
}

// NLMSG_OK with the length compared as unsigned once it is known to hold a
// header (the macro compares a signed length with the unsigned one).
bool MessageFits(const nlmsghdr* Message, int Left)
{
  return Left >= int(sizeof(nlmsghdr)) && Message->nlmsg_len >= sizeof(nlmsghdr) &&
         Message->nlmsg_len <= unsigned(Left);
}

// Every unix socket of the system that has a peer, with that peer's inode,
// and every bound one with its name (an abstract name with its leading NUL),
// as the kernel's socket diagnostics tell. False when they cannot be asked.
bool UnixSockets(std::map<ino_t, ino_t>& Peers, std::map<ino_t, QByteArray>& Names)
{
  const TUniqueFd Netlink(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (!Netlink.IsValid())
    return false;
  struct
  {
    nlmsghdr Header;
    unix_diag_req Request;
  } Ask = {};
  Ask.Header.nlmsg_len = sizeof Ask;
  Ask.Header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  Ask.Header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  Ask.Request.sdiag_family = AF_UNIX;
  Ask.Request.udiag_states = ~0u;
  Ask.Request.udiag_show = UDIAG_SHOW_NAME | UDIAG_SHOW_PEER;
  if (::send(Netlink.Get(), &Ask, sizeof Ask, 0) != ssize_t(sizeof Ask))
    return false;
  alignas(nlmsghdr) char Buffer[32768];
  for (;;) {
    const ssize_t Got = ::recv(Netlink.Get(), Buffer, sizeof Buffer, 0);
    if (Got < 0 && errno == EINTR)
      continue;
    if (Got <= 0)
      return false;
    int Left = int(Got);
    for (auto* Message = reinterpret_cast<nlmsghdr*>(Buffer); MessageFits(Message, Left);
         Message = NLMSG_NEXT(Message, Left)) {
      if (Message->nlmsg_type == NLMSG_DONE)
        return true;
      if (Message->nlmsg_type == NLMSG_ERROR)
        return false;
      const auto* Socket = static_cast<const unix_diag_msg*>(NLMSG_DATA(Message));
      int AttributesLeft = int(Message->nlmsg_len - NLMSG_LENGTH(sizeof *Socket));
      for (auto* Attribute = reinterpret_cast<rtattr*>(const_cast<unix_diag_msg*>(Socket + 1));
           RTA_OK(Attribute, AttributesLeft); Attribute = RTA_NEXT(Attribute, AttributesLeft)) {
        if (Attribute->rta_type == UNIX_DIAG_PEER && RTA_PAYLOAD(Attribute) >= sizeof(std::uint32_t)) {
          std::uint32_t Peer;
          std::memcpy(&Peer, RTA_DATA(Attribute), sizeof Peer);
          Peers[Socket->udiag_ino] = Peer;
        } else if (Attribute->rta_type == UNIX_DIAG_NAME) {
          Names[Socket->udiag_ino] =
              QByteArray(static_cast<const char*>(RTA_DATA(Attribute)), qsizetype(RTA_PAYLOAD(Attribute)));
        }
      }
    }
  }
}

} // namespace

namespace {

// The number of the X server DISPLAY names, and whether it is one of this
// computer's, reached through its local socket; false where DISPLAY names
// none.
bool DisplayServer(int& Display, bool& Local)
{
  char* Host = nullptr;
  if (!xcb_parse_display(nullptr, &Host, &Display, nullptr))
    return false;
  Local = !Host || !*Host || std::strcmp(Host, "unix") == 0;
  std::free(Host);
  return true;
}

// The name of the socket a local server listens on, in the file system or
// (with its leading NUL) in the abstract namespace.
QByteArray ServerSocketName(int Display)
{
  return "/tmp/.X11-unix/X" + QByteArray::number(Display);
}

// The display's sockets as the kernel tells them: for every socket whose
// peer is the server's end of a connection to DISPLAY's local server, that
// server end. False for a server reached over the network, which knows no
// process of ours, or where the kernel does not tell.
bool DisplayClientEnds(std::map<ino_t, ino_t>& ClientEnds)
{
  int Display = 0;
  bool Local = false;
  if (!DisplayServer(Display, Local))
    return false;
  std::map<ino_t, ino_t> Peers;
  std::map<ino_t, QByteArray> Names;
  if (!Local || !UnixSockets(Peers, Names))
    return false;
  // The server's end of a connection carries the name of the socket it
  // listens on, in the file system or in the abstract namespace.
  const QByteArray Path = ServerSocketName(Display);
  for (const auto& [Socket, Peer] : Peers) {
    const auto Name = Names.find(Peer);
    if (Name != Names.end() && (Name->second == Path || Name->second == '\0' + Path))
      ClientEnds[Socket] = Peer;
  }
  return true;
}

// The peer's name of a local socket: as the server listens on it.
QByteArray UnixPeerName(const sockaddr_un& Peer, socklen_t Size)
{
  const std::size_t Length = Size > offsetof(sockaddr_un, sun_path) ? Size - offsetof(sockaddr_un, sun_path) : 0;
  if (Length > 0 && Peer.sun_path[0] == '\0')
    return QByteArray(Peer.sun_path, qsizetype(Length));
  return QByteArray(Peer.sun_path, qsizetype(strnlen(Peer.sun_path, Length)));
}

// Whether Peer, the peer of a socket of this process, is the X server
// Display: its local socket, or for a server elsewhere its TCP port.
bool IsDisplayServer(const sockaddr_storage& Peer, socklen_t Size, int Display, bool Local)
{
  if (Peer.ss_family == AF_UNIX) {
    const QByteArray Name = UnixPeerName(reinterpret_cast<const sockaddr_un&>(Peer), Size);
    return Name == ServerSocketName(Display) || Name == '\0' + ServerSocketName(Display);
  }
  if (!Local && Peer.ss_family == AF_INET)
    return ntohs(reinterpret_cast<const sockaddr_in&>(Peer).sin_port) == 6000 + Display;
  if (!Local && Peer.ss_family == AF_INET6)
    return ntohs(reinterpret_cast<const sockaddr_in6&>(Peer).sin6_port) == 6000 + Display;
  return false;
}

std::set<ino_t> ConnectionsAmong(const std::set<ino_t>& Sockets, const std::map<ino_t, ino_t>& ClientEnds)
{
  std::set<ino_t> Connections;
  for (const ino_t Socket : Sockets)
    if (ClientEnds.count(Socket))
      Connections.insert(Socket);
  return Connections;
}

} // namespace

std::map<ino_t, int> OwnDisplaySockets()
{
  std::map<ino_t, int> Sockets;
  int Display = 0;
  bool Local = false;
  if (!DisplayServer(Display, Local))
    return Sockets;
  DIR* Listing = ::opendir("/proc/self/fd");
  if (!Listing)
    return Sockets;
  while (const dirent* Entry = ::readdir(Listing)) {
    char* End = nullptr;
    const long Fd = std::strtol(Entry->d_name, &End, 10);
    struct stat Info;
    sockaddr_storage Peer = {};
    socklen_t Size = sizeof Peer;
    if (*End || Fd < 0 || Fd == ::dirfd(Listing) || ::fstat(int(Fd), &Info) != 0 || !S_ISSOCK(Info.st_mode) ||
        ::getpeername(int(Fd), reinterpret_cast<sockaddr*>(&Peer), &Size) != 0)
      continue;
    if (IsDisplayServer(Peer, Size, Display, Local))
      Sockets[Info.st_ino] = int(Fd);
  }
  ::closedir(Listing);
  return Sockets;
}

TDisplayConnections ListDisplayConnections()
{
  TDisplayConnections Result;
  std::map<ino_t, ino_t> ClientEnds;
  if (!DisplayClientEnds(ClientEnds))
    return Result;
  Result.Known = true;
  const TUniqueFd Proc(::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  DIR* Listing = ListFolder(Proc.Get());
  if (!Listing) {
    Result.Known = false;
    return Result;
  }
  while (const dirent* Entry = ::readdir(Listing)) {
    char* End = nullptr;
    const long Pid = std::strtol(Entry->d_name, &End, 10);
    if (Pid <= 0 || *End)
      continue;
    const TUniqueFd Folder(::openat(Proc.Get(), Entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::set<ino_t> Sockets;
    if (!Folder.IsValid() || !SocketsOf(Folder.Get(), Sockets))
      continue;
    if (std::set<ino_t> Held = ConnectionsAmong(Sockets, ClientEnds); !Held.empty())
      Result.Held[pid_t(Pid)] = std::move(Held);
  }
  ::closedir(Listing);
  return Result;
}

std::set<ino_t> DisplayConnectionsOf(pid_t Pid)
{
  if (Pid <= 0)
    return {};
  const TUniqueFd Folder(
      ::open(("/proc/" + QByteArray::number(Pid)).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  std::map<ino_t, ino_t> ClientEnds;
  std::set<ino_t> Sockets;
  if (!Folder.IsValid() || !SocketsOf(Folder.Get(), Sockets) || !DisplayClientEnds(ClientEnds))
    return {};
  return ConnectionsAmong(Sockets, ClientEnds);
}

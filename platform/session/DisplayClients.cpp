#include "platform/session/AppWindows.h"

#include "common/UniqueFd.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

// The inodes of the sockets that process Pid holds open.
std::set<ino_t> SocketsOf(pid_t Pid)
{
  std::set<ino_t> Sockets;
  const QString Folder = QStringLiteral("/proc/%1/fd").arg(Pid);
  for (const QString& Name : QDir(Folder).entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
    char Target[64];
    const QByteArray Link = QFile::encodeName(Folder + u'/' + Name);
    const ssize_t Size = ::readlink(Link.constData(), Target, sizeof Target - 1);
    if (Size <= 0)
      continue;
    Target[Size] = '\0';
    unsigned long long Inode = 0;
    if (std::sscanf(Target, "socket:[%llu]", &Inode) == 1)
      Sockets.insert(ino_t(Inode));
  }
  return Sockets;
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
    for (auto* Message = reinterpret_cast<nlmsghdr*>(Buffer); NLMSG_OK(Message, Left);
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

bool HoldsDisplayConnection(pid_t Pid)
{
  char* Host = nullptr;
  int Display = 0;
  if (Pid <= 0 || !xcb_parse_display(nullptr, &Host, &Display, nullptr))
    return false;
  const bool Local = !Host || !*Host || std::strcmp(Host, "unix") == 0;
  std::free(Host);
  // A server the process reached over the network knows no process of it.
  if (!Local)
    return false;
  const std::set<ino_t> Sockets = SocketsOf(Pid);
  if (Sockets.empty())
    return false;
  std::map<ino_t, ino_t> Peers;
  std::map<ino_t, QByteArray> Names;
  if (!UnixSockets(Peers, Names))
    return false;
  // The server's end of a connection carries the name of the socket it
  // listens on, in the file system or in the abstract namespace.
  const QByteArray Path = "/tmp/.X11-unix/X" + QByteArray::number(Display);
  for (const ino_t Socket : Sockets) {
    const auto Peer = Peers.find(Socket);
    if (Peer == Peers.end())
      continue;
    const auto Name = Names.find(Peer->second);
    if (Name != Names.end() && (Name->second == Path || Name->second == '\0' + Path))
      return true;
  }
  return false;
}

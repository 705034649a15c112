#include "tests/support/VirtualDisplay.h"

#include <QElapsedTimer>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

using namespace Qt::StringLiterals;

TVirtualDisplay::~TVirtualDisplay()
{
  Thaw();
  if (FServer.state() != QProcess::NotRunning) {
    FServer.terminate();
    FServer.waitForFinished(5000);
  }
}

bool TVirtualDisplay::Available()
{
  return QFile::exists(u"/usr/bin/Xvfb"_s);
}

QString TVirtualDisplay::AuthorityFile() const
{
  return FFolder.filePath(u"Xauthority"_s);
}

QString TVirtualDisplay::Start(bool Guarded)
{
  if (Guarded) {
    // One entry for any address and display: family, address, display
    // number, name and data, each a big-endian length and its bytes.
    FCookie = QByteArray::fromHex("0f1e2d3c4b5a69788796a5b4c3d2e1f0");
    const auto Field = [](const QByteArray& Bytes) {
      return QByteArray(1, char(Bytes.size() >> 8)) + char(Bytes.size() & 0xFF) + Bytes;
    };
    const QByteArray Entry =
        QByteArray::fromHex("ffff") + Field({}) + Field({}) + Field("MIT-MAGIC-COOKIE-1") + Field(FCookie);
    QFile File(AuthorityFile());
    if (!File.open(QIODevice::WriteOnly) || File.write(Entry) != Entry.size())
      return {};
  }
  // Each try starts a server and waits until it answers; without -noreset
  // a server would start afresh, refusing connections meanwhile, whenever
  // its last client goes.
  QString Display;
  for (int Try = 0; Try < 5 && Display.isEmpty(); ++Try)
    Display = StartOnce(Guarded);
  FDisplay = Display;
  return Display;
}

void TVirtualDisplay::Freeze()
{
  if (FServer.state() == QProcess::Running && ::kill(pid_t(FServer.processId()), SIGSTOP) == 0)
    FFrozen = true;
}

void TVirtualDisplay::Thaw()
{
  if (FFrozen && FServer.state() == QProcess::Running)
    ::kill(pid_t(FServer.processId()), SIGCONT);
  FFrozen = false;
}

bool TVirtualDisplay::ShowsWindowOf(qint64 Pid) const
{
  QByteArray Name("MIT-MAGIC-COOKIE-1");
  QByteArray Cookie = FCookie;
  xcb_auth_info_t Auth{int(Name.size()), Name.data(), int(Cookie.size()), Cookie.data()};
  xcb_connection_t* Connection =
      Cookie.isEmpty()
          ? xcb_connect(FDisplay.toLatin1().constData(), nullptr)
          : xcb_connect_to_display_with_auth_info(FDisplay.toLatin1().constData(), &Auth, nullptr);
  bool Shown = false;
  if (!xcb_connection_has_error(Connection)) {
    const xcb_window_t Root = xcb_setup_roots_iterator(xcb_get_setup(Connection)).data->root;
    xcb_intern_atom_reply_t* Atom =
        xcb_intern_atom_reply(Connection, xcb_intern_atom(Connection, 1, 11, "_NET_WM_PID"), nullptr);
    xcb_query_tree_reply_t* Tree =
        xcb_query_tree_reply(Connection, xcb_query_tree(Connection, Root), nullptr);
    if (Atom && Atom->atom != XCB_ATOM_NONE && Tree) {
      const xcb_window_t* Windows = xcb_query_tree_children(Tree);
      for (int Index = 0; Index < xcb_query_tree_children_length(Tree) && !Shown; ++Index) {
        xcb_get_window_attributes_reply_t* Attributes = xcb_get_window_attributes_reply(
            Connection, xcb_get_window_attributes(Connection, Windows[Index]), nullptr);
        xcb_get_property_reply_t* Property = xcb_get_property_reply(
            Connection, xcb_get_property(Connection, 0, Windows[Index], Atom->atom, XCB_ATOM_CARDINAL, 0, 1),
            nullptr);
        Shown = Attributes && Attributes->map_state == XCB_MAP_STATE_VIEWABLE && Property &&
                xcb_get_property_value_length(Property) == 4 &&
                *static_cast<const quint32*>(xcb_get_property_value(Property)) == quint32(Pid);
        std::free(Attributes);
        std::free(Property);
      }
    }
    std::free(Atom);
    std::free(Tree);
  }
  xcb_disconnect(Connection);
  return Shown;
}

QString TVirtualDisplay::StartOnce(bool Guarded)
{
  Thaw();
  if (FServer.state() != QProcess::NotRunning) {
    FServer.kill();
    FServer.waitForFinished(5000);
  }
  int Fds[2];
  if (::pipe(Fds) != 0)
    return {};
  // Xvfb writes its display number to the descriptor it is given.
  FServer.setChildProcessModifier([Fd = Fds[1], Read = Fds[0]] {
    ::close(Read);
    ::dup2(Fd, 3);
  });
  const QStringList Access = Guarded ? QStringList{u"-auth"_s, AuthorityFile()} : QStringList{u"-ac"_s};
  FServer.start(u"/usr/bin/Xvfb"_s, QStringList{u"-displayfd"_s, u"3"_s} + Access +
                                        QStringList{u"-noreset"_s, u"-nolisten"_s, u"tcp"_s, u"-screen"_s, u"0"_s,
                                                    u"640x480x24"_s});
  ::close(Fds[1]);
  // The number and its line end come in two writes; the pipe stays open
  // until both are read, since the server ends when the second one fails.
  QByteArray Number;
  if (FServer.waitForStarted()) {
    char Part[16];
    ssize_t Got;
    while (!Number.contains('\n') && (Got = ::read(Fds[0], Part, sizeof(Part))) != 0)
      if (Got > 0)
        Number.append(Part, Got);
      else if (errno != EINTR)
        break;
  }
  ::close(Fds[0]);
  if (!Number.contains('\n'))
    return {};
  const QString Display = u":"_s + QString::fromLatin1(Number).trimmed();
  // Until it answers, for as long as a busy machine may need.
  QElapsedTimer Waited;
  Waited.start();
  while (Waited.elapsed() < 30000 && FServer.state() == QProcess::Running) {
    QByteArray Name("MIT-MAGIC-COOKIE-1");
    xcb_auth_info_t Cookie{int(Name.size()), Name.data(), int(FCookie.size()), FCookie.data()};
    xcb_connection_t* Probe = Guarded
                                  ? xcb_connect_to_display_with_auth_info(Display.toLatin1().constData(), &Cookie, nullptr)
                                  : xcb_connect(Display.toLatin1().constData(), nullptr);
    const bool Up = !xcb_connection_has_error(Probe);
    xcb_disconnect(Probe);
    if (Up)
      return Display;
    // Waits a little, and sees a server that ended.
    FServer.waitForFinished(50);
  }
  return {};
}

TSilentDisplay::TSilentDisplay(int Answered) : FAnswered(Answered)
{
  for (int Number = 4100; Number < 4400 && FDisplay.isEmpty(); ++Number) {
    if (QFile::exists(u"/tmp/.X11-unix/X%1"_s.arg(Number)))
      continue;
    const int Fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un Address = {};
    Address.sun_family = AF_UNIX;
    // A leading NUL names the socket in the abstract namespace.
    const QByteArray Name = "/tmp/.X11-unix/X" + QByteArray::number(Number);
    std::memcpy(Address.sun_path + 1, Name.constData(), size_t(Name.size()));
    const socklen_t Size = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(Name.size()));
    if (Fd >= 0 && ::bind(Fd, reinterpret_cast<sockaddr*>(&Address), Size) == 0 && ::listen(Fd, 64) == 0) {
      FFd = Fd;
      FDisplay = u":%1"_s.arg(Number);
    } else if (Fd >= 0) {
      ::close(Fd);
    }
  }
}

TSilentDisplay::~TSilentDisplay()
{
  for (const int Fd : FTaken)
    ::close(Fd);
  if (FFd >= 0)
    ::close(FFd);
}

namespace {

// The set-up a server sends a client it takes, in the client's byte order
// (this computer's): X11.0, a range of resource ids, no vendor, no pixmap
// formats, one screen of 1024x768 without depths.
QByteArray SetUpAccepted()
{
  QByteArray Reply(80, '\0');
  const auto Put16 = [&Reply](int At, quint16 Value) { std::memcpy(Reply.data() + At, &Value, 2); };
  const auto Put32 = [&Reply](int At, quint32 Value) { std::memcpy(Reply.data() + At, &Value, 4); };
  Reply[0] = 1; // success
  Put16(2, 11);
  Put16(6, (80 - 8) / 4); // what follows the first 8 bytes, in 4-byte units
  Put32(8, 1);            // release
  Put32(12, 0x00200000);  // resource ids: base and mask
  Put32(16, 0x001FFFFF);
  Put16(26, 0xFFFF); // longest request
  Reply[28] = 1;     // screens
  Reply[32] = 32;    // bitmap scanline unit and pad
  Reply[33] = 32;
  Reply[34] = 8; // keycodes
  Reply[35] = char(255);
  // The screen: its root window, colormap, white and black, size, visual
  // and depth.
  Put32(40, 0x100);
  Put32(44, 0x20);
  Put32(48, 0xFFFFFF);
  Put16(60, 1024);
  Put16(62, 768);
  Put16(64, 270);
  Put16(66, 203);
  Put16(68, 1);
  Put16(70, 1);
  Put32(72, 0x21);
  Reply[78] = 24;
  return Reply;
}

// Reads the client's request of its set-up (12 bytes, then its
// authorization's name and data, each padded to 4 bytes), waiting for it as
// long as a busy machine may need; false when it did not come whole. The
// set-up is sent only then, as a server does: a client that finds an answer
// before its request is out takes it for one to something else.
bool ReadSetUpRequest(int Fd)
{
  const timeval Patience{30, 0};
  ::setsockopt(Fd, SOL_SOCKET, SO_RCVTIMEO, &Patience, sizeof Patience);
  const auto ReadAll = [Fd](char* Into, std::size_t Size) {
    return ::recv(Fd, Into, Size, MSG_WAITALL) == ssize_t(Size);
  };
  unsigned char Head[12];
  if (!ReadAll(reinterpret_cast<char*>(Head), sizeof Head))
    return false;
  quint16 NameSize, DataSize;
  std::memcpy(&NameSize, Head + 6, 2);
  std::memcpy(&DataSize, Head + 8, 2);
  QByteArray Rest(((NameSize + 3) & ~3) + ((DataSize + 3) & ~3), '\0');
  return Rest.isEmpty() || ReadAll(Rest.data(), std::size_t(Rest.size()));
}

} // namespace

int TSilentDisplay::Connections()
{
  int Fd;
  while (FFd >= 0 && (Fd = ::accept4(FFd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0) {
    if (FTaken.size() < FAnswered && ReadSetUpRequest(Fd)) {
      const QByteArray Reply = SetUpAccepted();
      (void)!::send(Fd, Reply.constData(), size_t(Reply.size()), MSG_NOSIGNAL);
    }
    FTaken << Fd;
  }
  return int(FTaken.size());
}

#include "tests/support/VirtualDisplay.h"

#include <QElapsedTimer>
#include <QFile>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

using namespace Qt::StringLiterals;

TVirtualDisplay::~TVirtualDisplay()
{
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
  return Display;
}

QString TVirtualDisplay::StartOnce(bool Guarded)
{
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

TSilentDisplay::TSilentDisplay()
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

int TSilentDisplay::Connections()
{
  int Fd;
  while (FFd >= 0 && (Fd = ::accept4(FFd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0)
    FTaken << Fd;
  return int(FTaken.size());
}

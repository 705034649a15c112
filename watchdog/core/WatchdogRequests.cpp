#include "watchdog/core/WatchdogRequests.h"

#include "common/UniqueFd.h"

#include <QFile>
#include <QLocalSocket>
#include <QTimer>
#include <QVariant>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace Qt::StringLiterals;

// The user id of the process at the other end of a local socket; -1 when
// the system does not tell.
long PeerUid(qintptr Descriptor)
{
  ucred Credentials{};
  socklen_t Length = sizeof Credentials;
  if (getsockopt(int(Descriptor), SOL_SOCKET, SO_PEERCRED, &Credentials, &Length) != 0)
    return -1;
  return long(Credentials.uid);
}

// A socket file of this user: what a previous instance left.
bool IsOwnSocket(const QString& Path)
{
  struct stat Info;
  return lstat(QFile::encodeName(Path).constData(), &Info) == 0 && S_ISSOCK(Info.st_mode) &&
         Info.st_uid == geteuid();
}

} // namespace

TWatchdogRequest ParseWatchdogRequest(const QByteArray& Line)
{
  if (Line == "FORCE 1")
    return wrForceOn;
  if (Line == "FORCE 0")
    return wrForceOff;
  if (Line == "SHOW")
    return wrShow;
  return wrNone;
}

QString WatchdogSocketPath()
{
  const QByteArray Runtime = qgetenv("XDG_RUNTIME_DIR");
  if (Runtime.isEmpty() || !Runtime.startsWith('/'))
    return QString();
  struct stat Info;
  if (stat(Runtime.constData(), &Info) != 0 || !S_ISDIR(Info.st_mode) || Info.st_uid != geteuid() ||
      (Info.st_mode & 077) != 0)
    return QString();
  return QFile::decodeName(Runtime) + u"/KeldraWatchdog.socket"_s;
}

bool SendWatchdogRequest(const QString& Path, const QByteArray& Request, int TimeoutMs)
{
  if (Path.isEmpty())
    return false;
  QLocalSocket Socket;
  Socket.connectToServer(Path);
  if (!Socket.waitForConnected(TimeoutMs))
    return false;
  Socket.write(Request + '\n');
  if (!Socket.waitForBytesWritten(TimeoutMs))
    return false;
  QByteArray Answer;
  while (!Answer.contains('\n') && Socket.waitForReadyRead(TimeoutMs))
    Answer += Socket.readAll();
  return Answer.startsWith("1\n");
}

TWatchdogServer::TWatchdogServer(QObject* Parent) : QObject(Parent)
{
  // No socket options: with them the socket is made elsewhere and renamed
  // into place, over the socket of an instance that runs, so the name would
  // no longer be a lock. The runtime folder is the user's alone
  // (WatchdogSocketPath), and every peer is checked.
  FServer.setMaxPendingConnections(MaxConnections);
  connect(&FServer, &QLocalServer::newConnection, this, &TWatchdogServer::Accept);
}

TWatchdogServer::TListen TWatchdogServer::Listen(const QString& Path)
{
  if (Path.isEmpty())
    return lsUnavailable;
  const auto Listening = [&Path] {
    chmod(QFile::encodeName(Path).constData(), 0600);
    return lsListening;
  };
  if (FServer.listen(Path))
    return Listening();
  if (FServer.serverError() != QAbstractSocket::AddressInUseError)
    return lsUnavailable;
  {
    QLocalSocket Probe;
    Probe.connectToServer(Path);
    if (Probe.waitForConnected(1000))
      return lsOtherInstance;
  }
  // Nobody answers: a socket file of an instance that ended.
  if (!IsOwnSocket(Path) || !QLocalServer::removeServer(Path))
    return lsUnavailable;
  return FServer.listen(Path) ? Listening() : lsUnavailable;
}

void TWatchdogServer::Accept()
{
  while (QLocalSocket* Socket = FServer.nextPendingConnection()) {
    connect(Socket, &QLocalSocket::disconnected, Socket, &QObject::deleteLater);
    if (FOpen >= MaxConnections || PeerUid(Socket->socketDescriptor()) != long(geteuid())) {
      Socket->abort();
      continue;
    }
    ++FOpen;
    connect(Socket, &QObject::destroyed, this, [this] { --FOpen; });
    // The answer goes out on a descriptor of the connection's own: a writer
    // that closed its side first still reads it, where Qt has closed the
    // connection at the end of its input. Closed with the connection.
    const auto Reply =
        std::make_shared<TUniqueFd>(fcntl(int(Socket->socketDescriptor()), F_DUPFD_CLOEXEC, 0));
    const auto Refuse = [Socket, Reply] {
      *Reply = TUniqueFd();
      Socket->abort();
    };
    auto* Timer = new QTimer(Socket);
    Timer->setSingleShot(true);
    connect(Timer, &QTimer::timeout, Socket, Refuse);
    Timer->start(TimeoutMs);
    // A request ends with its line end, or with the end of the input when
    // the writer closes its side first (echo -n, printf without "\n").
    const auto Take = [this, Socket, Reply, Refuse](bool Ended) {
      if (Socket->property("KeldraDone").toBool())
        return;
      QByteArray Data = Socket->property("KeldraRequest").toByteArray();
      if (Socket->bytesAvailable() > 0)
        Data += Socket->read(LineLimit + 1);
      qsizetype End = Data.indexOf('\n');
      if (End < 0 && Ended && !Data.isEmpty() && Data.size() <= LineLimit)
        End = Data.size();
      if (End < 0) {
        if (Data.size() > LineLimit || Ended)
          Refuse();
        else
          Socket->setProperty("KeldraRequest", Data);
        return;
      }
      QByteArray Line = Data.left(End);
      if (Line.endsWith('\r'))
        Line.chop(1);
      const TWatchdogRequest Request = ParseWatchdogRequest(Line);
      if (Request == wrNone) {
        Refuse();
        return;
      }
      Socket->setProperty("KeldraDone", true);
      if (Reply->IsValid()) {
        [[maybe_unused]] const ssize_t Sent = ::send(Reply->Get(), "1\n", 2, MSG_NOSIGNAL);
        *Reply = TUniqueFd();
      }
      Socket->disconnectFromServer();
      try {
        if (Request == wrShow) {
          if (OnShow)
            OnShow();
        } else if (OnForce)
          OnForce(Request == wrForceOn);
      } catch (const std::exception& E) {
        qWarning("Request: %s", E.what());
      }
    };
    connect(Socket, &QLocalSocket::readyRead, this, [Take] { Take(false); });
    connect(Socket, &QLocalSocket::readChannelFinished, this, [Take] { Take(true); });
  }
}

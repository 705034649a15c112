/*
 * Carries out a TSmtpClient's dialogue over a QSslSocket inside a local QEventLoop, so
 * RunSmtpSession blocks until the session ends. The connected, encrypted and readyRead signals
 * feed the client, and each is followed by Pump, which performs the queued actions and restarts
 * the idle timer. Three timers bound the session: Timer limits connect and read idle time,
 * Deadline limits the whole session, and StopWatch polls for a stop from outside. Every ending
 * path goes through Finish, which aborts the socket and quits the loop. MakeTlsConfiguration
 * prepares the TLS settings the session is given in Server.Tls.
 */
#include "mail/core/SmtpTransport.h"

#include "common/AesLib.h"

#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslCipher>
#include <QSslError>
#include <QSslKey>
#include <QSslSocket>
#include <QTimer>

#include <exception>

namespace {

QString SslErrorsText(const QList<QSslError>& Errors)
{
  QStringList Texts;
  // Repeated error texts appear once, so a certificate that fails the same check twice reads as
  // one text.
  for (const QSslError& Error : Errors)
    if (!Texts.contains(Error.errorString()))
      Texts << Error.errorString();
  return Texts.join(QStringLiteral("; "));
}

bool ReadFile(const QString& FileName, QByteArray& Data, QString& Error)
{
  QFile File(FileName);
  if (!File.open(QIODevice::ReadOnly)) {
    Error = MailText("Cannot read \"%1\": %2").arg(FileName, File.errorString());
    return false;
  }
  Data = File.readAll();
  return true;
}

// The certificates of a PEM file; false, with Error, when it cannot be read
// or holds none.
bool ReadCertificates(const QString& FileName, QList<QSslCertificate>& Certificates, QString& Error)
{
  QByteArray Pem;
  if (!ReadFile(FileName, Pem, Error))
    return false;
  Certificates = QSslCertificate::fromData(Pem, QSsl::Pem);
  if (Certificates.isEmpty()) {
    Error = MailText("\"%1\" holds no certificate.").arg(FileName);
    return false;
  }
  return true;
}

} // namespace

bool TlsBackendAvailable()
{
  // QSslSocket needs both a working TLS backend and a socket class that backend implements.
  return QSslSocket::supportsSsl() && QSslSocket::isClassImplemented(QSsl::ImplementedClass::Socket);
}

bool MakeTlsConfiguration(const QString& CaFile, const QString& CertFile, const QString& KeyFile,
                          const QByteArray& KeyPassword, QSslConfiguration& Config, QString& Error)
{
  Config = QSslConfiguration::defaultConfiguration();
  // TLS 1.2 or later with peer verification; this file never ignores certificate errors, so any
  // such error stops the handshake.
  Config.setProtocol(QSsl::TlsV1_2OrLater);
  Config.setPeerVerifyMode(QSslSocket::VerifyPeer);

  if (!CaFile.isEmpty()) {
    QList<QSslCertificate> Extra;
    if (!ReadCertificates(CaFile, Extra, Error))
      return false;
    // Given a list of its own, the configuration stops asking the system's
    // store on demand: the system's authorities go into the list first, so
    // the file adds to them and never replaces them.
    Config.setCaCertificates(QSslConfiguration::systemCaCertificates() + Extra);
  }

  // A client certificate is used only when both files are given; one without the other is left out
  // without an error.
  if (!CertFile.isEmpty() && !KeyFile.isEmpty()) {
    QList<QSslCertificate> Chain;
    if (!ReadCertificates(CertFile, Chain, Error))
      return false;
    QByteArray Pem;
    if (!ReadFile(KeyFile, Pem, Error))
      return false;
    // The key is tried as RSA and then as EC; the PEM buffer is wiped before the result is
    // checked, whichever way it went.
    QSslKey Key(Pem, QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey, KeyPassword);
    if (Key.isNull())
      Key = QSslKey(Pem, QSsl::Ec, QSsl::Pem, QSsl::PrivateKey, KeyPassword);
    Wipe(Pem);
    if (Key.isNull()) {
      Error = MailText("The private key \"%1\" cannot be read.").arg(KeyFile);
      return false;
    }
    Config.setLocalCertificateChain(Chain);
    Config.setPrivateKey(Key);
  }
  return true;
}

void RunSmtpSession(TSmtpClient& Client, const TSmtpServer& Server, const TSmtpTransportEvents& Events)
{
  QSslSocket Socket;
  Socket.setSslConfiguration(Server.Tls);
  // The certificate is checked against Server.Host in both TLS modes, the handshake after STARTTLS
  // included.
  Socket.setPeerVerifyName(Server.Host);
  QEventLoop Loop;
  QTimer Timer;
  Timer.setSingleShot(true);
  QTimer Deadline;
  Deadline.setSingleShot(true);
  // A stop asked for from outside (a signal, a window's Stop) is looked for
  // while the session waits.
  QTimer StopWatch;
  StopWatch.setInterval(50);

  bool Done = false;
  bool Connecting = true;
  bool WasConnected = false;
  bool Closing = false;
  QString CertificateProblem;
  std::int64_t MessageSize = -1; // the message is on its way while >= 0

  auto Log = [&](const QString& Text) {
    if (Events.Log)
      Events.Log(lkStat, Text);
  };
  // Done makes Finish run once, and the handlers that Socket.abort() may set off check Done and
  // return.
  auto Finish = [&] {
    if (Done)
      return;
    Done = true;
    Timer.stop();
    Deadline.stop();
    StopWatch.stop();
    Socket.abort();
    Loop.quit();
  };
  auto Pump = [&] {
    for (TSmtpAction& Action : Client.TakeActions()) {
      switch (Action.Kind) {
      case saSend:
        if (Action.Message) {
          // The size is recorded before the write, so bytesWritten can report progress on it.
          MessageSize = Action.Data.size();
          if (Events.BeginSend)
            Events.BeginSend(MessageSize);
        }
        Socket.write(Action.Data);
        if (Action.Secret)
          Wipe(Action.Data);
        break;
      case saStartTls:
        Socket.startClientEncryption();
        break;
      case saClose:
        Closing = true;
        Socket.disconnectFromHost();
        break;
      }
    }
    // The session ends once the socket is unconnected, or when the client has finished without
    // asking to close, as after Failed; after saClose it waits for the disconnect. Otherwise the
    // idle timer restarts with the connect or read limit.
    if (Socket.state() == QAbstractSocket::UnconnectedState || (Client.Finished() && !Closing))
      Finish();
    else if (!Done)
      Timer.start(Connecting ? Server.ConnectTimeout : Server.ReadTimeout);
  };
  // No exception of an event handler crosses the event loop: it ends the
  // session as an error of its own.
  auto Guarded = [&](auto&& Body) {
    // Body is copied into the handler, while its own captures stay references; once Done is set,
    // late signals do nothing.
    return [&, Body] {
      if (Done)
        return;
      try {
        Body();
      } catch (const std::exception& E) {
        Client.Failed(seUnknown, QString::fromUtf8(E.what()));
        Finish();
      }
    };
  };
  auto OnConnected = [&] {
    Connecting = false;
    WasConnected = true;
    Log(MailText("Connected to %1.").arg(Socket.peerAddress().toString()));
    if (Events.Connected)
      Events.Connected();
    Client.Connected(Socket.peerAddress().isLoopback());
  };

  QObject::connect(&Socket, &QSslSocket::connected, &Loop, Guarded([&] {
    // With implicit TLS the connection counts only once it is encrypted, so the encrypted handler
    // reports it instead.
    if (Server.Security != stImplicit)
      OnConnected();
    Pump();
  }));
  QObject::connect(&Socket, &QSslSocket::encrypted, &Loop, Guarded([&] {
    const QSslCipher Cipher = Socket.sessionCipher();
    Log(MailText("Secure connection: %1, %2.").arg(Cipher.protocolString(), Cipher.name()));
    // Connecting still being true means implicit TLS has just completed; otherwise this is the end
    // of a STARTTLS handshake.
    if (Connecting)
      OnConnected();
    else
      Client.TlsStarted();
    Pump();
  }));
  QObject::connect(&Socket, &QSslSocket::readyRead, &Loop, Guarded([&] {
    Client.Feed(Socket.readAll());
    Pump();
  }));
  QObject::connect(&Socket, &QSslSocket::bytesWritten, &Loop, Guarded([&] {
    // Progress is the message size minus what is still buffered; bytesToWrite can include other
    // queued lines, hence the clamp at zero.
    if (MessageSize >= 0) {
      const std::int64_t Left = Socket.bytesToWrite();
      if (Events.Sending)
        Events.Sending(std::max<std::int64_t>(0, MessageSize - Left));
      if (Left == 0) {
        MessageSize = -1;
        if (Events.EndSend)
          Events.EndSend();
      }
    }
    // Any write progress counts as activity and restarts the idle timer.
    Timer.start(Connecting ? Server.ConnectTimeout : Server.ReadTimeout);
  }));
  QObject::connect(&Socket, &QSslSocket::sslErrors, &Loop,
                   [&](const QList<QSslError>& Errors) { CertificateProblem = SslErrorsText(Errors); });
  QObject::connect(&Socket, &QSslSocket::errorOccurred, &Loop, [&](QAbstractSocket::SocketError Error) {
    if (Done)
      return;
    // A close by the server goes to ConnectionClosed, which takes it as normal only after QUIT.
    if (Error == QAbstractSocket::RemoteHostClosedError)
      Client.ConnectionClosed();
    else if (!CertificateProblem.isEmpty())
      // TLS works here; the peer was refused: a fault of the server, as any
      // other it answers with, not a missing secure transport.
      Client.Failed(seSmtp, MailText("The server's certificate was not accepted: %1").arg(CertificateProblem));
    else if (Error == QAbstractSocket::SslHandshakeFailedError ||
             Error == QAbstractSocket::SslInternalError || Error == QAbstractSocket::SslInvalidUserDataError)
      Client.Failed(seNoSecure, MailText("The secure connection failed: %1").arg(Socket.errorString()));
    else
      Client.Failed(seSmtp, Socket.errorString());
    Finish();
  });
  QObject::connect(&Socket, &QSslSocket::disconnected, &Loop, [&] {
    if (Done)
      return;
    Client.ConnectionClosed();
    Finish();
  });
  QObject::connect(&Timer, &QTimer::timeout, &Loop, [&] {
    Client.Failed(seSmtp, Connecting ? MailText("Connection timed out.") : MailText("Read timed out."));
    Finish();
  });
  QObject::connect(&Deadline, &QTimer::timeout, &Loop, [&] {
    Client.Failed(seSmtp, MailText("The server did not complete the delivery within %1 seconds.")
                              .arg((Server.SessionTimeout + 999) / 1000));
    Finish();
  });
  QObject::connect(&StopWatch, &QTimer::timeout, &Loop, [&] {
    if (Server.StopRequested && Server.StopRequested()) {
      Client.Failed(seUnknown, MailText("Sending was stopped."));
      Finish();
    }
  });

  // A stop asked for before the start returns without touching the socket or starting any timer.
  if (Server.StopRequested && Server.StopRequested()) {
    Client.Failed(seUnknown, MailText("Sending was stopped."));
    return;
  }
  Log(MailText("Connecting to %1:%2.").arg(Server.Host).arg(Server.Port));
  Timer.start(Server.ConnectTimeout);
  if (Server.SessionTimeout > 0)
    Deadline.start(Server.SessionTimeout);
  if (Server.StopRequested)
    StopWatch.start();
  if (Server.Security == stImplicit)
    Socket.connectToHostEncrypted(Server.Host, Server.Port, Server.Host);
  else
    Socket.connectToHost(Server.Host, Server.Port);
  // Loop.exec runs only when the session has not already ended.
  if (!Done)
    Loop.exec();
  // A loop that ended without the client finishing is reported as a connection closed by the
  // server.
  if (!Client.Finished())
    Client.Failed(seSmtp, MailText("Connection closed by the server."));
  // Disconnected is reported only when a connection was actually made.
  if (WasConnected) {
    Log(MailText("Disconnected."));
    if (Events.Disconnected)
      Events.Disconnected();
  }
}

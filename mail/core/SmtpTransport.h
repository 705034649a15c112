#pragma once

#include "mail/core/SmtpClient.h"

#include <QByteArray>
#include <QSslConfiguration>
#include <QString>

#include <cstdint>
#include <functional>

// Carries the dialogue of a TSmtpClient over a QSslSocket and waits for it in
// a local event loop, so windows stay responsive meanwhile. TLS is 1.2 or
// newer, the server's certificate is checked against the trusted authorities
// and its name against the host name; a failed check ends the session with
// one error that names the problem.

struct TSmtpServer
{
  QString Host;
  std::uint16_t Port = 25;
  TSecTransfer Security = stNone;
  QSslConfiguration Tls = QSslConfiguration::defaultConfiguration();
  int ConnectTimeout = 30000; // ms until the connection (and TLS) stands
  int ReadTimeout = 30000;    // ms without any traffic while an answer is due
  // ms for the whole session, however the traffic trickles: a server that
  // answers a byte at a time never keeps the caller for longer.
  int SessionTimeout = 120000;
  // Asked while the session waits; true ends it at once, as an error.
  std::function<bool()> StopRequested;
};

struct TSmtpTransportEvents
{
  std::function<void()> Connected;
  std::function<void()> Disconnected;
  std::function<void(std::int64_t Total)> BeginSend; // the message's size
  std::function<void(std::int64_t Done)> Sending;
  std::function<void()> EndSend;
  TSmtpLogEvent Log; // the transport's status lines
};

// True when a TLS backend that can carry connections is loaded.
bool TlsBackendAvailable();

// The TLS settings of a session: TLS 1.2 or newer, peer verification, the
// system's certificate authorities plus those in CaFile (when not empty),
// and a client certificate when CertFile and KeyFile are both given (the key
// deciphered with KeyPassword). False with Error naming the file that cannot
// be read.
bool MakeTlsConfiguration(const QString& CaFile, const QString& CertFile, const QString& KeyFile,
                          const QByteArray& KeyPassword, QSslConfiguration& Config, QString& Error);

// Connects to Server, runs Client's dialogue to its end and returns when the
// connection is closed. Connection, time-out and certificate failures end up
// among Client's errors.
void RunSmtpSession(TSmtpClient& Client, const TSmtpServer& Server, const TSmtpTransportEvents& Events);

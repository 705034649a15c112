#pragma once

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

// smtp_server.py (aiosmtpd) in a process of its own on a free port of
// 127.0.0.1, for one test; it is killed when the object goes.
class TSmtpTestServer
{
public:
  // EventsFile receives the server's record of the dialogue.
  explicit TSmtpTestServer(QString EventsFile) : FEvents(std::move(EventsFile)) {}
  ~TSmtpTestServer() { Stop(); }

  // Starts the server with Args (see smtp_server.py); its port, 0 when it did
  // not start.
  std::uint16_t Start(const QStringList& Args);
  void Stop();

  // The events recorded so far of one kind ("ehlo", "mail", "rcpt", "data").
  QList<QJsonObject> Events(const char* Kind) const;

private:
  QString FEvents;
  std::unique_ptr<QProcess> FProcess;
};

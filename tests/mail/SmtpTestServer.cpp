/*
 * Runs smtp_server.py under /usr/bin/python3 as a child process for one test and reads back what
 * it recorded. Start stops any earlier run, passes the events file before Args and takes the port
 * from the first line printed on standard output. Events parses that file as one JSON object per
 * line and keeps those whose "event" field equals Kind.
 */
#include "tests/mail/SmtpTestServer.h"

#include <QFile>
#include <QJsonDocument>

std::uint16_t TSmtpTestServer::Start(const QStringList& Args)
{
  Stop();
  FProcess = std::make_unique<QProcess>();
  FProcess->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  FProcess->start(QStringLiteral("/usr/bin/python3"),
                  QStringList{QStringLiteral(KELDRA_MAIL_TEST_DIR "/smtp_server.py"), FEvents} + Args);
  if (!FProcess->waitForReadyRead(30000))
    return 0;
  // A first line that is not a number also gives 0, since toUInt fails on it.
  return std::uint16_t(FProcess->readLine().trimmed().toUInt());
}

void TSmtpTestServer::Stop()
{
  if (!FProcess)
    return;
  FProcess->kill();
  FProcess->waitForFinished(5000);
  FProcess.reset();
}

QList<QJsonObject> TSmtpTestServer::Events(const char* Kind) const
{
  QList<QJsonObject> Result;
  QFile File(FEvents);
  if (!File.open(QIODevice::ReadOnly))
    return Result;
  for (const QByteArray& Line : File.readAll().split('\n'))
    if (!Line.isEmpty()) {
      const QJsonObject Event = QJsonDocument::fromJson(Line).object();
      if (Event.value(QStringLiteral("event")).toString() == QLatin1String(Kind))
        Result << Event;
    }
  return Result;
}

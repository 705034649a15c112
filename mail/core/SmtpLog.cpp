#include "mail/core/SmtpLog.h"

#include "common/SafeWrite.h"
#include "common/WinApiUtils.h"

#include <QFile>

#include <fcntl.h>

QString DefaultSmtpLogName()
{
  const QString Runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!Runtime.isEmpty() && Runtime.startsWith(u'/'))
    return Runtime + QStringLiteral("/SmtpLog.txt");
  return TempFolder() + QStringLiteral("SmtpLog.txt");
}

QString SmtpLogLine(TSmtpLogKind Kind, const QDateTime& Time, const QString& Text)
{
  static const char* const Prefix[] = {"Recv ", "Sent ", "Stat "};
  QString Flat = Text;
  Flat.replace(QLatin1String("\r\n"), QLatin1String("<EOL>"));
  Flat.replace(QLatin1String("\r"), QLatin1String("<CR>"));
  Flat.replace(QLatin1String("\n"), QLatin1String("<LF>"));
  return QLatin1String(Prefix[Kind]) + Time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")) +
         QStringLiteral(": ") + Flat;
}

bool TSmtpProtocolLog::Open()
{
  Close();
  if (FFileName.isEmpty())
    return false;
  FFd = TUniqueFd(
      ::open(QFile::encodeName(FFileName).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
  if (!FFd.IsValid())
    return false;
  WriteRaw("\r\n" + QByteArray(46, '=') + "\r\n");
  return true;
}

void TSmtpProtocolLog::Write(TSmtpLogKind Kind, const QString& Text)
{
  if (FFd.IsValid())
    WriteRaw(SmtpLogLine(Kind, QDateTime::currentDateTime(), Text).toUtf8() + "\r\n");
}

void TSmtpProtocolLog::WriteRaw(const QByteArray& Bytes)
{
  // The protocol log is a help for reading the dialogue, never a reason to
  // fail a mail: a line that cannot be written is dropped.
  (void)WriteAll(FFd.Get(), Bytes.constData(), size_t(Bytes.size()));
}

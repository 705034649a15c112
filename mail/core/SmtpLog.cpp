/*
 * Builds the name and the lines of the SMTP protocol log and writes them through the TLogFile held
 * by TSmtpProtocolLog. Open writes a separator after opening, and Write formats each item with
 * SmtpLogLine and appends it only while the file is open.
 */
#include "mail/core/SmtpLog.h"

#include "common/WinApiUtils.h"

#include <cerrno>

QString DefaultSmtpLogName()
{
  const QString Runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  // Only an absolute XDG_RUNTIME_DIR is used; otherwise the file goes to TempFolder.
  if (!Runtime.isEmpty() && Runtime.startsWith(u'/'))
    return Runtime + QStringLiteral("/SmtpLog.txt");
  return TempFolder() + QStringLiteral("SmtpLog.txt");
}

QString SmtpLogLine(TSmtpLogKind Kind, const QDateTime& Time, const QString& Text)
{
  // Indexed by TSmtpLogKind: lkRecv, lkSent and lkStat match the three prefixes in order.
  static const char* const Prefix[] = {"Recv ", "Sent ", "Stat "};
  QString Flat = Text;
  // CR LF is replaced first, so it becomes a single "<EOL>" instead of "<CR><LF>".
  Flat.replace(QLatin1String("\r\n"), QLatin1String("<EOL>"));
  Flat.replace(QLatin1String("\r"), QLatin1String("<CR>"));
  Flat.replace(QLatin1String("\n"), QLatin1String("<LF>"));
  return QLatin1String(Prefix[Kind]) + Time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")) +
         QStringLiteral(": ") + Flat;
}

int TSmtpProtocolLog::Open()
{
  // Reopening closes the previous file first; an empty name fails with ENOENT.
  Close();
  if (FFileName.isEmpty())
    return ENOENT;
  if (const int Error = FLog.Open(FFileName, {}))
    return Error;
  WriteLines({QString(), QString(46, u'=')});
  return 0;
}

void TSmtpProtocolLog::Write(TSmtpLogKind Kind, const QString& Text)
{
  if (FLog.IsOpen())
    WriteLines({SmtpLogLine(Kind, QDateTime::currentDateTime(), Text)});
}

void TSmtpProtocolLog::WriteLines(const QStringList& Lines)
{
  // The protocol log is a help for reading the dialogue, never a reason to
  // fail a mail: a line that cannot be written is dropped.
  (void)FLog.Append(Lines);
}

#pragma once

#include "common/SafeWrite.h"
#include "mail/core/SmtpClient.h"

#include <QDateTime>
#include <QString>

// The SMTP protocol log: one line per item, "Recv ", "Sent " or "Stat ", the
// date and time "yyyy-MM-dd hh:mm:ss.zzz", ": " and the text, in UTF-8 with
// CR LF. Line breaks inside a text are written as "<EOL>", "<CR>" or "<LF>",
// so every item stays on one line. The client logs credentials only as
// "<credentials hidden>"; nothing here sees them.

// $XDG_RUNTIME_DIR/SmtpLog.txt, or the file in the process's private
// temporary folder when there is no runtime folder.
QString DefaultSmtpLogName();

// One line of the log without its line end.
QString SmtpLogLine(TSmtpLogKind Kind, const QDateTime& Time, const QString& Text);

class TSmtpProtocolLog
{
public:
  const QString& FileName() const { return FFileName; }
  // Takes effect at the next Open.
  void SetFileName(const QString& FileName) { FFileName = FileName; }

  bool Active() const { return FLog.IsOpen(); }
  // Opens the file for appending (TLogFile: no link is followed, a new file
  // gets mode 0600: the log names servers, accounts and addresses) and
  // writes an empty line and a line of 46 "=". 0, or the errno with the log
  // inactive (LogFileErrorText tells it).
  [[nodiscard]] int Open();
  // Lines already written stay; a failed close loses nothing a mail needs.
  void Close() { (void)FLog.Close(); }

  // Appends one line when the log is active; a failed write is ignored, the
  // log never stops a delivery.
  void Write(TSmtpLogKind Kind, const QString& Text);

private:
  void WriteLines(const QStringList& Lines);

  QString FFileName = DefaultSmtpLogName();
  TLogFile FLog;
};

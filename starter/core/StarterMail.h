#pragma once

#include "mail/core/SmtpClient.h"

#include <QString>
#include <QStringList>

#include <cstdint>

class TmMailer;

// KeldraStarter's error mail: its settings and the mail itself, sent through
// the suite's mailer. The record and the dialog that edits it share their
// names with the task files' report-mail settings of the mail layer, whose
// mailer KeldraStarter uses too; they live in this namespace to stay apart.
namespace Starter {

struct TMailData
{
  QString SMTP;
  QString Username;
  QString Password;
  QString Sender; // an address, or a sender name when it holds no "@"
  QString ReplyTo;
  QString Recipients; // comma text; entries with blanks or commas quoted
  QString Subject;    // empty: the default subject
  std::int32_t Port = 25;
  TSecTransfer SecureMode = stNone;
  bool WriteLog = false; // the SMTP protocol log; never stored
  bool Enabled = false;
  bool operator==(const TMailData&) const = default;
};

// All texts empty, port 25, no security, neither log nor mail.
TMailData DefaultValues();

} // namespace Starter

// "1 error", else "%u errors" with the count, thousands separators from
// 10,000 on. Translated.
QString ErrorCountText(std::int32_t Count);

// The From of the error mail: a Sender without "@" is the name, with the
// ReplyTo address; otherwise the name is "KeldraStarter" and Sender the
// address.
struct TMailFrom
{
  QString Name;
  QString Address;
};
TMailFrom MailFromOf(const QString& Sender, const QString& ReplyTo);

// Fills Mailer with the error mail of a run: subject (the default when
// empty), recipients, server, port, account, security, HELO name "Keldra",
// From, the headers User-Agent (Agent), Sender and Reply-To, and the body:
// "KeldraStarter error report" with the count text, an empty line and the
// run log. LogFolder is where the protocol log goes when MailData.WriteLog.
void PrepareErrorMail(TmMailer& Mailer, const Starter::TMailData& MailData, std::int32_t ErrCount,
                      const QStringList& RunLog, const QString& Agent, const QString& LogFolder);

// The default subject, translated: "KeldraStarter error report".
QString DefaultMailSubject();

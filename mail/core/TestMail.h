#pragma once

#include "mail/core/MailData.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

class TmMailer;

// The test mail of the mail settings: a short message through the caller's
// mailer that shows whether server, account, security and addresses work.

// Sets Mailer up for the test mail to every address of Addresses (whatever
// mail the entries would receive otherwise), with the server, account and
// security of Settings, HELO name "Keldra", the subject "Keldra: Mail
// delivery test on " and Now in the locale's short format, the body line
// "This is a test mail from <display name> (<version>)", no attachments, and
// the protocol log KeldraSmtp.log in the main program's log folder. The
// sender is "Keldra" with the sender address when the sender text holds an
// "@"; otherwise the sender text names the reply-to address. The extra
// headers are User-Agent, Sender and Reply-To.
void PrepareTestMail(TmMailer& Mailer, const TMailData& Settings, const QStringList& Addresses,
                     const QDateTime& Now);

// What the test-result box says after Send returned Sent: on failure (Sent
// false or any error) "Error during mail delivery (SMTP: host:port)" and one
// line " - ..." per error; else "Mail notifications were sent to:" and the
// addresses on the next line. A protocol log that could not be opened
// (LogError) adds its message on a line of its own. Failed tells which of the
// two it is.
QString TestMailReport(const TmMailer& Mailer, bool Sent, bool& Failed);

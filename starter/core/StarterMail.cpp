/*
 * Builds KeldraStarter's error mail: the default mail settings, the translated error count, the
 * choice of From name and address, and the filling of a mailer from the settings, the error count
 * and the run log. PrepareErrorMail uses MailFromOf and ErrorCountText and leaves the protocol log
 * switch and the sending to its caller.
 */
#include "starter/core/StarterMail.h"

#include "common/PathUtils.h"
#include "common/StringUtils.h"
#include "mail/core/Mailer.h"
#include "starter/core/StarterText.h"

namespace {

using namespace Qt::StringLiterals;

} // namespace

Starter::TMailData Starter::DefaultValues()
{
  return TMailData();
}

QString ErrorCountText(std::int32_t Count)
{
  return CountPhrase(QString(), StarterText("1 error"), StarterText("%u errors"), Count, true);
}

TMailFrom MailFromOf(const QString& Sender, const QString& ReplyTo)
{
  // A Sender without "@" is only a display name, so the address comes from ReplyTo; a Sender with
  // "@" is the address and "KeldraStarter" becomes the name.
  if (!Sender.contains(u'@'))
    return {Sender, ReplyTo};
  return {u"KeldraStarter"_s, Sender};
}

QString DefaultMailSubject()
{
  return StarterText("KeldraStarter error report");
}

void PrepareErrorMail(TmMailer& Mailer, const Starter::TMailData& MailData, std::int32_t ErrCount,
                      const QStringList& RunLog, const QString& Agent, const QString& LogFolder)
{
  Mailer.SetSubject(MailData.Subject.isEmpty() ? DefaultMailSubject() : MailData.Subject);
  // Recipients, extra headers and body are cleared first, so a reused mailer keeps nothing from an
  // earlier mail.
  Mailer.Recipients().clear();
  for (const QString& Address : SplitCommaList(MailData.Recipients))
    Mailer.Recipients().append({QString(), Address});
  Mailer.SetHost(MailData.SMTP);
  Mailer.SetPort(std::uint16_t(MailData.Port));
  Mailer.SetUserId(MailData.Username);
  Mailer.SetPassword(MailData.Password);
  Mailer.SetSecureTransfer(MailData.SecureMode);
  Mailer.SetHeloName(u"Keldra"_s);
  Mailer.SetLogname(JoinPath(LogFolder, u"KeldraSmtp.log"_s));
  const TMailFrom From = MailFromOf(MailData.Sender, MailData.ReplyTo);
  Mailer.From() = {From.Name, From.Address};
  Mailer.ClearExtraHeaders();
  Mailer.AddExtraHeader(u"User-Agent"_s, Agent);
  // The Sender header gets From.Address, which is ReplyTo when Sender holds no "@".
  Mailer.AddExtraHeader(u"Sender"_s, From.Address);
  Mailer.AddExtraHeader(u"Reply-To"_s, MailData.ReplyTo);
  Mailer.ClearBody();
  // The body's first line always uses the default subject, even when MailData.Subject sets another
  // one.
  Mailer.AddToBody(DefaultMailSubject() + u" - "_s + ErrorCountText(ErrCount) + u":"_s);
  Mailer.AddToBody(QString());
  for (const QString& Line : RunLog)
    Mailer.AddToBody(Line);
}

/*
 * Fills a mailer for a test message and turns the result of its send into the text of the result
 * box. PrepareTestMail replaces the body, the recipients, the copy lists, the attachments and the
 * extra headers, so nothing is left over from a mail the mailer carried before. TestMailReport
 * then reads the mailer's error list and log error. The order is PrepareTestMail, then Send, then
 * TestMailReport.
 */
#include "mail/core/TestMail.h"

#include "common/ExtSysUtils.h"
#include "common/InitProg.h"
#include "common/KeldraUtils.h"
#include "common/SafeWrite.h"
#include "mail/core/Mailer.h"

#include <QLocale>

void PrepareTestMail(TmMailer& Mailer, const TMailData& Settings, const QStringList& Addresses,
                     const QDateTime& Now)
{
  Mailer.ClearBody();
  Mailer.SetSubject(QStringLiteral("Keldra: ") + MailText("Mail delivery test on ") +
                    QLocale().toString(Now, QLocale::ShortFormat));
  Mailer.AddToBody(MailText("This is a test mail from ") + ProgramVersionInfo.InternalName +
                   QStringLiteral(" (") + ProgramVersionInfo.Version + u')');

  // The recipient list is emptied first, then each address goes in with an empty display name, in
  // the order given.
  Mailer.Recipients().clear();
  for (const QString& Address : Addresses)
    Mailer.Recipients().append({QString(), Address});
  Mailer.CCList().clear();
  Mailer.BCCList().clear();
  Mailer.SetHost(Settings.SMTP);
  Mailer.SetPort(std::uint16_t(Settings.Port));
  Mailer.SetUserId(Settings.Username);
  Mailer.SetPassword(Settings.Password);
  Mailer.SetSecureTransfer(Settings.SecureMode);
  Mailer.SetHeloName(QStringLiteral("Keldra"));
  Mailer.SetLogname(MainLogFolder() + QStringLiteral("KeldraSmtp.log"));

  if (Settings.Sender.contains(u'@'))
    Mailer.From() = {QStringLiteral("Keldra"), Settings.Sender};
  else
    Mailer.From() = {Settings.Sender, Settings.ReplyTo};

  Mailer.Attachments().Clear();
  Mailer.ClearExtraHeaders();
  Mailer.AddExtraHeader(QStringLiteral("User-Agent"), ProgramVersionLine(3));
  // The Sender header copies the From address just set above, so it must follow the choice between
  // the two senders.
  Mailer.AddExtraHeader(QStringLiteral("Sender"), Mailer.From().Address);
  Mailer.AddExtraHeader(QStringLiteral("Reply-To"), Settings.ReplyTo);
}

QString TestMailReport(const TmMailer& Mailer, bool Sent, bool& Failed)
{
  // The protocol log is no part of the delivery: a log that was refused is
  // told after what happened to the mail.
  const QString LogText = Mailer.LogError() != 0
                              ? QStringLiteral("\r\n") + LogFileErrorText(Mailer.Logname(), Mailer.LogError())
                              : QString();
  // A send that returned true still counts as failed when any error was listed, for example one
  // refused recipient among several that were delivered.
  Failed = !Sent || !Mailer.ErrorList().isEmpty();
  if (!Failed)
    return FormatSafe(MailText("Mail notifications were sent to: %s"), {Mailer.RecipientAddresses()})
               .replace(QStringLiteral(": "), QStringLiteral(":\r\n")) +
           LogText;

  // The port is cast to unsigned so it matches the %u of the format.
  QString Text = FormatSafe(MailText("Error during mail delivery (SMTP: %s:%u)"),
                            {Mailer.Host(), static_cast<unsigned>(Mailer.Port())});
  // A seFailedRecipient error is put into the sentence as the recipient, while every other error's
  // text stands as it is.
  for (const TSendError& Error : Mailer.ErrorList())
    Text += QStringLiteral("\r\n - ") +
            (Error.ErrType == seFailedRecipient
                 ? FormatSafe(MailText("Could not deliver mail to %s!"), {Error.ErrMsg})
                 : Error.ErrMsg);
  return Text + LogText;
}

/*
 * Sends one report mail over SMTP. TmMailer gathers the message fields, server settings,
 * certificates and callbacks, and Send turns them into a TSmtpServer and a TSmtpJob for
 * RunSmtpSession. The MIME text comes from BuildMimeMessage through BuildMessage, which SaveToFile
 * also uses to write the same kind of message to disk. Each failure before or during the session
 * reaches FErrorList through AddError, which also writes it as a status line to the protocol log
 * FLog, where the session's own lines go as well. ReadMailerCertificates supplies the certificate
 * files from the configuration's [Security] section for the constructor.
 */
#include "mail/core/Mailer.h"

#include "common/AesLib.h"
#include "common/Exceptions.h"
#include "common/IniFileUtils.h"
#include "common/SafeWrite.h"
#include "mail/core/SmtpTransport.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSslSocket>

namespace {

QString CertificateFile(const TMemIniFile& Ini, const char* Ident, const char* Default, const QString& Folder)
{
  const QString Name = Ini.ReadString(QStringLiteral("Security"), QLatin1String(Ident), QString());
  auto InFolder = [&](const QString& File) {
    // An absolute name, or any name when no folder is given, is used as it stands; any other name
    // is taken relative to Folder.
    return File.startsWith(u'/') || Folder.isEmpty() ? File : QDir(Folder).filePath(File);
  };
  if (!Name.isEmpty())
    return InFolder(Name);
  const QString Fallback = InFolder(QLatin1String(Default));
  // A default file counts only when a folder is given and the file exists there. With Folder
  // empty, every default gives an empty name.
  return !Folder.isEmpty() && QFileInfo(Fallback).isFile() ? Fallback : QString();
}

} // namespace

TMailerCertificates ReadMailerCertificates(const QString& ConfigFileName, const QString& Folder)
{
  const TMemIniFile Ini(ConfigFileName);
  TMailerCertificates Result;
  Result.CaFile = CertificateFile(Ini, "SmtpCaFile", "keldraroot.pem", Folder);
  Result.CertFile = CertificateFile(Ini, "SmtpClientCert", "keldra.crt", Folder);
  Result.KeyFile = CertificateFile(Ini, "SmtpClientKey", "keldra.key", Folder);
  // The key of the suite's own client certificate has a built-in password;
  // a certificate of one's own names its password here.
  QString Password = Ini.ReadString(QStringLiteral("Security"), QStringLiteral("SmtpKeyPassword"),
                                    QStringLiteral("MivrodaTelquin"));
  // The password is kept as UTF-8 bytes, and the intermediate QString is wiped.
  Result.KeyPassword = Password.toUtf8();
  Wipe(Password);
  return Result;
}

bool IsEnvelopeAddress(const QString& Address)
{
  if (Address.isEmpty())
    return false;
  // Codes up to 32 cover the blank and the control characters, and 127 is DEL. Non-ASCII
  // characters pass.
  for (const QChar C : Address)
    if (C.unicode() <= 32 || C.unicode() == 127 || C == u'<' || C == u'>')
      return false;
  return true;
}

TmMailer::TmMailer() : TmMailer(TMailerCertificates()) {}

TmMailer::TmMailer(TMailerCertificates Certificates) : FCertificates(std::move(Certificates))
{
  // Whether TLS is available is decided once, here. Send checks this stored flag rather than
  // asking the backend again.
  FTLSAvail = TlsBackendAvailable();
}

TmMailer::~TmMailer()
{
  // Both passwords the mailer holds are wiped when it is destroyed.
  Wipe(FPassword);
  Wipe(FCertificates.KeyPassword);
}

QString TmMailer::About() const
{
  return QStringLiteral("Keldra SMTP mailer " KELDRA_VERSION);
}

void TmMailer::SetPassword(const QString& Value)
{
  Wipe(FPassword);
  FPassword = Value;
}

void TmMailer::AddExtraHeader(const QString& Id, const QString& Contents)
{
  // The first match, compared without case, is replaced in place, keeping its position and the
  // spelling of its name. For example, adding "x-task" after "X-Task" changes the value under
  // "X-Task".
  for (auto& [Name, Value] : FMessage.ExtraHeaders)
    if (Name.compare(Id, Qt::CaseInsensitive) == 0) {
      Value = Contents;
      return;
    }
  FMessage.ExtraHeaders.append({Id, Contents});
}

void TmMailer::SetTimeouts(int ConnectMs, int ReadMs, int SessionMs)
{
  FConnectTimeout = ConnectMs;
  FReadTimeout = ReadMs;
  FSessionTimeout = SessionMs;
}

int TmMailer::SetWriteLogFile(bool Value)
{
  if (!Value) {
    FLog.Close();
    return 0;
  }
  // The result is kept so that LogError reports it. Closing returns 0 but leaves FLogError as it
  // was.
  FLogError = FLog.Open();
  return FLogError;
}

QString TmMailer::RecipientAddresses() const
{
  QStringList Addresses;
  for (const TMailAddress& Address : FMessage.Recipients)
    Addresses << Address.Address;
  return Addresses.join(QStringLiteral(", "));
}

QByteArray TmMailer::BuildMessage(const TMimeStamp& Stamp) const
{
  TMailMessage Message = FMessage;
  // The attachments live outside FMessage, so they are put into a copy of the message and the
  // mailer itself is not changed.
  Message.Attachments = FAttachments.AttachedFiles();
  return BuildMimeMessage(Message, Stamp);
}

bool TmMailer::SaveToFile(const QString& FileName) const
{
  try {
    // The stamp is new on each call, so two saves differ in date, id and boundary. An
    // EKeldraError, such as an unreadable attachment, gives false instead of leaving the function.
    return SaveFileSafely(FileName, BuildMessage(NewMimeStamp(FMessage.From.Address)), 0600) == 0;
  } catch (const EKeldraError&) {
    return false;
  }
}

bool TmMailer::Send()
{
  // Errors of an earlier Send are dropped first, so ErrorList reflects only the last call.
  FErrorList.clear();
  // A secure mode without a TLS backend stops before any connection is tried.
  if (FSecurity != stNone && !FTLSAvail) {
    AddError(seNoSecure, MailText("Error creating SSL session."));
    LogStatus(MailText("*** No TLS backend is available (%1).").arg(QSslSocket::activeBackend()));
    return false;
  }

  TSmtpServer Server;
  Server.Host = FHost;
  Server.Port = FPort;
  Server.Security = FSecurity;
  Server.ConnectTimeout = FConnectTimeout;
  Server.ReadTimeout = FReadTimeout;
  Server.SessionTimeout = FSessionTimeout;
  Server.StopRequested = StopRequested;
  if (FSecurity != stNone) {
    // OnSSLPassword gets a copy of the key password, so a change applies to this send only, and
    // the copy is wiped once the configuration is made.
    QByteArray KeyPassword = FCertificates.KeyPassword;
    if (OnSSLPassword)
      OnSSLPassword(KeyPassword);
    QString Error;
    const bool Made = MakeTlsConfiguration(FCertificates.CaFile, FCertificates.CertFile,
                                           FCertificates.KeyFile, KeyPassword, Server.Tls, Error);
    Wipe(KeyPassword);
    if (!Made) {
      AddError(seNoSecure, Error);
      return false;
    }
  }

  TSmtpJob Job;
  Job.HeloName = FHeloName;
  Job.Security = FSecurity;
  Job.UserId = FUserId;
  Job.Password = FPassword.toUtf8();
  Job.Sender = FMessage.From.Address;
  Job.ContinueOnFailedRecipient = FContinueOnFailedRecipient;
  // An empty sender goes into the envelope as it is; only a non-empty sender with a blank, control
  // character or angle bracket is refused.
  if (!Job.Sender.isEmpty() && !IsEnvelopeAddress(Job.Sender)) {
    AddError(seSmtp, MailText("Invalid sender address: %1").arg(Job.Sender));
    return false;
  }
  // To, Cc and Bcc all go into the envelope, while the message builder writes only To and Cc into
  // the headers.
  for (const TMailAddressList* List : {&FMessage.Recipients, &FMessage.CCList, &FMessage.BCCList})
    for (const TMailAddress& Address : *List) {
      if (IsEnvelopeAddress(Address.Address))
        Job.Recipients << Address.Address;
      else
        AddError(seFailedRecipient, Address.Address);
    }
  // "No recipient given." is added only when no address was rejected, so a list of invalid
  // addresses reports those addresses instead.
  if (Job.Recipients.isEmpty() && FErrorList.isEmpty())
    AddError(seSmtp, MailText("No recipient given."));
  // Delivery goes on despite rejected addresses only when ContinueOnFailedRecipient is set, and
  // never without a valid recipient. Those rejections stay in FErrorList, so Send still returns
  // false.
  if (Job.Recipients.isEmpty() || (!FErrorList.isEmpty() && !FContinueOnFailedRecipient))
    return false;

  try {
    // The message is built after the address checks, so an unreadable attachment is reported only
    // once the addresses have passed.
    Job.Message = BuildMessage(NewMimeStamp(Job.Sender));
  } catch (const EKeldraError& E) {
    AddError(seUnknown, E.Message());
    return false;
  }

  TSmtpClient Client(std::move(Job),
                     [this](TSmtpLogKind Kind, const QString& Text) { FLog.Write(Kind, Text); });
  TSmtpTransportEvents Events;
  Events.Connected = [this] {
    if (OnConnected)
      OnConnected(*this);
  };
  Events.Disconnected = [this] {
    if (OnDisconnected)
      OnDisconnected(*this);
  };
  Events.BeginSend = OnBeginSend;
  Events.Sending = OnSending;
  Events.EndSend = OnEndSend;
  Events.Log = [this](TSmtpLogKind Kind, const QString& Text) { FLog.Write(Kind, Text); };
  RunSmtpSession(Client, Server, Events);

  // The session's errors are appended after any rejected-address errors from above.
  for (const TSendError& Error : Client.Errors())
    AddError(Error.ErrType, Error.ErrMsg);
  return FErrorList.isEmpty();
}

void TmMailer::AddError(TSendErrorType ErrType, const QString& Text)
{
  FErrorList.append({ErrType, Text});
  LogStatus(QStringLiteral("*** ") + Text);
}

void TmMailer::LogStatus(const QString& Text)
{
  FLog.Write(lkStat, Text);
}

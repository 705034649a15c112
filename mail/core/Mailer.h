#pragma once

#include "mail/core/MimeMessage.h"
#include "mail/core/SmtpClient.h"
#include "mail/core/SmtpLog.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <utility>

// The suite's mail sender: builds one message (plain, HTML or UTF-8 text,
// extra headers, attachments) and delivers it over SMTP, with TLS and SASL
// authentication when asked, recording the dialogue in a protocol log. Send
// never throws for delivery problems: it collects them in ErrorList.
//
// Usage: construct once; before each send set the server, account, security,
// HELO name and log, fill sender, recipients, subject, body, attachments and
// extra headers; WriteLogFile(true); Send; WriteLogFile(false); read
// ErrorList.

// The attachment entries of a mailer (see TMailMessage::Attachments).
class TAttachement
{
public:
  void Clear() { FAttachedFiles.clear(); }
  const QStringList& AttachedFiles() const { return FAttachedFiles; }
  void SetAttachedFiles(const QStringList& Files) { FAttachedFiles = Files; }
  void Add(const QString& Entry) { FAttachedFiles.append(Entry); }

private:
  QStringList FAttachedFiles;
};

// The certificate files of the mailer's TLS connections. CaFile holds
// authorities trusted besides the system's; CertFile and KeyFile a client
// certificate, whose key KeyPassword deciphers. Empty names are not used.
struct TMailerCertificates
{
  QString CaFile;
  QString CertFile;
  QString KeyFile;
  QByteArray KeyPassword;
};

// The certificate files from [Security] of the suite's configuration file
// ConfigFileName: SmtpCaFile, SmtpClientCert, SmtpClientKey and
// SmtpKeyPassword (by default the built-in password of the suite's own client
// certificate). A name that is not absolute lies in Folder (the program's
// folder). Without a setting the files "keldraroot.pem", "keldra.crt" and
// "keldra.key" of Folder are taken when they exist; a file named by a setting
// is taken as it is, so that a missing one is reported when mail is sent.
TMailerCertificates ReadMailerCertificates(const QString& ConfigFileName, const QString& Folder);

class TmMailer
{
public:
  // Without certificate files: TLS connections check the server against the
  // system's authorities only.
  TmMailer();
  explicit TmMailer(TMailerCertificates Certificates);
  ~TmMailer();

  TmMailer(const TmMailer&) = delete;
  TmMailer& operator=(const TmMailer&) = delete;

  QString About() const;

  // True when TLS can be used: the TLS backend is loaded. The certificate
  // files are optional.
  bool TlsAvailable() const { return FTLSAvail; }

  const QStringList& Body() const { return FMessage.Body; }
  void SetBody(const QStringList& Lines) { FMessage.Body = Lines; }
  void ClearBody() { FMessage.Body.clear(); }
  void AddToBody(const QString& Text) { FMessage.Body.append(Text); }
  const QStringList& HTMLBody() const { return FMessage.HTMLBody; }
  void SetHTMLBody(const QStringList& Lines) { FMessage.HTMLBody = Lines; }

  // Sets the value of the extra header named Id (compared without case),
  // appending it when it is new.
  void ClearExtraHeaders() { FMessage.ExtraHeaders.clear(); }
  void AddExtraHeader(const QString& Id, const QString& Contents);
  const QList<std::pair<QString, QString>>& ExtraHeaders() const { return FMessage.ExtraHeaders; }

  TAttachement& Attachments() { return FAttachments; }

  const QString& Host() const { return FHost; }
  void SetHost(const QString& Value) { FHost = Value; }
  std::uint16_t Port() const { return FPort; }
  void SetPort(std::uint16_t Value) { FPort = Value; }
  const QString& UserId() const { return FUserId; }
  void SetUserId(const QString& Value) { FUserId = Value; }
  void SetPassword(const QString& Value);
  const QString& HeloName() const { return FHeloName; }
  void SetHeloName(const QString& Value) { FHeloName = Value; }
  TMessagePriority Priority() const { return FMessage.Priority; }
  void SetPriority(TMessagePriority Value) { FMessage.Priority = Value; }
  TMailAddress& From() { return FMessage.From; }
  TMailAddressList& Recipients() { return FMessage.Recipients; }
  TMailAddressList& CCList() { return FMessage.CCList; }
  TMailAddressList& BCCList() { return FMessage.BCCList; }
  const QString& Subject() const { return FMessage.Subject; }
  void SetSubject(const QString& Value) { FMessage.Subject = Value; }
  TContentType ContentType() const { return FMessage.ContentType; }
  void SetContentType(TContentType Value) { FMessage.ContentType = Value; }
  TSecTransfer SecureTransfer() const { return FSecurity; }
  void SetSecureTransfer(TSecTransfer Value) { FSecurity = Value; }
  bool ContinueOnFailedRecipient() const { return FContinueOnFailedRecipient; }
  void SetContinueOnFailedRecipient(bool Value) { FContinueOnFailedRecipient = Value; }

  // Milliseconds until the connection stands, and without traffic while an
  // answer is due; 30000 each after construction. SessionMs bounds the whole
  // delivery, however slowly the server answers; 120000 after construction.
  void SetTimeouts(int ConnectMs, int ReadMs, int SessionMs = 120000);

  // The errors of the last Send.
  const TSendErrors& ErrorList() const { return FErrorList; }

  // The protocol log: $XDG_RUNTIME_DIR/SmtpLog.txt after construction. A new
  // name takes effect when the log is opened next.
  const QString& Logname() const { return FLog.FileName(); }
  void SetLogname(const QString& FileName) { FLog.SetFileName(FileName); }
  // Opens the log for appending, or closes it. 0, or the errno of a log that
  // could not be opened (the mail goes all the same), kept as LogError until
  // the log is opened again.
  int SetWriteLogFile(bool Value);
  int LogError() const { return FLogError; }

  // The addresses of the To list, joined by ", ".
  QString RecipientAddresses() const;

  // Called when the connection stands and when it is gone; the message's size
  // before it goes, the bytes sent while it goes, and the end.
  std::function<void(TmMailer&)> OnConnected;
  std::function<void(TmMailer&)> OnDisconnected;
  std::function<void(std::int64_t Total)> OnBeginSend;
  std::function<void(std::int64_t Done)> OnSending;
  std::function<void()> OnEndSend;
  // Asked while a delivery waits; true ends it at once with an error (a stop
  // of the run that sends the mail).
  std::function<bool()> StopRequested;
  // May change the password of the client certificate's key before use.
  std::function<void(QByteArray& APassword)> OnSSLPassword;

  // The message as Send would build it, with Stamp's date, id and boundary.
  // Throws EFOpenError when an attachment cannot be read.
  QByteArray BuildMessage(const TMimeStamp& Stamp) const;

  // Builds the message and writes it to FileName (replacing it as a whole);
  // false on any failure.
  bool SaveToFile(const QString& FileName) const;

  // Builds and delivers the message; true when ErrorList is empty afterwards.
  // A rejected recipient is an error even when the others received the mail.
  bool Send();

private:
  void AddError(TSendErrorType ErrType, const QString& Text);
  void LogStatus(const QString& Text);

  TMailerCertificates FCertificates;
  bool FTLSAvail = false;
  TMailMessage FMessage;
  TAttachement FAttachments;
  QString FHost;
  std::uint16_t FPort = 25;
  QString FUserId;
  QString FPassword;
  QString FHeloName = QStringLiteral("Test");
  TSecTransfer FSecurity = stNone;
  bool FContinueOnFailedRecipient = false;
  int FConnectTimeout = 30000;
  int FReadTimeout = 30000;
  int FSessionTimeout = 120000;
  TSendErrors FErrorList;
  TSmtpProtocolLog FLog;
  int FLogError = 0;
};

// True when Address can stand in the SMTP envelope: not empty, no blank,
// control character or angle bracket.
bool IsEnvelopeAddress(const QString& Address);

#pragma once

#include "common/Translate.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

// The SMTP dialogue of one delivery, without any I/O: the transport feeds the
// server's bytes in pieces of any size and carries out the actions the client
// asks for (send bytes, start TLS, close). Every problem ends up in Errors;
// nothing here throws.
//
// The dialogue: greeting; EHLO (HELO when EHLO is refused); STARTTLS and EHLO
// again when the mode asks for it and the server offers it; AUTH when a user
// name and a password are given, with the first of LOGIN, PLAIN, CRAM-MD5 and
// CRAM-SHA1 the server offers; MAIL; RCPT per recipient; DATA; QUIT.

// The texts of the mail library live in the domain "mail".
inline QString MailText(const char* MsgId)
{
  return TranslateText("mail", MsgId);
}

// The secure-connection mode: none; STARTTLS when the server offers it;
// STARTTLS required; TLS from the first byte.
enum TSecTransfer : std::uint8_t
{
  stNone,
  stExplicit,
  stRequired,
  stImplicit
};

// The kind of a collected error.
enum TSendErrorType
{
  seUnknown,
  seSmtp,
  seFailedRecipient,
  seNoSecure
};

struct TSendError
{
  TSendErrorType ErrType = seUnknown;
  QString ErrMsg;
  bool operator==(const TSendError&) const = default;
};
using TSendErrors = QList<TSendError>;

// What the protocol log records: data received, data sent, the client's own
// status lines.
enum TSmtpLogKind
{
  lkRecv,
  lkSent,
  lkStat
};
using TSmtpLogEvent = std::function<void(TSmtpLogKind Kind, const QString& Text)>;

// What is logged in place of every client line from "AUTH" to the server's
// final answer to it.
inline constexpr const char* HiddenCredentialsText = "<credentials hidden>";

// The limits of a reply: a longer line, or a longer reply of several lines,
// ends the session with an error rather than growing without bound.
inline constexpr qsizetype MaxReplyLine = 4096;
inline constexpr qsizetype MaxReplySize = 65536;

// One delivery. Addresses are bare (no angle brackets); the message is the
// whole MIME text with CR LF line ends, not yet dot-stuffed.
struct TSmtpJob
{
  QString HeloName;
  TSecTransfer Security = stNone;
  QString UserId;
  QByteArray Password; // UTF-8; wiped by the client when it goes
  QString Sender;
  QStringList Recipients;
  QByteArray Message;
  bool ContinueOnFailedRecipient = false;
};

enum TSmtpActionKind
{
  saSend,     // write Data to the server
  saStartTls, // start the TLS handshake; report it with TlsStarted
  saClose     // close the connection; the session is over
};

struct TSmtpAction
{
  TSmtpActionKind Kind = saSend;
  QByteArray Data;
  bool Secret = false;  // Data holds credentials: wipe it once written
  bool Message = false; // Data is the message itself (for progress)
};

class TSmtpClient
{
public:
  explicit TSmtpClient(TSmtpJob Job, TSmtpLogEvent Log = {});
  ~TSmtpClient();

  TSmtpClient(const TSmtpClient&) = delete;
  TSmtpClient& operator=(const TSmtpClient&) = delete;

  // The transport reached the server (for implicit TLS: after the handshake).
  // LoopbackPeer: the server's address is a loopback address, the one place a
  // password may go unencrypted when STARTTLS is only wanted, not required.
  void Connected(bool LoopbackPeer);
  // Bytes from the server, in pieces of any size.
  void Feed(QByteArrayView Data);
  // The handshake asked for by saStartTls succeeded.
  void TlsStarted();
  // The transport failed (connect, time-out, TLS check): the error is kept
  // unless the mail was already delivered and only QUIT was pending; the
  // session ends without another action.
  void Failed(TSendErrorType ErrType, const QString& Text);
  // The server closed the connection.
  void ConnectionClosed();

  // The actions asked for since the last call, in order.
  std::vector<TSmtpAction> TakeActions();

  bool Finished() const { return FState == csDone; }
  // The server accepted the message.
  bool Delivered() const { return FDelivered; }
  bool Encrypted() const { return FEncrypted; }
  const TSendErrors& Errors() const { return FErrors; }

private:
  enum TState
  {
    csConnecting,
    csGreeting,
    csEhlo,
    csHelo,
    csStartTls,
    csHandshake,
    csAuth,
    csMail,
    csRcpt,
    csData,
    csMessage,
    csQuit,
    csDone
  };
  enum TMechanism
  {
    amNone,
    amLogin,
    amPlain,
    amCramMd5,
    amCramSha1
  };
  struct TReply
  {
    int Code = 0;
    QStringList Lines; // texts after the code
    QString Text() const;
  };

  void ParseInput();
  void OnReply(const TReply& Reply);
  void AfterEhlo();
  void StartAuth();
  void OnAuthReply(const TReply& Reply);
  void StartMail();
  void NextRecipient();
  void SendLine(const QByteArray& Line, bool Secret = false);
  void SendQuit();
  void Close();
  void AddError(TSendErrorType ErrType, const QString& Text);
  void Log(TSmtpLogKind Kind, const QString& Text) const;

  TSmtpJob FJob;
  TSmtpLogEvent FLog;
  TState FState = csConnecting;
  QByteArray FInput;
  TReply FPending; // lines of a reply not complete yet
  qsizetype FPendingSize = 0;
  std::vector<TSmtpAction> FActions;
  TSendErrors FErrors;
  bool FLoopback = false;
  bool FEncrypted = false;
  bool FDelivered = false;
  bool FHideSent = false;
  bool FStartTls = false;
  QStringList FAuthMechanisms; // upper case
  TMechanism FMechanism = amNone;
  int FAuthStep = 0;
  qsizetype FRecipient = 0;
  qsizetype FAccepted = 0;
};

// The message as it travels after DATA: line ends made CR LF, every line that
// begins with "." given another one, and the final "." line.
QByteArray DotStuffMessage(const QByteArray& Message);

// The hexadecimal HMAC of Challenge under Password (MD5 or SHA-1), as CRAM-MD5
// and CRAM-SHA1 answer.
QByteArray CramDigest(const QByteArray& Password, const QByteArray& Challenge, bool Sha1);

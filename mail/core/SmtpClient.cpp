/*
 * Runs the SMTP dialogue as a state machine with no I/O of its own. Connected and Feed pass the
 * server's bytes to ParseInput, which splits them into lines, gathers multi-line replies and hands
 * each complete reply to OnReply. OnReply switches on FState: each branch either queues the next
 * command through SendLine or SendQuit and sets the next state, or records an error. Everything
 * the transport must do waits in FActions until TakeActions, so the caller alternates between
 * feeding data and taking actions. Close, Failed and ConnectionClosed set csDone, after which all
 * further input is ignored.
 */
#include "mail/core/SmtpClient.h"

#include "common/AesLib.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <utility>

namespace {

bool IsDigit(char C)
{
  return C >= '0' && C <= '9';
}

// Command arguments from outside never carry a line break or a blank into the
// dialogue: a HELO name is cut to its visible characters.
QByteArray CommandWord(const QString& Text)
{
  QByteArray Word;
  // Bytes up to 32 (blank and control characters) and 127 are dropped, so "mail host\r\n" becomes
  // "mailhost"; UTF-8 bytes above 127 pass unchanged.
  for (const char C : Text.toUtf8())
    if (static_cast<unsigned char>(C) > 32 && C != 127)
      Word.append(C);
  return Word;
}

} // namespace

QString TSmtpClient::TReply::Text() const
{
  // Joins the code and the non-empty texts with blanks: code 550 with lines "No such user" and ""
  // gives "550 No such user".
  QString Result = QString::number(Code);
  for (const QString& Line : Lines)
    if (!Line.isEmpty())
      Result += u' ' + Line;
  return Result;
}

TSmtpClient::TSmtpClient(TSmtpJob Job, TSmtpLogEvent Log) : FJob(std::move(Job)), FLog(std::move(Log))
{
  // With implicit TLS the transport encrypts before Connected, so the session counts as encrypted
  // from the start and AfterEhlo never asks for STARTTLS.
  FEncrypted = FJob.Security == stImplicit;
}

TSmtpClient::~TSmtpClient()
{
  // The password stays in FJob for the whole dialogue and is wiped only when the client is
  // destroyed.
  Wipe(FJob.Password);
}

void TSmtpClient::Connected(bool LoopbackPeer)
{
  // Only the first call counts; a later Connected, or one after Failed, is ignored.
  if (FState != csConnecting)
    return;
  FLoopback = LoopbackPeer;
  FState = csGreeting;
  // ParseInput does nothing while the state is csConnecting, so bytes fed earlier wait in FInput
  // and the greeting is parsed from them now.
  ParseInput();
}

void TSmtpClient::Feed(QByteArrayView Data)
{
  if (FState == csDone)
    return;
  FInput.append(Data);
  ParseInput();
}

void TSmtpClient::ParseInput()
{
  // The loop runs while whole lines are buffered, so one Feed can carry several replies; OnReply
  // or Close may end the session midway, and that stops the loop.
  while (FState != csDone && FState != csConnecting) {
    const qsizetype End = FInput.indexOf('\n');
    if (End < 0) {
      // A partial line already longer than MaxReplyLine cannot become valid, so the session ends
      // without waiting for its line feed.
      if (FInput.size() > MaxReplyLine) {
        AddError(seSmtp, MailText("The server's reply is too long."));
        Close();
      }
      return;
    }
    QByteArray Line = FInput.left(End);
    FInput.remove(0, End + 1);
    if (Line.endsWith('\r'))
      Line.chop(1);
    Log(lkRecv, QString::fromUtf8(Line));

    // Counts the bytes of every line of the current reply, so a reply with many lines is bounded
    // by MaxReplySize.
    FPendingSize += Line.size();
    // A valid line starts with a code from 200 to 599 followed by nothing, a blank or a hyphen:
    // "250-SIZE" continues a reply, while "250 OK" or a bare "250" ends it.
    const bool Valid = Line.size() >= 3 && IsDigit(Line[0]) && IsDigit(Line[1]) && IsDigit(Line[2]) &&
                       Line[0] >= '2' && Line[0] <= '5' &&
                       (Line.size() == 3 || Line[3] == ' ' || Line[3] == '-');
    if (!Valid || Line.size() > MaxReplyLine || FPendingSize > MaxReplySize) {
      AddError(seSmtp, Valid
                           ? MailText("The server's reply is too long.")
                           : MailText("Invalid reply from the server: ") + QString::fromUtf8(Line.left(80)));
      Close();
      return;
    }
    // Each line overwrites Code, so a reply takes the code of its last line.
    FPending.Code = Line.left(3).toInt();
    FPending.Lines.append(QString::fromUtf8(Line.mid(4)).trimmed());
    if (Line.size() > 3 && Line[3] == '-')
      continue;

    // std::exchange empties FPending before OnReply runs, so the next reply starts fresh even if
    // OnReply queues commands.
    const TReply Reply = std::exchange(FPending, TReply());
    FPendingSize = 0;
    OnReply(Reply);
  }
}

void TSmtpClient::OnReply(const TReply& Reply)
{
  const int Code = Reply.Code;
  switch (FState) {
  case csGreeting:
    // Only 220 is accepted as a greeting; any other code ends the session with QUIT.
    if (Code != 220) {
      AddError(seSmtp, Reply.Text());
      SendQuit();
      return;
    }
    SendLine("EHLO " + CommandWord(FJob.HeloName));
    FState = csEhlo;
    return;

  case csEhlo:
    // Any refusal of EHLO falls back to HELO once; if HELO is refused as well, the session ends.
    if (Code / 100 != 2) {
      SendLine("HELO " + CommandWord(FJob.HeloName));
      FState = csHelo;
      return;
    }
    // The capabilities are rebuilt from this reply alone, so the EHLO after STARTTLS replaces
    // whatever the unencrypted one announced.
    FStartTls = false;
    FAuthMechanisms.clear();
    for (qsizetype I = 1; I < Reply.Lines.size(); ++I) {
      const QString Keyword = Reply.Lines[I].section(u' ', 0, 0).toUpper();
      if (Keyword == u"STARTTLS")
        FStartTls = true;
      else if (Keyword == u"AUTH" || Keyword.startsWith(u"AUTH=")) {
        // "AUTH LOGIN PLAIN" and the older "AUTH=LOGIN PLAIN".
        QString Names = Reply.Lines[I].mid(5).toUpper();
        // mid(5) skips "AUTH " and "AUTH=" alike, so both forms give a list such as ["LOGIN",
        // "PLAIN"].
        FAuthMechanisms += Names.split(u' ', Qt::SkipEmptyParts);
      }
    }
    AfterEhlo();
    return;

  case csHelo:
    if (Code / 100 != 2) {
      AddError(seSmtp, Reply.Text());
      SendQuit();
      return;
    }
    // HELO announces no extensions, so after it neither STARTTLS nor any AUTH mechanism is known.
    FStartTls = false;
    FAuthMechanisms.clear();
    AfterEhlo();
    return;

  case csStartTls:
    if (Code != 220) {
      AddError(seSmtp, Reply.Text());
      SendQuit();
      return;
    }
    // Whatever follows the answer before the handshake came through the
    // unprotected channel and could be an attacker's: nothing may be taken
    // from it into the secure part of the dialogue.
    if (!FInput.isEmpty()) {
      AddError(seNoSecure, MailText("The server sent data before the secure connection started."));
      Close();
      return;
    }
    // Until TlsStarted every reply is refused; the transport carries out the queued saStartTls.
    FState = csHandshake;
    FActions.push_back({saStartTls, {}, false, false});
    return;

  case csAuth:
    OnAuthReply(Reply);
    return;

  case csMail:
    if (Code / 100 != 2) {
      AddError(seSmtp, Reply.Text());
      SendQuit();
      return;
    }
    FState = csRcpt;
    // FRecipient indexes FJob.Recipients, and FAccepted counts the accepted addresses; that count
    // later decides whether DATA is sent.
    FRecipient = 0;
    FAccepted = 0;
    NextRecipient();
    return;

  case csRcpt:
    if (Code / 100 == 2)
      ++FAccepted;
    else {
      // The refused address is recorded as an error of its own; with ContinueOnFailedRecipient the
      // dialogue goes on with the next address.
      AddError(seFailedRecipient, FJob.Recipients[FRecipient]);
      if (!FJob.ContinueOnFailedRecipient) {
        AddError(seSmtp, Reply.Text());
        SendQuit();
        return;
      }
    }
    ++FRecipient;
    NextRecipient();
    return;

  case csData:
    if (Code != 354) {
      AddError(seSmtp, Reply.Text());
      SendQuit();
      return;
    }
    FState = csMessage;
    {
      // The message travels as one action marked Message so the transport can report progress;
      // only its size goes to the log.
      TSmtpAction Action{saSend, DotStuffMessage(FJob.Message), false, true};
      Log(lkSent, MailText("<message of %1 bytes>").arg(Action.Data.size()));
      FActions.push_back(std::move(Action));
    }
    return;

  case csMessage:
    // QUIT follows either way; FDelivered lets Failed drop a transport error that arrives after
    // the server has accepted the message.
    if (Code / 100 != 2)
      AddError(seSmtp, Reply.Text());
    else
      FDelivered = true;
    SendQuit();
    return;

  case csQuit:
    // Any reply to QUIT ends the session.
    Close();
    return;

  case csConnecting:
  case csHandshake:
    // A reply during the handshake arrived before TLS was in place and is refused like data that
    // follows the STARTTLS answer.
    AddError(seNoSecure, MailText("The server sent data before the secure connection started."));
    Close();
    return;

  case csDone:
    return;
  }
}

void TSmtpClient::AfterEhlo()
{
  // Only the explicit modes ask for STARTTLS, and only while unencrypted, so the EHLO after
  // TlsStarted goes straight on to StartAuth.
  if (!FEncrypted && (FJob.Security == stExplicit || FJob.Security == stRequired)) {
    if (FStartTls) {
      SendLine("STARTTLS");
      FState = csStartTls;
      return;
    }
    if (FJob.Security == stRequired) {
      AddError(seNoSecure, MailText("The server does not offer a secure connection (STARTTLS)."));
      SendQuit();
      return;
    }
    // In stExplicit without STARTTLS the dialogue carries on in clear; StartAuth then sends a
    // password only to a loopback peer.
    Log(lkStat, MailText("The server offers no STARTTLS: the connection stays unencrypted."));
  }
  StartAuth();
}

void TSmtpClient::TlsStarted()
{
  if (FState != csHandshake)
    return;
  FEncrypted = true;
  // Whatever was announced before TLS is discarded; the second EHLO fills it in again.
  FStartTls = false;
  FAuthMechanisms.clear();
  SendLine("EHLO " + CommandWord(FJob.HeloName));
  FState = csEhlo;
}

void TSmtpClient::StartAuth()
{
  // AUTH is skipped when either the user name or the password is empty.
  if (FJob.UserId.isEmpty() || FJob.Password.isEmpty()) {
    StartMail();
    return;
  }
  // "If available" lets an attacker who strips STARTTLS from the dialogue
  // read the password: it goes in clear only to this computer itself.
  if (!FEncrypted && FJob.Security == stExplicit && !FLoopback) {
    AddError(seNoSecure,
             MailText("The server offers no secure connection: the password is not sent unencrypted."));
    SendQuit();
    return;
  }

  FMechanism = amNone;
  // The first mechanism in this fixed order that the server lists wins, so a server offering
  // CRAM-MD5 and PLAIN gets PLAIN.
  const std::pair<const char*, TMechanism> Order[] = {
      {"LOGIN", amLogin}, {"PLAIN", amPlain}, {"CRAM-MD5", amCramMd5}, {"CRAM-SHA1", amCramSha1}};
  for (const auto& [Name, Mechanism] : Order)
    if (FAuthMechanisms.contains(QLatin1String(Name))) {
      FMechanism = Mechanism;
      break;
    }
  // When the server lists no known mechanism, which is always the case after HELO, the delivery
  // fails instead of going on unauthenticated.
  if (FMechanism == amNone) {
    AddError(seSmtp, MailText("Authentication Failed"));
    SendQuit();
    return;
  }

  FState = csAuth;
  FAuthStep = 0;
  // From here on the log shows HiddenCredentialsText for every client line until OnAuthReply ends
  // the exchange.
  FHideSent = true;
  switch (FMechanism) {
  case amLogin:
    SendLine("AUTH LOGIN", true);
    break;
  case amPlain: {
    // PLAIN sends NUL, the user name, NUL and the password as one base64 line; both temporary
    // buffers are wiped once the line is queued.
    QByteArray Blob = '\0' + FJob.UserId.toUtf8() + '\0' + FJob.Password;
    QByteArray Line = "AUTH PLAIN " + Blob.toBase64();
    Wipe(Blob);
    SendLine(Line, true);
    Wipe(Line);
    break;
  }
  case amCramMd5:
    SendLine("AUTH CRAM-MD5", true);
    break;
  case amCramSha1:
    SendLine("AUTH CRAM-SHA1", true);
    break;
  case amNone:
    break;
  }
}

void TSmtpClient::OnAuthReply(const TReply& Reply)
{
  // 235 means success at any step; a 334 is answered only where the mechanism expects one, and any
  // other code fails.
  const bool Challenge = Reply.Code == 334;
  bool Ok = false;
  if (Reply.Code == 235)
    Ok = true;
  else if (Challenge && FMechanism == amLogin && FAuthStep < 2) {
    ++FAuthStep;
    QByteArray Line = FAuthStep == 1 ? FJob.UserId.toUtf8().toBase64() : FJob.Password.toBase64();
    SendLine(Line, true);
    Wipe(Line);
    return;
  } else if (Challenge && (FMechanism == amCramMd5 || FMechanism == amCramSha1) && FAuthStep == 0) {
    // The challenge is the base64 text of the first reply line; text that does not decode falls
    // through to failure.
    const auto Decoded = QByteArray::fromBase64Encoding(Reply.Lines.value(0).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (Decoded) {
      ++FAuthStep;
      QByteArray Answer =
          FJob.UserId.toUtf8() + ' ' + CramDigest(FJob.Password, *Decoded, FMechanism == amCramSha1);
      QByteArray Line = Answer.toBase64();
      Wipe(Answer);
      SendLine(Line, true);
      Wipe(Line);
      return;
    }
  }

  // The exchange is over either way, so sent lines appear in the log again.
  FHideSent = false;
  if (Ok) {
    StartMail();
    return;
  }
  AddError(seSmtp, MailText("Authentication Failed"));
  // A server that waits for an answer gets the cancel line first.
  if (Challenge)
    SendLine("*");
  SendQuit();
}

void TSmtpClient::StartMail()
{
  FState = csMail;
  // The sender goes inside angle brackets as given, so an empty Sender gives "MAIL FROM:<>".
  SendLine("MAIL FROM:<" + FJob.Sender.toUtf8() + '>');
}

void TSmtpClient::NextRecipient()
{
  if (FRecipient < FJob.Recipients.size()) {
    SendLine("RCPT TO:<" + FJob.Recipients[FRecipient].toUtf8() + '>');
    return;
  }
  // With no accepted recipient, an empty list included, DATA is never sent and QUIT ends the
  // session with FDelivered false.
  if (FAccepted == 0) {
    SendQuit();
    return;
  }
  FState = csData;
  SendLine("DATA");
}

void TSmtpClient::SendLine(const QByteArray& Line, bool Secret)
{
  // The log text depends on FHideSent, while Secret only tells the transport to wipe the bytes
  // once they are written.
  Log(lkSent, FHideSent ? QLatin1String(HiddenCredentialsText) : QString::fromUtf8(Line));
  FActions.push_back({saSend, Line + "\r\n", Secret, false});
}

void TSmtpClient::SendQuit()
{
  // QUIT is logged in clear even when AUTH fails partway through.
  FHideSent = false;
  FState = csQuit;
  SendLine("QUIT");
}

void TSmtpClient::Close()
{
  // csDone stops ParseInput at once, and any unread input is wiped.
  FState = csDone;
  Wipe(FInput);
  FActions.push_back({saClose, {}, false, false});
}

void TSmtpClient::Failed(TSendErrorType ErrType, const QString& Text)
{
  if (FState == csDone)
    return;
  // After an accepted message only QUIT is pending, so a transport failure at that point is not
  // reported.
  if (!(FState == csQuit && FDelivered))
    AddError(ErrType, Text);
  FState = csDone;
}

void TSmtpClient::ConnectionClosed()
{
  if (FState == csDone)
    return;
  // A close after QUIT is the normal end; in any other state it counts as an error.
  if (FState != csQuit)
    AddError(seSmtp, MailText("Connection closed by the server."));
  FState = csDone;
}

std::vector<TSmtpAction> TSmtpClient::TakeActions()
{
  // Hands over the queue and leaves it empty, so each action is returned exactly once.
  return std::exchange(FActions, {});
}

void TSmtpClient::AddError(TSendErrorType ErrType, const QString& Text)
{
  FErrors.append({ErrType, Text});
}

void TSmtpClient::Log(TSmtpLogKind Kind, const QString& Text) const
{
  if (FLog)
    FLog(Kind, Text);
}

QByteArray DotStuffMessage(const QByteArray& Message)
{
  QByteArray Result;
  Result.reserve(Message.size() + Message.size() / 64 + 8);
  qsizetype Start = 0;
  // Each line, ended by LF, by CR LF or by the end of the data, is copied without its ending and
  // given CR LF: "a\n.b" becomes "a\r\n..b\r\n.\r\n".
  while (Start < Message.size()) {
    qsizetype End = Message.indexOf('\n', Start);
    const qsizetype Next = End < 0 ? Message.size() : End + 1;
    if (End < 0)
      End = Message.size();
    qsizetype LineEnd = End;
    if (LineEnd > Start && Message[LineEnd - 1] == '\r')
      --LineEnd;
    if (Message[Start] == '.')
      Result.append('.');
    Result.append(Message.constData() + Start, LineEnd - Start);
    Result.append("\r\n");
    Start = Next;
  }
  // An empty message gives only ".\r\n"; a message that ends with a line end gets no extra empty
  // line, because the loop stops there.
  Result.append(".\r\n");
  return Result;
}

QByteArray CramDigest(const QByteArray& Password, const QByteArray& Challenge, bool Sha1)
{
  unsigned char Digest[EVP_MAX_MD_SIZE];
  unsigned int Length = 0;
  // The HMAC uses the password as key over the challenge; Length is 16 for MD5 and 20 for SHA-1,
  // giving 32 or 40 hex characters.
  HMAC(Sha1 ? EVP_sha1() : EVP_md5(), Password.constData(), int(Password.size()),
       reinterpret_cast<const unsigned char*>(Challenge.constData()), size_t(Challenge.size()), Digest,
       &Length);
  const QByteArray Hex = QByteArray(reinterpret_cast<const char*>(Digest), int(Length)).toHex();
  // The raw digest is cleansed on the stack; only its hex form leaves the function.
  OPENSSL_cleanse(Digest, sizeof(Digest));
  return Hex;
}

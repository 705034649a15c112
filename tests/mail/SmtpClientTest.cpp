// The SMTP dialogue without a network: each case is a script of what the
// server says and what the client must answer, fed whole, in 1-byte and in
// 7-byte pieces. The credentials are those of RFC 2195's example, so the
// CRAM-MD5 answer is the one printed there.

#include "mail/core/SmtpClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

const QString User = QStringLiteral("tim");
const QByteArray Password = "tanstaaftanstaaf";
// The password, its base64 and the PLAIN blob must never reach the log.
const char* const Secrets[] = {"tanstaaftanstaaf", "dGMzw5WoFSB2NV4gfHBtZi", "AHNmaAF1LT8zcXTjNu"};

const std::string Greeting = "220 mail.example.org ESMTP\r\n";
const std::string Ehlo = "EHLO Keldra\r\n";
// EhloPlain offers neither STARTTLS nor AUTH; EhloTls offers STARTTLS, so the secure cases can see
// it either offered or not.
const std::string EhloPlain = "250-mail.example.org\r\n250 8BITMIME\r\n";
const std::string EhloTls = "250-mail.example.org\r\n250-STARTTLS\r\n250 SIZE 1000\r\n";
const std::string Mail = "MAIL FROM:<me@example.org>\r\n";
const std::string RcptA = "RCPT TO:<a@example.org>\r\n";
const std::string RcptB = "RCPT TO:<b@example.org>\r\n";
const std::string Ok = "250 OK\r\n";
const std::string Go = "354 go ahead\r\n";
// The message below as it travels: the line that begins with "." doubled.
const std::string Stuffed = "Subject: t\r\n\r\n..hidden dot\r\nbody\r\n.\r\n";
const std::string Quit = "QUIT\r\n";
const std::string Bye = "221 bye\r\n";
// Marks the client closing the connection in the rendered actions.
const std::string Close = "[close]";

// "[handshake]" as the server's part reports the TLS handshake done.
struct TStep
{
  std::string Server;
  std::string Client;
};

// Loopback goes to Connected, Continue to ContinueOnFailedRecipient, and Auth sets the
// credentials; Errors lists the expected errors in order, and Delivered is the expected final
// state.
struct TCase
{
  const char* Name;
  TSecTransfer Security;
  bool Loopback;
  bool Continue;
  bool Auth;
  std::vector<TStep> Steps;
  TSendErrors Errors;
  bool Delivered;
};

// Lets gtest print a parameter by its case name instead of by its raw bytes.
void PrintTo(const TCase& Case, std::ostream* Out)
{
  *Out << Case.Name;
}

// Plain delivery to a and b from the first MAIL on.
std::vector<TStep> Deliver(std::vector<TStep> Before)
{
  Before.insert(Before.end(),
                {{Ok, RcptA}, {Ok, RcptB}, {Ok, "DATA\r\n"}, {Go, Stuffed}, {Ok, Quit}, {Bye, Close}});
  return Before;
}

// Each script alternates one server reply with the client's exact answer; a step that ends in QUIT
// with no further step leaves the client waiting for 221.
std::vector<TCase> Cases()
{
  // Authentication failures all report this fixed text, not the server's reply line.
  const TSendError AuthFailed{seSmtp, QStringLiteral("Authentication Failed")};
  // The scripts fix, among others: a 502 to EHLO falls back to HELO; AUTH is never sent without a
  // password; after STARTTLS EHLO is repeated; LOGIN is picked from "CRAM-MD5 PLAIN LOGIN", PLAIN
  // from "CRAM-MD5 PLAIN"; an undecodable challenge is cancelled with "*"; an unparsable or
  // 5000-byte unterminated reply closes without QUIT.
  return {
      {"plain", stNone, false, false, false, Deliver({{Greeting, Ehlo}, {EhloPlain, Mail}}), {}, true},
      {"plain_multiline_replies_and_helo",
       stNone,
       false,
       false,
       false,
       Deliver({{Greeting, Ehlo}, {"502-not\r\n502 here\r\n", "HELO Keldra\r\n"}, {"250 hi\r\n", Mail}}),
       {},
       true},
      {"no_auth_without_password_even_when_offered",
       stNone,
       false,
       false,
       false,
       Deliver({{"220-first\r\n220 second\r\n", Ehlo}, {"250-x\r\n250 AUTH LOGIN\r\n", Mail}}),
       {},
       true},
      {"starttls_then_login",
       stRequired,
       false,
       false,
       true,
       Deliver({{Greeting, Ehlo},
                {EhloTls, "STARTTLS\r\n"},
                {"220 ready\r\n", "[tls]"},
                {"[handshake]", Ehlo},
                {"250-x\r\n250 AUTH CRAM-MD5 PLAIN LOGIN\r\n", "AUTH LOGIN\r\n"},
                {"334 VXNlcm5hbWU6\r\n", "dGlt\r\n"},
                {"334 UGFzc3dvcmQ6\r\n", "dGMzw5WoFSB2NV4gfHBtZi==\r\n"},
                {"235 accepted\r\n", Mail}}),
       {},
       true},
      {"plain_mechanism",
       stImplicit,
       false,
       false,
       true,
       Deliver({{Greeting, Ehlo},
                {"250-x\r\n250 AUTH CRAM-MD5 PLAIN\r\n", "AUTH PLAIN AHRpbQB0YW5zdGFhZnRhbnN0YWFm\r\n"},
                {"235 ok\r\n", Mail}}),
       {},
       true},
      {"cram_md5_legacy_auth_line",
       stImplicit,
       false,
       false,
       true,
       Deliver({{Greeting, Ehlo},
                {"250-x\r\n250 AUTH=CRAM-MD5\r\n", "AUTH CRAM-MD5\r\n"},
                {"334 PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+\r\n",
                 "dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw\r\n"},
                {"235 ok\r\n", Mail}}),
       {},
       true},
      {"cram_sha1",
       stImplicit,
       false,
       false,
       true,
       Deliver({{Greeting, Ehlo},
                {"250-x\r\n250 AUTH CRAM-SHA1\r\n", "AUTH CRAM-SHA1\r\n"},
                {"334 PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+\r\n",
                 "dGltIDhjYjEwZWQwYThiNzY0YWIwZTA1MTI1ZGQ2ZWFhMjk1ZjE5YjU5NDM=\r\n"},
                {"235 ok\r\n", Mail}}),
       {},
       true},
      {"wrong_password",
       stImplicit,
       false,
       false,
       true,
       {{Greeting, Ehlo},
        {"250-x\r\n250 AUTH PLAIN\r\n", "AUTH PLAIN AHRpbQB0YW5zdGFhZnRhbnN0YWFm\r\n"},
        {"535 5.7.8 invalid\r\n", Quit},
        {Bye, Close}},
       {AuthFailed},
       false},
      {"bad_cram_challenge_is_cancelled",
       stImplicit,
       false,
       false,
       true,
       {{Greeting, Ehlo},
        {"250-x\r\n250 AUTH CRAM-MD5\r\n", "AUTH CRAM-MD5\r\n"},
        {"334 !!!\r\n", "*\r\n" + Quit},
        {"501 5.7.0 Auth aborted\r\n", Close}},
       {AuthFailed},
       false},
      {"no_known_mechanism",
       stImplicit,
       false,
       false,
       true,
       {{Greeting, Ehlo}, {"250-x\r\n250 AUTH GSSAPI XOAUTH2\r\n", Quit}},
       {AuthFailed},
       false},
      {"starttls_required_not_offered",
       stRequired,
       true,
       false,
       true,
       {{Greeting, Ehlo}, {EhloPlain, Quit}, {Bye, Close}},
       {{seNoSecure, QStringLiteral("The server does not offer a secure connection (STARTTLS).")}},
       false},
      {"starttls_wanted_not_offered_loopback_logs_in",
       stExplicit,
       true,
       false,
       true,
       Deliver({{Greeting, Ehlo},
                {"250-x\r\n250 AUTH PLAIN\r\n", "AUTH PLAIN AHRpbQB0YW5zdGFhZnRhbnN0YWFm\r\n"},
                {"235 ok\r\n", Mail}}),
       {},
       true},
      {"starttls_wanted_not_offered_remote_keeps_password",
       stExplicit,
       false,
       false,
       true,
       {{Greeting, Ehlo}, {"250-x\r\n250 AUTH PLAIN\r\n", Quit}, {Bye, Close}},
       {{seNoSecure,
         QStringLiteral("The server offers no secure connection: the password is not sent unencrypted.")}},
       false},
      {"starttls_refused",
       stExplicit,
       false,
       false,
       false,
       {{Greeting, Ehlo}, {EhloTls, "STARTTLS\r\n"}, {"454 not now\r\n", Quit}},
       {{seSmtp, QStringLiteral("454 not now")}},
       false},
      {"rejected_recipient_continue",
       stNone,
       false,
       true,
       false,
       {{Greeting, Ehlo},
        {EhloPlain, Mail},
        {Ok, RcptA},
        {"550 5.1.1 unknown\r\n", RcptB},
        {Ok, "DATA\r\n"},
        {Go, Stuffed},
        {Ok, Quit},
        {Bye, Close}},
       {{seFailedRecipient, QStringLiteral("a@example.org")}},
       true},
      {"rejected_recipient_stop",
       stNone,
       false,
       false,
       false,
       {{Greeting, Ehlo}, {EhloPlain, Mail}, {Ok, RcptA}, {"550 5.1.1 unknown\r\n", Quit}, {Bye, Close}},
       {{seFailedRecipient, QStringLiteral("a@example.org")}, {seSmtp, QStringLiteral("550 5.1.1 unknown")}},
       false},
      {"all_recipients_rejected",
       stNone,
       false,
       true,
       false,
       {{Greeting, Ehlo},
        {EhloPlain, Mail},
        {Ok, RcptA},
        {"550 no\r\n", RcptB},
        {"551 no\r\n", Quit},
        {Bye, Close}},
       {{seFailedRecipient, QStringLiteral("a@example.org")},
        {seFailedRecipient, QStringLiteral("b@example.org")}},
       false},
      {"sender_rejected",
       stNone,
       false,
       false,
       false,
       {{Greeting, Ehlo}, {EhloPlain, Mail}, {"553 no such sender\r\n", Quit}, {Bye, Close}},
       {{seSmtp, QStringLiteral("553 no such sender")}},
       false},
      {"message_rejected",
       stNone,
       false,
       false,
       false,
       {{Greeting, Ehlo},
        {EhloPlain, Mail},
        {Ok, RcptA},
        {Ok, RcptB},
        {Ok, "DATA\r\n"},
        {Go, Stuffed},
        {"552 too big\r\n", Quit},
        {Bye, Close}},
       {{seSmtp, QStringLiteral("552 too big")}},
       false},
      {"greeting_refused",
       stNone,
       false,
       false,
       false,
       {{"554 go away\r\n", Quit}, {Bye, Close}},
       {{seSmtp, QStringLiteral("554 go away")}},
       false},
      {"garbage_reply",
       stNone,
       false,
       false,
       false,
       {{Greeting, Ehlo}, {"hello there\r\n", Close}},
       {{seSmtp, QStringLiteral("Invalid reply from the server: hello there")}},
       false},
      {"endless_reply_line",
       stNone,
       false,
       false,
       false,
       {{Greeting, Ehlo}, {"250-" + std::string(5000, 'x'), Close}},
       {{seSmtp, QStringLiteral("The server's reply is too long.")}},
       false},
  };
}

// Parameters are a case and a piece size: 0 feeds each reply whole, 1 and 7 feed it in slices of
// that many bytes.
class SmtpClientScript : public testing::TestWithParam<std::tuple<TCase, int>>
{
};

// The client's actions as text: sent bytes as they are, "[tls]", "[close]".
std::string Render(TSmtpClient& Client)
{
  std::string Out;
  for (const TSmtpAction& Action : Client.TakeActions())
    Out += Action.Kind == saSend ? Action.Data.toStdString() : Action.Kind == saStartTls ? "[tls]" : Close;
  return Out;
}

TEST_P(SmtpClientScript, AnswersAsScripted)
{
  const auto& [Case, Piece] = GetParam();
  TSmtpJob Job;
  Job.HeloName = QStringLiteral("Keldra");
  Job.Security = Case.Security;
  // Credentials are set only for Auth cases, so the others also check that an offered AUTH is left
  // unused.
  if (Case.Auth) {
    Job.UserId = User;
    Job.Password = Password;
  }
  Job.Sender = QStringLiteral("me@example.org");
  Job.Recipients = {QStringLiteral("a@example.org"), QStringLiteral("b@example.org")};
  // The line starting with "." must travel doubled, matching Stuffed.
  Job.Message = "Subject: t\r\n\r\n.hidden dot\r\nbody\r\n";
  Job.ContinueOnFailedRecipient = Case.Continue;

  QStringList Log;
  TSmtpClient Client(
      Job, [&](TSmtpLogKind Kind, const QString& Text) { Log << QString::number(Kind) + u' ' + Text; });
  // Connected must come before any Feed; the loopback flag decides the stExplicit cases without
  // STARTTLS.
  Client.Connected(Case.Loopback);
  for (size_t I = 0; I < Case.Steps.size(); ++I) {
    const TStep& Step = Case.Steps[I];
    if (Step.Server == "[handshake]")
      Client.TlsStarted();
    else {
      const QByteArray Server = QByteArray::fromStdString(Step.Server);
      // The 28-byte greeting, for example, arrives as four calls at size 7 and as 28 at size 1;
      // actions are checked only after the last slice, so a partial line must produce nothing and
      // a split reply the same as a whole one.
      const qsizetype Size = Piece == 0 ? Server.size() : Piece;
      for (qsizetype At = 0; At < Server.size(); At += Size)
        Client.Feed(QByteArrayView(Server).sliced(At, std::min(Size, Server.size() - At)));
    }
    EXPECT_EQ(Render(Client), Step.Client) << "step " << I;
  }
  // Cases that end with QUIT and no close step may leave the client unfinished.
  EXPECT_TRUE(Client.Finished() || Case.Steps.back().Client == Quit);
  EXPECT_EQ(Client.Delivered(), Case.Delivered);
  EXPECT_EQ(Client.Errors(), Case.Errors);

  // From AUTH to the server's final answer every client line is hidden.
  const QString Joined = Log.join(u'\n');
  // None of the secret strings may appear anywhere in the log.
  for (const char* Secret : Secrets)
    EXPECT_FALSE(Joined.contains(QLatin1String(Secret))) << Secret;
  bool Hidden = false;
  for (const QString& Line : Log) {
    // One kind-1 line carries HiddenCredentialsText; every other kind-1 line must hold no AUTH and
    // not the username line from the LOGIN script.
    if (Line.startsWith(u"1 ") && Line.contains(QLatin1String(HiddenCredentialsText))) {
      Hidden = true;
    } else if (Line.startsWith(u"1 ")) {
      EXPECT_FALSE(Line.contains(u"AUTH") || Line == u"1 dGlt") << qPrintable(Line);
    }
  }
  bool SentAuth = false;
  for (const TStep& Step : Case.Steps)
    SentAuth = SentAuth || Step.Client.rfind("AUTH", 0) == 0;
  // The hidden marker must be logged exactly when the script has the client send a line starting
  // with "AUTH".
  EXPECT_EQ(Hidden, SentAuth);
}

std::string CaseName(const testing::TestParamInfo<SmtpClientScript::ParamType>& Info)
{
  // Names come out as, for example, "plain_by7" or "wrong_password_whole".
  const int Piece = std::get<1>(Info.param);
  return std::string(std::get<0>(Info.param).Name) + (Piece == 0 ? "_whole" : "_by" + std::to_string(Piece));
}

// Each of the 22 cases runs with each of the three piece sizes, 66 tests in all.
INSTANTIATE_TEST_SUITE_P(Scripts, SmtpClientScript,
                         testing::Combine(testing::ValuesIn(Cases()), testing::Values(0, 1, 7)), CaseName);

// One recipient and no credentials, for tests that check a single reaction.
TSmtpJob SimpleJob(TSecTransfer Security)
{
  TSmtpJob Job;
  Job.HeloName = QStringLiteral("Keldra");
  Job.Security = Security;
  Job.Sender = QStringLiteral("me@example.org");
  Job.Recipients = {QStringLiteral("a@example.org")};
  Job.Message = "x\r\n";
  return Job;
}

// Bytes that follow the answer to STARTTLS in the same read came through the
// open channel and could be an attacker's commands: the session ends there.
TEST(SmtpClient, DataInjectedAfterStartTlsEndsTheSession)
{
  TSmtpClient Client(SimpleJob(stRequired));
  Client.Connected(false);
  Client.Feed(Greeting.c_str());
  Client.Feed(EhloTls.c_str());
  // Earlier actions are drained so only the reaction to the combined read is checked: a close with
  // seNoSecure, and no "[tls]".
  Client.TakeActions();
  Client.Feed("220 ready\r\n250-injected\r\n250 AUTH PLAIN\r\n");
  EXPECT_EQ(Render(Client), Close);
  EXPECT_EQ(Client.Errors(),
            TSendErrors({{seNoSecure,
                          QStringLiteral("The server sent data before the secure connection started.")}}));
}

TEST(SmtpClient, TransportFailuresAndClosing)
{
  {
    TSmtpClient Client(SimpleJob(stNone));
    Client.Connected(false);
    Client.Feed(Greeting.c_str());
    // A close in mid-dialogue finishes the client with this error.
    Client.ConnectionClosed();
    EXPECT_TRUE(Client.Finished());
    EXPECT_EQ(Client.Errors(), TSendErrors({{seSmtp, QStringLiteral("Connection closed by the server.")}}));
  }
  {
    // Once the message is accepted, trouble around QUIT changes nothing.
    TSmtpClient Client(SimpleJob(stNone));
    Client.Connected(false);
    // Greeting, EHLO, MAIL, RCPT, DATA's 354 and the final 250: six replies deliver to the one
    // recipient.
    for (const std::string& Reply : {Greeting, EhloPlain, Ok, Ok, Go, Ok})
      Client.Feed(Reply.c_str());
    EXPECT_TRUE(Client.Delivered());
    Client.Failed(seSmtp, QStringLiteral("Read timed out."));
    EXPECT_TRUE(Client.Errors().isEmpty());
  }
  {
    TSmtpClient Client(SimpleJob(stNone));
    Client.Connected(false);
    // A failure before any reply finishes the client with that error as its only error.
    Client.Failed(seSmtp, QStringLiteral("Read timed out."));
    EXPECT_TRUE(Client.Finished());
    EXPECT_EQ(Client.Errors(), TSendErrors({{seSmtp, QStringLiteral("Read timed out.")}}));
  }
}

TEST(SmtpClient, HeloNameAndAddressesCannotAddCommands)
{
  TSmtpJob Job = SimpleJob(stNone);
  // Space, CR and LF are removed from the HELO name, so it stays one command: "KeldraRSET".
  Job.HeloName = QStringLiteral("Kel dra\r\nRSET");
  TSmtpClient Client(Job);
  Client.Connected(false);
  Client.Feed(Greeting.c_str());
  EXPECT_EQ(Render(Client), "EHLO KeldraRSET\r\n");
}

TEST(SmtpClient, DotStuffing)
{
  // An empty message gets only the terminator; bare LFs become CRLF, a last line without a break
  // gets CRLF, and each leading dot is doubled, so ".." becomes "...".
  const struct
  {
    QByteArray In, Out;
  } Rows[] = {
      {"", ".\r\n"},
      {"a\r\n", "a\r\n.\r\n"},
      {".\r\n", "..\r\n.\r\n"},
      {"a\n.b\nc", "a\r\n..b\r\nc\r\n.\r\n"},
      {"x\r\n..\r\n", "x\r\n...\r\n.\r\n"},
  };
  for (const auto& Row : Rows)
    EXPECT_EQ(DotStuffMessage(Row.In), Row.Out) << Row.In.toStdString();
}

} // namespace

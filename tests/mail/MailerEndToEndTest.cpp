// The mailer against a real SMTP server: smtp_server.py (aiosmtpd) started by
// each test on a free port of 127.0.0.1, with certificates made for the test
// run by the openssl command: a certificate authority, a server certificate
// for 127.0.0.1, one for another host name, a second authority nobody
// trusts, and a client certificate whose key has a password.

#include "mail/core/Mailer.h"
#include "mail/core/SmtpTransport.h"

#include "tests/mail/SmtpTestServer.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Drives TmMailer through whole deliveries and checks each one from three sides: the mailer's
// return value and error list, the events the test server records in its events file, and the
// mailer's protocol log. The certificates are made once per suite in a shared temporary folder,
// while SetUp gives each test its own folder, event file, log file and unstarted server object. A
// test builds server arguments with Tls and Auth, starts the server, fills a mailer with Prepare
// and delivers through Send. TearDown then destroys the server and scans the log for the password
// in its encoded forms. User is the login that both the server and the mailer are given.
const QString User = QStringLiteral("keldra");
// Beyond ASCII, so that SASL must send UTF-8.
const QString Password = QStringLiteral("s3cret-Pässwörd");

// Runs one openssl command in Folder and waits up to a minute. waitForFinished is false both on a
// time-out and when openssl cannot start, so either case, like a non-zero exit, records a
// non-fatal failure with the command line and openssl's error output, then returns false.
bool RunOpenSsl(const QStringList& Args, const QString& Folder)
{
  QProcess OpenSsl;
  OpenSsl.setWorkingDirectory(Folder);
  OpenSsl.start(QStringLiteral("openssl"), Args);
  if (!OpenSsl.waitForFinished(60000) || OpenSsl.exitCode() != 0) {
    ADD_FAILURE() << "openssl " << Args.join(u' ').toStdString() << ": "
                  << OpenSsl.readAllStandardError().toStdString();
    return false;
  }
  return true;
}

class MailerEndToEnd : public testing::Test
{
protected:
  // Builds the PKI once for all tests: two self-signed authorities, then three leaves signed by
  // ca. Every key is a P-256 EC key from the shared Ec arguments, and every certificate is valid
  // for two days.
  static void SetUpTestSuite()
  {
    EnsureApp();
    FPki = std::make_unique<QTemporaryDir>();
    const QString Dir = FPki->path();
    const QStringList Ec = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                            QStringLiteral("ec_paramgen_curve:prime256v1")};
    // Only ca signs the leaves; other-ca signs nothing, so a mailer that trusts only other-ca
    // cannot build a chain to the server. The critical CA and keyUsage extensions make each one
    // usable as an issuer.
    for (const char* Ca : {"ca", "other-ca"})
      RunOpenSsl(
          QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + Ec +
              QStringList{QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                          QLatin1String(Ca) + QStringLiteral(".key"), QStringLiteral("-out"),
                          QLatin1String(Ca) + QStringLiteral(".pem"), QStringLiteral("-days"),
                          QStringLiteral("2"), QStringLiteral("-subj"),
                          QStringLiteral("/CN=Keldra Test ") + QLatin1String(Ca), QStringLiteral("-addext"),
                          QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
                          QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")},
          Dir);
    // One row per leaf. Extensions holds newline-separated lines for openssl's extension file, and
    // KeyPassword selects an encrypted key.
    const struct
    {
      const char* Name;
      const char* Subject;
      const char* Extensions;
      bool KeyPassword;
    } Leaves[] = {
        {"server", "/CN=127.0.0.1", "subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n", false},
        {"misnamed", "/CN=mail.keldra.test",
         "subjectAltName=DNS:mail.keldra.test\nextendedKeyUsage=serverAuth\n", false},
        {"client", "/CN=Keldra Client", "extendedKeyUsage=clientAuth\n", true},
    };
    for (const auto& Leaf : Leaves) {
      const QString Name = QLatin1String(Leaf.Name);
      // x509 -req reads these extensions only from the file given with -extfile, so each leaf gets
      // its own Name.ext.
      WriteFileBytes(QDir(Dir).filePath(Name + QStringLiteral(".ext")), Leaf.Extensions);
      QStringList Key = {QStringLiteral("-nodes")};
      // -passout replaces -nodes, so the client key is encrypted with key-pass.
      // ImplicitTlsWithClientCertificate hands that word to the mailer; WrongKeyPasswordIsOneError
      // hands it a different one.
      if (Leaf.KeyPassword)
        Key = {QStringLiteral("-passout"), QStringLiteral("pass:key-pass")};
      RunOpenSsl(QStringList{QStringLiteral("req"), QStringLiteral("-new")} + Ec + Key +
                     QStringList{QStringLiteral("-keyout"), Name + QStringLiteral(".key"),
                                 QStringLiteral("-out"), Name + QStringLiteral(".csr"),
                                 QStringLiteral("-subj"), QLatin1String(Leaf.Subject)},
                 Dir);
      // -CAcreateserial makes ca's serial file on the first leaf; the later leaves reuse it.
      RunOpenSsl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                  Name + QStringLiteral(".csr"), QStringLiteral("-CA"), QStringLiteral("ca.pem"),
                  QStringLiteral("-CAkey"), QStringLiteral("ca.key"), QStringLiteral("-CAcreateserial"),
                  QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-out"),
                  Name + QStringLiteral(".pem"), QStringLiteral("-extfile"), Name + QStringLiteral(".ext")},
                 Dir);
    }
  }

  static void TearDownTestSuite() { FPki.reset(); }

  // A path inside the PKI folder. Callers either give a full file name or let Tls add .pem and
  // .key.
  static QString Pki(const char* Name) { return QDir(FPki->path()).filePath(QLatin1String(Name)); }

  // The ASSERT ends the test when the temporary folder could not be made. The server only learns
  // the events path here and listens after StartServer.
  void SetUp() override
  {
    ASSERT_TRUE(FFolder.isValid());
    FEvents = FFolder.filePath(QStringLiteral("events.jsonl"));
    FLogName = FFolder.filePath(QStringLiteral("smtp.log"));
    FServer = std::make_unique<TSmtpTestServer>(FEvents);
  }

  // The server object goes first. The log check then runs after every test, including failed ones;
  // it passes when no log was written.
  void TearDown() override
  {
    FServer.reset();
    ExpectLogWithoutPassword();
  }

  // Starts the server; the port it listens on.
  std::uint16_t StartServer(const QStringList& Args)
  {
    // A port of 0 means the start failed. The failure is non-fatal, so the test goes on with port
    // 0 and fails later at its Send checks.
    const std::uint16_t Port = FServer->Start(Args);
    if (Port == 0)
      ADD_FAILURE() << "the SMTP server did not start";
    return Port;
  }

  // Mode is passed to the server as it stands; these tests use "starttls" and "implicit". Cert
  // names the leaf the server presents: "misnamed" is valid but made out for mail.keldra.test, not
  // 127.0.0.1.
  QStringList Tls(const char* Mode, const char* Cert = "server")
  {
    return {QStringLiteral("--tls"),  QLatin1String(Mode),
            QStringLiteral("--cert"), Pki(Cert) + QStringLiteral(".pem"),
            QStringLiteral("--key"),  Pki(Cert) + QStringLiteral(".key")};
  }

  QStringList Auth(const char* Mechanisms)
  {
    return {QStringLiteral("--auth"),     QLatin1String(Mechanisms),
            QStringLiteral("--user"),     User,
            QStringLiteral("--password"), Password};
  }

  QList<QJsonObject> Events(const char* Kind) { return FServer->Events(Kind); }

  // Sets everything a delivery needs. Each call replaces the sender, recipients and body, so a
  // reused mailer starts every delivery with a@ and b@. User and password are set only when Login
  // is true; otherwise the mailer keeps what it had.
  void Prepare(TmMailer& Mailer, std::uint16_t Port, TSecTransfer Security, bool Login)
  {
    Mailer.SetHost(QStringLiteral("127.0.0.1"));
    Mailer.SetPort(Port);
    Mailer.SetSecureTransfer(Security);
    if (Login) {
      Mailer.SetUserId(User);
      Mailer.SetPassword(Password);
    }
    Mailer.SetHeloName(QStringLiteral("Keldra"));
    Mailer.From() = {QStringLiteral("Keldra"), QStringLiteral("me@keldra.test")};
    Mailer.Recipients() = {{QString(), QStringLiteral("a@keldra.test")},
                           {QString(), QStringLiteral("b@keldra.test")}};
    Mailer.SetSubject(QStringLiteral("End to end"));
    Mailer.ClearBody();
    Mailer.AddToBody(QStringLiteral("Line one"));
    // SMTP doubles a leading dot on the wire. PlainDelivery checks that the server's content shows
    // this line with a single dot again.
    Mailer.AddToBody(QStringLiteral(".dot line"));
    Mailer.SetLogname(FLogName);
  }

  // Turns the protocol log on around exactly one Send and off again. The mailer writes to the
  // FLogName set in Prepare.
  bool Send(TmMailer& Mailer)
  {
    Mailer.SetWriteLogFile(true);
    const bool Sent = Mailer.Send();
    Mailer.SetWriteLogFile(false);
    return Sent;
  }

  // The protocol log never holds the password, in clear, in base64 or inside
  // the PLAIN blob.
  void ExpectLogWithoutPassword()
  {
    QFile File(FLogName);
    if (!File.open(QIODevice::ReadOnly))
      return;
    const QByteArray Log = File.readAll();
    const QByteArray Utf8 = Password.toUtf8();
    for (const QByteArray& Secret : {Utf8, Utf8.toBase64(), ('\0' + User.toUtf8() + '\0' + Utf8).toBase64(),
                                     Password.toLatin1(), Password.toLatin1().toBase64()})
      EXPECT_FALSE(Log.contains(Secret.left(Secret.size() - 2))) << Log.toStdString();
  }

  QByteArray LogText() { return FileBytesNow(FLogName); }

  // Shared by every test of the suite and defined outside the class; it lives from SetUpTestSuite
  // to TearDownTestSuite.
  static std::unique_ptr<QTemporaryDir> FPki;
  QTemporaryDir FFolder;
  QString FEvents;
  QString FLogName;
  std::unique_ptr<TSmtpTestServer> FServer;
};

std::unique_ptr<QTemporaryDir> MailerEndToEnd::FPki;

TEST_F(MailerEndToEnd, PlainDelivery)
{
  TmMailer Mailer;
  Prepare(Mailer, StartServer({}), stNone, false);
  // The -1 starting values show whether the progress callbacks ran at all.
  std::int64_t Total = -1, Done = -1;
  int Connected = 0, Disconnected = 0, Ended = 0;
  Mailer.OnConnected = [&](TmMailer&) { ++Connected; };
  Mailer.OnDisconnected = [&](TmMailer&) { ++Disconnected; };
  Mailer.OnBeginSend = [&](std::int64_t Size) { Total = Size; };
  Mailer.OnSending = [&](std::int64_t Sent) { Done = Sent; };
  Mailer.OnEndSend = [&] { ++Ended; };
  ASSERT_TRUE(Send(Mailer)) << Mailer.ErrorList().value(0).ErrMsg.toStdString();
  EXPECT_TRUE(Mailer.ErrorList().isEmpty());
  EXPECT_EQ(Connected, 1);
  EXPECT_EQ(Disconnected, 1);
  EXPECT_EQ(Ended, 1);
  // The size comes from the message as it goes, with its final "." line.
  EXPECT_GT(Total, 100);
  EXPECT_EQ(Done, Total);

  ASSERT_EQ(Events("ehlo").size(), 1);
  EXPECT_EQ(Events("ehlo")[0].value(QStringLiteral("name")).toString(), u"Keldra");
  const QList<QJsonObject> Data = Events("data");
  ASSERT_EQ(Data.size(), 1);
  EXPECT_FALSE(Data[0].value(QStringLiteral("tls")).toBool());
  const QString Content = Data[0].value(QStringLiteral("content")).toString();
  EXPECT_TRUE(Content.contains(u"Subject: End to end\r\n"));
  EXPECT_TRUE(Content.contains(u"Line one\r\n.dot line\r\n")) << Content.toStdString();

  const QByteArray Log = LogText();
  // The log opens with CRLF, a row of 46 '=' and CRLF before the session lines.
  EXPECT_TRUE(Log.startsWith("\r\n" + QByteArray(46, '=') + "\r\n"));
  EXPECT_TRUE(Log.contains(": EHLO Keldra\r\n"));
  EXPECT_TRUE(Log.contains("Recv "));
}

TEST_F(MailerEndToEnd, StartTlsWithEachMechanism)
{
  for (const char* Mechanism : {"LOGIN", "PLAIN", "CRAM-MD5", "CRAM-SHA1"}) {
    SCOPED_TRACE(Mechanism);
    // Each mechanism gets its own server; removing the events file makes the counts below cover
    // only this round. Stop at the end lets the next StartServer bring up a fresh server.
    QFile::remove(FEvents);
    // The mailer is given ca.pem, so it can verify the server certificate made for 127.0.0.1.
    TmMailer Mailer({Pki("ca.pem"), {}, {}, {}});
    Prepare(Mailer, StartServer(Tls("starttls") + Auth(Mechanism)), stRequired, true);
    EXPECT_TRUE(Send(Mailer)) << Mailer.ErrorList().value(0).ErrMsg.toStdString();
    const QList<QJsonObject> Mail = Events("mail");
    ASSERT_EQ(Mail.size(), 1);
    EXPECT_TRUE(Mail[0].value(QStringLiteral("tls")).toBool());
    EXPECT_EQ(Mail[0].value(QStringLiteral("login")).toString(), User);
    EXPECT_EQ(Events("data").size(), 1);
    EXPECT_TRUE(LogText().contains(HiddenCredentialsText));
    FServer->Stop();
  }
}

TEST_F(MailerEndToEnd, StartTlsRequiredButNotOffered)
{
  TmMailer Mailer;
  // The server offers no TLS at all. Required STARTTLS therefore ends in the single seNoSecure
  // error before any MAIL command.
  Prepare(Mailer, StartServer(Auth("PLAIN")), stRequired, true);
  EXPECT_FALSE(Send(Mailer));
  ASSERT_EQ(Mailer.ErrorList().size(), 1);
  EXPECT_EQ(Mailer.ErrorList()[0].ErrType, seNoSecure);
  EXPECT_TRUE(Events("mail").isEmpty());
}

// "If available" goes on in clear when the server offers no STARTTLS; the
// password may go along only because the server is this computer.
TEST_F(MailerEndToEnd, StartTlsIfAvailableOnLoopbackGoesOnInClear)
{
  TmMailer Mailer;
  Prepare(Mailer, StartServer(Auth("LOGIN")), stExplicit, true);
  EXPECT_TRUE(Send(Mailer)) << Mailer.ErrorList().value(0).ErrMsg.toStdString();
  const QList<QJsonObject> Mail = Events("mail");
  ASSERT_EQ(Mail.size(), 1);
  EXPECT_FALSE(Mail[0].value(QStringLiteral("tls")).toBool());
  EXPECT_TRUE(LogText().contains("no STARTTLS"));
}

TEST_F(MailerEndToEnd, ImplicitTlsWithClientCertificate)
{
  // The server demands a client certificate issued by ca. Its "client" event carries the common
  // name of the certificate the mailer presented.
  TmMailer Mailer({Pki("ca.pem"), Pki("client.pem"), Pki("client.key"), "key-pass"});
  Prepare(Mailer,
          StartServer(Tls("implicit") + Auth("PLAIN") +
                      QStringList{QStringLiteral("--client-ca"), Pki("ca.pem")}),
          stImplicit, true);
  EXPECT_TRUE(Send(Mailer)) << Mailer.ErrorList().value(0).ErrMsg.toStdString();
  const QList<QJsonObject> Mail = Events("mail");
  ASSERT_EQ(Mail.size(), 1);
  EXPECT_TRUE(Mail[0].value(QStringLiteral("tls")).toBool());
  EXPECT_EQ(Mail[0].value(QStringLiteral("client")).toString(), u"Keldra Client");
}

TEST_F(MailerEndToEnd, WrongKeyPasswordIsOneError)
{
  TmMailer Mailer({Pki("ca.pem"), Pki("client.pem"), Pki("client.key"), "wrong"});
  // In implicit mode TLS comes before any SMTP command, so an unusable client key stops the
  // delivery before EHLO with one seNoSecure error.
  Prepare(Mailer, StartServer(Tls("implicit")), stImplicit, false);
  EXPECT_FALSE(Send(Mailer));
  ASSERT_EQ(Mailer.ErrorList().size(), 1);
  EXPECT_EQ(Mailer.ErrorList()[0].ErrType, seNoSecure);
  EXPECT_TRUE(Events("ehlo").isEmpty());
}

TEST_F(MailerEndToEnd, RejectedRecipientWithContinue)
{
  TmMailer Mailer;
  Prepare(Mailer, StartServer({QStringLiteral("--reject"), QStringLiteral("a@keldra.test")}), stNone, false);
  // With continue set, the refused address is the only error and Send still returns false. The
  // message is still delivered, and it reaches b alone.
  Mailer.SetContinueOnFailedRecipient(true);
  EXPECT_FALSE(Send(Mailer));
  EXPECT_EQ(Mailer.ErrorList(), TSendErrors({{seFailedRecipient, QStringLiteral("a@keldra.test")}}));
  const QList<QJsonObject> Data = Events("data");
  ASSERT_EQ(Data.size(), 1);
  EXPECT_EQ(Data[0].value(QStringLiteral("to")).toVariant().toStringList(),
            QStringList{QStringLiteral("b@keldra.test")});
}

TEST_F(MailerEndToEnd, WrongPassword)
{
  TmMailer Mailer({Pki("ca.pem"), {}, {}, {}});
  Prepare(Mailer, StartServer(Tls("starttls") + Auth("LOGIN")), stRequired, true);
  Mailer.SetPassword(QStringLiteral("wrong ") + Password);
  EXPECT_FALSE(Send(Mailer));
  // The error text is the server's own reply. Because authentication comes before MAIL, no mail
  // event is recorded.
  EXPECT_EQ(Mailer.ErrorList(), TSendErrors({{seSmtp, QStringLiteral("Authentication Failed")}}));
  EXPECT_TRUE(Events("mail").isEmpty());
}

TEST_F(MailerEndToEnd, CertificateProblemsStopBeforeMail)
{
  const struct
  {
    const char* Name;
    const char* CaFile;
    const char* Cert;
    const char* Problem; // words of the error that name the problem
  } Rows[] = {
      {"untrusted_authority", "other-ca.pem", "server", "issuer certificate"},
      {"system_store_only", nullptr, "server", "issuer certificate"},
      {"wrong_host_name", "ca.pem", "misnamed", "host name"},
  };
  // Each row is tried with STARTTLS and with implicit TLS. A null CaFile gives an empty CA path,
  // leaving the mailer without ca.pem, so the chain fails just as it does with other-ca.
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Name);
    QFile::remove(FEvents);
    TmMailer Mailer({Row.CaFile ? Pki(Row.CaFile) : QString(), {}, {}, {}});
    for (const TSecTransfer Security : {stRequired, stImplicit}) {
      Prepare(Mailer,
              StartServer(Tls(Security == stImplicit ? "implicit" : "starttls", Row.Cert) + Auth("PLAIN")),
              Security, true);
      EXPECT_FALSE(Send(Mailer));
      ASSERT_EQ(Mailer.ErrorList().size(), 1);
      // A refused peer, not a missing secure transport.
      EXPECT_EQ(Mailer.ErrorList()[0].ErrType, seSmtp);
      EXPECT_TRUE(Mailer.ErrorList()[0].ErrMsg.contains(QStringLiteral("certificate was not accepted")))
          << Mailer.ErrorList()[0].ErrMsg.toStdString();
      EXPECT_TRUE(Mailer.ErrorList()[0].ErrMsg.contains(QLatin1String(Row.Problem)))
          << Mailer.ErrorList()[0].ErrMsg.toStdString();
      EXPECT_TRUE(Events("mail").isEmpty());
      FServer->Stop();
    }
  }
}

TEST_F(MailerEndToEnd, UnreachablePort)
{
  // Listening and then closing reserves a free loopback port that nothing serves, so the
  // connection is refused.
  QTcpServer Probe;
  ASSERT_TRUE(Probe.listen(QHostAddress::LocalHost));
  const std::uint16_t Port = Probe.serverPort();
  Probe.close();

  TmMailer Mailer;
  Prepare(Mailer, Port, stNone, false);
  EXPECT_FALSE(Send(Mailer));
  ASSERT_EQ(Mailer.ErrorList().size(), 1);
  EXPECT_EQ(Mailer.ErrorList()[0].ErrType, seSmtp);
  EXPECT_TRUE(Mailer.ErrorList()[0].ErrMsg.contains(u"refused", Qt::CaseInsensitive));
}

// A server that accepts and never answers ends in a read time-out instead of
// a wait without end.
TEST_F(MailerEndToEnd, SilentServerTimesOut)
{
  TmMailer Mailer;
  Prepare(Mailer, StartServer({QStringLiteral("--silent")}), stNone, false);
  // Only the short second value can end this wait; the expected text shows it is reported as a
  // read time-out.
  Mailer.SetTimeouts(30000, 300);
  EXPECT_FALSE(Send(Mailer));
  EXPECT_EQ(Mailer.ErrorList(), TSendErrors({{seSmtp, QStringLiteral("Read timed out.")}}));
}

// A server that answers one byte at a time keeps a delivery no longer than
// its time for the whole session, and a stop ends it at once.
TEST_F(MailerEndToEnd, ATricklingServerNeverKeepsTheSenderLong)
{
  TmMailer Mailer;
  // The server sends one byte every 0.05 seconds. Every read therefore succeeds within 30 seconds,
  // and only the third value, 2000 ms for the session, stops the delivery; the text turns it into
  // "2 seconds".
  Prepare(Mailer, StartServer({QStringLiteral("--drip"), QStringLiteral("0.05")}), stNone, false);
  Mailer.SetTimeouts(30000, 30000, 2000);
  EXPECT_FALSE(Send(Mailer));
  EXPECT_EQ(Mailer.ErrorList(),
            TSendErrors({{seSmtp, QStringLiteral("The server did not complete the delivery within 2 seconds.")}}));

  // A stop asked for while the server trickles.
  Mailer.SetTimeouts(30000, 30000);
  int Asked = 0;
  // Stops from the sixth poll onward. Asked above 5 shows that the mailer kept asking while the
  // server trickled.
  Mailer.StopRequested = [&Asked] { return ++Asked > 5; };
  EXPECT_FALSE(Send(Mailer));
  EXPECT_EQ(Mailer.ErrorList(), TSendErrors({{seUnknown, QStringLiteral("Sending was stopped.")}}));
  EXPECT_GT(Asked, 5);
}

TEST_F(MailerEndToEnd, InvalidAddressesNeverReachTheServer)
{
  TmMailer Mailer;
  Prepare(Mailer, StartServer({}), stNone, false);
  // A recipient holding CRLF and a command. The first Send fails before EHLO, so addresses are
  // checked before any connection is made.
  Mailer.Recipients().append({QString(), QStringLiteral("x@keldra.test>\r\nRSET")});
  EXPECT_FALSE(Send(Mailer));
  EXPECT_EQ(Mailer.ErrorList(), TSendErrors({{seFailedRecipient, QStringLiteral("x@keldra.test>\r\nRSET")}}));
  EXPECT_TRUE(Events("ehlo").isEmpty());

  // With continue set, the bad address is skipped and a@ and b@ still get the mail. That makes two
  // RCPT commands and one DATA; the first Send left no server events behind.
  Mailer.SetContinueOnFailedRecipient(true);
  EXPECT_FALSE(Send(Mailer));
  ASSERT_EQ(Events("data").size(), 1);
  EXPECT_EQ(Events("rcpt").size(), 2);
}

// Without a TLS backend a secure mode fails at once with the one error, and
// the plain mode still works.
TEST_F(MailerEndToEnd, WithoutTlsBackend)
{
  // A TLS backend can be chosen only before the process first uses TLS, so the test is skipped if
  // another test came first. The cert-only backend offers no TLS sessions.
  if (!QSslSocket::setActiveBackend(QStringLiteral("cert-only")))
    GTEST_SKIP() << "the TLS backend is chosen already in this process";
  TmMailer Mailer;
  ASSERT_FALSE(Mailer.TlsAvailable());
  const std::uint16_t Port = StartServer({});
  // Every secure mode, even stExplicit ("if available"), fails at once with the same error and
  // never reaches EHLO. The same server then accepts the plain delivery.
  for (const TSecTransfer Security : {stExplicit, stRequired, stImplicit}) {
    Prepare(Mailer, Port, Security, false);
    EXPECT_FALSE(Send(Mailer));
    EXPECT_EQ(Mailer.ErrorList(), TSendErrors({{seNoSecure, QStringLiteral("Error creating SSL session.")}}));
  }
  EXPECT_TRUE(Events("ehlo").isEmpty());
  Prepare(Mailer, Port, stNone, false);
  EXPECT_TRUE(Send(Mailer));
}

} // namespace

// The mailer without a server: the message file, extra headers, where the
// certificate files and the protocol log come from, and the log's lines.

#include "mail/core/Mailer.h"

#include "common/FileUtils.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Fixture that gives each test its own temporary folder; PathOf names files inside it, so every
// file these tests write or read stays in that folder.
class MailerFiles : public testing::Test
{
protected:
  // The assertion stops the test before any file is written when the temporary folder could not be
  // created.
  void SetUp() override { ASSERT_TRUE(FFolder.isValid()); }
  QString PathOf(const char* Name) const { return FFolder.filePath(QLatin1String(Name)); }

  QTemporaryDir FFolder;
};

TEST_F(MailerFiles, SaveToFile)
{
  TmMailer Mailer;
  Mailer.From() = {QStringLiteral("Keldra"), QStringLiteral("me@example.org")};
  Mailer.Recipients() = {{QString(), QStringLiteral("a@example.org")}};
  Mailer.SetSubject(QStringLiteral("Saved"));
  Mailer.AddToBody(QStringLiteral("Body"));
  // The two names differ only in case, and the checks below expect the later value to replace the
  // earlier one: the file holds "X-Test: two" and no "one".
  Mailer.AddExtraHeader(QStringLiteral("X-Test"), QStringLiteral("one"));
  Mailer.AddExtraHeader(QStringLiteral("x-test"), QStringLiteral("two"));
  ASSERT_TRUE(Mailer.SaveToFile(PathOf("mail.eml")));
  const QByteArray Saved = ReadFileBytes(PathOf("mail.eml"));
  EXPECT_TRUE(Saved.contains("\r\nX-Test: two\r\n"));
  EXPECT_FALSE(Saved.contains("one"));
  // Headers and body are separated by an empty CRLF line, and the body's last line also ends in
  // CRLF.
  EXPECT_TRUE(Saved.endsWith("\r\n\r\nBody\r\n"));

  // A missing attachment fails the save and leaves the old file.
  Mailer.Attachments().Add(PathOf("missing.txt"));
  // The save is expected to fail when an attachment file is missing, and the file from the first
  // save must keep its bytes.
  EXPECT_FALSE(Mailer.SaveToFile(PathOf("mail.eml")));
  EXPECT_EQ(ReadFileBytes(PathOf("mail.eml")), Saved);
  // Send reports it as its one error, before any connection.
  EXPECT_FALSE(Mailer.Send());
  // Exactly one error is expected, of type seUnknown, and its text names the missing file.
  ASSERT_EQ(Mailer.ErrorList().size(), 1);
  EXPECT_EQ(Mailer.ErrorList()[0].ErrType, seUnknown);
  EXPECT_TRUE(Mailer.ErrorList()[0].ErrMsg.contains(u"missing.txt"));
}

TEST_F(MailerFiles, CertificateFilesFromSettings)
{
  // Without settings the usual files of the program folder, when there.
  EXPECT_EQ(ReadMailerCertificates(PathOf("none.cfg"), FFolder.path()).CaFile, QString());
  WriteFileBytes(PathOf("keldraroot.pem"), "x");
  WriteFileBytes(PathOf("keldra.crt"), "x");
  // Once both files exist they are found in the given folder; no key file was created, so KeyFile
  // stays empty, and the key password falls back to a fixed default.
  TMailerCertificates Files = ReadMailerCertificates(PathOf("none.cfg"), FFolder.path());
  EXPECT_EQ(Files.CaFile, PathOf("keldraroot.pem"));
  EXPECT_EQ(Files.CertFile, PathOf("keldra.crt"));
  EXPECT_EQ(Files.KeyFile, QString());
  EXPECT_EQ(Files.KeyPassword, "MivrodaTelquin");

  // Named files are taken as named, a relative name in the program folder.
  WriteFileBytes(PathOf("Keldra.cfg"),
                 "[Security]\r\nSmtpCaFile=/etc/keldra/ca.pem\r\nSmtpClientCert=me.crt\r\n"
                 "SmtpClientKey=me.key\r\nSmtpKeyPassword=Schlüssel\r\n");
  // From the [Security] section the absolute CA path is kept as written, the relative certificate
  // and key names are joined to the program folder, and the password comes back as UTF-8 bytes.
  Files = ReadMailerCertificates(PathOf("Keldra.cfg"), FFolder.path());
  EXPECT_EQ(Files.CaFile, u"/etc/keldra/ca.pem");
  EXPECT_EQ(Files.CertFile, PathOf("me.crt"));
  EXPECT_EQ(Files.KeyFile, PathOf("me.key"));
  EXPECT_EQ(Files.KeyPassword, QStringLiteral("Schlüssel").toUtf8());
}

TEST_F(MailerFiles, ProtocolLog)
{
  TEnvironment Environment;
  // The default log name is expected to follow this environment variable, so it lands in the test
  // folder.
  Environment.Set("XDG_RUNTIME_DIR", FFolder.path());
  EXPECT_EQ(DefaultSmtpLogName(), PathOf("SmtpLog.txt"));
  EXPECT_EQ(TmMailer().Logname(), PathOf("SmtpLog.txt"));

  // 12 ms is written as ".012": milliseconds always take three digits.
  const QDateTime Time(QDate(2024, 5, 6), QTime(7, 8, 9, 12));
  EXPECT_EQ(SmtpLogLine(lkRecv, Time, QStringLiteral("250 OK")), u"Recv 2024-05-06 07:08:09.012: 250 OK");
  // CRLF becomes <EOL>, a lone LF <LF> and a lone CR <CR>, so each log record stays on one line.
  EXPECT_EQ(SmtpLogLine(lkSent, Time, QStringLiteral("a\r\nb\nc\rd")),
            u"Sent 2024-05-06 07:08:09.012: a<EOL>b<LF>c<CR>d");
  EXPECT_EQ(SmtpLogLine(lkStat, Time, QString()), u"Stat 2024-05-06 07:08:09.012: ");

  TSmtpProtocolLog Log;
  Log.SetFileName(PathOf("smtp.log"));
  // A write before Open is dropped; the check below confirms the text never reaches the file.
  Log.Write(lkStat, QStringLiteral("not open yet"));
  // Open returns 0 on success. Each Open writes a rule of 46 '=' between CRLFs, and the second
  // Open appends, so the file starts with the first rule and ends with "first" followed by the
  // second rule.
  ASSERT_EQ(Log.Open(), 0);
  Log.Write(lkStat, QStringLiteral("first"));
  Log.Close();
  ASSERT_EQ(Log.Open(), 0);
  Log.Close();
  const QByteArray Text = ReadFileBytes(PathOf("smtp.log"));
  const QByteArray Rule = "\r\n" + QByteArray(46, '=') + "\r\n";
  EXPECT_TRUE(Text.startsWith(Rule));
  EXPECT_TRUE(Text.endsWith(": first\r\n" + Rule));
  EXPECT_FALSE(Text.contains("not open yet"));
  // The log is expected to be readable and writable by its owner only.
  EXPECT_EQ(ModeOf(PathOf("smtp.log")), 0600u);
}

} // namespace

// The report-mail settings in task and settings files, the recipient
// prefixes, the settings check and the test mail's set-up and report.

#include "mail/core/MailData.h"
#include "mail/core/Mailer.h"
#include "mail/core/TestMail.h"

#include "common/Crypt.h"
#include "common/IniFileUtils.h"
#include "common/InitProg.h"
#include "common/KeldraUtils.h"
#include "common/SafeWrite.h"
#include "common/StringUtils.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>

namespace {

// Fixture for the settings tests. Each test gets its own temporary folder, so a file written by
// one test is never seen by another, and the folder is removed when the fixture is destroyed.
class MailSettings : public testing::Test
{
protected:
  void SetUp() override
  {
    // If the temporary folder could not be made, the ASSERT ends the test here, before any test
    // writes into a path under a folder that does not exist.
    ASSERT_TRUE(FFolder.isValid());
    FFile = FFolder.filePath(QStringLiteral("task.buj"));
  }

  // Every field is set to something other than its default, so a round trip that drops or swaps a
  // field fails the comparison. The password mixes accented, euro and CJK characters. The
  // recipients carry each of the three prefixes. One attachment has a blank, and one has a comma
  // plus a type after a bar.
  TMailData Sample() const
  {
    TMailData Data;
    Data.SMTP = QStringLiteral("smtp.example.org");
    Data.Port = 587;
    Data.Username = QStringLiteral("backup");
    Data.Password = QStringLiteral("Pässwörd€ 密码");
    Data.Sender = QStringLiteral("Keldra");
    Data.ReplyTo = QStringLiteral("admin@example.org");
    Data.Recipients = QStringLiteral("a@example.org,#b@example.org,*c@example.org");
    Data.Subject = QStringLiteral("%taskname% - %status%");
    // JoinCommaList quotes entries that need it. The round-trip test expects each entry's stored
    // value in that quoted form, one key per attachment.
    Data.Attachments =
        JoinCommaList({QStringLiteral("/data/plain.txt"), QStringLiteral("/data/with blank.txt"),
                       QStringLiteral("/data/a,b.log|text/plain")});
    // The zip password. The round-trip test checks that it does not appear as readable text in the
    // file.
    Data.CryptKey = "zip-secret";
    Data.SecureMode = stRequired;
    Data.LogMode = mmError;
    Data.ZipMode = zmEncrypt;
    return Data;
  }

  // Section [Mail] of a file holding Lines.
  TMailData ReadLines(const QByteArray& Lines)
  {
    // The file holds the section header, CRLF line ends and then Lines exactly as given, and is
    // read into a default TMailData. Each key absent from Lines therefore shows the reader's
    // default. With empty Lines, the section exists but has no keys.
    WriteFileBytes(FFile, "[Mail]\r\n" + Lines);
    const TUnicodeIniFile Ini = TUnicodeIniFile::CreateForRead(FFile);
    TMailData Data;
    ReadMailData(Ini, QStringLiteral("Mail"), Data);
    return Data;
  }

  // Created with the fixture; FFile is only set once SetUp has checked that the folder is valid.
  QTemporaryDir FFolder;
  QString FFile;
};

// Writes Sample, reads it back into a fresh struct, then looks at the raw file to see how the
// secrets and some single keys were stored.
TEST_F(MailSettings, RoundTripKeepsEverythingAndHidesPasswords)
{
  const TMailData Written = Sample();
  {
    // The inner scope ends the writing object before the file is opened for reading. UpdateFile is
    // the call that puts the values on disk.
    TUnicodeIniFile Ini = TUnicodeIniFile::CreateForWrite(FFile, false);
    WriteMailData(Ini, QStringLiteral("Mail"), Written);
    Ini.UpdateFile();
  }
  const TUnicodeIniFile Ini = TUnicodeIniFile::CreateForRead(FFile);
  TMailData Read;
  ReadMailData(Ini, QStringLiteral("Mail"), Read);
  // Compares the whole struct, so the password, the zip key and the joined attachments must all
  // come back unchanged.
  EXPECT_EQ(Read, Written);

  // Skips the first two bytes of the file and reads the rest as UTF-16, so the searches below
  // match stored characters rather than bytes.
  const QString Text =
      QString::fromUtf16(reinterpret_cast<const char16_t*>(ReadFileBytes(FFile).constData() + 2));
  // Only the start of the password is searched for, which also catches a stored value that keeps
  // that part readable.
  EXPECT_FALSE(Text.contains(QStringLiteral("Pässwörd")));
  EXPECT_FALSE(Text.contains(QStringLiteral("zip-secret")));
  // stRequired is stored under the key UseTLS as its ordinal, 2.
  EXPECT_EQ(Ini.ReadString(QStringLiteral("Mail"), QStringLiteral("UseTLS"), QString()), u"2");
  // Entries are kept whole and quoted as in the comma text.
  EXPECT_EQ(Ini.ReadString(QStringLiteral("Mail"), QStringLiteral("Attachment1"), QString()),
            u"\"/data/with blank.txt\"");
  // Numbering starts at Attachment0 for the plain path. The comma entry keeps its type after the
  // bar inside the same quoted value.
  EXPECT_EQ(Ini.ReadString(QStringLiteral("Mail"), QStringLiteral("Attachment2"), QString()),
            u"\"/data/a,b.log|text/plain\"");
}

// A file that holds the mail password is owner-only, whether it is new or
// was readable by others before.
TEST_F(MailSettings, FileWithPasswordIsOwnerOnly)
{
  // Two passes: a new file, and an existing file that is first made readable by group and others.
  // The write must narrow the mode in both cases.
  for (const bool Existing : {false, true}) {
    QFile::remove(FFile);
    if (Existing) {
      WriteFileBytes(FFile, "[Global]\r\nName=x\r\n");
      // The assert makes sure the file really was 0644 before the write, so a 0600 result in the
      // second pass comes from the write itself.
      ASSERT_EQ(chmod(QFile::encodeName(FFile).constData(), 0644), 0);
    }
    TUnicodeIniFile Ini = TUnicodeIniFile::CreateForWrite(FFile, false);
    WriteMailData(Ini, QStringLiteral("Mail"), Sample());
    Ini.UpdateFile();
    // Existing is streamed into the failure message, so a failure tells which pass went wrong.
    EXPECT_EQ(ModeOf(FFile), 0600u) << Existing;
  }
}

// Reads hand-made sections: missing keys, the older SendLog key, and ordinals outside their
// ranges. Each one must map to a defined mode and port.
TEST_F(MailSettings, OlderAndOddSections)
{
  // Builds an Encrypt line that deciphers to a zip password. With it, AsZip=2 reads as zmEncrypt;
  // without it, the same AsZip=2 reads only as zmYes.
  const QByteArray Key = BuildSettingsKey(SettingsKeyText(QString()));
  const QByteArray Encrypt = "Encrypt=" + EncryptSettingString(Key, "zip", 64, false) + "\r\n";
  // One row per section body: the modes and port it must read as. The empty row shows the
  // defaults: no log, no zip, no TLS and port 25. In ordinals_out_of_range, the out-of-range
  // values fall back to those defaults, while the valid Port is still read.
  const struct
  {
    const char* Name;
    QByteArray Lines;
    TMailMode LogMode;
    TZipMode ZipMode;
    TSecTransfer Secure;
    std::int32_t Port;
  } Rows[] = {
      {"empty", "", mmNone, zmNo, stNone, 25},
      {"old_send_log", "SendLog=1\r\n", mmAlways, zmNo, stNone, 25},
      {"attach_log_wins", "SendLog=1\r\nAttachLog=2\r\n", mmError, zmNo, stNone, 25},
      {"encrypted_zip_without_password", "AsZip=2\r\n", mmNone, zmYes, stNone, 25},
      {"encrypted_zip_with_password", "AsZip=2\r\n" + Encrypt, mmNone, zmEncrypt, stNone, 25},
      {"ordinals_out_of_range", "UseTLS=7\r\nAttachLog=-1\r\nAsZip=3\r\nPort=465\r\n", mmNone, zmNo, stNone,
       465},
      {"implicit", "UseTLS=3\r\n", mmNone, zmNo, stImplicit, 25},
  };
  // ReadLines rewrites the file for each row, so rows do not affect each other. The row name tags
  // each failure.
  for (const auto& Row : Rows) {
    const TMailData Data = ReadLines(Row.Lines);
    EXPECT_EQ(Data.LogMode, Row.LogMode) << Row.Name;
    EXPECT_EQ(Data.ZipMode, Row.ZipMode) << Row.Name;
    EXPECT_EQ(Data.SecureMode, Row.Secure) << Row.Name;
    EXPECT_EQ(Data.Port, Row.Port) << Row.Name;
  }

  // A password that does not decipher reads as empty.
  EXPECT_TRUE(ReadLines("Password=not a stored password\r\n").Password.isEmpty());

  // The next write drops the old key.
  TUnicodeIniFile Ini = TUnicodeIniFile::CreateForWrite(FFile, false);
  // SendLog=1 reads as mmAlways. Writing that data stores the mode under AttachLog and removes
  // SendLog, so the older key is gone after one save.
  WriteMailData(Ini, QStringLiteral("Mail"), ReadLines("SendLog=1\r\n"));
  EXPECT_FALSE(Ini.ValueExists(QStringLiteral("Mail"), QStringLiteral("SendLog")));
  EXPECT_EQ(Ini.ReadInteger(QStringLiteral("Mail"), QStringLiteral("AttachLog"), -1), int(mmAlways));
}

// Twelve attachments are all written and all read back: the ten-entry limit
// belongs to the dialog's add buttons, not to the file.
TEST_F(MailSettings, AttachmentsBeyondTenAndGaps)
{
  // Twelve paths, each containing a blank and a comma, so the quoting of every entry is tested
  // beyond the tenth.
  TMailData Data = Sample();
  QStringList Twelve;
  for (int I = 0; I < 12; ++I)
    Twelve << QStringLiteral("/logs/run %1, part.log").arg(I);
  Data.Attachments = JoinCommaList(Twelve);
  TUnicodeIniFile Ini = TUnicodeIniFile::CreateForWrite(FFile, false);
  WriteMailData(Ini, QStringLiteral("Mail"), Data);
  // Numbering starts at zero, so Attachment11 is the twelfth entry.
  EXPECT_TRUE(Ini.ValueExists(QStringLiteral("Mail"), QStringLiteral("Attachment11")));
  TMailData Read;
  ReadMailData(Ini, QStringLiteral("Mail"), Read);
  // Read back from the same in-memory object, without UpdateFile, so this tests the key scheme
  // rather than the file.
  EXPECT_EQ(SplitCommaList(Read.Attachments), Twelve);

  // Empty values are skipped; the first missing key ends the list.
  EXPECT_EQ(
      SplitCommaList(
          ReadLines("Attachment0=/a\r\nAttachment1=\r\nAttachment2=/b\r\nAttachment4=/c\r\n").Attachments),
      QStringList({QStringLiteral("/a"), QStringLiteral("/b")}));
}

// No prefix means rsAlways, '#' means rsOnError, '*' means rsNever. The prefix is removed from the
// address, and joining puts it back in front.
TEST(MailRecipients, PrefixesRoundTrip)
{
  const QString Text = QStringLiteral("a@example.org,#b@example.org,*c@example.org");
  const QList<TMailRecipient> Recipients = SplitRecipients(Text);
  EXPECT_EQ(Recipients, (QList<TMailRecipient>{{QStringLiteral("a@example.org"), rsAlways},
                                               {QStringLiteral("b@example.org"), rsOnError},
                                               {QStringLiteral("c@example.org"), rsNever}}));
  EXPECT_EQ(JoinRecipients(Recipients), Text);
  // Blanks around entries are trimmed and empty entries dropped: ", a@x ,,#b@y," becomes two
  // recipients, joined with no spaces.
  EXPECT_EQ(JoinRecipients(SplitRecipients(QStringLiteral(", a@x ,,#b@y,"))), u"a@x,#b@y");
}

// Each row fixes all the earlier faults and leaves one later field at fault, which pins the order
// of the checks: server, user, recipient count, reply address. A user of one blank counts as
// missing. A reply address is demanded when the sender is a plain name, and not when the sender is
// an address.
TEST(MailSettingsCheck, FirstFaultWins)
{
  const QString At = QStringLiteral("me@example.org");
  const QString Name = QStringLiteral("Keldra");
  const struct
  {
    QString Server, User;
    qsizetype Recipients;
    QString Sender, ReplyTo;
    TMailSettingsFault Fault;
  } Rows[] = {
      {QString(), QString(), 0, Name, QString(), mfNoServer},
      {QStringLiteral("smtp"), QStringLiteral(" "), 0, Name, QString(), mfNoUser},
      {QStringLiteral("smtp"), QStringLiteral("u"), 0, Name, QString(), mfNoRecipient},
      {QStringLiteral("smtp"), QStringLiteral("u"), 1, Name, Name, mfNoReplyAddress},
      {QStringLiteral("smtp"), QStringLiteral("u"), 1, Name, At, mfNone},
      {QStringLiteral("smtp"), QStringLiteral("u"), 1, At, QString(), mfNone},
  };
  // Recipients is passed as a count, so the check does not read the recipient text itself.
  for (const auto& Row : Rows)
    EXPECT_EQ(CheckMailSettings(Row.Server, Row.User, Row.Recipients, Row.Sender, Row.ReplyTo), Row.Fault);
}

// Settings with implicit TLS on port 465 and a reply address. FNow fixes the time, so the
// subject's date text can be predicted.
class TestMail : public testing::Test
{
protected:
  void SetUp() override
  {
    // ProgramVersionInfo is global, and the body and User-Agent tests expect the name and version
    // set here. It is therefore set again before every test.
    ProgramVersionInfo.InternalName = QStringLiteral("KeldraMail");
    ProgramVersionInfo.Version = QStringLiteral("6.0.0.12");
    FSettings.SMTP = QStringLiteral("smtp.example.org");
    FSettings.Port = 465;
    FSettings.Username = QStringLiteral("backup");
    FSettings.Password = QStringLiteral("pw");
    FSettings.SecureMode = stImplicit;
    FSettings.ReplyTo = QStringLiteral("admin@example.org");
  }

  TMailData FSettings;
  TmMailer FMailer;
  // Passed to PrepareTestMail as the time shown in the subject.
  const QDateTime FNow{QDate(2024, 5, 6), QTime(7, 8)};
};

TEST_F(TestMail, SenderAndMessage)
{
  // An attachment and a body line are added before the set-up. The later checks of an empty
  // attachment list and a one-line body then show that PrepareTestMail clears both.
  FMailer.Attachments().Add(QStringLiteral("/old/attachment"));
  FMailer.AddToBody(QStringLiteral("old body"));
  // A sender that is an address becomes the From address. A sender that is only the default name
  // gets the reply address instead. In both passes the display name is the one in Expected.
  for (const bool Address : {true, false}) {
    FSettings.Sender = Address ? QStringLiteral("backup@example.org") : QStringLiteral("Keldra");
    PrepareTestMail(FMailer, FSettings, {QStringLiteral("a@x.org"), QStringLiteral("b@x.org")}, FNow);
    const TMailAddress Expected{QStringLiteral("Keldra"), Address ? QStringLiteral("backup@example.org")
                                                                  : QStringLiteral("admin@example.org")};
    EXPECT_EQ(FMailer.From(), Expected);
    // The second extra header, Sender, must carry the same address as From. This relies on the
    // header order checked at the end of this test.
    EXPECT_EQ(FMailer.ExtraHeaders().value(1).second, FMailer.From().Address);
  }
  // A sender name other than the default becomes the display name, with the reply address behind
  // it.
  FSettings.Sender = QStringLiteral("Backup robot");
  PrepareTestMail(FMailer, FSettings, {QStringLiteral("a@x.org")}, FNow);
  EXPECT_EQ(FMailer.From(),
            (TMailAddress{QStringLiteral("Backup robot"), QStringLiteral("admin@example.org")}));

  // Built with the current locale's short format, so the expectation holds in any locale the tests
  // run under.
  EXPECT_EQ(FMailer.Subject(), QStringLiteral("Keldra: Mail delivery test on ") +
                                   QLocale().toString(FNow, QLocale::ShortFormat));
  EXPECT_EQ(FMailer.Body(), QStringList{QStringLiteral("This is a test mail from KeldraMail (6.0.0.12)")});
  EXPECT_EQ(FMailer.HeloName(), u"Keldra");
  EXPECT_EQ(FMailer.Host(), u"smtp.example.org");
  EXPECT_EQ(FMailer.Port(), 465);
  EXPECT_EQ(FMailer.SecureTransfer(), stImplicit);
  EXPECT_TRUE(FMailer.Attachments().AttachedFiles().isEmpty());
  // The protocol log goes to a fixed file name in MainLogFolder.
  EXPECT_EQ(FMailer.Logname(), MainLogFolder() + QStringLiteral("KeldraSmtp.log"));
  // The order matters: User-Agent, Sender, Reply-To. The Sender header carries the reply address
  // here, because the sender was a plain name.
  EXPECT_EQ(FMailer.ExtraHeaders(), (QList<std::pair<QString, QString>>{
                                        {QStringLiteral("User-Agent"), ProgramVersionLine(3)},
                                        {QStringLiteral("Sender"), QStringLiteral("admin@example.org")},
                                        {QStringLiteral("Reply-To"), QStringLiteral("admin@example.org")}}));
}

TEST_F(TestMail, Reports)
{
  // Failed starts true, so the check below shows that a successful report clears it. The
  // recipients are joined with a comma and a blank after a CRLF.
  PrepareTestMail(FMailer, FSettings, {QStringLiteral("a@x.org"), QStringLiteral("b@x.org")}, FNow);
  bool Failed = true;
  EXPECT_EQ(TestMailReport(FMailer, true, Failed), u"Mail notifications were sent to:\r\na@x.org, b@x.org");
  EXPECT_FALSE(Failed);

  // No connection was made, so the report names the one error.
  FMailer.SetPort(1);
  FMailer.SetHost(QStringLiteral("127.0.0.1"));
  FMailer.SetSecureTransfer(stNone);
  // An entry whose address is not an address. The report names only this entry, not the two valid
  // recipients.
  FMailer.Recipients().append({QString(), QStringLiteral("bad address")});
  EXPECT_FALSE(FMailer.Send());
  EXPECT_EQ(TestMailReport(FMailer, false, Failed),
            u"Error during mail delivery (SMTP: 127.0.0.1:1)\r\n - Could not deliver mail to bad address!");
  // A failed delivery sets Failed.
  EXPECT_TRUE(Failed);
}

// A protocol log that is a link is not written through; the report tells it
// after what happened to the mail.
TEST_F(TestMail, AProtocolLogThatIsALinkIsToldInTheReport)
{
  // The folder holds a log path that is a symbolic link, so the mailer must refuse to write
  // through it.
  const QTemporaryDir Folder;
  PrepareTestMail(FMailer, FSettings, {QStringLiteral("a@x.org")}, FNow);
  const QString Log = Folder.filePath(QStringLiteral("KeldraSmtp.log"));
  FMailer.SetLogname(Log);
  // Log is made a link to a file in the same folder that does not exist. The last check shows that
  // nothing created that file.
  MakeLink(Folder.filePath(QStringLiteral("elsewhere.log")), Log);
  // ELOOP is the errno that an open refusing to follow a final symbolic link returns. Turning
  // logging off again returns 0.
  EXPECT_EQ(FMailer.SetWriteLogFile(true), ELOOP);
  EXPECT_EQ(FMailer.SetWriteLogFile(false), 0);
  bool Failed = true;
  // The log error is added after the success text, even though logging was switched off
  // afterwards. The error is kept, and it does not count as a failed mail.
  EXPECT_EQ(TestMailReport(FMailer, true, Failed),
            QStringLiteral("Mail notifications were sent to:\r\na@x.org\r\n") + LogFileErrorText(Log, ELOOP));
  EXPECT_FALSE(Failed);
  // Nothing was written through the link to its target.
  EXPECT_FALSE(QFile::exists(Folder.filePath(QStringLiteral("elsewhere.log"))));
}

} // namespace

// MIME messages as the mailer writes them, compared byte for byte with golden
// texts, and read back by Python's e-mail parser.

#include "mail/core/MimeMessage.h"

#include "common/Exceptions.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// Turns the bare-LF golden texts into CRLF lines as the builder writes them; a literal that
// already held CRLF would come out with a doubled CR.
QByteArray Crlf(const char* Text)
{
  return QByteArray(Text).replace("\n", "\r\n");
}

// Fixes date, Message-ID and the boundary suffix "B1", so the output is the same on every run; the
// offset sets the zone, e.g. 3600 gives "+0100" and -5*3600-1800 gives "-0530".
TMimeStamp Stamp(int OffsetSeconds)
{
  return {QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9), QTimeZone(OffsetSeconds)), "abc@example.org", "B1"};
}

// A message with all there is: names that need quoting and encoding, a
// subject that takes three words, a body that needs quoted-printable, extra
// headers that must not add a line or a second Date, and attachments typed
// by extension, by a bare subtype and by a full type, one with a name beyond
// ASCII.
class MimeFull : public testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(FFolder.isValid());
    WriteFileBytes(FFolder.filePath(QStringLiteral("report.txt")), "hello\nworld\n");
    // The length 9 is passed explicitly because the data starts with a NUL byte, where a plain C
    // string would end.
    WriteFileBytes(FFolder.filePath(QStringLiteral("Bericht März.bin")), QByteArray("\x00\x01\x02"
                                                                                    "binary",
                                                                                    9));
    FMessage.From = {QStringLiteral("Keldra"), QStringLiteral("me@example.org")};
    FMessage.Recipients = {{QString(), QStringLiteral("a@example.org")},
                           {QStringLiteral("Müller, Hans"), QStringLiteral("b@example.org")}};
    FMessage.CCList = {{QStringLiteral("Doe, John"), QStringLiteral("c@example.org")}};
    // The BCC address must not appear in any header: the golden text has no Bcc line and Python
    // reads Bcc as None.
    FMessage.BCCList = {{QString(), QStringLiteral("hidden@example.org")}};
    FMessage.Subject = QStringLiteral(
        "Größenbericht für die Sicherung vom Montag mit sehr langem Betreff, der umgebrochen wird");
    // The third line holds 205 characters: the golden text breaks it into lines of 75 characters
    // plus a soft "=", and its trailing space becomes "=20".
    FMessage.Body = {QStringLiteral("Grüße aus Köln"), QStringLiteral("plain ascii line"),
                     QString(200, u'x') + QStringLiteral(" end ")};
    FMessage.ContentType = ctUtf8;
    const QString Folder = FFolder.path();
    // Each entry is a path, optionally followed by "|" and a type: by extension, as a bare subtype
    // and as a full type whose text after the first "|" is taken whole.
    FMessage.Attachments = {Folder + QStringLiteral("/report.txt"),
                            Folder + QStringLiteral("/report.txt|zip"),
                            Folder + QStringLiteral("/Bericht März.bin|text/plain|x")};
    // As the golden text shows, the empty value, the second Date and the name with a space are
    // dropped, and the CRLF inside X-Inject's value becomes two spaces, so no Bcc header line
    // appears.
    FMessage.ExtraHeaders = {{QStringLiteral("User-Agent"), QStringLiteral("Keldra 6")},
                             {QStringLiteral("Reply-To"), QStringLiteral("r@example.org")},
                             {QStringLiteral("X-Empty"), QString()},
                             {QStringLiteral("Date"), QStringLiteral("never")},
                             {QStringLiteral("Bad Name"), QStringLiteral("v")},
                             {QStringLiteral("X-Inject"), QStringLiteral("a\r\nBcc: evil@example.org")}};
  }

  QTemporaryDir FFolder;
  TMailMessage FMessage;
};

TEST_F(MimeFull, Golden)
{
  // The subject is folded into three encoded words on continuation lines; a name with a comma is
  // quoted, or encoded as one word when it is not ASCII; the non-ASCII file name gets an encoded
  // name= and a percent-encoded filename*.
  EXPECT_EQ(BuildMimeMessage(FMessage, Stamp(3600)).toStdString(),
            Crlf(R"(Date: Mon, 06 May 2024 07:08:09 +0100
Message-ID: <abc@example.org>
From: Keldra <me@example.org>
To: a@example.org, =?UTF-8?B?TcO8bGxlciwgSGFucw==?= <b@example.org>
Cc: "Doe, John" <c@example.org>
Subject: =?UTF-8?B?R3LDtsOfZW5iZXJpY2h0IGbDvHIgZGllIFNpY2hlcnVuZyB2b20g?=
 =?UTF-8?B?TW9udGFnIG1pdCBzZWhyIGxhbmdlbSBCZXRyZWZmLCBkZXIgdW1n?=
 =?UTF-8?B?ZWJyb2NoZW4gd2lyZA==?=
MIME-Version: 1.0
User-Agent: Keldra 6
Reply-To: r@example.org
X-Inject: a  Bcc: evil@example.org
Content-Type: multipart/mixed; boundary="=_KeldraMixed_B1"

--=_KeldraMixed_B1
Content-Type: text/plain; charset=utf-8
Content-Transfer-Encoding: quoted-printable

Gr=C3=BC=C3=9Fe aus K=C3=B6ln
plain ascii line
xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx=
xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx=
xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx end=20
--=_KeldraMixed_B1
Content-Type: text/plain; name="report.txt"
Content-Transfer-Encoding: base64
Content-Disposition: attachment; filename="report.txt"

aGVsbG8Kd29ybGQK
--=_KeldraMixed_B1
Content-Type: application/zip; name="report.txt"
Content-Transfer-Encoding: base64
Content-Disposition: attachment; filename="report.txt"

aGVsbG8Kd29ybGQK
--=_KeldraMixed_B1
Content-Type: text/plain|x; name="=?UTF-8?B?QmVyaWNodCBNw6Ryei5iaW4=?="
Content-Transfer-Encoding: base64
Content-Disposition: attachment; filename*=UTF-8''Bericht%20M%C3%A4rz.bin

AAECYmluYXJ5
--=_KeldraMixed_B1--
)")
                .toStdString());
}

// What a reader makes of it: Python's parser with the modern policy decodes
// every header and part and finds no defect.
TEST_F(MimeFull, ReadBackByPython)
{
  const QString File = FFolder.filePath(QStringLiteral("message.eml"));
  // The built bytes go to a file, so the parser reads exactly what the builder made.
  WriteFileBytes(File, BuildMimeMessage(FMessage, Stamp(3600)));
  // Prints the decoded Subject, To, Cc and Bcc, the count of Date headers, then each leaf part's
  // type, file name and content (body lines joined by "|", attachments as byte reprs), then any
  // defects.
  const char* Script = R"PY(
import email, sys
from email import policy
m = email.message_from_bytes(open(sys.argv[1], 'rb').read(), policy=policy.default)
print(m['Subject']); print(m['To']); print(m['Cc']); print(m['Bcc']); print(len(m.get_all('Date')))
for p in m.walk():
    if not p.is_multipart():
        c = p.get_content()
        print(p.get_content_type(), p.get_filename(), '|'.join(c.splitlines()) if not p.get_filename() else repr(c if isinstance(c, bytes) else c.encode()))
print(m.defects or 'no defects')
)PY";
  QProcess Python;
  // Relies on /usr/bin/python3 and waits at most 30 seconds; on failure the script's stderr is
  // appended to the message.
  Python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(Script), File});
  ASSERT_TRUE(Python.waitForFinished(30000));
  // The quoted-printable body reads back with its trailing space and unbroken line, and Bcc is
  // absent, so only one Date header is present.
  EXPECT_EQ(QString::fromUtf8(Python.readAllStandardOutput()).toStdString(),
            "Größenbericht für die Sicherung vom Montag mit sehr langem Betreff, der umgebrochen wird\n"
            "a@example.org, \"Müller, Hans\" <b@example.org>\n"
            "\"Doe, John\" <c@example.org>\n"
            "None\n"
            "1\n"
            "text/plain None Grüße aus Köln|plain ascii line|" +
                std::string(200, 'x') +
                " end \n"
                "text/plain report.txt b'hello\\nworld\\n'\n"
                "application/zip report.txt b'hello\\nworld\\n'\n"
                "text/plain|x Bericht März.bin b'\\x00\\x01\\x02binary'\n"
                "no defects\n")
      << Python.readAllStandardError().toStdString();
}

TEST_F(MimeFull, MissingAttachmentThrows)
{
  FMessage.Attachments << FFolder.filePath(QStringLiteral("gone.txt"));
  // A missing attachment is reported by an EFOpenError exception rather than a partial message.
  EXPECT_THROW(BuildMimeMessage(FMessage, Stamp(0)), EFOpenError);
}

TEST(MimeMessage, HtmlWithAndWithoutPlainBody)
{
  TMailMessage Message;
  Message.From = {QString(), QStringLiteral("me@example.org")};
  Message.Recipients = {{QString(), QStringLiteral("a@example.org")}};
  Message.Subject = QStringLiteral("Report");
  // The "." line stays single here; doubling leading dots is done by the SMTP client's
  // DotStuffMessage, not by the builder.
  Message.Body = {QStringLiteral("Backup done."), QStringLiteral(".")};
  Message.HTMLBody = {QStringLiteral("<p>Backup done.</p>")};
  Message.ContentType = ctHtml;
  // mpHigh is written as "X-Priority: 2 (High)".
  Message.Priority = mpHigh;
  const QByteArray Head = Crlf(R"(Date: Mon, 06 May 2024 07:08:09 -0530
Message-ID: <abc@example.org>
From: me@example.org
To: a@example.org
Subject: Report
MIME-Version: 1.0
X-Priority: 2 (High)
)");
  // With both bodies under ctHtml the result is multipart/alternative, plain part first;
  // ASCII-only text is sent as 7bit.
  EXPECT_EQ(BuildMimeMessage(Message, Stamp(-5 * 3600 - 1800)).toStdString(),
            (Head + Crlf(R"(Content-Type: multipart/alternative; boundary="=_KeldraAlt_B1"

--=_KeldraAlt_B1
Content-Type: text/plain; charset=utf-8
Content-Transfer-Encoding: 7bit

Backup done.
.
--=_KeldraAlt_B1
Content-Type: text/html; charset=utf-8
Content-Transfer-Encoding: 7bit

<p>Backup done.</p>
--=_KeldraAlt_B1--
)"))
                .toStdString());

  // Without a plain body the HTML is the whole message body, without a multipart wrapper.
  Message.Body.clear();
  EXPECT_EQ(BuildMimeMessage(Message, Stamp(-5 * 3600 - 1800)).toStdString(),
            (Head + Crlf(R"(Content-Type: text/html; charset=utf-8
Content-Transfer-Encoding: 7bit

<p>Backup done.</p>
)"))
                .toStdString());

  // The HTML body is for ctHtml only.
  Message.ContentType = ctUtf8;
  // With ctUtf8 the HTML body is left out entirely.
  EXPECT_FALSE(BuildMimeMessage(Message, Stamp(0)).contains("<p>"));
}

TEST(MimeMessage, QuotedPrintable)
{
  // Each row pairs input with expected output: "=" is escaped, a space or tab before a line break
  // is escaped, inner spaces are kept, and bytes above 0x7F become "=" plus two uppercase hex
  // digits.
  const struct
  {
    QByteArray In, Out;
  } Rows[] = {
      {"plain\r\n", "plain\r\n"},
      {"a=b\r\n", "a=3Db\r\n"},
      {"trailing \r\ntab\t\r\n", "trailing=20\r\ntab=09\r\n"},
      {"inner space stays\r\n", "inner space stays\r\n"},
      {"K\xc3\xb6ln", "K=C3=B6ln"},
      // 76 characters fit a line; one more needs a soft break, and an escape
      // is never cut.
      {QByteArray(76, 'a') + "\r\n", QByteArray(76, 'a') + "\r\n"},
      {QByteArray(77, 'a'), QByteArray(75, 'a') + "=\r\naa"},
      {QByteArray(74, 'a') + "\xff", QByteArray(74, 'a') + "=\r\n=FF"},
  };
  for (const auto& Row : Rows)
    EXPECT_EQ(QuotedPrintable(Row.In), Row.Out) << Row.In.toStdString();
}

TEST(MimeMessage, HeaderTexts)
{
  EXPECT_EQ(EncodeHeaderText(QStringLiteral("plain")), "plain");
  // A line break inside header text becomes two spaces, so it cannot start a new header.
  EXPECT_EQ(EncodeHeaderText(QStringLiteral("two\r\nlines")), "two  lines");
  // Text that looks like an encoded word is encoded, so it reads back as typed.
  EXPECT_EQ(EncodeHeaderText(QStringLiteral("=?x?")), "=?UTF-8?B?PT94Pw==?=");
  // A long text of three-byte characters: no word beyond 75 characters, no
  // character cut in two.
  const QByteArray Long = EncodeHeaderText(QString(40, QChar(0x20AC)));
  for (const QByteArray& Word : Long.split(' ')) {
    EXPECT_LE(Word.size(), 75);
    const QByteArray Bytes = QByteArray::fromBase64(Word.mid(10, Word.size() - 12));
    EXPECT_EQ(Bytes.size() % 3, 0) << Word.toStdString();
  }

  const struct
  {
    TMailAddress Address;
    QByteArray Text;
  } Rows[] = {
      {{QString(), QStringLiteral("a@b.org")}, "a@b.org"},
      {{QStringLiteral("Keldra"), QStringLiteral("a@b.org")}, "Keldra <a@b.org>"},
      {{QStringLiteral("Doe, J. \"Jo\""), QStringLiteral("a@b.org")}, "\"Doe, J. \\\"Jo\\\"\" <a@b.org>"},
      {{QStringLiteral("Jörg"), QStringLiteral("a@b.org")}, "=?UTF-8?B?SsO2cmc=?= <a@b.org>"},
      {{QString(), QStringLiteral("a@b.org>\r\nBcc: x")}, "a@b.orgBcc:x"},
  };
  for (const auto& Row : Rows)
    EXPECT_EQ(FormatAddress(Row.Address), Row.Text);

  // 19800 seconds is five and a half hours, written as "+0530".
  EXPECT_EQ(RfcDate(QDateTime(QDate(2024, 12, 31), QTime(23, 59, 0), QTimeZone(19800))),
            "Tue, 31 Dec 2024 23:59:00 +0530");
}

TEST(MimeMessage, AttachmentTypes)
{
  // The type comes from the text after the first "|": empty uses the extension, a subtype without
  // "/" gets "application/", and a full type is kept; with no extension it is octet-stream, and
  // later pipes stay part of the type.
  const struct
  {
    const char* Entry;
    const char* Type;
  } Rows[] = {
      {"/x/log.txt", "text/plain"},
      {"/x/log.txt|", "text/plain"},
      {"/x/a.zip", "application/zip"},
      {"/x/log.txt|zip", "application/zip"},
      {"/x/a.bin|text/plain", "text/plain"},
      {"/x/noext", "application/octet-stream"},
      {"/x/a|b.txt|pdf", "application/b.txt|pdf"},
  };
  for (const auto& Row : Rows) {
    EXPECT_EQ(AttachmentContentType(QString::fromUtf8(Row.Entry)), Row.Type) << Row.Entry;
    // Whatever the type text, the returned path never keeps a "|".
    EXPECT_FALSE(AttachmentPath(QString::fromUtf8(Row.Entry)).contains(u'|'));
  }
}

TEST(MimeMessage, NewStampsDiffer)
{
  // The domain comes from the part after "@", or "localhost" without one; two calls must differ in
  // both Message-ID and boundary.
  const TMimeStamp A = NewMimeStamp(QStringLiteral("me@example.org"));
  const TMimeStamp B = NewMimeStamp(QStringLiteral("no address"));
  EXPECT_TRUE(A.MessageId.endsWith("@example.org"));
  EXPECT_TRUE(B.MessageId.endsWith("@localhost"));
  EXPECT_NE(A.MessageId, B.MessageId);
  EXPECT_NE(A.Boundary, B.Boundary);
}

} // namespace

#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

// The e-mail message of the mailer as MIME text (CR LF line ends, 7-bit
// throughout): text parts in UTF-8, quoted-printable unless every line is
// short ASCII; attachments in base64; subject, display names and other
// header values with characters beyond ASCII as RFC 2047 words; Date,
// Message-ID and MIME-Version always present. Header values never carry a
// line break of their own into the header block.

struct TMailAddress
{
  QString Name;
  QString Address;
  bool operator==(const TMailAddress&) const = default;
};
using TMailAddressList = QList<TMailAddress>;

// The body formats: plain text, HTML (with the plain body as its alternative
// when there is one), and plain text that is known to be UTF-8. Plain text is
// written as UTF-8 in both plain forms.
enum TContentType
{
  ctAscii,
  ctHtml,
  ctUtf8
};

enum TMessagePriority
{
  mpHighest,
  mpHigh,
  mpNormal,
  mpLow,
  mpLowest
};

struct TMailMessage
{
  TMailAddress From;
  TMailAddressList Recipients;
  TMailAddressList CCList;
  TMailAddressList BCCList; // only in the envelope, never in a header
  QString Subject;
  QStringList Body;
  QStringList HTMLBody;
  TContentType ContentType = ctAscii;
  TMessagePriority Priority = mpNormal;
  // Written in order after the standard headers; an empty value, an invalid
  // name and the name of a header written anyway are left out.
  QList<std::pair<QString, QString>> ExtraHeaders;
  // A file's full path, optionally followed by "|" and a MIME type ("text/
  // plain") or a bare subtype ("zip" for "application/zip"); without a type
  // the type follows the file name's extension.
  QStringList Attachments;
};

// What makes two messages of the same content differ.
struct TMimeStamp
{
  QDateTime Date;
  QByteArray MessageId; // without angle brackets
  QByteArray Boundary;  // the unique part of the multipart boundaries
};

// The present time, a random message id at the domain of SenderAddress (or
// "localhost" without one) and a random boundary.
TMimeStamp NewMimeStamp(const QString& SenderAddress);

// The whole message. Throws EFOpenError naming the file when an attachment
// cannot be read.
QByteArray BuildMimeMessage(const TMailMessage& Message, const TMimeStamp& Stamp);

// --- Pieces, for the tests ---

// "Mon, 02 Jan 2006 15:04:05 +0100" in English whatever the locale.
QByteArray RfcDate(const QDateTime& Date);

// Text as it stands in a header: unchanged when it is printable ASCII,
// otherwise RFC 2047 "=?UTF-8?B?...?=" words of at most 75 characters,
// separated by blanks, never splitting a character. Line breaks become
// blanks.
QByteArray EncodeHeaderText(const QString& Text);

// "Name <address>", or the address alone without a name; a name with
// characters that are special in addresses is quoted, one beyond ASCII
// encoded.
QByteArray FormatAddress(const TMailAddress& Address);

// Quoted-printable of UTF-8 text whose lines end with CR LF: lines of at most
// 76 characters with soft breaks, "=" and bytes outside printable ASCII as
// "=XX", a blank or tab before a line end encoded.
QByteArray QuotedPrintable(const QByteArray& Text);

// The content type of an attachment entry (see TMailMessage::Attachments).
QByteArray AttachmentContentType(const QString& Entry);

// The path of an attachment entry: the text before its first "|".
QString AttachmentPath(const QString& Entry);

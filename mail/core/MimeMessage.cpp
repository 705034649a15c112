/*
 * Builds the MIME text of a mail from a TMailMessage and a TMimeStamp. Each body and each
 * attachment becomes a TPart of header lines and encoded body. Multipart nests parts under a
 * boundary derived from the stamp: first an alternative of plain and HTML text, then a mixed part
 * that holds it together with the attachments. Header values are encoded by EncodeHeaderText or
 * FormatAddress and folded by FoldHeader as the message is assembled. Bodies use 7bit,
 * quoted-printable or base64, so every line ends in CR LF. NewMimeStamp supplies the date, the
 * message id and the random boundary the builder needs.
 */
#include "mail/core/MimeMessage.h"

#include "common/Exceptions.h"
#include "mail/core/SmtpClient.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMimeDatabase>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <array>

namespace {

// FoldWidth is the length FoldHeader aims for. MaxLine7Bit is the longest line, without its CR LF,
// that a 7bit part may keep. Base64LineWidth is the length of each encoded line.
constexpr qsizetype FoldWidth = 78;
constexpr qsizetype MaxLine7Bit = 998;
constexpr qsizetype Base64LineWidth = 76;

// One part of a message: its header lines (without line ends) and its body.
struct TPart
{
  QList<QByteArray> Headers;
  QByteArray Body;
};

bool IsPrintableAscii(QStringView Text)
{
  // Tab and every non-ASCII character count as not printable, which sends such text to the encoded
  // forms.
  for (const QChar C : Text)
    if (C.unicode() < 32 || C.unicode() > 126)
      return false;
  return true;
}

// A header line folded at blanks so that lines stay near 78 characters: the
// line break goes before a blank that is followed by more text, so unfolding
// gives the line back.
QByteArray FoldHeader(const QByteArray& Line)
{
  QByteArray Out;
  qsizetype LineStart = 0;
  qsizetype Candidate = -1;
  for (qsizetype I = 0; I < Line.size(); ++I) {
    // Only a blank that is followed by a non-blank, and is not at the start of the current line,
    // becomes a fold point. A run of blanks is therefore not cut in its middle, and each
    // continuation line starts with one of the original blanks.
    if (Line[I] == ' ' && I > LineStart && I + 1 < Line.size() && Line[I + 1] != ' ')
      Candidate = I;
    if (I - LineStart >= FoldWidth && Candidate > LineStart) {
      Out += Line.mid(LineStart, Candidate - LineStart) + "\r\n";
      LineStart = Candidate;
      Candidate = -1;
    }
  }
  Out += Line.mid(LineStart);
  return Out;
}

// The lines of a body as UTF-8 with CR LF line ends; every line break inside
// a line counts as one.
QByteArray BodyText(const QStringList& Lines)
{
  if (Lines.isEmpty())
    return {};
  // Every kind of line break is first made LF and then CR LF, so a lone CR or an embedded CR LF
  // becomes exactly one break. The break appended at the end closes the last line.
  QString Text = Lines.join(u'\n');
  Text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  Text.replace(u'\r', u'\n');
  QByteArray Result = Text.toUtf8();
  Result.replace("\n", "\r\n");
  Result += "\r\n";
  return Result;
}

bool Fits7Bit(const QByteArray& Text)
{
  qsizetype LineLength = 0;
  for (qsizetype I = 0; I < Text.size(); ++I) {
    const auto C = static_cast<unsigned char>(Text[I]);
    // Only CR followed by LF counts as a line end. A lone CR or LF fails the check below as a
    // control character.
    if (C == '\r' && I + 1 < Text.size() && Text[I + 1] == '\n') {
      ++I;
      LineLength = 0;
      continue;
    }
    // Tab is the only control character allowed, and the 999th byte of one line fails the check as
    // well.
    if ((C < 32 && C != '\t') || C > 126 || ++LineLength > MaxLine7Bit)
      return false;
  }
  return true;
}

TPart TextPart(const QStringList& Lines, const char* SubType)
{
  const QByteArray Text = BodyText(Lines);
  TPart Part;
  Part.Headers << "Content-Type: text/" + QByteArray(SubType) + "; charset=utf-8";
  // ASCII text with short lines goes unchanged as 7bit. Any UTF-8 byte, stray control character or
  // overlong line switches the whole part to quoted-printable.
  if (Fits7Bit(Text)) {
    Part.Headers << "Content-Transfer-Encoding: 7bit";
    Part.Body = Text;
  } else {
    Part.Headers << "Content-Transfer-Encoding: quoted-printable";
    Part.Body = QuotedPrintable(Text);
  }
  return Part;
}

QByteArray Base64Lines(const QByteArray& Data)
{
  const QByteArray Encoded = Data.toBase64();
  QByteArray Result;
  // Each full 76-character line gains two bytes for CR LF, and the two spare bytes cover the last
  // partial line.
  Result.reserve(Encoded.size() + Encoded.size() / Base64LineWidth * 2 + 2);
  // The last line may be shorter. Empty data gives an empty result, not a lone CR LF.
  for (qsizetype I = 0; I < Encoded.size(); I += Base64LineWidth)
    Result += Encoded.mid(I, Base64LineWidth) + "\r\n";
  return Result;
}

// A file name as a parameter: quoted when it is plain ASCII, otherwise an
// RFC 2231 value for "filename" and RFC 2047 words for "name", which older
// readers understand.
QByteArray NameParameter(const char* Name, const QString& FileName)
{
  // Quotes and backslashes would need escaping, so names that hold them take the encoded path,
  // like non-ASCII names.
  if (IsPrintableAscii(FileName) && !FileName.contains(u'"') && !FileName.contains(u'\\'))
    return "; " + QByteArray(Name) + "=\"" + FileName.toLatin1() + '"';
  if (qstrcmp(Name, "filename") == 0)
    return "; filename*=UTF-8''" + FileName.toUtf8().toPercentEncoding();
  return "; " + QByteArray(Name) + "=\"" + EncodeHeaderText(FileName) + '"';
}

TPart AttachmentPart(const QString& Entry)
{
  const QString Path = AttachmentPath(Entry);
  QFile File(Path);
  // The attachment is read whole into memory. A failed open or read throws, so no message is built
  // with an attachment missing.
  if (!File.open(QIODevice::ReadOnly))
    throw EFOpenError(MailText("Cannot read the attachment \"%1\": %2").arg(Path, File.errorString()));
  const QByteArray Data = File.readAll();
  if (File.error() != QFileDevice::NoError)
    throw EFOpenError(MailText("Cannot read the attachment \"%1\": %2").arg(Path, File.errorString()));

  const QString FileName = QFileInfo(Path).fileName();
  TPart Part;
  Part.Headers << "Content-Type: " + AttachmentContentType(Entry) + NameParameter("name", FileName);
  Part.Headers << "Content-Transfer-Encoding: base64";
  Part.Headers << "Content-Disposition: attachment" + NameParameter("filename", FileName);
  Part.Body = Base64Lines(Data);
  return Part;
}

TPart Multipart(const char* SubType, const QByteArray& Boundary, const QList<TPart>& Parts)
{
  TPart Result;
  Result.Headers << "Content-Type: multipart/" + QByteArray(SubType) + "; boundary=\"" + Boundary + '"';
  for (const TPart& Part : Parts) {
    // Each part starts on a delimiter line, its headers are folded, and an empty line separates
    // them from the body. A non-empty body already ends with CR LF, so the next delimiter starts
    // its own line.
    Result.Body += "--" + Boundary + "\r\n";
    for (const QByteArray& Header : Part.Headers)
      Result.Body += FoldHeader(Header) + "\r\n";
    Result.Body += "\r\n" + Part.Body;
  }
  // The closing delimiter is the boundary followed by "--".
  Result.Body += "--" + Boundary + "--\r\n";
  return Result;
}

QByteArray AddressList(const TMailAddressList& List)
{
  QByteArray Result;
  for (const TMailAddress& Address : List) {
    if (!Result.isEmpty())
      Result += ", ";
    Result += FormatAddress(Address);
  }
  return Result;
}

// The headers the builder writes itself; extra headers of these names are
// left out, so that the message keeps one of each.
bool IsOwnHeader(const QString& Name)
{
  static const std::array<const char*, 12> Names = {"Date",
                                                    "Message-ID",
                                                    "MIME-Version",
                                                    "From",
                                                    "To",
                                                    "Cc",
                                                    "Bcc",
                                                    "Subject",
                                                    "Content-Type",
                                                    "Content-Transfer-Encoding",
                                                    "Content-Disposition",
                                                    "X-Priority"};
  for (const char* Own : Names)
    if (Name.compare(QLatin1String(Own), Qt::CaseInsensitive) == 0)
      return true;
  return false;
}

bool IsValidHeaderName(const QString& Name)
{
  if (Name.isEmpty())
    return false;
  for (const QChar C : Name)
    if (C.unicode() <= 32 || C.unicode() > 126 || C == u':')
      return false;
  return true;
}

QByteArray RandomHex(int Bytes)
{
  QByteArray Data(Bytes, Qt::Uninitialized);
  // The bytes come from the system generator, and hex doubles the length, so RandomHex(16) gives
  // 32 characters.
  QRandomGenerator::system()->generate(Data.begin(), Data.end());
  return Data.toHex();
}

} // namespace

TMimeStamp NewMimeStamp(const QString& SenderAddress)
{
  // The domain is the text after the last "@". Without an "@", or with an empty or non-ASCII
  // domain, or one holding ">" or a blank, "localhost" is used instead.
  QString Domain = SenderAddress.section(u'@', -1);
  if (!SenderAddress.contains(u'@') || Domain.isEmpty() || !IsPrintableAscii(Domain) ||
      Domain.contains(u'>') || Domain.contains(u' '))
    Domain = QStringLiteral("localhost");
  // The message id is 32 hex characters, "@" and the domain. The boundary is 24 hex characters, to
  // which BuildMimeMessage adds a prefix that tells the alternative part from the mixed one.
  return {QDateTime::currentDateTime(), RandomHex(16) + '@' + Domain.toLatin1(), RandomHex(12)};
}

QByteArray RfcDate(const QDateTime& Date)
{
  const QLocale C = QLocale::c();
  // The offset is in minutes. For example, -330 gives "-0530": 330 / 60 is 5 hours and 330 % 60 is
  // 30 minutes.
  const int Offset = Date.offsetFromUtc() / 60;
  const int Abs = Offset < 0 ? -Offset : Offset;
  // The C locale keeps the day and month names in English whatever the user's language.
  return C.toString(Date, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss ")).toLatin1() +
         (Offset < 0 ? '-' : '+') + QByteArray::number(Abs / 60).rightJustified(2, '0') +
         QByteArray::number(Abs % 60).rightJustified(2, '0');
}

QByteArray EncodeHeaderText(const QString& Text)
{
  QString Flat = Text;
  // CR, LF and tab become blanks, so a value cannot add header lines.
  for (QChar& C : Flat)
    if (C == u'\r' || C == u'\n' || C == u'\t')
      C = u' ';
  // Plain ASCII without "=?" goes as it is; text that could be taken for an encoded word is
  // encoded as well.
  if (IsPrintableAscii(Flat) && !Flat.contains(QLatin1String("=?")))
    return Flat.toLatin1();

  // 39 bytes make 52 base64 characters and a word of 64, which fits a header
  // line after "Subject: " within the 76 characters allowed.
  constexpr qsizetype Chunk = 39;
  const QByteArray Utf8 = Flat.toUtf8();
  QByteArray Result;
  qsizetype Start = 0;
  while (Start < Utf8.size()) {
    qsizetype End = std::min(Start + Chunk, Utf8.size());
    // The chunk end moves back off UTF-8 continuation bytes (10xxxxxx), so that no character is
    // split between two encoded words. The End > Start + 1 guard keeps at least one byte per word,
    // so the loop always advances.
    while (End < Utf8.size() && End > Start + 1 && (static_cast<unsigned char>(Utf8[End]) & 0xC0) == 0x80)
      --End;
    // Adjacent encoded words are separated by one blank, which readers drop when decoding and
    // FoldHeader may use as a fold point.
    if (!Result.isEmpty())
      Result += ' ';
    Result += "=?UTF-8?B?" + Utf8.mid(Start, End - Start).toBase64() + "?=";
    Start = End;
  }
  return Result;
}

QByteArray FormatAddress(const TMailAddress& Address)
{
  QString Bare;
  // Blanks, control characters and angle brackets are removed from the address so that it stays
  // one token inside the brackets.
  for (const QChar C : Address.Address)
    if (C.unicode() > 32 && C != u'<' && C != u'>')
      Bare += C;
  const QByteArray Spec = Bare.toUtf8();
  const QString Name = Address.Name.trimmed();
  if (Name.isEmpty())
    return Spec;

  QByteArray Phrase;
  // Non-ASCII names and names holding "=?" become encoded words. Names with special characters are
  // quoted with backslash escapes, so "Doe, J." gives "\"Doe, J.\" <address>".
  if (!IsPrintableAscii(Name) || Name.contains(QLatin1String("=?")))
    Phrase = EncodeHeaderText(Name);
  else if (Name.contains(QRegularExpression(QStringLiteral("[()<>\\[\\]:;@\\\\,.\"]")))) {
    QByteArray Quoted = Name.toLatin1();
    Quoted.replace("\\", "\\\\").replace("\"", "\\\"");
    Phrase = '"' + Quoted + '"';
  } else
    Phrase = Name.toLatin1();
  return Phrase + " <" + Spec + '>';
}

QByteArray QuotedPrintable(const QByteArray& Text)
{
  static const char Hex[] = "0123456789ABCDEF";
  QByteArray Result;
  Result.reserve(Text.size() * 3 / 2);
  qsizetype Start = 0;
  while (Start < Text.size()) {
    // Each line ended by CR LF is encoded on its own: the hard break is copied and the column
    // count starts again.
    qsizetype End = Text.indexOf("\r\n", Start);
    const bool HasBreak = End >= 0;
    if (!HasBreak)
      End = Text.size();
    qsizetype Column = 0;
    for (qsizetype I = Start; I < End; ++I) {
      const auto C = static_cast<unsigned char>(Text[I]);
      const bool Last = I + 1 == End;
      char Token[3];
      int Length = 1;
      // Blank and tab stay literal except as the last character of a line, where they become =20
      // or =09 so that trailing white space survives transport.
      if ((C >= 33 && C <= 126 && C != '=') || ((C == ' ' || C == '\t') && !Last))
        Token[0] = char(C);
      else {
        Token[0] = '=';
        Token[1] = Hex[C >> 4];
        Token[2] = Hex[C & 15];
        Length = 3;
      }
      // A soft break needs its "=" within the 76 characters.
      if (Column + Length > (Last ? 76 : 75)) {
        Result += "=\r\n";
        Column = 0;
      }
      Result.append(Token, Length);
      Column += Length;
    }
    if (HasBreak)
      Result += "\r\n";
    // Start skips the two break bytes. Without a break End is the size, so Start passes the end
    // and the loop stops.
    Start = End + 2;
  }
  return Result;
}

QString AttachmentPath(const QString& Entry)
{
  // An entry is "path|type". The path is everything before the first "|", or the whole entry when
  // there is no "|".
  return Entry.section(u'|', 0, 0);
}

QByteArray AttachmentContentType(const QString& Entry)
{
  const qsizetype Bar = Entry.indexOf(u'|');
  QString Type = Bar < 0 ? QString() : Entry.mid(Bar + 1).trimmed();
  // The type goes into a header: nothing of it may end the line.
  Type.remove(QRegularExpression(QStringLiteral("[\\x00-\\x1f\\x7f]")));
  if (Type.isEmpty())
    return QMimeDatabase()
        .mimeTypeForFile(AttachmentPath(Entry), QMimeDatabase::MatchExtension)
        .name()
        .toLatin1();
  // A type holding "/" is used whole, and a bare word gets "application/" in front, so "pdf"
  // becomes "application/pdf".
  if (Type.contains(u'/'))
    return EncodeHeaderText(Type);
  return "application/" + EncodeHeaderText(Type);
}

QByteArray BuildMimeMessage(const TMailMessage& Message, const TMimeStamp& Stamp)
{
  TPart Content;
  // HTML with a plain body gives multipart/alternative with the plain part first, so readers that
  // prefer the last part show the HTML. HTML alone gives a single html part, and any other content
  // type sends only Body.
  if (Message.ContentType == ctHtml && !Message.Body.isEmpty())
    Content = Multipart("alternative", "=_KeldraAlt_" + Stamp.Boundary,
                        {TextPart(Message.Body, "plain"), TextPart(Message.HTMLBody, "html")});
  else if (Message.ContentType == ctHtml)
    Content = TextPart(Message.HTMLBody, "html");
  else
    Content = TextPart(Message.Body, "plain");

  if (!Message.Attachments.isEmpty()) {
    // With attachments, the content becomes the first part of multipart/mixed. The two boundaries
    // differ in their prefix, so the nested alternative delimiter never ends the outer part.
    QList<TPart> Parts{Content};
    for (const QString& Entry : Message.Attachments)
      Parts << AttachmentPart(Entry);
    Content = Multipart("mixed", "=_KeldraMixed_" + Stamp.Boundary, Parts);
  }

  QList<QByteArray> Headers;
  Headers << "Date: " + RfcDate(Stamp.Date);
  Headers << "Message-ID: <" + Stamp.MessageId + '>';
  Headers << "From: " + FormatAddress(Message.From);
  // No header is written for Bcc addresses; they reach the server only through the envelope.
  if (!Message.Recipients.isEmpty())
    Headers << "To: " + AddressList(Message.Recipients);
  if (!Message.CCList.isEmpty())
    Headers << "Cc: " + AddressList(Message.CCList);
  Headers << "Subject: " + EncodeHeaderText(Message.Subject);
  Headers << "MIME-Version: 1.0";
  // Message.Priority indexes this table, so its value must lie from 0 to 4. mpNormal writes no
  // header.
  static const char* const PriorityText[] = {"1 (Highest)", "2 (High)", "3 (Normal)", "4 (Low)",
                                             "5 (Lowest)"};
  if (Message.Priority != mpNormal)
    Headers << "X-Priority: " + QByteArray(PriorityText[Message.Priority]);
  for (const auto& [Name, Value] : Message.ExtraHeaders)
    if (!Value.isEmpty() && IsValidHeaderName(Name) && !IsOwnHeader(Name))
      Headers << Name.toLatin1() + ": " + EncodeHeaderText(Value);
  // The content headers come last, just before the body.
  Headers += Content.Headers;

  QByteArray Result;
  for (const QByteArray& Header : Headers)
    Result += FoldHeader(Header) + "\r\n";
  // The empty line ends the header block, and the content body follows unchanged.
  Result += "\r\n" + Content.Body;
  return Result;
}

#pragma once

#include "mail/core/SmtpClient.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

class TMemIniFile;

// The report-mail settings of a backup task, kept in a section of a task or
// settings file ([Mail] in task files), which the main backup program reads.

// When the report mail is sent: never, always, only when the run had errors.
enum TMailMode : std::uint8_t
{
  mmNone,
  mmAlways,
  mmError
};

// How the attached log travels: as it is, as a zip file, as an enciphered zip
// file.
enum TZipMode : std::uint8_t
{
  zmNo,
  zmYes,
  zmEncrypt
};

struct TMailData
{
  QString SMTP;
  QString Username;
  QString Password;
  QString Sender; // an address, or a display name when it holds no "@"
  QString ReplyTo;
  QString Recipients;  // comma-separated, each entry optionally prefixed
  QString Subject;     // may hold the mail placeholders
  QString Attachments; // comma text; entries with blanks or commas quoted
  QByteArray CryptKey; // password of the enciphered zip of the log
  std::int32_t Port = 25;
  TSecTransfer SecureMode = stNone;
  TMailMode LogMode = mmNone;
  TZipMode ZipMode = zmNo;
  bool operator==(const TMailData&) const = default;
};

// All texts and CryptKey empty, Port 25, the modes 0.
void ClearMailData(TMailData& MailData);

// Reads Section of Ini. Missing keys give the defaults; a password that does
// not decipher reads as empty; an ordinal out of its range reads as 0. The
// old key SendLog = 1 stands for LogMode mmAlways when AttachLog is 0; an
// encrypted zip without a password reads as a plain zip. Attachments are the
// non-empty values of Attachment0, Attachment1, ... up to the first missing
// key, joined by ",".
void ReadMailData(const TMemIniFile& Ini, const QString& Section, TMailData& MailData);

// Replaces Section of Ini: SMTP, Port, Username, Password (enciphered),
// Sender, ReplyTo, Recipients, Subject, UseTLS, AttachLog, AsZip, Encrypt
// (the enciphered CryptKey) and one key Attachment<n> per attachment, numbered
// from 0, each entry quoted as in the comma text. The section holds
// passwords, so Ini's file is made owner-only (mode 0600; created empty when
// missing), which its save keeps. Throws EIniFileError for a text an INI file
// cannot hold, EConvertError when the settings key is broken.
void WriteMailData(TMemIniFile& Ini, const QString& Section, const TMailData& MailData);

// --- Recipients ---

// What a recipient receives: every mail (no prefix, shown checked), mail
// about errors only ("#", shown grayed), no mail ("*", shown unchecked).
enum TRecipientState
{
  rsAlways,
  rsOnError,
  rsNever
};

struct TMailRecipient
{
  QString Address;
  TRecipientState State = rsAlways;
  bool operator==(const TMailRecipient&) const = default;
};

// The entries of a recipient list, cut at each "," and trimmed; empty entries
// are skipped.
QList<TMailRecipient> SplitRecipients(const QString& Text);
// The list again, joined by ",".
QString JoinRecipients(const QList<TMailRecipient>& Recipients);

// --- The check before the settings are taken or tested ---

enum TMailSettingsFault
{
  mfNone,
  mfNoServer,
  mfNoUser,
  mfNoRecipient,
  mfNoReplyAddress
};

// The first fault, in the order of the enumeration: an empty server, an empty
// user name, no recipient, neither sender nor reply-to holding an "@".
TMailSettingsFault CheckMailSettings(const QString& Server, const QString& User, qsizetype Recipients,
                                     const QString& Sender, const QString& ReplyTo);
// The translated message of a fault.
QString MailSettingsFaultText(TMailSettingsFault Fault);

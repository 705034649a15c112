/*
 * Loads and stores the report-mail settings of one INI section in a TMailData, and splits, joins
 * and checks the recipient and server fields that edit them. Passwords pass through the key from
 * MailSettingsKey: ReadSecret deciphers them on load and StoredSecret enciphers them on save, and
 * their plain-byte copies are wiped after use. Reading clamps each enumerated value and maps an
 * older key onto the current one. Writing erases the section first and tightens the file's mode
 * before the INI object saves it. Recipient prefixes carry each recipient's state both ways, and
 * CheckMailSettings reports the first missing setting, which MailSettingsFaultText turns into a
 * message.
 */
#include "mail/core/MailData.h"

#include "common/AesLib.h"
#include "common/Crypt.h"
#include "common/Exceptions.h"
#include "common/IniFileUtils.h"
#include "common/InitProg.h"
#include "common/StringUtils.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Stored passwords are enciphered settings strings of this length.
constexpr int StoredPasswordLength = 64;

// The key is rebuilt from the settings file's key text on each call. ReadMailData catches the
// EKeldraError this may throw, while WriteMailData lets any exception reach its caller.
QByteArray MailSettingsKey()
{
  return BuildSettingsKey(SettingsKeyText(SettingsFileName));
}

// Any stored number below 0 or above Max falls back to 0. For example, UseTLS = 7 read with Max
// stImplicit gives 0, and so does a missing key.
int ReadOrdinal(const TMemIniFile& Ini, const QString& Section, const char* Ident, int Max)
{
  const int Value = Ini.ReadInteger(Section, QLatin1String(Ident), 0);
  return Value >= 0 && Value <= Max ? Value : 0;
}

QByteArray ReadSecret(const TMemIniFile& Ini, const QString& Section, const char* Ident,
                      const QByteArray& Key)
{
  const QString Stored = Ini.ReadString(Section, QLatin1String(Ident), QString());
  // With no key (ReadMailData caught a broken key text) or no stored value, the secret is empty
  // and no deciphering is tried.
  if (Stored.isEmpty() || Key.isEmpty())
    return {};
  return DecryptSettingString(Key, Stored.toLatin1(), false);
}

QString StoredSecret(const QByteArray& Key, const QByteArray& Secret)
{
  // An empty secret is stored as an empty value, so no ciphertext is written for an empty
  // password.
  if (Secret.isEmpty())
    return {};
  return QString::fromLatin1(EncryptSettingString(Key, Secret, StoredPasswordLength, false));
}

// The save of an INI file keeps the mode of the file it replaces: a file that
// is to hold passwords is made owner-only before, and created so when it is
// missing.
void MakeOwnerOnly(const QString& FileName)
{
  if (FileName.isEmpty())
    return;
  const QByteArray Name = QFile::encodeName(FileName);
  struct stat Info;
  // An existing file keeps its owner bits and loses every group and other bit: 0644 becomes 0600
  // and 0755 becomes 0700. A file that already has no such bits is left alone.
  if (stat(Name.constData(), &Info) == 0) {
    if ((Info.st_mode & 077) != 0)
      chmod(Name.constData(), Info.st_mode & 07700);
    return;
  }
  // O_EXCL makes creation fail if the file appeared after stat, so a file made in between is not
  // opened here. The descriptor is closed at once; only the empty file with its mode is wanted.
  const int Fd = ::open(Name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (Fd >= 0)
    ::close(Fd);
}

} // namespace

void ClearMailData(TMailData& MailData)
{
  // The password goes through Wipe before the default-constructed value replaces every field.
  Wipe(MailData.Password);
  MailData = TMailData();
}

void ReadMailData(const TMemIniFile& Ini, const QString& Section, TMailData& MailData)
{
  QByteArray Key;
  try {
    Key = MailSettingsKey();
  } catch (const EKeldraError&) {
    // A broken key text in the configuration: passwords read as empty.
  }

  MailData.SMTP = Ini.ReadString(Section, QStringLiteral("SMTP"), QString());
  MailData.Port = Ini.ReadInteger(Section, QStringLiteral("Port"), 25);
  MailData.Username = Ini.ReadString(Section, QStringLiteral("Username"), QString());
  // The deciphered bytes live in a local buffer, which is wiped once PasswordText has made the
  // stored string.
  QByteArray Password = ReadSecret(Ini, Section, "Password", Key);
  MailData.Password = PasswordText(Password);
  Wipe(Password);
  MailData.Sender = Ini.ReadString(Section, QStringLiteral("Sender"), QString());
  MailData.ReplyTo = Ini.ReadString(Section, QStringLiteral("ReplyTo"), QString());
  MailData.Recipients = Ini.ReadString(Section, QStringLiteral("Recipients"), QString());
  MailData.Subject = Ini.ReadString(Section, QStringLiteral("Subject"), QString());

  // The upper bounds are the last enumerators, so an enumerator added after stImplicit, mmError or
  // zmEncrypt needs its bound changed here too.
  MailData.SecureMode = TSecTransfer(ReadOrdinal(Ini, Section, "UseTLS", stImplicit));
  MailData.LogMode = TMailMode(ReadOrdinal(Ini, Section, "AttachLog", mmError));
  // SendLog is consulted only when AttachLog gave mmNone, so an AttachLog of 1 or 2 wins over it.
  if (MailData.LogMode == mmNone && Ini.ReadBool(Section, QStringLiteral("SendLog"), false))
    MailData.LogMode = mmAlways;

  MailData.ZipMode = TZipMode(ReadOrdinal(Ini, Section, "AsZip", zmEncrypt));
  MailData.CryptKey = ReadSecret(Ini, Section, "Encrypt", Key);
  // A missing or undecipherable key turns zmEncrypt into zmYes, so the settings read never ask for
  // an enciphered zip with no key.
  if (MailData.CryptKey.isEmpty() && MailData.ZipMode == zmEncrypt)
    MailData.ZipMode = zmYes;

  QStringList Entries;
  // The numbering must have no gaps: Attachment0 and Attachment2 give only the first entry. A key
  // that exists with an empty value is skipped but does not end the loop.
  for (int N = 0;; ++N) {
    const QString Ident = QStringLiteral("Attachment%1").arg(N);
    if (!Ini.ValueExists(Section, Ident))
      break;
    const QString Entry = Ini.ReadString(Section, Ident, QString());
    if (!Entry.isEmpty())
      Entries << Entry;
  }
  // Each stored value was written through JoinCommaList, so quoted entries join back into the
  // comma text as they were.
  MailData.Attachments = Entries.join(u',');
}

void WriteMailData(TMemIniFile& Ini, const QString& Section, const TMailData& MailData)
{
  // The key is built before anything changes, so a broken key throws while the section and the
  // file mode are still untouched.
  const QByteArray Key = MailSettingsKey();
  MakeOwnerOnly(Ini.FileName());

  // Erasing first removes Attachment<n> keys beyond the new count, which ReadMailData would
  // otherwise keep reading.
  Ini.EraseSection(Section);
  Ini.WriteString(Section, QStringLiteral("SMTP"), MailData.SMTP);
  Ini.WriteInteger(Section, QStringLiteral("Port"), MailData.Port);
  Ini.WriteString(Section, QStringLiteral("Username"), MailData.Username);
  // As in ReadMailData, the plain bytes are held only until they are enciphered and are then
  // wiped.
  QByteArray Password = PasswordBytes(MailData.Password);
  Ini.WriteString(Section, QStringLiteral("Password"), StoredSecret(Key, Password));
  Wipe(Password);
  Ini.WriteString(Section, QStringLiteral("Sender"), MailData.Sender);
  Ini.WriteString(Section, QStringLiteral("ReplyTo"), MailData.ReplyTo);
  Ini.WriteString(Section, QStringLiteral("Recipients"), MailData.Recipients);
  Ini.WriteString(Section, QStringLiteral("Subject"), MailData.Subject);
  Ini.WriteInteger(Section, QStringLiteral("UseTLS"), MailData.SecureMode);
  Ini.WriteInteger(Section, QStringLiteral("AttachLog"), MailData.LogMode);
  Ini.WriteInteger(Section, QStringLiteral("AsZip"), MailData.ZipMode);
  Ini.WriteString(Section, QStringLiteral("Encrypt"), StoredSecret(Key, MailData.CryptKey));

  int N = 0;
  // Numbering restarts at 0 with no gaps, matching the loop in ReadMailData. Each entry is quoted
  // on its own by JoinCommaList.
  for (const QString& Entry : SplitCommaList(MailData.Attachments))
    Ini.WriteString(Section, QStringLiteral("Attachment%1").arg(N++), JoinCommaList({Entry}));
}

QList<TMailRecipient> SplitRecipients(const QString& Text)
{
  QList<TMailRecipient> Result;
  for (const QString& Piece : Text.split(u',')) {
    const QString Entry = Piece.trimmed();
    if (Entry.isEmpty())
      continue;
    // Only the first character is a prefix: "#x" gives rsOnError for "x", and "##x" gives
    // rsOnError for "#x". The remainder is not trimmed again, so "# a" keeps a leading blank.
    if (Entry.startsWith(u'#'))
      Result.append({Entry.mid(1), rsOnError});
    else if (Entry.startsWith(u'*'))
      Result.append({Entry.mid(1), rsNever});
    else
      Result.append({Entry, rsAlways});
  }
  return Result;
}

QString JoinRecipients(const QList<TMailRecipient>& Recipients)
{
  QStringList Entries;
  for (const TMailRecipient& Recipient : Recipients)
    Entries << (Recipient.State == rsOnError ? QStringLiteral("#")
                : Recipient.State == rsNever ? QStringLiteral("*")
                                             : QString()) +
                   Recipient.Address;
  return Entries.join(u',');
}

TMailSettingsFault CheckMailSettings(const QString& Server, const QString& User, qsizetype Recipients,
                                     const QString& Sender, const QString& ReplyTo)
{
  // The checks run in a fixed order and the first one that fails is returned, so a form with
  // neither server nor user reports only mfNoServer.
  if (Server.trimmed().isEmpty())
    return mfNoServer;
  if (User.trimmed().isEmpty())
    return mfNoUser;
  if (Recipients == 0)
    return mfNoRecipient;
  // Only one of sender and reply-to needs an "@"; no other address syntax is checked.
  if (!Sender.contains(u'@') && !ReplyTo.contains(u'@'))
    return mfNoReplyAddress;
  return mfNone;
}

QString MailSettingsFaultText(TMailSettingsFault Fault)
{
  switch (Fault) {
  case mfNoServer:
    return MailText("Please specify an SMTP server!");
  case mfNoUser:
    return MailText("Please specify a user name!");
  case mfNoRecipient:
    return MailText("Please specify at least one recipient!");
  case mfNoReplyAddress:
    return MailText("Please specify a valid reply address!");
  case mfNone:
    break;
  }
  // mfNone, and any value outside the enumeration, gives an empty text.
  return {};
}

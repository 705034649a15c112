/*
 * Reads and writes the starter's settings file and works out where that file and its companions
 * lie. LocateStarterFiles or StarterFilesOf gives the file names, LoadStarterSettings turns the
 * file into a TStarterSettings, and SaveStarterSettings writes one back. Both sides build the
 * cipher key through StarterSettingsKey, so a password stored by a save can be read by a later
 * load. Each group lives in a section named by GroupSection, and its task list is stored as
 * numbered keys in which a leading '#' marks an unticked entry.
 */
#include "starter/core/StarterSettings.h"

#include "common/AesLib.h"
#include "common/Crypt.h"
#include "common/ExtSysUtils.h"
#include "common/IniFileUtils.h"
#include "common/InitProg.h"
#include "common/PathUtils.h"
#include "starter/core/StarterText.h"

#include <QFileInfo>

namespace {

using namespace Qt::StringLiterals;

// Stored passwords are enciphered settings strings of this length.
constexpr int StoredPasswordLength = 64;

// Built from the settings file name alone, so every load and save in a run gets the same key.
QByteArray StarterSettingsKey()
{
  return BuildSettingsKey(SettingsKeyText(SettingsFileName));
}

// Empty when nothing is stored or the key is empty; the deciphered bytes are wiped once they have
// become text.
QString ReadPassword(const TMemIniFile& Ini, const QString& Section, const QByteArray& Key)
{
  const QString Stored = Ini.ReadString(Section, u"Password"_s, QString());
  if (Stored.isEmpty() || Key.isEmpty())
    return {};
  QByteArray Plain = DecryptSettingString(Key, Stored.toLatin1(), false);
  const QString Result = PasswordText(Plain);
  Wipe(Plain);
  return Result;
}

// An empty password is written as an empty value, which ReadPassword reads back as empty, so "no
// password" survives a save and load.
QString StoredPassword(const QByteArray& Key, const QString& Password)
{
  if (Password.isEmpty())
    return {};
  QByteArray Plain = PasswordBytes(Password);
  const QString Result = QString::fromLatin1(EncryptSettingString(Key, Plain, StoredPasswordLength, false));
  Wipe(Plain);
  return Result;
}

// Pads to at least two digits and never cuts: 3 gives "03", 12 gives "12", 123 gives "123".
QString TwoDigits(int Index)
{
  return QStringLiteral("%1").arg(Index, 2, 10, QLatin1Char('0'));
}

// For example, 3 gives "Task03"; the same name is used when reading and when writing.
QString GroupSection(int Index)
{
  return u"Task"_s + TwoDigits(Index);
}

} // namespace

// Keeps the same defaults as a newly constructed group, with PwdPrompt on and Status 1.
void TTaskProperties::Reset()
{
  User.clear();
  Pwd.clear();
  AltLogDir.clear();
  PwdPrompt = true;
  NoSplash = PlaySound = ParProc = RunAs = false;
  Status = 1;
  Delay = 5;
  StartDelay = 0;
  Tasks.clear();
}

// Returns the new entry's index, which is 0 for the first entry.
int TTaskProperties::AddTask(const QString& AFilename, bool AEnabled)
{
  Tasks.push_back({AFilename, AEnabled});
  return int(Tasks.size()) - 1;
}

// An index outside the list gives false instead of failing.
bool TTaskProperties::IsChecked(int AIndex) const
{
  return AIndex >= 0 && AIndex < int(Tasks.size()) && Tasks[std::size_t(AIndex)].Checked;
}

// An index outside the list is ignored.
void TTaskProperties::RemoveTask(int AIndex)
{
  if (AIndex >= 0 && AIndex < int(Tasks.size()))
    Tasks.erase(Tasks.begin() + AIndex);
}

// The first match wins, so of two names that differ only in letter case, the lower index is found.
int IndexOfGroup(const std::vector<TTaskProperties>& Groups, const QString& Name)
{
  for (std::size_t i = 0; i < Groups.size(); ++i)
    if (Groups[i].Desc.compare(Name, Qt::CaseInsensitive) == 0)
      return int(i);
  return -1;
}

QStringList GroupNames(const std::vector<TTaskProperties>& Groups)
{
  QStringList Names;
  for (const TTaskProperties& Group : Groups)
    Names << Group.Desc;
  return Names;
}

TSettingsRules StarterSettingsRules(const QString& ProgName)
{
  return {ProgName + u".ini"_s, false, irDefaultFolder};
}

TStarterFiles LocateStarterFiles(const QString& IniOption, const TSettingsPlaces& Places,
                                 const QString& ProgName)
{
  return StarterFilesOf(LocateProgramSettings(StarterSettingsRules(ProgName), IniOption, Places), ProgName);
}

TStarterFiles StarterFilesOf(const TSettingsFiles& Located, const QString& ProgName)
{
  TStarterFiles Files;
  // When an error is set, it returns at once and every other field stays empty.
  Files.Error = Located.Error;
  if (!Files.Error.isEmpty())
    return Files;
  Files.IniName = Located.IniName;
  Files.AIniPath = Located.IniFolder;
  // An explicit settings folder serves for the whole run.
  Files.SettingsFolder = Files.AIniPath.isEmpty() ? Located.Folder : Files.AIniPath;
  Files.MainSettingsFile = Files.SettingsFolder + u"Keldra.ini"_s;
  // Puts the log in the folder of the settings file that was actually found, not in the settings
  // folder.
  Files.LogName = WithTrailingDelimiter(QFileInfo(Files.IniName).path()) + ProgName + u".log"_s;
  return Files;
}

TStarterSettings LoadStarterSettings(const QString& IniName)
{
  TStarterSettings S;
  const TUnicodeIniFile Ini = TUnicodeIniFile::CreateForRead(IniName);
  const QString Config = u"Config"_s, Mail = u"Mail"_s;
  S.Top = Ini.ReadOptionalInteger(Config, u"Top"_s);
  S.Left = Ini.ReadOptionalInteger(Config, u"Left"_s);
  S.Height = Ini.ReadOptionalInteger(Config, u"Height"_s);
  S.Width = Ini.ReadOptionalInteger(Config, u"Width"_s);

  // One key serves both the mail password and every group's password.
  const QByteArray Key = StarterSettingsKey();
  Starter::TMailData& M = S.MailData;
  M = Starter::DefaultValues();
  M.SMTP = Ini.ReadString(Mail, u"SMTP"_s, QString());
  M.Port = Ini.ReadInteger(Mail, u"Port"_s, 25);
  M.Username = Ini.ReadString(Mail, u"Username"_s, QString());
  M.Password = ReadPassword(Ini, Mail, Key);
  M.Sender = Ini.ReadString(Mail, u"Sender"_s, u"KeldraStarter"_s);
  M.ReplyTo = Ini.ReadString(Mail, u"ReplyTo"_s, QString());
  M.Recipients = Ini.ReadString(Mail, u"Recipients"_s, QString());
  M.Subject = Ini.ReadString(Mail, u"Subject"_s, DefaultMailSubject());
  const int Secure = Ini.ReadInteger(Mail, u"UseTLS"_s, 0);
  // A value out of range, such as 7, falls back to stNone instead of becoming an invalid enum
  // value.
  M.SecureMode = Secure >= stNone && Secure <= stImplicit ? TSecTransfer(Secure) : stNone;
  // The stored flag alone does not turn mail on: without a server or recipients it stays off.
  M.Enabled = Ini.ReadBool(Mail, u"Enabled"_s, false) && !M.SMTP.isEmpty() && !M.Recipients.isEmpty();

  S.LastTask = Ini.ReadString(Config, u"LastTask"_s, QString());
  // The folder part of LastTask, which is normally a group name without one.
  const qsizetype Slash = S.LastTask.lastIndexOf(u'/');
  // For example, LastTask "a/b/grp" gives "a/b/", and a LastTask without '/' gives an empty
  // default.
  S.LastDir = Ini.ReadString(Config, u"LastDir"_s, Slash < 0 ? QString() : S.LastTask.left(Slash + 1));
  for (const int i : Ini.CountedSections(Config, u"TaskCount"_s, u"Task"_s, 2)) {
    const QString Section = GroupSection(i);
    // When the Description key is missing, the group is named after its section, for example
    // "Task00".
    TTaskProperties G(Ini.ReadString(Section, u"Description"_s, Section));
    G.AltLogDir = Ini.ReadString(Section, u"LogDirectory"_s, QString());
    G.User = Ini.ReadString(Section, u"Username"_s, QString());
    G.Pwd = ReadPassword(Ini, Section, Key);
    G.PwdPrompt = Ini.ReadBool(Section, u"PasswordPrompt"_s, true);
    G.NoSplash = Ini.ReadBool(Section, u"NoSplash"_s, false);
    G.PlaySound = Ini.ReadBool(Section, u"PlaySound"_s, true);
    G.ParProc = Ini.ReadBool(Section, u"Parallel"_s, false);
    G.RunAs = Ini.ReadBool(Section, u"RunAs"_s, false);
    G.StartDelay = Ini.ReadInteger(Section, u"StartDelay"_s, 0);
    G.Delay = Ini.ReadInteger(Section, u"WaitTime"_s, 5);
    G.Status = Ini.ReadInteger(Section, u"StatusWindow"_s, 1);
    for (const int j : Ini.CountedKeys(Section, u"Count"_s, Section, u"TaskFile"_s, 2)) {
      QString Path = Ini.ReadString(Section, u"TaskFile"_s + TwoDigits(j), QString());
      // Empty values are skipped, so a group can hold fewer entries than its Count.
      if (Path.isEmpty())
        continue;
      // For example, "#/b/t.kta" becomes the unticked path "/b/t.kta".
      const bool Checked = !Path.startsWith(u'#');
      if (!Checked)
        Path.remove(0, 1);
      // A task file that is not there now (on a drive not mounted) stays in
      // the group: a run names it.
      G.AddTask(Path, Checked);
    }
    // Index is the order in which the group was read, counting from 0.
    G.Index = int(S.Groups.size());
    S.Groups.push_back(std::move(G));
  }
  return S;
}

// S is not const because groups with an empty name get that name filled in, and the caller sees
// it.
void SaveStarterSettings(const QString& IniName, TStarterSettings& S, const QString& Program,
                         const QString& Version)
{
  TUnicodeIniFile Ini = TUnicodeIniFile::CreateForWrite(IniName, false);
  const QString Config = u"Config"_s, Mail = u"Mail"_s;
  Ini.EraseSection(u"Global"_s);
  Ini.WriteProgramInfo(u"Program"_s, Program);
  Ini.WriteProgramInfo(u"Version"_s, Version);
  Ini.WriteOptionalInteger(Config, u"Top"_s, S.Top);
  Ini.WriteOptionalInteger(Config, u"Left"_s, S.Left);
  Ini.WriteOptionalInteger(Config, u"Height"_s, S.Height);
  Ini.WriteOptionalInteger(Config, u"Width"_s, S.Width);

  const QByteArray Key = StarterSettingsKey();
  const Starter::TMailData& M = S.MailData;
  // The section is erased first, so no mail key written by an earlier save lingers beside the new
  // ones.
  Ini.EraseSection(Mail);
  Ini.WriteString(Mail, u"SMTP"_s, M.SMTP);
  Ini.WriteInteger(Mail, u"Port"_s, M.Port);
  Ini.WriteString(Mail, u"Username"_s, M.Username);
  Ini.WriteString(Mail, u"Password"_s, StoredPassword(Key, M.Password));
  Ini.WriteString(Mail, u"Sender"_s, M.Sender);
  Ini.WriteString(Mail, u"ReplyTo"_s, M.ReplyTo);
  Ini.WriteString(Mail, u"Recipients"_s, M.Recipients);
  Ini.WriteString(Mail, u"Subject"_s, M.Subject);
  Ini.WriteInteger(Mail, u"UseTLS"_s, int(M.SecureMode));
  Ini.WriteBool(Mail, u"Enabled"_s, M.Enabled);

  Ini.WriteString(Config, u"LastTask"_s, S.LastTask);
  Ini.WriteString(Config, u"LastDir"_s, S.LastDir);
  Ini.WriteInteger(Config, u"TaskCount"_s, int(S.Groups.size()));
  for (std::size_t i = 0; i < S.Groups.size(); ++i) {
    TTaskProperties& G = S.Groups[i];
    const QString Section = GroupSection(int(i));
    // Erasing the section means a group that shrinks, say from 5 to 3 tasks, keeps no stale
    // TaskFile03 or TaskFile04.
    Ini.EraseSection(Section);
    if (G.Desc.isEmpty())
      G.Desc = Section;
    Ini.WriteString(Section, u"Description"_s, G.Desc);
    Ini.WriteString(Section, u"LogDirectory"_s, G.AltLogDir);
    Ini.WriteString(Section, u"Username"_s, G.User);
    Ini.WriteString(Section, u"Password"_s, StoredPassword(Key, G.Pwd));
    Ini.WriteBool(Section, u"PasswordPrompt"_s, G.PwdPrompt);
    Ini.WriteBool(Section, u"NoSplash"_s, G.NoSplash);
    Ini.WriteBool(Section, u"PlaySound"_s, G.PlaySound);
    Ini.WriteBool(Section, u"Parallel"_s, G.ParProc);
    Ini.WriteBool(Section, u"RunAs"_s, G.RunAs);
    Ini.WriteInteger(Section, u"StartDelay"_s, G.StartDelay);
    Ini.WriteInteger(Section, u"WaitTime"_s, G.Delay);
    Ini.WriteInteger(Section, u"StatusWindow"_s, G.Status);
    Ini.WriteInteger(Section, u"Count"_s, int(G.Tasks.size()));
    for (std::size_t j = 0; j < G.Tasks.size(); ++j)
      Ini.WriteString(Section, u"TaskFile"_s + TwoDigits(int(j)),
                      (G.Tasks[j].Checked ? QString() : u"#"_s) + G.Tasks[j].Path);
  }
  // Settings hold enciphered passwords: a new file is the owner's alone, as
  // the INI class makes it.
  Ini.UpdateFile();
}

QString GroupNameProblem(const QString& Name)
{
  // The option check comes first, so a name such as "-x" with a tab in it reports only the option
  // problem.
  if (Name.startsWith(u'/') || Name.startsWith(u'-'))
    return FormatSafe(StarterText("\"%s\" begins with \"/\" or \"-\" and would be read as an option!"), {Name});
  // Codes below 32 and 127 (DEL) are the ASCII control characters.
  for (const QChar C : Name)
    if (C.unicode() < 32 || C.unicode() == 127)
      return FormatSafe(StarterText("\"%s\" holds a line break or another control character!"),
                        {QString(Name).replace(u'\n', u' ').replace(u'\r', u' ')});
  return {};
}

#include "mailbackup/core/BackupTask.h"

#include "common/Crypt.h"
#include "common/Exceptions.h"
#include "common/ExtSysUtils.h"
#include "common/InitProg.h"
#include "common/IniFileUtils.h"
#include "common/KeldraUtils.h"
#include "common/LangUtils.h"
#include "common/PathUtils.h"
#include "common/StringUtils.h"
#include "common/TaskPaths.h"
#include "mailbackup/core/MailTexts.h"
#include "mailbackup/core/MailIniFiles.h"

#include <QFile>
#include <QFileInfo>

#include <array>

namespace {

using namespace Qt::StringLiterals;

const QString Global = u"Global"_s;
const QString DirFilterSection = u"DirFilter"_s;

// The extensions stored uncompressed.
const QString NoCompressTypes = u"7z,ace,arc,arj,bz2,cab,docx,epub,gif,gz,gze,jpeg,jpg,lha,lzh,mp3,mp4,mpg,"
                                u"odg,odp,ods,odt,otp,ots,ott,pdf,"
                                "png,pptx,rar,webm,webp,xlsm,xlsx,xpi,zip,zipx"_s;
const QString FixedFolderMasks = u"*cache*,log*,crash*,calendar-data,backup,datareporting"_s;

constexpr int StoredPasswordLength = 64;

QString Index3(int Number)
{
  return QString::number(Number).rightJustified(3, u'0');
}

void WriteFolder(TMemIniFile& Ini, const QString& Section, bool Enabled, const QString& Source,
                 int FilterMode, const QString* Filter, const QString& Exclude, const QString& DirFilter)
{
  Ini.WriteBool(Section, u"Enabled"_s, Enabled);
  Ini.WriteString(Section, u"Source"_s, Source);
  Ini.WriteString(Section, u"Volume"_s, QString());
  Ini.WriteBool(Section, u"Regular"_s, false);
  Ini.WriteInteger(Section, u"FilterMode"_s, FilterMode);
  if (Filter)
    Ini.WriteString(Section, u"Filter"_s, *Filter);
  Ini.WriteBool(Section, u"ExtRegular"_s, false);
  Ini.WriteInteger(Section, u"ExtFilterMode"_s, 0);
  Ini.WriteString(Section, u"ExtFilter"_s, u"*"_s);
  Ini.WriteInteger(Section, u"Attributes"_s, 0);
  Ini.WriteInteger(Section, u"SyncCount"_s, 0);
  Ini.WriteInteger(Section, u"BackupMode"_s, 1);
  Ini.WriteString(Section, u"Exclude"_s, Exclude);
  Ini.WriteString(Section, u"DirFilter"_s, DirFilter);
  Ini.WriteBool(Section, u"IncludeDirs"_s, false);
  Ini.WriteInteger(Section, u"SubCount"_s, 0);
}

} // namespace

QString StatusPromptValue(int Index)
{
  static constexpr std::array<const char*, StatusChoiceCount> Values = {"wait", "delay", "quiet", "error",
                                                                        "silent"};
  return QString::fromLatin1(Index >= 0 && Index < StatusChoiceCount ? Values[size_t(Index)] : "delay");
}

QString StatusChoiceText(int Index)
{
  static constexpr std::array<const char*, StatusChoiceCount> Texts = {
      TextId("Wait for prompt"), TextId("Close automatically"), TextId("Not visible"),
      TextId("Wait only on error"), TextId("Not visible except on errors")};
  return Index >= 0 && Index < StatusChoiceCount ? KeldraMailText(Texts[size_t(Index)]) : QString();
}

bool StatusChoiceUsesWait(int Index)
{
  return Index == scCloseAuto || Index == scWaitOnError;
}

QStringList DisplayOptionArguments(int StatusIndex, int WaitDelay, bool OnTop)
{
  QStringList Arguments = CmdLineOptionValue(u"prompt"_s, StatusPromptValue(StatusIndex));
  if (StatusChoiceUsesWait(StatusIndex))
    Arguments << CmdLineOptionInt(u"wait"_s, WaitDelay);
  Arguments << CmdLineOptionValue(u"status"_s, OnTop ? u"ontop"_s : u"normal"_s);
  Arguments << CmdLineOption(u"hide"_s) << CmdLineOption(u"force"_s);
  return Arguments;
}

QString BuildDisplayOptions(int StatusIndex, int WaitDelay, bool OnTop)
{
  return CmdLineText(DisplayOptionArguments(StatusIndex, WaitDelay, OnTop));
}

QString TaskFileName(const QString& JobDir, const QString& Profile)
{
  return JoinPath(JobDir, ReplaceExtension(u"tb-"_s + MakeValidFileName(Profile, u'_'), u"buj"_s));
}

QString RestoreTaskFileName(const QString& TaskFile)
{
  return ReplaceExtension(TaskFile, u"rsj"_s);
}

QString FolderMaskList(const QString& ExcludedDirs)
{
  return ExcludedDirs.isEmpty() ? FixedFolderMasks : FixedFolderMasks + u',' + ExcludedDirs;
}

QString DefaultTaskNote()
{
  return u'#' + KeldraMailText("Thunderbird mail backup") + u'#';
}

QByteArray TaskPasswordKey()
{
  try {
    return BuildSettingsKey(SettingsKeyText(SettingsFileName));
  } catch (const EKeldraError&) {
    return QByteArray();
  }
}

QString WriteTaskFile(const QString& FileName, TBackupTaskState& State, const TBackupTaskTarget& Target)
{
  const QString Note = State.TaskNote.isEmpty() ? DefaultTaskNote() : State.TaskNote;
  const bool Existed = QFileInfo::exists(FileName);
  try {
    TUnicodeIniFile Ini = TUnicodeIniFile::CreateForRead(FileName);
    PrepareIniForUpdate(Ini);
    Ini.WriteProgramInfo(u"Program"_s, u"Keldra"_s);
    Ini.WriteProgramInfo(u"Version"_s, ProgramVersionInfo.Version);
    Ini.WriteBool(Global, u"FtpBackup"_s, false);
    Ini.WriteString(Global, u"Destination"_s, Target.Destination);
    Ini.WriteString(Global, u"Note"_s, Note);
    Ini.WriteString(Global, u"DriveId"_s, State.DriveId);
    Ini.WriteInteger(Global, u"SendMail"_s, State.MailMode);
    WriteMailData(Ini, u"Mail"_s, State.MailData);
    Ini.WriteBool(Global, u"DeleteFile"_s, false);
    Ini.WriteInteger(Global, u"DeleteDirs"_s, 0);
    Ini.WriteBool(Global, u"Verify"_s, false);
    Ini.WriteBool(Global, u"UseVss"_s, false);
    Ini.WriteBool(Global, u"Compress"_s, !State.NoCompression);
    Ini.WriteBool(Global, u"CompressAsZip"_s, true);
    Ini.WriteString(Global, u"NoCompTypes"_s, NoCompressTypes);
    Ini.WriteInteger(Global, u"Encrypt"_s, State.EncryptFiles ? State.CryptMode : 0);
    Ini.WriteBool(Global, u"FixPassword"_s, State.FixPassword);
    QString Password;
    if (!State.CryptPwd.isEmpty()) {
      const QByteArray Key = BuildSettingsKey(SettingsKeyText(SettingsFileName));
      Password = QString::fromLatin1(EncryptSettingString(Key, State.CryptPwd, StoredPasswordLength, false));
    }
    Ini.WriteString(Global, u"Password"_s, Password);
    Ini.WriteInteger(Global, u"LogFile"_s, Target.LogMode >= 0 ? Target.LogMode : State.LogFileIndex + 1);
    Ini.WriteString(Global, u"LogName"_s, Target.LogDir + u"%taskname%.log"_s);
    Ini.WriteInteger(Global, u"Timespan"_s, 2);
    Ini.WriteBool(Global, u"IgnoreDst"_s, true);
    for (const char* Key : {"AllowJunctions", "FollowJunctions", "ScanDirectories", "NoWriteCache",
                            "TimestampFile", "SkipUnavailDir"})
      Ini.WriteBool(Global, QString::fromLatin1(Key), false);
    Ini.WriteInteger(Global, u"DestMode"_s, 0);
    Ini.WriteInteger(Global, u"SyncMode"_s, State.SyncMode);
    Ini.WriteBool(Global, u"UseRecycler"_s, State.UseRecycler);
    Ini.WriteBool(Global, u"CopySummary"_s, false);
    Ini.WriteBool(Global, u"CopyPermissions"_s, false);
    Ini.WriteBool(Global, u"CreationTime"_s, true);
    Ini.WriteBool(Global, u"EmptyDirs"_s, true);
    for (const char* Key : {"ClearDest", "ArchBit", "UseArch", "OnlyArch"})
      Ini.WriteBool(Global, QString::fromLatin1(Key), false);

    const QString Masks = FolderMaskList(Target.ExcludedDirs);
    QString Rest = Masks;
    int Count = 0;
    while (!Rest.isEmpty())
      Ini.WriteString(DirFilterSection, u"Mask"_s + Index3(Count++), CutToken(Rest, u','));
    Ini.WriteInteger(DirFilterSection, u"Count"_s, Count);
    Ini.WriteInteger(Global, u"DirCount"_s, 2);

    const QString Mail = Target.MailDir.size() > 1 && Target.MailDir.endsWith(u'/')
                             ? Target.MailDir.chopped(1)
                             : Target.MailDir;
    const QString Filter = ReplaceChar(State.ExcludedFiles, u',', u'|');
    WriteFolder(Ini, u"Dir000"_s, true, Mail, 2, &Filter, State.ExcludedTypes, Masks);
    WriteFolder(Ini, u"Dir001"_s, State.IncludeCalendar, WithTrailingDelimiter(Mail) + u"calendar-data"_s, 0,
                nullptr, QString(), u"backup"_s);
    SaveIniFile(Ini);
  } catch (const EKeldraError& Error) {
    // The mail settings make a new file owner-only before it is written; a
    // write that failed leaves no empty file behind.
    if (!Existed && QFileInfo(FileName).size() == 0)
      QFile::remove(FileName);
    return FormatSafe(KeldraMailText("Error saving task \"%s\"!"), {FileName}) + u"\r\n"_s + Error.Message();
  }
  State.TaskNote = Note;
  State.Changed = false;
  return QString();
}

bool ReadTaskFile(const QString& FileName, TBackupTaskState& State)
{
  if (!QFileInfo(FileName).isFile())
    return false;
  try {
    const TUnicodeIniFile Ini = TUnicodeIniFile::CreateForRead(FileName);
    TBackupTaskState S = State;
    S.TaskNote = Ini.ReadString(Global, u"Note"_s, QString());
    S.DriveId = Ini.ReadString(Global, u"DriveId"_s, DefaultDriveId());
    S.BackupCount = Ini.ReadInteger(Global, u"BackupCount"_s, 1);
    S.NoCompression = !Ini.ReadBool(Global, u"Compress"_s, true);
    ReadMailData(Ini, u"Mail"_s, S.MailData);
    const int SendMail = Ini.ReadInteger(Global, u"SendMail"_s, 0);
    S.MailMode = SendMail == mmAlways ? mmAlways : SendMail == mmError ? mmError : mmNone;
    if (S.MailData.SMTP.isEmpty() || S.MailData.Recipients.isEmpty())
      S.MailMode = mmNone;
    S.CryptMode = Ini.ReadInteger(Global, u"Encrypt"_s, 0);
    S.EncryptFiles = S.CryptMode > 0;
    S.FixPassword = S.EncryptFiles && Ini.ReadBool(Global, u"FixPassword"_s, false);
    const QString Stored = Ini.ReadString(Global, u"Password"_s, QString());
    S.CryptPwd =
        Stored.isEmpty() ? QByteArray() : DecryptSettingString(TaskPasswordKey(), Stored.toLatin1(), false);
    const int LogFile = Ini.ReadInteger(Global, u"LogFile"_s, 1) - 1;
    S.LogFileIndex = LogFile >= 0 && LogFile < 2 ? LogFile : 0;
    S.SyncMode = Ini.ReadInteger(Global, u"SyncMode"_s, 0) != 0 ? 1 : 0;
    S.UseRecycler = S.SyncMode == 1 && Ini.ReadBool(Global, u"UseRecycler"_s, false);
    S.Changed = false;
    State = S;
  } catch (const EKeldraError&) {
    return false;
  }
  return true;
}

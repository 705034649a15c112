/*
 * Reads and writes a profile's backup task file for the main backup program, and builds the
 * status-window options that program is started with. WriteTaskFile maps a TBackupTaskState and a
 * TBackupTaskTarget onto a TBackupTaskFile. It then writes the global keys, the mail section and
 * the folders, in that order, into an ini file opened for update. ReadTaskFile maps the file back
 * onto a copy of the state, which replaces the caller's only when nothing threw. Both derive the
 * key for the fixed password from the suite settings file. The three status functions index the
 * same choice order as TStatusChoice.
 */
#include "mailbackup/core/BackupTask.h"

#include "common/BackupTaskFile.h"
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

// The extensions stored uncompressed.
const QString NoCompressTypes = u"7z,ace,arc,arj,bz2,cab,docx,epub,gif,gz,gze,jpeg,jpg,lha,lzh,mp3,mp4,mpg,"
                                u"odg,odp,ods,odt,otp,ots,ott,pdf,"
                                "png,pptx,rar,webm,webp,xlsm,xlsx,xpi,zip,zipx"_s;
// The folder masks every task leaves out; FolderMaskList appends the command line's after a comma.
const QString FixedFolderMasks = u"*cache*,log*,crash*,calendar-data,backup,datareporting"_s;

constexpr int StoredPasswordLength = 64;

// A folder of the task as KeldraMail writes it: Filter (a '|' list) and
// Exclude leave out names and types, DirFilter folder names.
TBackupTaskFolder MailFolder(bool Enabled, const QString& Source, int FilterMode, const QString& Filter,
                             const QString& Exclude, const QString& DirFilter)
{
  TBackupTaskFolder Folder;
  Folder.Enabled = Enabled;
  Folder.Source = Source;
  Folder.FilterMode = FilterMode;
  Folder.Filter = Filter;
  Folder.Exclude = Exclude;
  Folder.DirFilter = DirFilter;
  return Folder;
}

} // namespace

QString StatusPromptValue(int Index)
{
  // Kept in TStatusChoice order; an index out of range, such as 7, yields "delay", the same as
  // scCloseAuto.
  static constexpr std::array<const char*, StatusChoiceCount> Values = {"wait", "delay", "quiet", "error",
                                                                        "silent"};
  return QString::fromLatin1(Index >= 0 && Index < StatusChoiceCount ? Values[size_t(Index)] : "delay");
}

QString StatusChoiceText(int Index)
{
  static constexpr std::array<const char*, StatusChoiceCount> Texts = {
      TextId("Wait for prompt"), TextId("Close automatically"), TextId("Not visible"),
      TextId("Wait only on error"), TextId("Not visible except on errors")};
  // Unlike StatusPromptValue, an index out of range gives an empty text rather than a fallback
  // choice.
  return Index >= 0 && Index < StatusChoiceCount ? KeldraMailText(Texts[size_t(Index)]) : QString();
}

bool StatusChoiceUsesWait(int Index)
{
  return Index == scCloseAuto || Index == scWaitOnError;
}

QStringList DisplayOptionArguments(int StatusIndex, int WaitDelay, bool OnTop)
{
  // For index 2 with delay 5 and OnTop false this yields prompt quiet, status normal, hide and
  // force, with no wait argument, since only indexes 1 and 3 use the delay.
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
  // The prefix is added before the extension is replaced, so any dot in the profile name cuts off
  // what follows it.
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
  // A failure to build the key returns an empty array instead of throwing, so ReadTaskFile's
  // password step cannot abort the read through this call.
  try {
    return BuildSettingsKey(SettingsKeyText(SettingsFileName));
  } catch (const EKeldraError&) {
    return QByteArray();
  }
}

QString WriteTaskFile(const QString& FileName, TBackupTaskState& State, const TBackupTaskTarget& Target)
{
  const QString Note = State.TaskNote.isEmpty() ? DefaultTaskNote() : State.TaskNote;
  // Checked before the file is opened, so the catch removes only an empty file that this call
  // itself created.
  const bool Existed = QFileInfo::exists(FileName);
  try {
    TUnicodeIniFile Ini = TUnicodeIniFile::CreateForRead(FileName);
    PrepareIniForUpdate(Ini);
    Ini.WriteProgramInfo(u"Program"_s, u"Keldra"_s);
    Ini.WriteProgramInfo(u"Version"_s, ProgramVersionInfo.Version);
    TBackupTaskFile Task;
    Task.Destination = Target.Destination;
    Task.Note = Note;
    Task.DriveId = State.DriveId;
    Task.SendMail = State.MailMode;
    Task.Compress = !State.NoCompression;
    Task.CompressAsZip = true;
    Task.NoCompTypes = NoCompressTypes;
    Task.Encrypt = State.EncryptFiles ? State.CryptMode : 0;
    Task.FixPassword = State.FixPassword;
    if (!State.CryptPwd.isEmpty()) {
      // The key is built directly rather than through TaskPasswordKey, so a settings-file failure
      // reaches the catch and the whole write fails with its message.
      const QByteArray Key = BuildSettingsKey(SettingsKeyText(SettingsFileName));
      Task.Password =
          QString::fromLatin1(EncryptSettingString(Key, State.CryptPwd, StoredPasswordLength, false));
    }
    // An explicit LogMode wins; otherwise choice 0 or 1 is stored as 1 or 2, and ReadTaskFile
    // subtracts 1 again.
    Task.LogFile = Target.LogMode >= 0 ? Target.LogMode : State.LogFileIndex + 1;
    Task.LogName = Target.LogDir + u"%taskname%.log"_s;
    Task.SyncMode = State.SyncMode;
    Task.UseRecycler = State.UseRecycler;

    const QString Masks = FolderMaskList(Target.ExcludedDirs);
    // Rest is consumed token by token, while Masks keeps the whole list for the mail folder's
    // DirFilter.
    QString Rest = Masks;
    while (!Rest.isEmpty())
      Task.FolderMasks << CutToken(Rest, u',');
    // One trailing slash is dropped unless the folder is just "/", so Calendar gets exactly one
    // delimiter.
    const QString Mail = Target.MailDir.size() > 1 && Target.MailDir.endsWith(u'/')
                             ? Target.MailDir.chopped(1)
                             : Target.MailDir;
    // A profile without calendar data has none to back up: its folder is
    // left out, so that the main program does not miss it.
    const QString Calendar = WithTrailingDelimiter(Mail) + u"calendar-data"_s;
    // The mail folder uses filter mode 2 with the file masks turned from commas to '|'; the
    // calendar folder is enabled only when included and present, and leaves out its backup
    // subfolder.
    Task.Folders = {
        MailFolder(true, Mail, 2, ReplaceChar(State.ExcludedFiles, u',', u'|'), State.ExcludedTypes, Masks),
        MailFolder(State.IncludeCalendar && QFileInfo(Calendar).isDir(), Calendar, 0, QString(), QString(),
                   u"backup"_s)};

    // The mail settings stand between [Global] and the folders, as the main
    // program writes them.
    WriteBackupTaskGlobal(Ini, Task);
    WriteMailData(Ini, u"Mail"_s, State.MailData);
    WriteBackupTaskFolders(Ini, Task);
    SaveIniFile(Ini);
  } catch (const EKeldraError& Error) {
    // The mail settings make a new file owner-only before it is written; a
    // write that failed leaves no empty file behind.
    if (!Existed && QFileInfo(FileName).size() == 0)
      QFile::remove(FileName);
    return FormatSafe(KeldraMailText("Error saving task \"%s\"!"), {FileName}) + u"\r\n"_s + Error.Message();
  }
  // State is touched only after a successful save, so a failed write leaves it as it was.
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
    TBackupTaskFile Task;
    ReadBackupTaskFile(Ini, Task);
    // The work is done on a copy, so an exception part-way through leaves the caller's State
    // untouched.
    TBackupTaskState S = State;
    S.TaskNote = Task.Note;
    S.DriveId = Task.DriveId.value_or(DefaultDriveId());
    S.BackupCount = Task.BackupCount;
    S.NoCompression = !Task.Compress;
    ReadMailData(Ini, u"Mail"_s, S.MailData);
    const int SendMail = Task.SendMail;
    // Any stored value other than mmAlways or mmError, including unknown numbers, becomes mmNone.
    S.MailMode = SendMail == mmAlways ? mmAlways : SendMail == mmError ? mmError : mmNone;
    if (S.MailData.SMTP.isEmpty() || S.MailData.Recipients.isEmpty())
      S.MailMode = mmNone;
    S.CryptMode = Task.Encrypt;
    S.EncryptFiles = S.CryptMode > 0;
    S.FixPassword = S.EncryptFiles && Task.FixPassword;
    // An empty stored password yields empty bytes without building the key at all.
    S.CryptPwd = Task.Password.isEmpty()
                     ? QByteArray()
                     : DecryptSettingString(TaskPasswordKey(), Task.Password.toLatin1(), false);
    const int LogFile = Task.LogFile - 1;
    // Stored values 1 and 2 map to indexes 0 and 1; anything else, such as 0 or 5, falls back to
    // 0.
    S.LogFileIndex = LogFile >= 0 && LogFile < 2 ? LogFile : 0;
    S.SyncMode = Task.SyncMode != 0 ? 1 : 0;
    // The Recycle Bin flag counts only when synchronisation is on.
    S.UseRecycler = S.SyncMode == 1 && Task.UseRecycler;
    S.Changed = false;
    State = S;
  } catch (const EKeldraError&) {
    return false;
  }
  return true;
}

/*
 * Suite-wide helpers built on small file, path and locale pieces. The helpers in the anonymous
 * namespace read the [Keldra6] section of configuration files, test candidate main-program files
 * and copy settings files. The exported functions combine them to find folders and the main
 * program, or to fill a missing settings file. Every EKeldraError from reading or copying is
 * caught there and becomes an empty string or false. The text functions read shared state
 * (ProgramVersionInfo, IsNative64Bit, CurrentUser, KeldraSettings, SettingsFolder) and so reflect
 * whatever that state holds when they are called.
 */
#include "common/KeldraUtils.h"

#include "common/BuConsts.h"
#include "common/Exceptions.h"
#include "common/FileUtils.h"
#include "common/IniFileUtils.h"
#include "common/InitProg.h"
#include "common/NumberUtils.h"
#include "common/PathUtils.h"
#include "common/StringUtils.h"
#include "common/Translate.h"
#include "common/WinApiUtils.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace Qt::StringLiterals;

const QString SuiteSection = u"Keldra6"_s;
const QString SettingsSubFolder = u"Keldra6/"_s;
const QString OldSettingsSubFolder = u"Keldra5/"_s;
const QString ConfName = u"Keldra6.conf"_s;
const QString MainProgramName = u"Keldra"_s;
// The buffer size handed to CopyFileWithAttributes for every settings copy: 262144 bytes, that is
// 256 KiB.
constexpr std::int64_t SettingsCopyBufferSize = 262144;

const QString CopyrightYears = u"2026"_s;
const QString CopyrightHolder = u"The Keldra developers"_s;

// Everything after the last '/'. With no '/', lastIndexOf gives -1 and mid(0) keeps the whole
// text, so "a/b.cfg" gives "b.cfg" and "b.cfg" stays "b.cfg".
QString NameOf(const QString& FileName)
{
  return FileName.mid(FileName.lastIndexOf(u'/') + 1);
}

// A value of [Keldra6] in a configuration file; empty when the file cannot be
// read. A missing file reads as an empty one.
QString ReadConfValue(const QString& FileName, const QString& Key)
{
  try {
    // A missing key yields the empty default given here. Any EKeldraError from loading the file is
    // caught below, so callers cannot tell a missing key from an unreadable file.
    return TMemIniFile(FileName).ReadString(SuiteSection, Key, QString());
  } catch (const EKeldraError&) {
    return {};
  }
}

// The first Keldra6.conf of the system configuration folders; relative
// entries are ignored, as the base directory rules demand.
QString SystemConfFile()
{
  // XDG_CONFIG_DIRS is a ':'-separated list in priority order, and the loop returns on the first
  // hit. With "/opt/x:/etc/xdg", /opt/x/Keldra6.conf is checked before /etc/xdg/Keldra6.conf.
  QString Dirs = qEnvironmentVariable("XDG_CONFIG_DIRS");
  if (Dirs.isEmpty())
    Dirs = u"/etc/xdg"_s;
  for (const QString& Dir : Dirs.split(u':')) {
    const QString File = JoinPath(Dir, ConfName);
    if (Dir.startsWith(u'/') && QFileInfo(File).isFile())
      return File;
  }
  return {};
}

bool IsMainProgramFile(const QString& FileName)
{
  // All four conditions must hold: an absolute path, a last component exactly "Keldra", a regular
  // file, and execute permission as access(2) reports it. The string tests come first, so an empty
  // or relative value, such as a missing configured Program, is rejected without touching the file
  // system.
  return FileName.startsWith(u'/') && NameOf(FileName) == MainProgramName && QFileInfo(FileName).isFile() &&
         ::access(QFile::encodeName(FileName).constData(), X_OK) == 0;
}

bool SameFile(const QString& A, const QString& B)
{
  // Cleaned absolute paths are compared first; this needs no existing file, so "/a/./b" matches
  // "/a/b". Only then are symlinks resolved. An empty canonical path means A does not exist and
  // must not match a B that is missing as well.
  if (QDir::cleanPath(QFileInfo(A).absoluteFilePath()) == QDir::cleanPath(QFileInfo(B).absoluteFilePath()))
    return true;
  const QString CanonicalA = QFileInfo(A).canonicalFilePath();
  return !CanonicalA.isEmpty() && CanonicalA == QFileInfo(B).canonicalFilePath();
}

[[nodiscard]] bool CopySettingsFile(const QString& Source, const QString& Dest)
{
  try {
    // Any EKeldraError from the copy becomes false. The caller then treats the file as not copied.
    CopyFileWithAttributes(Source, Dest, -1, SettingsCopyBufferSize);
    return true;
  } catch (const EKeldraError&) {
    return false;
  }
}

// Tries the short date pattern, then the long one. For each, the bare date is tried first (at
// midnight), then the date, a blank and the short or long time pattern. The first valid parse
// wins. Texts that read under no pattern all fall back to the same fixed value and so compare
// equal to one another.
QDateTime ReadDateTimeText(const QString& Text)
{
  const QLocale Locale;
  for (const QLocale::FormatType DateFormat : {QLocale::ShortFormat, QLocale::LongFormat}) {
    const QString DatePattern = Locale.dateFormat(DateFormat);
    const QDate Date = Locale.toDate(Text, DatePattern);
    if (Date.isValid())
      return QDateTime(Date, QTime(0, 0));
    for (const QLocale::FormatType TimeFormat : {QLocale::ShortFormat, QLocale::LongFormat}) {
      const QDateTime Value = Locale.toDateTime(Text, DatePattern + u' ' + Locale.timeFormat(TimeFormat));
      if (Value.isValid())
        return Value;
    }
  }
  return QDateTime(QDate(1899, 12, 30), QTime(0, 0));
}

} // namespace

void GetStandardFolders(QString& SettingsFolder, QString& DocumentsFolder, QString& ProgramFilesFolder)
{
  // AppDataSubFolder with false is the same call CopySettingsFromDefaultFolder uses, so both name
  // the same default folder.
  SettingsFolder = WithTrailingDelimiter(AppDataSubFolder(SettingsSubFolder, false));
  DocumentsFolder = WithTrailingDelimiter(DocumentsPath());
  ProgramFilesFolder = WithTrailingDelimiter(ProgramFilesPath());
}

void GetSettingsAndDocFolders(QString& SettingsFolder, QString& DocumentsFolder)
{
  QString ProgramFilesFolder;
  GetStandardFolders(SettingsFolder, DocumentsFolder, ProgramFilesFolder);
}

QString SettingsFolderFromRegistry(const QString& Default)
{
  const QString AppData = AppDataPath();
  if (AppData.isEmpty())
    return Default;
  // A relative value is resolved against AppData. For example, AppData "/home/u/.config" and
  // IniPath "kd" give "/home/u/.config/kd/".
  const QString Value = ReadConfValue(JoinPath(AppData, ConfName), u"IniPath"_s);
  if (Value.isEmpty())
    return Default;
  return WithTrailingDelimiter(MakeAbsolutePath(AppData, Value));
}

bool CreateSettingsFolder(const QString& Folder)
{
  // A relative folder is refused outright, so nothing is ever made below the current folder. A
  // result of 0 from MakeFolderPath counts as success.
  return Folder.startsWith(u'/') && MakeFolderPath(Folder, 0700) == 0;
}

QString LocateMainProgram()
{
  // The own folder is used only when ProgramPath is absolute; an empty or relative value would
  // resolve against the current folder.
  if (ProgramPath.startsWith(u'/')) {
    const QString Own = JoinPath(ProgramPath, MainProgramName);
    if (IsMainProgramFile(Own))
      return Own;
  }
  const QString ConfFile = SystemConfFile();
  if (!ConfFile.isEmpty()) {
    // ReadConfValue gives an empty string on any problem, and IsMainProgramFile rejects empty or
    // relative values. A bad or missing configuration therefore falls through to the PATH search.
    const QString Configured = ReadConfValue(ConfFile, u"Program"_s);
    if (IsMainProgramFile(Configured))
      return Configured;
  }
  for (const QString& Dir : qEnvironmentVariable("PATH").split(u':')) {
    // An empty or relative entry would name the current folder or one below it.
    if (!Dir.startsWith(u'/'))
      continue;
    const QString Candidate = JoinPath(Dir, MainProgramName);
    if (IsMainProgramFile(Candidate))
      return Candidate;
  }
  return {};
}

bool CopySettingsFromDefaultFolder(const QString& FileName)
{
  if (FileName.isEmpty())
    return false;
  // The default file has FileName's own name in the default settings folder. For example,
  // "/data/Tool.cfg" is looked for as "<default folder>/Tool.cfg".
  const QString DefaultFile = AppDataSubFolder(SettingsSubFolder, false) + NameOf(FileName);
  // This is checked before the existence test. If FileName is itself the default file, its
  // existence would otherwise read as "already there, do not copy" and give false.
  if (SameFile(DefaultFile, FileName))
    return true;
  // An existing FileName is never overwritten, and without a default file there is nothing to
  // copy.
  if (QFileInfo::exists(FileName) || !QFileInfo::exists(DefaultFile))
    return false;
  return CopySettingsFile(DefaultFile, FileName);
}

void CopySettingsFromOldVersion(const QString& BaseFolder, const QString& FileName)
{
  if (FileName.isEmpty() || QFileInfo::exists(FileName))
    return;
  // For example, BaseFolder "/home/u/.config" and a FileName ending in "Tool.cfg" give
  // "/home/u/.config/Keldra5/Tool.cfg".
  const QString OldFile = JoinPath(BaseFolder, OldSettingsSubFolder) + NameOf(FileName);
  // Without the old settings the program starts with its defaults, as it
  // does where there never was an old version.
  if (QFileInfo::exists(OldFile))
    (void)CopySettingsFile(OldFile, FileName);
}

QString MainLogFolder()
{
  // Each choice is normalised to end with '/', so callers can append a log file name directly.
  if (!KeldraSettings.Directories.LogDir.isEmpty())
    return WithTrailingDelimiter(KeldraSettings.Directories.LogDir);
  if (!SettingsFolder.isEmpty())
    return WithTrailingDelimiter(SettingsFolder);
  return WithTrailingDelimiter(AppDataPath());
}

QString MainProgramExitText(std::int32_t Code)
{
  QString Text;
  switch (Code) {
  case 1:
    Text = UnitsText("Task not found");
    break;
  case 2:
    Text = UnitsText("Destination path not found");
    break;
  case 3:
    Text = UnitsText("Source directory not found");
    break;
  case 4:
    Text = UnitsText("Errors during backup");
    break;
  case 5:
    Text = UnitsText("The backup was aborted by the user or due to an error");
    break;
  case 6:
    Text = UnitsText("Invalid task configuration");
    break;
  case NeedsMainProgramExit:
    Text = UnitsText("Editing, cleaning up and verifying tasks need the main backup program");
    break;
  default:
    Text = UnitsText("Unexpected error");
  }
  // The '!' is added outside the translated texts, so the catalogs hold the messages without it.
  return Text + u'!';
}

QStringList CmdLineOption(const QString& Name)
{
  return {u'/' + Name};
}

QStringList CmdLineOptionValue(const QString& Name, const QString& Value)
{
  return {u'/' + Name + u':' + Value};
}

QStringList CmdLineOptionInt(const QString& Name, std::int32_t Value)
{
  return CmdLineOptionValue(Name, QString::number(Value));
}

QString CmdLineText(const QStringList& Arguments)
{
  QString Text;
  for (const QString& Argument : Arguments)
    Text += u' ' + (Argument.isEmpty() ? u"\"\""_s : QuoteIfNeeded(Argument, u" "));
  return Text;
}

QString FormCaptionText(const QString& Sub, const QString& FileName)
{
  QString Caption = ProgramVersionInfo.InternalName;
  if (!Sub.isEmpty())
    Caption += u" - "_s + Sub;
  if (!FileName.isEmpty())
    Caption += u" ["_s + NameOf(FileName) + u']';
  return Caption;
}

QString BitnessText()
{
  return IsNative64Bit ? u" - 64-bit"_s : u" - 32-bit"_s;
}

QString ProgramVersionLine(std::int32_t Parts)
{
  QString Line = ProgramVersionInfo.InternalName + BitnessText();
  if (Parts > 0)
    Line += u" ("_s + ProgramVersionText(Parts, u"0.0.0.0"_s) + u')';
  return Line;
}

QString UserNameText()
{
  return UnitsText("User name: ") + CurrentUser;
}

QString OrdinalText(std::int32_t N)
{
  switch (N) {
  case 0:
    return UnitsText("no ");
  case 1:
    return UnitsText("1st ");
  case 2:
    return UnitsText("2nd ");
  case 3:
    return UnitsText("3rd ");
  default:
    // Every N from 4 up takes "th"; for example, 7 gives "7th ".
    return QString::number(N) + UnitsText("th ");
  }
}

QString CopyrightText()
{
  return u"\u00A9 "_s + CopyrightYears + u' ' + CopyrightHolder;
}

QString AboutText(const QString& Extra, const QString& FileName, std::int32_t Parts)
{
  QString Text = ProgramVersionInfo.InternalName + BitnessText() + u" ("_s + UnitsText("Version") + u' ' +
                 ProgramVersionInfo.Version + u") - "_s + Extra + u"\r\n"_s + CopyrightText();
  TFileVersionInfo Info;
  if (ReadVersionInfo(FileName, Info)) {
    QString Package = Info.InternalName + BitnessText();
    if (Parts > 0)
      Package += u" ("_s + FormatVersionText(Info.Version, Parts) + u')';
    Text += u"\r\n"_s + UnitsText("Part of program package:") + u"\r\n"_s + Package;
  }
  return Text;
}

int CompareDateTexts(const QString& A, const QString& B)
{
  const QDateTime ValueA = ReadDateTimeText(A);
  const QDateTime ValueB = ReadDateTimeText(B);
  // Only operator< is used, so texts that read as the same instant give 0. Two unreadable texts
  // also give 0, since both fall back to the same value.
  return ValueA < ValueB ? -1 : (ValueB < ValueA ? 1 : 0);
}

QString DateTimeText(const QDateTime& Time)
{
  const QLocale Locale;
  QString TimeFormat = Locale.timeFormat(QLocale::LongFormat);
  // Every 't' (the time-zone field of the format) is dropped, and so is the double blank this
  // leaves inside the format. trimmed then removes a blank left at either end, so "HH:mm:ss t"
  // becomes "HH:mm:ss".
  TimeFormat.remove(u't').replace(QStringLiteral("  "), QStringLiteral(" "));
  return Locale.toString(Time.date(), QLocale::ShortFormat) + u' ' +
         Locale.toString(Time.time(), TimeFormat.trimmed());
}

QString FormatSizeBySettings(std::int64_t Size, bool DropWholeDecimals)
{
  return FormatByteSize(Size, KeldraSettings.LogSettings.DecimalSizes, DropWholeDecimals, QChar(0));
}

std::int32_t KeyModeFromPassword(const QByteArray& Password)
{
  // The length counts bytes of Password: 15 bytes give 1 and 16 give 3. Mode 2 is never chosen
  // here.
  if (Password.isEmpty())
    return 0;
  return Password.size() < 16 ? 1 : 3;
}

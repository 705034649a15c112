/*
 * Implements the rules of a device backup that touch no device: which file times a slot admits,
 * placeholder expansion in the destination, the overwrite test, the names compressed copies get,
 * and the texts of the progress memo, run log and desktop shortcut. Every function takes what it
 * needs as arguments, such as today's date or the current time, so the runner can call them per
 * file or per line in any order. Texts go through DeviceText, so each is looked up in the
 * program's text domain.
 */
#include "device/core/DeviceRules.h"

#include "common/ExtSysUtils.h"
#include "common/NumberUtils.h"
#include "common/PathUtils.h"
#include "common/PlaceHolders.h"
#include "common/StringUtils.h"
#include "common/WinShell.h"
#include "device/core/DeviceNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <climits>

namespace {

using namespace Qt::StringLiterals;

// 100 ns steps from 1601-01-01 to 1970-01-01, and in a second.
constexpr std::int64_t UnixEpochFileTime = 116444736000000000;
constexpr std::int64_t FileTimeSecond = 10000000;

// Shifts the file time to the Unix epoch and divides by 10000 to turn 100 ns steps into
// milliseconds, read as UTC and returned in local time.
QDateTime LocalTimeOf(TFileTime Time)
{
  return QDateTime::fromMSecsSinceEpoch((std::int64_t(Time) - UnixEpochFileTime) / 10000, Qt::UTC)
      .toLocalTime();
}

QDateTime LocalStartOf(const QDate& Day)
{
  return QDateTime(Day, QTime(0, 0));
}

const char* const NoCompressDefaults[] = {
    "7z",  "ace", "arc", "arj",  "bz2", "cab",  "docx", "epub", "gif",  "gz",  "gze", "jpeg",
    "jpg", "lha", "lzh", "mp3",  "mp4", "mpg",  "odg",  "odp",  "ods",  "odt", "otp", "ots",
    "ott", "pdf", "png", "pptx", "rar", "webm", "webp", "xlsm", "xlsx", "xpi", "zip", "zipx"};

QString BaseNameOf(const QString& TaskFile)
{
  return QFileInfo(TaskFile).completeBaseName();
}

} // namespace

// --- Time slot ---

TTimePeriod DefaultTimePeriod(const QDate& Today)
{
  TTimePeriod Period;
  Period.Dat2 = Today;
  Period.Dat1 = Today.addMonths(-12);
  return Period;
}

TTimeMode TimeModeOf(int Value)
{
  // Only 1 to 6 pass as they are: 3 gives tmSpan, while 0, negatives and 7 (tmUpdate) or more give
  // tmAll.
  return Value > tmAll && Value < TimeModeCount ? TTimeMode(Value) : tmAll;
}

bool PassesTimeSlot(const TTimePeriod& Period, TFileTime Time, const QDate& Today)
{
  // A zero time means the device gave none, so no slot can exclude the file.
  if (Period.Mode == tmAll || Time == ZeroFileTime())
    return true;
  const QDateTime T = LocalTimeOf(Time);
  switch (Period.Mode) {
  case tmNewer:
    return T >= LocalStartOf(Period.Dat1);
  case tmOlder:
    return T < LocalStartOf(Period.Dat2);
  case tmSpan:
    // The end bound is the midnight after Dat2, so Dat2 counts as a whole day.
    return T >= LocalStartOf(Period.Dat1) && T < LocalStartOf(Period.Dat2.addDays(1));
  case tmToday:
    // With DayTime 06:00, a file of 05:59 today fails and one of 06:00 passes.
    return T >= QDateTime(Today, Period.DayTime);
  case tmLastDays:
    // Dates, not times: with Days 7, files from the seventh day back through today pass, and
    // tmPrevDays takes exactly the days before that.
    return T.date() >= Today.addDays(-Period.Days);
  case tmPrevDays:
    return T.date() < Today.addDays(-Period.Days);
  // Modes past tmPrevDays, which TimeModeOf never returns, admit no file.
  default:
    return false;
  }
}

// --- Destination ---

QString ExpandDestinationPlaceholders(const QString& Text, const QString& DeviceName, const QDateTime& Now)
{
  if (!Text.contains(u'%'))
    return Text;
  QString Result = Text;
  for (const char* Placeholder : DevicePlaceholders) {
    const QString Key = QString::fromLatin1(Placeholder);
    // Keys absent from the text are skipped, so the date expansion runs only for placeholders in
    // use.
    if (!Result.contains(Key, Qt::CaseInsensitive))
      continue;
    // The date values are the core library's, placeholder by placeholder,
    // so that no other placeholder of its tables is expanded here.
    const QString Value = Key == u"%device%"_s ? SanitizeDeviceName(DeviceName, u"device"_s)
                                               : ExpandDatePlaceholders(Key, 0, Now);
    Result.replace(Key, Value, Qt::CaseInsensitive);
  }
  return Result;
}

// --- Overwrite ---

bool ShouldCopy(int Choice, bool Exists, TFileTime TargetTime, TFileTime DeviceTime, bool CoarseTimes)
{
  if (!Exists || Choice == ocAll)
    return true;
  // ocNone and any unknown choice keep the target; so does ocWhenOlder when the device gave no
  // time to weigh.
  if (Choice != ocWhenOlder || DeviceTime == ZeroFileTime())
    return false;
  // Whole seconds: file systems that keep no fractions must not make every
  // file look older than the device's.
  const std::int64_t Slack = CoarseTimes ? 2 : 0;
  // Fractions are dropped before comparing: target second 100 against device second 101 gives 100
  // + 2 < 101, false, on a coarse destination, but 100 < 101, true, on a fine one.
  return std::int64_t(TargetTime / FileTimeSecond) + Slack < std::int64_t(DeviceTime / FileTimeSecond);
}

// --- Names of the copies ---

QStringList DefaultNoCompressTypes()
{
  QStringList Types;
  for (const char* Type : NoCompressDefaults)
    Types += QString::fromLatin1(Type);
  return Types;
}

QStringList NormalisedTypes(const QStringList& Types)
{
  QStringList Result;
  for (const QString& Type : Types) {
    const QString T = Type.trimmed().toLower();
    if (!Result.contains(T))
      Result += T;
  }
  // An empty type sorts before every other, so files without an extension come first.
  std::sort(Result.begin(), Result.end());
  return Result;
}

TTargetKind TargetKindOf(const QString& Name, bool Compress, bool AsZip, const QStringList& NoComp)
{
  TTargetKind Kind;
  if (!Compress)
    return Kind;
  Kind.Deflate = !NoComp.contains(ExtensionOf(Name), Qt::CaseInsensitive);
  // With AsZip a no-compress type still gets ".zip" but no deflate; without AsZip it keeps its own
  // name.
  Kind.Suffix = AsZip ? u".zip"_s : Kind.Deflate ? u".gz"_s : QString();
  return Kind;
}

// --- Texts ---

QString ProgressLine(const QString& Text, int Indent)
{
  // A negative Indent gives no blanks.
  return QString(std::max(Indent, 0), u' ') + Text;
}

QString FilesCopiedText(int Count)
{
  return CountPhrase(DeviceText("No files copied"), DeviceText("1 file copied"),
                     DeviceText("%u files copied"), Count, false);
}

QString BackupSummaryText(int Copied, int Skipped, int Errors, bool Cancelled)
{
  QString Counts = FilesCopiedText(Copied);
  // The skipped part appears only when positive; the error part always follows, so 3, 0 and 1 read
  // "Total: 3 files copied, 1 error" untranslated.
  if (Skipped > 0)
    Counts += u", "_s + CountPhrase(QString(), DeviceText("1 file skipped"), DeviceText("%u files skipped"),
                                    Skipped, false);
  Counts += u", "_s + CountPhrase(DeviceText("no errors"), DeviceText("1 error"), DeviceText("%u errors"),
                                  Errors, false);
  return FormatSafe(Cancelled ? DeviceText("The backup was cancelled: %s") : DeviceText("Total: %s"),
                    {Counts});
}

QString DevicesFoundText(int Count)
{
  return CountPhrase(DeviceText("No portable device found"), DeviceText("1 portable device found"),
                     DeviceText("%u portable devices found"), Count, false);
}

QString DirectoriesFoundText(int Count)
{
  return CountPhrase(DeviceText("No directories found"), DeviceText("1 directory found"),
                     DeviceText("%u directories found"), Count, false);
}

QString StoredNameText(const QString& Name, const QString& Stored)
{
  if (Stored == Name)
    return LogName(Name);
  return FormatSafe(DeviceText("%s (stored as %s)"), {LogName(Name), LogName(Stored)});
}

QString ObjectCountLine(int Count)
{
  return ProgressLine(FormatSafe(DeviceText("%u objects found"), {Count}), 4);
}

QString FilterDescription(int Mode, const QString& Filter)
{
  if (Mode == 1)
    return FormatSafe(DeviceText("only %s"), {Filter});
  if (Mode == 2)
    return FormatSafe(DeviceText("all except %s"), {Filter});
  // Any mode but 1 or 2, including 0, reads as all files.
  return DeviceText("All files");
}

QString ElapsedText(const QDateTime& Start, const QDateTime& End)
{
  // End before Start is clamped to zero; 3725 s gives 01:02:05.
  const std::int64_t Seconds = std::max<std::int64_t>(Start.secsTo(End), 0);
  return ZeroPadded(Seconds / 3600, 2) + u':' + ZeroPadded(Seconds / 60 % 60, 2) + u':' +
         ZeroPadded(Seconds % 60, 2);
}

QString RunSeparatorLine()
{
  return QString(25, u'=');
}

QString RunStartLine(const QDateTime& Start, const QString& TaskFile)
{
  return u"==> "_s + DeviceText("Start: ") + DateTimeText(Start) + u" - "_s + DeviceText("Backup task") +
         u": "_s + LogName(QFileInfo(TaskFile).fileName());
}

QString RunFinishedLine(const QDateTime& Start, const QDateTime& End)
{
  return u"==> "_s + DeviceText("Backup finished") + u": "_s + DateTimeText(End) + u" ("_s +
         ElapsedText(Start, End) + u')';
}

QString RunLogName(const QString& Folder, const QString& TaskFile)
{
  // "Phone.dbj" gives "db-Phone.log"; a task file with an empty base name would give "db-.log",
  // which the test below refuses.
  const QString Name = u"db-"_s + BaseNameOf(TaskFile) + u".log"_s;
  // A log is never named by a line break, or by more than a name may hold.
  if (Name.contains(u'\n') || Name.contains(u'\r') || QFile::encodeName(Name).size() > NAME_MAX ||
      BaseNameOf(TaskFile).isEmpty())
    return QString();
  return JoinPath(Folder, Name);
}

// --- Desktop shortcut ---

QString ShortcutName(const QString& TaskFile)
{
  return u"Keldra-"_s + DeviceProgramName + u'-' + BaseNameOf(TaskFile);
}

QString ShortcutFile(const QString& DesktopFolder, const QString& TaskFile)
{
  return JoinPath(DesktopFolder, ShortcutName(TaskFile) + u".desktop"_s);
}

QStringList ShortcutArguments(const QString& TaskFile)
{
  return {TaskFile, u"-f"_s};
}

QString ShortcutDescription(const QString& TaskFile)
{
  return DeviceText("Device backup: ") + BaseNameOf(TaskFile);
}

QString ShortcutIcon(const QString& ProgramFolder)
{
  const QString Icon = DesktopIconValue(u"keldra-device-task"_s, ProgramFolder);
  return Icon.isEmpty() ? u"phone"_s : Icon;
}

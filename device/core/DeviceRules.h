#pragma once

#include "common/FileUtils.h"
#include "common/KeldraUtils.h"
#include "common/StringUtils.h"
#include "common/Translate.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTime>

#include <cstdint>

// The rules of a device backup that need neither a device nor a file
// system: the time slot, the destination's placeholders, the overwrite test,
// the names the copies get, the texts of the progress lines and of the run
// log, and the desktop shortcut of a task.

// A text of the device program, translated in its own text domain.
inline QString DeviceText(const char* MsgId)
{
  return TranslateText("KeldraDevice", MsgId);
}

// The program's name: its settings file, its catalog and its shortcuts.
inline const QString DeviceProgramName = QStringLiteral("KeldraDevice");

// The extension of device task files.
inline const QString TaskExtension = QStringLiteral("dbj");

// --- Time slot ---

// Which modification times a backup takes. The device program uses the
// first seven; a larger value read from a file becomes tmAll.
enum TTimeMode : std::uint8_t
{
  tmAll,      // "All"
  tmNewer,    // "All since" Dat1
  tmOlder,    // "All before" Dat2
  tmSpan,     // "Time period" from Dat1 to Dat2, both whole days
  tmToday,    // "Today from" DayTime
  tmLastDays, // "Not older than" Days days
  tmPrevDays, // "Older than" Days days
  tmUpdate,
  tmOff,
  tmError,
  tmPrompt
};
constexpr int TimeModeCount = tmPrevDays + 1;

// The time tested: always the modification time here.
enum TTimeRef : std::uint8_t
{
  trModify,
  trCreate,
  trBoth
};

struct TTimePeriod
{
  TTimeMode Mode = tmAll;
  TTimeRef TmRef = trModify;
  int Days = 7; // 1 to 9999
  QTime DayTime = QTime(6, 0);
  QDate Dat1; // from (whole day)
  QDate Dat2; // to (whole day)
};

// The defaults: all files, 7 days, 06:00, from Today minus 12 months to Today.
TTimePeriod DefaultTimePeriod(const QDate& Today);

// Value as a mode of the device program: tmAll for anything above 6.
TTimeMode TimeModeOf(int Value);

// Whether a file modified at Time (UTC; ZeroFileTime() when the device gives
// no time) lies in the slot. Times are compared in local time, with Today
// the local date of the run. A file without a time passes every slot: what
// it holds cannot be told, and the overwrite rule copies it only once.
bool PassesTimeSlot(const TTimePeriod& Period, TFileTime Time, const QDate& Today);

// --- Destination ---

// Text with the 13 device placeholders replaced, each ignoring case
// (DevicePlaceholders, in that order): "%device%" by DeviceName made one safe
// path component (SanitizeDeviceName), the date placeholders by the values of
// Now as the core library gives them. Unknown %names% stay.
QString ExpandDestinationPlaceholders(const QString& Text, const QString& DeviceName, const QDateTime& Now);

// --- Overwrite ---

// The overwrite choice of the settings.
enum TOverwriteChoice
{
  ocWhenOlder = 0, // "existing files when older"
  ocAll = 1,       // "all existing files"
  ocNone = 2       // "no existing files"
};

// Whether a device file modified at DeviceTime (ZeroFileTime(): unknown) is
// copied over a target that Exists with TargetTime. With ocWhenOlder the
// target is replaced only when it is older by more than the destination's
// time resolution (2 s where CoarseTimes, on FAT-like file systems); a file
// of unknown time only when there is no target.
bool ShouldCopy(int Choice, bool Exists, TFileTime TargetTime, TFileTime DeviceTime, bool CoarseTimes);

// --- Names of the copies ---

// The types that are never compressed, by default: 36 extensions.
QStringList DefaultNoCompressTypes();

// Types sorted, lower case, without blanks around them and duplicates. An
// empty entry is the type of files without an extension, first when there.
QStringList NormalisedTypes(const QStringList& Types);

// How a file is written: Suffix ".zip" for every file when zipping, ".gz"
// when compressing a type not in NoComp, else nothing; Deflate whether its
// data are compressed (a zip of a no-compress type holds a stored entry).
struct TTargetKind
{
  QString Suffix;
  bool Deflate = false;
};
TTargetKind TargetKindOf(const QString& Name, bool Compress, bool AsZip, const QStringList& NoComp);

// --- Texts ---

// Indent blanks and Text: a line of the progress memo and the run log.
QString ProgressLine(const QString& Text, int Indent);

// What an error line of the progress memo and the run log begins with.
inline const QString ErrorLineMarker = QStringLiteral("  *** ");

// "No files copied", "1 file copied", "%u files copied".
QString FilesCopiedText(int Count);

// The last line of a backup, after every line of its files: "Total: " and
// FilesCopiedText, the files the overwrite rule skipped where there are any
// ("1 file skipped", "%u files skipped"), and "no errors", "1 error" or "%u
// errors"; a run that was cancelled begins "The backup was cancelled: ".
QString BackupSummaryText(int Copied, int Skipped, int Errors, bool Cancelled);

// "No portable device found", "1 portable device found", "%u portable
// devices found".
QString DevicesFoundText(int Count);

// "No directories found", "1 directory found", "%u directories found".
QString DirectoriesFoundText(int Count);

// The device's Name as logged (LogName), and "(stored as ...)" with the name
// written on the computer where that is another.
QString StoredNameText(const QString& Name, const QString& Stored);

// Four blanks and "%u objects found": the line that counts while a device
// is read.
QString ObjectCountLine(int Count);

// "All files", "only %s" or "all except %s" for a filter mode (0, 1, 2).
QString FilterDescription(int Mode, const QString& Filter);

// The time from Start to End as hours (at least two digits), minutes and
// seconds: "00:01:05".
QString ElapsedText(const QDateTime& Start, const QDateTime& End);

// The lines around a task's backup: 25 "=", then "==> Start: " with the
// date and time and " - Backup task: " with the task file's name; at the
// end "==> Backup finished: " with the date and time and the time taken in
// brackets.
QString RunSeparatorLine();
QString RunStartLine(const QDateTime& Start, const QString& TaskFile);
QString RunFinishedLine(const QDateTime& Start, const QDateTime& End);

// The run log of TaskFile in Folder: "db-" and the task file's name with the
// extension "log" instead of its own (Phone.dbj: db-Phone.log). Empty, for
// no log, when the task's name cannot name one: empty, holding a line
// break, or too long for a file name.
QString RunLogName(const QString& Folder, const QString& TaskFile);

// --- Desktop shortcut ---

// "Keldra-KeldraDevice-" and the task file's name without folder and
// extension.
QString ShortcutName(const QString& TaskFile);
// The desktop entry of the shortcut in DesktopFolder.
QString ShortcutFile(const QString& DesktopFolder, const QString& TaskFile);
// What the shortcut starts the program with: the task file as one argument,
// then "-f" (run it at once).
QStringList ShortcutArguments(const QString& TaskFile);
// "Device backup: " and the task's name.
QString ShortcutDescription(const QString& TaskFile);
// The icon of the shortcut: the suite's device task icon "keldra-device-task"
// as the desktop finds it from the program's folder (DesktopIconValue), else
// the desktop's own icon "phone".
QString ShortcutIcon(const QString& ProgramFolder);

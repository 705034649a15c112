#pragma once

#include "common/Translate.h"
#include "engine/ExtFileTools.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

class TMatchList;

// The rules of KeldraWatchdog that need no file system: the names a copy is
// written under, the countdown and count texts, the interval controls and the
// lines of the log.

// A text of KeldraWatchdog, translated in its own text domain.
inline QString WatchdogText(const char* MsgId)
{
  return TranslateText("KeldraWatchdog", MsgId);
}

// The buffer every copy of a backup pass gets.
constexpr int WatchdogBufferSize = 0x80000;

// The most monitors the settings file holds (Monitor00 to Monitor24).
constexpr int MaxMonitors = 25;

// The most older copies a monitor keeps of a file.
constexpr int MaxRetainBak = 9;

// The state the tray icon shows: not monitoring, monitoring with nothing
// pending, monitoring with files pending; files that could not be backed up,
// until the user has looked.
enum TTaskBarStatus
{
  tbsOff,
  tbsWait,
  tbsRun,
  tbsError
};

// --- Names of copies ---

// FileName without its extension, then Suffix, then "." + Ext (one leading
// "." of Ext not doubled); no extension at all when Ext is empty.
QString SuffixedFileName(const QString& FileName, const QString& Suffix, const QString& Ext);
// SuffixedFileName with the file's own extension: report.docx and ".bak-1"
// give report.bak-1.docx; a name without extension gets Suffix at its end.
QString InsertBeforeExtension(const QString& FileName, const QString& Suffix);

// How one file is written: the copy options and the suffix of the copy's
// name (".gz", ".zip" or none). Compress 1 gzips a file whose extension is
// not in NoComp and copies the others plainly under their own name;
// Compress 2 writes a zip, deflated unless the extension is in NoComp;
// anything else copies plainly.
struct TCopyChoice
{
  TCopyOptions Options = 0;
  QString Suffix;
};
TCopyChoice CopyChoiceFor(const QString& Source, int Compress, const TMatchList& NoComp);

// The copy of Source under the destination Dest: Dest, the drive folder of
// DrvId when it is set (empty on this system), then Source without its
// leading '/'.
QString TargetPathFor(const QString& Dest, const QString& DrvId, const QString& Source);

// The K-th older copy of Target written with Suffix: report.docx with ".gz"
// and 2 gives report.bak-2.docx.gz. A name that would not fit 255 bytes so
// is cut to fit before the mark (MarkedLocalName), the mark led by "~" and
// eight hex digits of the SHA-1 of Target's name, so that the older copies
// of two names that differ only in what is cut stay apart.
QString OlderCopyName(const QString& Target, int K, const QString& Suffix);

// --- Countdown, counts and intervals ---

// The time to the next pass: "on demand" when periodic backups are off;
// otherwise "1 h1 m" from an hour on, "10 m" from 600 s, "9 m 59 s" from 60 s,
// else "59 s".
QString CountdownText(bool Periodic, int Seconds);
// "No files", "1 file" or "%u files" (thousands separators from 10,000 on).
QString PendingCountText(int Count);

// How long a file may wait for its backup, in seconds, with a pass every
// BuInterval seconds (-1: on request only): three intervals, at least a
// minute. A file still being written after that is copied as it is, and a
// file still pending after that is named in the tray and the status window.
int PendingLimitSeconds(int BuInterval);

// How long a file whose writers the system cannot tell (another user's file,
// which may not be leased) must have stayed as it is before its copy counts
// as a whole version: an interval, at least a minute. The close the watcher
// saw may be that of another descriptor than the writer's.
int SettleSeconds(int BuInterval);

enum TIntervalUnit
{
  iuSeconds,
  iuMinutes,
  iuHours
};
// What the interval controls show.
struct TIntervalControls
{
  bool Periodic = false; // "Automatic backup every"
  TIntervalUnit Unit = iuMinutes;
  int Step = 1;
  int Min = 1;
  int Max = 360;
  int Value = 10;
};
// The controls for a stored interval in seconds (0 or less: on demand): a
// value above 7199 is cut to whole hours, one above 299 to whole minutes;
// then whole hours show as hours, a value that is no multiple of 60 as
// seconds, anything else as minutes.
TIntervalControls IntervalControlsFor(int Seconds);
// The range, step and start value of a unit chosen in the unit box.
TIntervalControls UnitDefaults(TIntervalUnit Unit);
// The interval in seconds; -1 when periodic backups are off.
int IntervalSeconds(bool Periodic, int Value, TIntervalUnit Unit);
// The unit's text as the unit box shows it.
QString IntervalUnitText(TIntervalUnit Unit);

// --- The log ---

// The line of one copied file: time (DateTimeText), " - ", Id with two digits, ": ",
// Source, " => ", Dest, " (+N)" when older copies moved.
QString CopyLogLine(const QDateTime& Time, int Id, const QString& Source, const QString& Dest, int Rotated);
// The same with the time as DateTimeText made it.
QString CopyLogLine(const QString& Time, int Id, const QString& Source, const QString& Dest, int Rotated);
// A line about one monitor: " *** " + Time (as DateTimeText made it) + " - " +
// Id with two digits + ": " + Text.
QString MonitorLogLine(const QString& Time, int Id, const QString& Text);
// " *** " + time + " - " + Id with two digits + ": " + "Drive "<Name>" not ready!".
QString DriveNotReadyLine(const QDateTime& Time, int Id, const QString& Name);
// The notice of an unavailable destination for the hint window.
QString DestinationNoticeText(const QString& DestDir, const QString& ListText, int Threshold, int Count);

// The daily log of Day in LogDir: "KeldraWatchdog yyyy-mm-dd.log".
QString DailyLogName(const QString& LogDir, const QDate& Day);
// Appends Line and CR LF to the daily log FileName (AppendLogLines); a new
// or empty file begins with the UTF-8 byte-order mark. 0 or the errno.
[[nodiscard]] int AppendLogLine(const QString& FileName, const QString& Line);
// The same for Lines, in one write.
[[nodiscard]] int AppendLogLine(const QString& FileName, const QStringList& Lines);

// The list text of a monitor: its position + 1 with two digits, ": " and its
// folder.
QString MonitorListText(int Index, const QString& Folder);

// Label := the label of a destination written ":LABEL:/rest" (a ':' of the
// label doubled); true when there is one.
bool VolumeLabelOfPath(const QString& Path, QString& Label);

// A pending name read from the settings: relative, without "." or ".."
// parts, empty parts or the NUL character, which no file name holds; any
// other character may stand in a name.
bool IsSafePendingName(const QString& Name);

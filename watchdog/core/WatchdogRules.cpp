/*
 * Computes, without touching the file system, what KeldraWatchdog writes and shows: the names and
 * target paths of copies and their older copies, the copy options for each compression mode, the
 * countdown, pending-count and interval-control values, the lines and file names of the daily log,
 * and checks on destination labels and pending names read back from settings. None of the
 * functions share state; each result comes from its arguments alone. The log line builders all
 * number a monitor with TwoDigits.
 */
#include "watchdog/core/WatchdogRules.h"

#include "common/ExtSysUtils.h"
#include "common/KeldraUtils.h"
#include "common/PathUtils.h"
#include "common/SafeWrite.h"
#include "common/StringUtils.h"
#include "common/TaskPaths.h"
#include "common/TextEncoding.h"
#include "engine/DestNames.h"
#include "watchdog/core/MatchList.h"

#include <QCryptographicHash>
#include <QLocale>

#include <algorithm>

namespace {

using namespace Qt::StringLiterals;

constexpr int Hour = 3600;
constexpr int Minute = 60;

QString TwoDigits(int Value)
{
  // Pads to at least two digits and never cuts: 7 gives "07", 123 stays "123".
  return QString::number(Value).rightJustified(2, u'0');
}

} // namespace

QString SuffixedFileName(const QString& FileName, const QString& Suffix, const QString& Ext)
{
  QString Result = StripExtension(FileName) + Suffix;
  if (Ext.isEmpty())
    return Result;
  // Ext "gz" and ".gz" give the same name, so callers may pass either form.
  return Result + (Ext.startsWith(u'.') ? Ext : u'.' + Ext);
}

QString InsertBeforeExtension(const QString& FileName, const QString& Suffix)
{
  return SuffixedFileName(FileName, Suffix, ExtensionOf(FileName));
}

TCopyChoice CopyChoiceFor(const QString& Source, int Compress, const TMatchList& NoComp)
{
  TCopyChoice Choice;
  // Every copy overwrites, read-only targets included, and keeps attributes and time stamps;
  // compression bits are only ever added to these.
  Choice.Options =
      TCopyOptions(1u << coOverwrite | 1u << coOverwriteReadOnly | 1u << coAttributes | 1u << coTimeStamp);
  // Only the source's extension is matched against NoComp, not the whole name.
  const bool Compressible = !NoComp.Contains(ExtensionOf(Source));
  if (Compress == 1) {
    if (Compressible) {
      Choice.Options |= TCopyOptions(1u << coCompress);
      Choice.Suffix = u".gz"_s;
    }
  } else if (Compress == 2) {
    // Mode 2 always writes a zip with the ".zip" suffix; the extension only decides whether its
    // content is deflated or stored.
    Choice.Options |= TCopyOptions(1u << coZipCompress);
    if (Compressible)
      Choice.Options |= TCopyOptions(1u << coCompress);
    Choice.Suffix = u".zip"_s;
  }
  return Choice;
}

QString TargetPathFor(const QString& Dest, const QString& DrvId, const QString& Source)
{
  const QString Folder = DrvId.isEmpty() ? Dest : JoinPath(Dest, DriveFolderName(DrvId, Source));
  return JoinPath(Folder, PathWithoutDrive(Source));
}

QString OlderCopyName(const QString& Target, int K, const QString& Suffix)
{
  const QString Mark = u".bak-"_s + QString::number(K);
  // With no '/' in Target, Slash is -1, so Name is all of Target and the prefix kept is empty.
  const qsizetype Slash = Target.lastIndexOf(u'/');
  const QString Name = Target.mid(Slash + 1);
  // "/b/report.docx", K 2, ".gz": Mark ".bak-2", Older "report.bak-2.docx.gz", kept when it fits.
  const QString Older = InsertBeforeExtension(Name, Mark) + Suffix;
  if (FitsEntryName(Older))
    return Target.left(Slash + 1) + Older;
  // A name that leaves no room for the mark is cut to fit, as the copy's
  // own name is cut to leave room for its suffix. What is cut may be all
  // that tells two copies apart (" (2)", or the case of a letter): a tag
  // of the whole name keeps their older copies apart.
  const QString Tag = QString::fromLatin1(
      QCryptographicHash::hash(EncodeFileName(Name), QCryptographicHash::Sha1).toHex().left(8));
  return Target.left(Slash + 1) + MarkedLocalName({Name, Suffix}, u'~' + Tag + Mark);
}

QString CountdownText(bool Periodic, int T)
{
  if (!Periodic)
    return WatchdogText("on demand");
  // 3725 s: 3725 / 3600 = 1 and 3725 / 60 % 60 = 2, giving "1 h2 m".
  if (T >= Hour)
    return u"%1 h%2 m"_s.arg(T / Hour).arg(T / Minute % 60);
  // From 600 s on, seconds are dropped: 659 s shows "10 m".
  if (T >= 600)
    return u"%1 m"_s.arg(T / Minute);
  if (T >= Minute)
    return u"%1 m %2 s"_s.arg(T / Minute).arg(T % Minute);
  return u"%1 s"_s.arg(T);
}

QString PendingCountText(int Count)
{
  return CountPhrase(WatchdogText("No files"), WatchdogText("1 file"), WatchdogText("%u files"), Count, true);
}

int PendingLimitSeconds(int BuInterval)
{
  constexpr int Intervals = 3;
  // An interval of -1 (on demand) counts as 0, so the limit is a minute; 30 s gives 90, 600 s
  // gives 1800.
  return std::max(Intervals * std::max(BuInterval, 0), Minute);
}

int SettleSeconds(int BuInterval)
{
  // -1 (on demand) and anything under a minute give 60.
  return std::max(BuInterval, Minute);
}

TIntervalControls UnitDefaults(TIntervalUnit Unit)
{
  TIntervalControls Controls;
  Controls.Unit = Unit;
  switch (Unit) {
  case iuSeconds:
    // The comma operator sets all four fields in one statement.
    Controls.Step = 5, Controls.Min = 5, Controls.Max = 295, Controls.Value = 30;
    break;
  case iuHours:
    Controls.Step = 1, Controls.Min = 1, Controls.Max = 12, Controls.Value = 1;
    break;
  case iuMinutes:
    Controls.Step = 1, Controls.Min = 1, Controls.Max = 360, Controls.Value = 10;
    break;
  }
  return Controls;
}

TIntervalControls IntervalControlsFor(int Seconds)
{
  if (Seconds <= 0)
    return UnitDefaults(iuMinutes);
  // 7300 s is cut by 7300 % 3600 = 100 to 7200 and shows as 2 hours; 450 s is cut to 420 and shows
  // as 7 minutes; 90 s stays and shows as 90 seconds; 3600 s is not cut and still shows as 1 hour.
  if (Seconds > 7199)
    Seconds -= Seconds % Hour;
  else if (Seconds > 299)
    Seconds -= Seconds % Minute;
  TIntervalControls Controls;
  if (Seconds % Hour == 0) {
    Controls = UnitDefaults(iuHours);
    Controls.Value = Seconds / Hour;
  } else if (Seconds % Minute != 0) {
    Controls = UnitDefaults(iuSeconds);
    Controls.Value = Seconds;
  } else {
    Controls = UnitDefaults(iuMinutes);
    Controls.Value = Seconds / Minute;
  }
  Controls.Periodic = true;
  return Controls;
}

int IntervalSeconds(bool Periodic, int Value, TIntervalUnit Unit)
{
  // -1 is the value PendingLimitSeconds and SettleSeconds take as on demand.
  if (!Periodic)
    return -1;
  switch (Unit) {
  case iuSeconds:
    return Value;
  case iuHours:
    return Value * Hour;
  case iuMinutes:
    // Minutes leave the switch so that the return after it also covers any value outside the enum.
    break;
  }
  return Value * Minute;
}

QString IntervalUnitText(TIntervalUnit Unit)
{
  switch (Unit) {
  case iuSeconds:
    return WatchdogText("seconds");
  case iuHours:
    return WatchdogText("hour(s)");
  case iuMinutes:
    // As in IntervalSeconds, minutes and any value outside the enum fall through to the minute
    // text.
    break;
  }
  return WatchdogText("minute(s)");
}

QString CopyLogLine(const QDateTime& Time, int Id, const QString& Source, const QString& Dest, int Rotated)
{
  return CopyLogLine(DateTimeText(Time), Id, Source, Dest, Rotated);
}

QString CopyLogLine(const QString& Time, int Id, const QString& Source, const QString& Dest, int Rotated)
{
  // Made in one buffer: a pass writes a line for every file it copies.
  const QString Number = TwoDigits(Id);
  QString Line;
  // The 16 spare characters hold the nine of " - ", ": " and " => ", and a short " (+N)".
  Line.reserve(Time.size() + Number.size() + Source.size() + Dest.size() + 16);
  Line.append(Time).append(u" - ").append(Number).append(u": ").append(Source).append(u" => ").append(Dest);
  if (Rotated > 0)
    Line += u" (+%1)"_s.arg(Rotated);
  return Line;
}

QString MonitorLogLine(const QString& Time, int Id, const QString& Text)
{
  return u" *** "_s + Time + u" - "_s + TwoDigits(Id) + u": "_s + Text;
}

QString DriveNotReadyLine(const QDateTime& Time, int Id, const QString& Name)
{
  return MonitorLogLine(DateTimeText(Time), Id, FormatSafe(WatchdogText("Drive \"%s\" not ready!"), {Name}));
}

QString DestinationNoticeText(const QString& DestDir, const QString& ListText, int Threshold, int Count)
{
  QString Text = FormatSafe(WatchdogText("Backup destination \"%s\" not available!"), {DestDir}) + u"\r\n"_s +
                 FormatSafe(WatchdogText("Monitored directory \"%s\""), {ListText}) + u"\r\n"_s;
  // Count is shown only when a threshold is set.
  if (Threshold > 0)
    Text += FormatSafe(WatchdogText("This was the case with the last %u backups."), {Count}) + u"\r\n"_s;
  return Text + WatchdogText("Please check that the backup medium is connected correctly!");
}

QString DailyLogName(const QString& LogDir, const QDate& Day)
{
  // The ISO date makes the daily logs sort by name in day order.
  return JoinPath(LogDir, u"KeldraWatchdog "_s + Day.toString(u"yyyy-MM-dd"_s) + u".log"_s);
}

int AppendLogLine(const QString& FileName, const QString& Line)
{
  return AppendLogLine(FileName, QStringList{Line});
}

int AppendLogLine(const QString& FileName, const QStringList& Lines)
{
  return AppendLogLines(FileName, Lines, {.ByteOrderMark = true});
}

QString MonitorListText(int Index, const QString& Folder)
{
  // Index 0 gives "01: ", the same two-digit numbering the log lines use.
  return TwoDigits(Index + 1) + u": "_s + Folder;
}

bool VolumeLabelOfPath(const QString& Path, QString& Label)
{
  Label.clear();
  if (!Path.startsWith(u':'))
    return false;
  // ":BACK::UP:/x" gives the label "BACK:UP" and true; ":/x" stops at an empty label and gives
  // false.
  for (qsizetype Pos = 1; Pos < Path.size(); ++Pos) {
    if (Path[Pos] != u':') {
      Label += Path[Pos];
      continue;
    }
    if (Pos + 1 < Path.size() && Path[Pos + 1] == u':') {
      Label += u':';
      ++Pos;
      continue;
    }
    return !Label.isEmpty();
  }
  // A label with no closing single ':' is cleared, so the caller never keeps a partial one.
  Label.clear();
  return false;
}

bool IsSafePendingName(const QString& Name)
{
  // A leading '/' would make the name absolute.
  if (Name.isEmpty() || Name.startsWith(u'/'))
    return false;
  if (Name.contains(QChar(0)))
    return false;
  // Looked at in place: a pass asks this of every file it copies.
  for (const QStringView Part : QStringView(Name).tokenize(u'/'))
    if (Part.isEmpty() || Part == u"." || Part == u"..")
      return false;
  return true;
}

/*
 * Holds the restore's rules that need no window: names derived from backup files and stored names,
 * the overwrite decision, backup suffix handling, splitting zip paths, progress numbers, and count
 * and time texts. IsArchivePath, and so FindZipInPath, SplitZipPath and IsInZipPath, asks the file
 * system. The count texts share FormatCounts and its per-thread cache of grouped numbers.
 */
#include "restore/core/RestoreRules.h"

#include "common/ExtSysUtils.h"
#include "common/KeldraUtils.h"
#include "common/PathUtils.h"
#include "common/StringUtils.h"
#include "common/TextEncoding.h"
#include "engine/Containers.h"
#include "engine/ExtFileUtils.h"
#include "engine/TextFilter.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <sys/stat.h>

namespace {

// 100 ns intervals from 1601-01-01 to 1970-01-01.
constexpr std::int64_t UnixEpochFileTime = 116444736000000000;

QDateTime LocalDateTimeOf(TFileTime Time)
{
  // File times count 100 ns steps from 1601, so the offset is subtracted and the rest divided by
  // 10000 for milliseconds; UnixEpochFileTime + 10000 gives 1 ms after the Unix epoch.
  return QDateTime::fromMSecsSinceEpoch((std::int64_t(Time) - UnixEpochFileTime) / 10000);
}

bool IsArchivePath(const QString& Path)
{
  // A name with a trailing slash is refused; stat follows links, so a link to a .zip file counts.
  return IsZipFile(Path) && !Path.endsWith(u'/') && IsRegularFile(Path, true);
}

// Path split at '/' and '\\', without empty parts.
QStringList NameParts(const QString& Path)
{
  static const QRegularExpression Delimiters(QStringLiteral("[/\\\\]"));
  return Path.split(Delimiters, Qt::SkipEmptyParts);
}

} // namespace

QString FileNameOf(const QString& Path)
{
  // Only '/' splits here; without one lastIndexOf gives -1 and the whole path is returned.
  return Path.mid(Path.lastIndexOf(u'/') + 1);
}

TRestoredFile RestoredFileOf(const QString& FileName, const TUnpackOptions& Unpack)
{
  TRestoredFile File;
  File.Name = FileName;
  // Tried in order gz/gze, zip, enc, and only the first ticked match applies: "a.txt.gze" with Gz
  // gives a compressed, encrypted file named "a.txt".
  if (Unpack.Gz && (IsGzFile(FileName) || IsGzeFile(FileName))) {
    File.Compressed = true;
    File.Encrypted = IsGzeFile(FileName);
  } else if (Unpack.Zip && IsZipFile(FileName)) {
    File.Compressed = true;
    File.ZipCompressed = true;
  } else if (Unpack.Enc && IsEncFile(FileName)) {
    File.Encrypted = true;
  } else {
    // No ticked container matches: the name stays as it is, with no flags.
    return File;
  }
  File.Name = StripExtension(FileName);
  return File;
}

QString RestoredName(const QString& Name, const TUnpackOptions& Unpack)
{
  return RestoredFileOf(Name, Unpack).Name;
}

namespace {

// The last component of a stored name, which a container keeps as the name
// the file had, its bytes as they were: a tab or a line end is a character
// of a name here as in the backup's own file name, which a whole-folder
// restore takes. Only what names no file is refused: "", "." and "..", and a
// NUL, which would end the name.
bool StoredLastPart(const QString& Stored, QString& Name)
{
  // Either delimiter counts; with neither, Cut is -1 and the whole string is taken.
  const qsizetype Cut = std::max(Stored.lastIndexOf(u'/'), Stored.lastIndexOf(u'\\'));
  Name = Stored.mid(Cut + 1);
  if (Name.isEmpty() || Name == u"." || Name == u".." || Name.contains(QChar(0))) {
    Name.clear();
    return false;
  }
  return true;
}

} // namespace

bool StoredFileName(const QString& Stored, const QString& BackupName, QString& Name)
{
  if (Stored.isEmpty()) {
    Name = StripExtension(BackupName);
    return true;
  }
  // A stored path that climbs out of its folder is refused as a whole; a
  // trailing delimiter names the folder before it.
  QString Trimmed = Stored;
  // Trailing delimiters and "/." are peeled repeatedly: "docs/a.txt/./" becomes "docs/a.txt/." and
  // then "docs/a.txt".
  while (Trimmed.endsWith(u'/') || Trimmed.endsWith(u'\\') || Trimmed.endsWith(u"/.") || Trimmed.endsWith(u"\\."))
    Trimmed.chop(Trimmed.endsWith(u'.') ? 2 : 1);
  const QStringList Parts = QString(Trimmed).replace(u'\\', u'/').split(u'/');
  // Any ".." component refuses the name, even when the last part is fine: "a/../b" and "a\..\b"
  // both fail.
  if (Parts.contains(QStringLiteral("..")) || !StoredLastPart(Trimmed, Name)) {
    Name.clear();
    return false;
  }
  return true;
}

bool GzStoredFileName(const QString& Stored, const QString& BackupName, QString& Name)
{
  if (Stored.isEmpty()) {
    Name = StripExtension(BackupName);
    return true;
  }
  // The last component alone, whatever folders come before it.
  return StoredLastPart(Stored, Name);
}

bool OverwriteAllowed(const TOverwriteRule& Rule, bool DestExists, std::int64_t SourceTime,
                      std::int64_t DestTime)
{
  // Always and a missing destination win before Never is checked.
  if (Rule.Mode == omAlways || !DestExists)
    return true;
  if (Rule.Mode == omNever)
    return false;
  const std::int64_t Delta = SourceTime - DestTime;
  // The source must be newer by more than DeltaTime. With DstIgnore, a difference within DeltaTime
  // of exactly one hour newer is refused as well: DeltaTime 2 and Delta 3601 give |1| ≤ 2, so the
  // file is refused.
  if (Delta <= Rule.DeltaTime)
    return false;
  return !Rule.DstIgnore || std::llabs(Delta - 3600) > Rule.DeltaTime;
}

QString CutSuffixPattern(const QString& Pattern)
{
  // Cut at the first '%', or at the first '#' only when there is no '%': "bak%d" gives "bak".
  qsizetype End = Pattern.indexOf(u'%');
  if (End < 0)
    End = Pattern.indexOf(u'#');
  return End < 0 ? Pattern : Pattern.left(End);
}

QString RemoveBackupSuffix(const QString& Name, const QString& Pattern)
{
  const QString Marker = u'.' + CutSuffixPattern(Pattern);
  // The checks treat positions as 1-based, with 0 for none. "a.bak1.txt" with "bak#" finds ".bak"
  // at 2 and the next '.' at 7, so ".bak1" goes and "a.txt" remains.
  const qsizetype P = PosIgnoreCase(Marker, Name);
  if (P == 0)
    return Name;
  qsizetype E = PosExIgnoreCase(QStringLiteral("."), Name, P + Marker.size());
  // Without a later dot, everything from the marker to the end is deleted.
  if (E == 0)
    E = Name.size() + 1;
  return DeleteChars(Name, P, E - P);
}

QString BackupCopyMask(const QString& Suffix)
{
  const qsizetype Hash = Suffix.indexOf(u'#');
  if (Hash < 0)
    return Suffix;
  // "bak#" gives "*.bak*"; a suffix without '#' is returned unchanged.
  return QStringLiteral("*.") + Suffix.left(Hash) + u'*';
}

bool OnOrBeforeDay(TFileTime Time, const QDate& Day)
{
  // Compares local calendar days, so the time of day plays no part.
  return LocalDateTimeOf(Time).date() <= Day;
}

bool FindZipInPath(QString& Path, QString& Inner)
{
  Inner.clear();
  QString Part = Path;
  // Trailing slashes are dropped, but a lone "/" is kept.
  while (Part.size() > 1 && Part.endsWith(u'/'))
    Part.chop(1);
  // Walks up from the whole path, so the longest prefix that is an archive wins: "/b/x.zip/docs"
  // tries itself, then "/b/x.zip", and gives Inner "docs", taken from the unstripped Path.
  while (!Part.isEmpty()) {
    if (IsArchivePath(Part)) {
      Inner = Path.mid(Part.size() + 1);
      Path = Part;
      return true;
    }
    const qsizetype Cut = Part.lastIndexOf(u'/');
    if (Cut < 0)
      break;
    Part.truncate(Cut);
  }
  return false;
}

bool SplitZipPath(QString& Path, QString& Inner)
{
  Inner.clear();
  if (IsArchivePath(Path))
    return true;
  // Unlike FindZipInPath, after the whole path the shortest prefix ending in ".zip/" comes first:
  // "/b/x.zip/y.zip/z" splits at "/b/x.zip" when that is a file.
  for (qsizetype At = Path.indexOf(u".zip/", 0, Qt::CaseInsensitive); At >= 0;
       At = Path.indexOf(u".zip/", At + 1, Qt::CaseInsensitive)) {
    const QString Archive = Path.left(At + 4);
    if (IsArchivePath(Archive)) {
      Inner = Path.mid(At + 5);
      Path = Archive;
      return true;
    }
  }
  return false;
}

bool IsInZipPath(const QString& Path)
{
  QString Copy = Path;
  QString Inner;
  return FindZipInPath(Copy, Inner);
}

bool IsEntryInFolder(const QString& EntryName, const QString& Inner)
{
  // An empty Inner holds every entry; whole components are compared case-sensitively, so "doc"
  // does not hold "docs/a".
  const QStringList Folder = NameParts(Inner);
  if (Folder.isEmpty())
    return true;
  const QStringList Parts = NameParts(EntryName);
  return Parts.size() >= Folder.size() && Parts.first(Folder.size()) == Folder;
}

bool IsRegularFile(const QString& Path, bool FollowLink)
{
  struct stat Info;
  const QByteArray Name = EncodeFileName(Path);
  return (FollowLink ? stat(Name.constData(), &Info) : lstat(Name.constData(), &Info)) == 0 &&
         S_ISREG(Info.st_mode);
}

int ProgressPercent(std::int64_t Count, std::int64_t StepSize)
{
  if (StepSize <= 0 || Count <= 0)
    return 0;
  // Rounded to the nearest percent and capped: 2 of 3 gives 67, 4 of 3 gives 100.
  const double Percent = std::round(double(Count) / double(StepSize) * 100.0);
  return Percent >= 100.0 ? 100 : int(Percent);
}

int RunProgressPercent(int Ended, int FilePercent, int Total)
{
  if (Total <= 0)
    return FilePercent;
  // For example, Ended 2, FilePercent 50 and Total 4 give 250 / 4 = 62.
  const std::int64_t Done = std::int64_t(std::max(Ended, 0)) * 100 + std::clamp(FilePercent, 0, 100);
  return int(std::min<std::int64_t>(Done / Total, 100));
}

namespace {

// N with the locale's group separators. A run shows the same total beside
// every count: the texts of the last two numbers are kept, the one used
// last in front.
QString GroupedCount(std::int64_t N)
{
  struct TKept
  {
    std::int64_t Count = -1;
    QLocale Locale;
    QString Text;
  };
  // Per thread, slot 0 is the last text used. A hit in slot 1 swaps it to the front; a miss pushes
  // slot 0 into slot 1. The locale is compared so a changed default locale gets fresh text.
  thread_local std::array<TKept, 2> Kept;
  const QLocale Locale;
  if (Kept[1].Count == N && Kept[1].Locale == Locale)
    std::swap(Kept[0], Kept[1]);
  else if (Kept[0].Count != N || Kept[0].Locale != Locale)
    Kept = {TKept{N, Locale, Locale.toString(qlonglong(N))}, std::move(Kept[0])};
  return Kept[0].Text;
}

} // namespace

QString FormatCounts(const QString& Pattern, std::initializer_list<std::int64_t> Counts)
{
  // The count phrases' rule: separators from five digits on.
  const bool Thousands = std::any_of(Counts.begin(), Counts.end(), [](std::int64_t N) { return N > 9999; });
  QString Result;
  Result.reserve(Pattern.size() + 12 * qsizetype(Counts.size()));
  auto Next = Counts.begin();
  qsizetype Start = 0;
  for (qsizetype At = Pattern.indexOf(u"%u"); At >= 0; At = Pattern.indexOf(u"%u", Start)) {
    Result += QStringView(Pattern).sliced(Start, At - Start);
    // A placeholder beyond the given counts shows 0; counts beyond the placeholders are ignored.
    const std::int64_t N = Next != Counts.end() ? *Next++ : 0;
    if (Thousands) {
      Result += GroupedCount(N);
    } else {
      char Digits[24];
      // Plain digits without locale; 24 bytes hold any 64-bit value with its sign.
      const char* End = std::to_chars(Digits, Digits + sizeof Digits, N).ptr;
      Result += QLatin1String(Digits, End);
    }
    Start = At + 2;
  }
  Result += QStringView(Pattern).sliced(Start);
  return Result;
}

QString RestoredCountText(int Count, int Total)
{
  // With a total the text reads "of total"; without one it is a count phrase with forms for none,
  // one and many.
  if (Total > 0)
    return FormatCounts(RestoreText("%u of %u files restored"), {Count, Total});
  return CountPhrase(RestoreText("No files restored"), RestoreText("1 file restored"),
                     RestoreText("%u files restored"), Count, true);
}

QString RunSummaryLine(int Restored, int Total, int Errors)
{
  return FormatCounts(RestoreText("%u of %u files restored"), {Restored, Total}) + QStringLiteral(" (") +
         CountPhrase(RestoreText("No errors"), RestoreText("1 error"), RestoreText("%u errors"), Errors,
                     true) +
         u')';
}

QString FilterText(const TTextFilter& Filter)
{
  // Any other filter mode reads "All files".
  switch (Filter.Mode()) {
  case fmInclude:
    return FormatSafe(RestoreText("only %s"), {Filter.Filter()});
  case fmExclude:
    return FormatSafe(RestoreText("all except %s"), {Filter.Filter()});
  default:
    return RestoreText("All files");
  }
}

QString PreviewHint(int Files, std::int64_t Bytes, const QDate& BakDay)
{
  QString Hint =
      CountPhraseStr(RestoreText("No files"), RestoreText("1 file totaling %s"),
                     RestoreText("%u files totaling %s"), Files, FormatSizeBySettings(Bytes, false), true);
  // The day is added only when valid, in the locale's short format.
  if (BakDay.isValid())
    Hint += QStringLiteral(" (\u2264 ") + QLocale().toString(BakDay, QLocale::ShortFormat) + u')';
  return Hint;
}

QString FileTimeText(TFileTime Time)
{
  return DateTimeText(LocalDateTimeOf(Time));
}

QString LocalDateTimeText(TDateTime Value)
{
  QDate Date;
  std::int64_t MSecs = 0;
  if (!DecodeDateTime(Value, Date, MSecs) || !Date.isValid())
    return QStringLiteral("???");
  return DateTimeText(QDateTime(Date, QTime::fromMSecsSinceStartOfDay(int(MSecs))));
}

#pragma once

#include "common/FileUtils.h"
#include "common/KeldraUtils.h"
#include "common/StringUtils.h"
#include "common/Translate.h"

#include <QDate>
#include <QString>

#include <cstdint>
#include <initializer_list>

class TTextFilter;

// The rules of a restore that need no file system: the name a backup file
// is restored under, the overwrite test, security-copy names, folders inside
// zip archives, and the texts of counts, progress and the log.

// A text of the restore program, translated in its own text domain. Line
// breaks are written "\n" in the message ids and come out as CR LF, as
// the suite's texts have them.
inline QString RestoreText(const char* MsgId)
{
  QString Text = TranslateText("KeldraRestore", MsgId);
  if (Text.contains(u'\n') && !Text.contains(u'\r'))
    Text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
  return Text;
}

// The buffer every copy thread and archive of a restore gets.
constexpr int RestoreBufferSize = 0x80000;

// --- Restored names ---

// The last component of Path: what follows its last '/'.
QString FileNameOf(const QString& Path);

// Which containers a run opens: .gz and .gze, single-file .zip, .enc.
struct TUnpackOptions
{
  bool Gz = false;
  bool Zip = false;
  bool Enc = false;
};

// What a backup file becomes by its name alone.
struct TRestoredFile
{
  QString Name;               // the name it is restored under
  bool Compressed = false;    // .gz, .gze or .zip, to be unpacked
  bool ZipCompressed = false; // a .zip, to be unpacked
  bool Encrypted = false;     // .gze or .enc, to be deciphered
};

// The name and kind of the backup file FileName (no folder): without its
// last extension when that is .gz or .gze and Unpack.Gz is set, .zip and
// Unpack.Zip, or .enc and Unpack.Enc; otherwise the name unchanged and no
// flag. Extensions compare without regard to case.
TRestoredFile RestoredFileOf(const QString& FileName, const TUnpackOptions& Unpack);

// RestoredFileOf(Name, Unpack).Name.
QString RestoredName(const QString& Name, const TUnpackOptions& Unpack);

// The name a file restored out of a container takes from the name stored in
// the container's header. The stored name is outside data: a ".." part
// anywhere refuses it, and only its last component (after the last '/' or
// '\\', a trailing one dropped) is taken, so it can neither climb out of the
// destination nor make folders. That component keeps its bytes, a tab or a
// line end too, as the backup's own file name does; only "", "." and ".."
// and a NUL refuse it. A container without a stored name gives its backup's
// name without its extension. False, Name empty, for a name that is refused.
bool StoredFileName(const QString& Stored, const QString& BackupName, QString& Name);

// The name a file restored out of a gzip member takes from the name in its
// header: its last component only (after the last '/' or '\\'), whatever
// folders come before it, so that it lands beneath the destination. Only a
// last component that is empty, "." or "..", or holds a NUL, refuses the
// name (false, Name empty); a tab or a line end is a character of it. A
// member without a stored name gives its backup's name without its
// extension.
bool GzStoredFileName(const QString& Stored, const QString& BackupName, QString& Name);

// --- Overwriting ---

// The choice "Overwrite existing files".
enum TOverwriteMode
{
  omNever,
  omOlder,
  omAlways
};

struct TOverwriteRule
{
  TOverwriteMode Mode = omNever;
  int DeltaTime = 2;      // seconds of tolerance of omOlder
  bool DstIgnore = false; // omOlder: a difference of one hour counts as none
};

// Whether a backup file written at SourceTime replaces the destination.
// Times are Unix seconds; DestTime counts only when DestExists. omAlways
// replaces, omNever only creates; omOlder replaces when the backup is more
// than DeltaTime seconds newer, and with DstIgnore not when the difference
// lies within DeltaTime of one hour (a clock change between the copies).
bool OverwriteAllowed(const TOverwriteRule& Rule, bool DestExists, std::int64_t SourceTime,
                      std::int64_t DestTime);

// --- Security copies ---
// The main program keeps older versions of a file beside it, named with "."
// + suffix + number inserted after the base name ("report.bak-2.docx"). The
// suffix pattern holds "#" where the number goes and may hold a "%"
// placeholder.

// The part of Pattern before its first "%", else before its first "#", else
// Pattern.
QString CutSuffixPattern(const QString& Pattern);

// Name without its security-copy suffix: from "." + CutSuffixPattern(Pattern)
// (found without regard to case) up to the next "." or the end. Name
// unchanged when it holds no such marker.
QString RemoveBackupSuffix(const QString& Name, const QString& Pattern);

// The mask of security-copy names: "*." + the text before the first "#" +
// "*" when Suffix holds "#", else Suffix itself.
QString BackupCopyMask(const QString& Suffix);

// True when the local date of the UTC file time Time is Day or earlier.
bool OnOrBeforeDay(TFileTime Time, const QDate& Day);

// --- Folders inside zip archives ---
// A path may lead into a zip archive: the archive's path, '/', and a folder
// inside it. Only an existing regular file (links followed, as in a path the
// user names) whose name ends in ".zip" (any case) is taken for an archive; a
// folder named "x.zip" is a folder, and a missing "x.zip" is nothing.

// Cuts the last component off Path until what is left is an archive, or
// nothing is left. Found: Path := the archive, Inner := the rest after its
// '/' as Path spelled it (a trailing '/' kept), true. Otherwise Inner empty,
// Path unchanged, false.
bool FindZipInPath(QString& Path, QString& Inner);

// Inner := empty; true when Path itself is an archive; otherwise the first
// ".zip/" (any case) that ends an archive splits Path into the archive and
// Inner, true; false when there is none.
bool SplitZipPath(QString& Path, QString& Inner);

// FindZipInPath on a copy of Path.
bool IsInZipPath(const QString& Path);

// True when the archive entry EntryName ('\' or '/' delimited, as the zip
// reader lists it) is the folder Inner of the archive or lies beneath it,
// compared by whole names: "docs" admits "docs\", "docs\a.txt" and
// "docs\sub\b.txt", not "docs2\a.txt" nor "docsX.txt". Names compare
// case-sensitively. An empty Inner admits every entry.
bool IsEntryInFolder(const QString& EntryName, const QString& Inner);

// True when Path is a regular file; FollowLink false: Path itself, a link
// to one is not.
bool IsRegularFile(const QString& Path, bool FollowLink);

// --- Progress and texts ---

// The bar position for Count bytes of a step of StepSize bytes, in per
// cent, rounded: 0 when StepSize is 0 or less; never beyond 100.
int ProgressPercent(std::int64_t Count, std::int64_t StepSize);

// The bar position of a run of Total files that has ended Ended of them and
// is FilePercent into the next one: per cent of the whole run, rounded down,
// never beyond 100; FilePercent itself for a run without a total.
int RunProgressPercent(int Ended, int FilePercent, int Total);

// Pattern with its "%u" filled by Counts in order, written as the count
// phrases of the core library write counts: from 10,000 on with the
// locale's thousands separators.
QString FormatCounts(const QString& Pattern, std::initializer_list<std::int64_t> Counts);

// "%u of %u files restored" with Count and Total when Total > 0; otherwise
// "No files restored", "1 file restored" or "%u files restored".
QString RestoredCountText(int Count, int Total);

// The last line of every run's log: "%u of %u files restored" + " (" +
// "No errors", "1 error" or "%u errors" + ")".
QString RunSummaryLine(int Restored, int Total, int Errors);

// "All files", "only %s" or "all except %s" for the filter's mode and text.
QString FilterText(const TTextFilter& Filter);

// The hint of a preview: "No files", "1 file totaling %s" or "%u files
// totaling %s" with the total size; with a BakDay " (≤ <short date>)".
QString PreviewHint(int Files, std::int64_t Bytes, const QDate& BakDay = QDate());

// The date and time of a file as DateTimeText shows it, in local time.
QString FileTimeText(TFileTime Time);
// The same of a local date-time; "???" for one that names no day.
QString LocalDateTimeText(TDateTime Value);

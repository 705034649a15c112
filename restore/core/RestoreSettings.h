#pragma once

#include "common/SettingsLocation.h"
#include "restore/core/RestoreRules.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <optional>

class TTextFilter;

// The settings of KeldraRestore: a value with its defaults, which the
// window copies into its controls and hands back. LoadRestoreSettings and
// SaveRestoreSettings are the one place that knows the sections and keys of
// KeldraRestore.ini.

// The source of the directory page.
enum TRestoreMode
{
  rmSelectedFiles = 0,
  rmWholeDirectory = 1,
  rmSchedule = 2
};

struct TRestoreSettings
{
  // The window's place and client size; unset: as designed. Height and
  // Width count only when saved at the dpi the window has now.
  std::optional<int> Top, Left, Height, Width, PixelsPerInch;
  QString Split; // width of the zip file list: ListWidthFromSplit

  QString Source; // the source folder
  QString Target; // the destination folder; the Documents folder by default
  // "selected files" by default: a first start shows the home folder, whose
  // whole tree holds the Documents folder, which a whole-directory run
  // refuses as its destination.
  TRestoreMode Mode = rmSelectedFiles;

  bool OverwriteReadOnly = true; // "Overwrite write-protected files"
  bool ResetArchiveBit = false;
  TUnpackOptions Unpack;     // "Uncompress: gz/gze, zip files", "Decrypt: enc files"
  bool CreationTime = false; // "Restore creation time" (cannot be set here; kept)
  bool SubDirs = true;       // "Include subdirectories"
  bool EmptyDirs = false;    // "Restore empty subdirectories"
  // "Overwrite existing files". Not kept in the file: every start begins
  // with "Never", the choice that cannot lose a file.
  TOverwriteRule Overwrite; // DeltaTime (Timespan, 1 to 7200) and DstIgnore are kept

  int BakMode = 0; // security copies: 0 ignore, 1 exclude, 2 include
  QString BakSuffix = QStringLiteral("bak-#");
  QDate BakDate;     // today by default
  QDate RestoreDate; // "files from schedule": today by default
  QString SubDirMask = QStringLiteral("*.*");
  QString DriveId;

  // The file filter: TFilterMode (0 off, 1 include, 2 exclude), regular
  // expression or masks, and its text as kept (ApplyFilterSettings).
  int FilterMode = 0;
  bool FilterRegular = false;
  QString Filter;

  bool ZipDir = false; // zip mode works on a folder of archives
  QString LastZipArchive;

  // Most recent first, at most 50 each.
  QStringList SourceHistory, ZipHistory, TargetHistory;
};

// Where KeldraRestore keeps its settings: beside the program when it runs from
// a USB drive (a portable copy), else in the suite's settings folder; the
// file is named after the program.
TSettingsRules RestoreSettingsRules();

// The defaults: Target the Documents folder, both dates today.
TRestoreSettings DefaultRestoreSettings();

// Reads FileName; a missing or unreadable file gives the defaults, a value
// that does not read its default.
TRestoreSettings LoadRestoreSettings(const QString& FileName);

// Writes Settings into FileName, keeping the file's other sections, with
// [Unicode] Program and Version of the running program. Empty on success,
// else the error text ("Error writing to "<file>"").
QString SaveRestoreSettings(const QString& FileName, const TRestoreSettings& Settings);

// The filter of Settings into Filter: its mode, kind and text. An empty text
// or "*.*" lets every file pass; a text the filter refuses leaves it letting
// every file pass, in the stored mode.
void ApplyFilterSettings(const TRestoreSettings& Settings, TTextFilter& Filter);
// Filter into the filter keys of Settings.
void StoreFilterSettings(const TTextFilter& Filter, TRestoreSettings& Settings);

// The width of the zip file list from Split and the width of the panel that
// holds it, CenterWidth: "n‰" is n per mille of it, a plain number pixels,
// an empty or unreadable text 800 pixels. A width below half of CenterWidth
// or beyond four fifths becomes 80 % of it.
int ListWidthFromSplit(const QString& Split, int CenterWidth);
// The Split text of a list ListWidth pixels wide: per mille and "‰".
QString SplitText(int ListWidth, int CenterWidth);

// Dates are kept as whole day numbers, days since 1899-12-30.
int DayNumber(const QDate& Date);
QDate DateOfDayNumber(int Day);

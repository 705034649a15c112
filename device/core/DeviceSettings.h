#pragma once

#include "device/core/DeviceRules.h"

#include <QString>
#include <QStringList>

#include <optional>

class TMemIniFile;
class TTextFilter;

// The settings of a device backup: a value with its defaults, which the
// window copies into its controls and hands back and a task file carries.
// LoadDeviceSettings and SaveDeviceSettings are the one place that knows the
// sections and keys of KeldraDevice.ini; the task file's are in DeviceTask.h.

struct TDeviceSettings
{
  // The window's place; unset: as designed.
  std::optional<int> Top, Left;

  int Overwrite = ocWhenOlder; // TOverwriteChoice
  bool ArchBit = false;        // "Set archive bit"
  bool Compress = false;       // "Compress files"
  bool AsZip = false;          // "as zip"; counts only with Compress
  QStringList NoCompTypes;     // never compressed: extensions without dot

  // The file filter: TFilterMode (0 off, 1 include, 2 exclude), regular
  // expression or masks, and its text.
  int FilterMode = 0;
  bool FilterRegular = false;
  QString Filter = QStringLiteral("*");

  TTimePeriod TimeSlot;

  QString Destination;            // as entered, placeholders unexpanded
  QStringList DestinationHistory; // most recent first, at most 15
};

// The most destinations the history keeps.
constexpr int DestinationHistoryCount = 15;

// The defaults: the 36 no-compress types and the time slot of Today.
TDeviceSettings DefaultDeviceSettings(const QDate& Today);

// Reads KeldraDevice.ini; a missing or unreadable file gives Defaults, a
// value that does not read the default. The destination is the first entry
// of the history.
TDeviceSettings LoadDeviceSettings(const QString& FileName, const TDeviceSettings& Defaults);

// Writes Settings into FileName, keeping the file's other sections (the
// filter dialog's history), with [Unicode] Program and Version. Empty on
// success, else the error text.
QString SaveDeviceSettings(const QString& FileName, const TDeviceSettings& Settings);

// --- The keys that KeldraDevice.ini and task files share ---

// [Config] Overwrite, ArchBit, Compress, CompressAsZip, NoCompTypes;
// [FileFilter] Regular, FilterMode, Filter; [TimeSlot] TimeMode, Days,
// DayTime, DateFrom, DateTo. Values not in the file keep those of Settings,
// except as a task file wants its defaults (ReadTaskDefaults): Overwrite,
// ArchBit, Compress and CompressAsZip 0, the filter off letting every file
// pass. An empty NoCompTypes keeps the list, "#" is the empty list; an empty
// entry ("," alone) is the type of files without an extension. A time
// slot whose dates or time do not read falls back to all files.
void ReadSharedSettings(const TMemIniFile& Ini, TDeviceSettings& Settings, bool ReadTaskDefaults);
void WriteSharedSettings(TMemIniFile& Ini, const TDeviceSettings& Settings);

// The filter of Settings into Filter: "*.*" and an empty text are the text
// that lets every file pass; masks "*" and a text the filter refuses mean no
// filter (mode 0), so that every file passes.
void ApplyDeviceFilter(const TDeviceSettings& Settings, TTextFilter& Filter);
void StoreDeviceFilter(const TTextFilter& Filter, TDeviceSettings& Settings);

// Dates and times as the files keep them: a date in the user's short date
// order with four-digit years (DatePickerFormat), the time as "HH:mm". A
// date reads in any of the three orders, told apart by their separators.
QString DateText(const QDate& Date);
QDate DateOfText(const QString& Text);
QString TimeText(const QTime& Time);
QTime TimeOfText(const QString& Text);

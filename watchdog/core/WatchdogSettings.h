#pragma once

#include "watchdog/core/StoredNames.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The settings of KeldraWatchdog: a value with its defaults, which the
// program copies into the window and the monitoring and takes back.
// LoadWatchdogSettings and SaveWatchdogSettings are the one place that knows
// the sections and keys of KeldraWatchdog.ini.

struct TMonitorSettings
{
  QString BackupTask;
  QString Directory;
  int RetainBak = 0;
  bool Enabled = true;
  QStringList Files; // pending, relative to Directory
  // The copies (their paths) taken while their files were being written,
  // which the next copy replaces without moving older copies up.
  QStringList TakenOpen = {};
  // The names given to copies where the destination does not take the
  // source names as they are (TStoredNames): a pending name -> one name.
  TGivenNames Given = {};
};

struct TWatchdogSettings
{
  // The window's place and client size; unset: as designed.
  std::optional<int> Top, Left, Height, Width;
  QString JobDir;        // where task files are chosen from
  int Interval = 1800;   // seconds; 0 or less: on demand
  bool SysTray = false;  // "Keep running in background"
  bool WriteLog = false; // "Write log to file"
  std::vector<TMonitorSettings> Monitors;
};

// The defaults: JobDir is Documents + "/Keldra".
TWatchdogSettings DefaultWatchdogSettings(const QString& DocumentsFolder);

// Reads FileName: at most 25 monitors (Monitor00 to Monitor24); a section
// without a task file is skipped; a missing or unreadable file gives the
// defaults.
TWatchdogSettings LoadWatchdogSettings(const QString& FileName, const QString& DocumentsFolder);

// Writes Settings into FileName (a temporary file renamed over it), keeping
// its other sections but [Global], with [Unicode] Program and Version. A
// pending name that an INI file cannot hold as it is (a line break, a byte
// that is no UTF-8) is kept as "/" and its bytes percent-encoded, which no
// pending name begins with and LoadWatchdogSettings reads back; so are the
// names given to copies. Empty on success, else the error text.
QString SaveWatchdogSettings(const QString& FileName, const TWatchdogSettings& Settings);

// The values KeldraWatchdog takes from the main program's settings file.
struct TMainProgramValues
{
  QString DriveId;    // [Config] DriveId, else DefaultDriveId
  QString NoCompress; // [Config] NoCompress merged with the built-in types; empty without the file
  QString LogDir;     // [Config] ProtDir when it is a folder, else SettingsFolder
};
TMainProgramValues ReadMainProgramValues(const QString& KeldraIni, const QString& SettingsFolder);

// The types the main program stores uncompressed unless told otherwise.
QString BuiltInNoCompressTypes();

// A comma list sorted without regard to case, duplicates (in any case) and
// empty items dropped.
QString SortCommaList(const QString& Text);

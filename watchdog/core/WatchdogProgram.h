#pragma once

#include "common/SettingsLocation.h"
#include "watchdog/core/WatchdogSettings.h"

#include <QString>
#include <QStringList>

// The program block's part that needs no window: the suite's folders, the
// settings file, the main program's values and the start-on-logon entry.

struct TWatchdogPaths
{
  QString DefaultFolder;   // the default settings folder, with '/'
  QString DocumentsFolder; // with '/'
  QString IniName;         // KeldraWatchdog.ini in the settings folder
  QString KeldraIni;       // the main program's Keldra.ini beside it
  QString CopyRecords;     // what the copies were made from (TCopyRecords), beside it
  QString PendingChanges;  // the changes not in the settings yet (TPendingJournal), beside it
};

// Where the settings lie (LocateProgramSettings): the configured settings
// folder, else the default one; a missing KeldraWatchdog.ini is taken over
// from the default folder or the previous version.
TSettingsRules WatchdogSettingsRules();

// The folders and files of the settings the start located with
// WatchdogSettingsRules (MainSettingsFile set).
TWatchdogPaths WatchdogPathsOf(const TSettingsFiles& Files);

// The entry that starts the program when the user logs on:
// $XDG_CONFIG_HOME/autostart/KeldraWatchdog.desktop.
QString StartupLinkName();
// Writes that entry for ProgramFile with /hide /force. 0 or the errno.
[[nodiscard]] int WriteStartupLink(const QString& ProgramFile, const QString& Description);

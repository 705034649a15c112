#pragma once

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
};

// Makes the settings folder (SettingsFolder := the configured one, else the
// default), sets MainSettingsFile and copies a missing KeldraWatchdog.ini
// from the default folder or the previous version.
TWatchdogPaths SetUpWatchdogPaths();

// The entry that starts the program when the user logs on:
// $XDG_CONFIG_HOME/autostart/KeldraWatchdog.desktop.
QString StartupLinkName();
// Writes that entry for ProgramFile with /hide /force. 0 or the errno.
[[nodiscard]] int WriteStartupLink(const QString& ProgramFile, const QString& Description);

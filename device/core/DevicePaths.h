#pragma once

#include <QString>

// Where the device program keeps its files, as found at start.
struct TDevicePaths
{
  QString UserPath;       // the Documents folder, with '/'
  QString SettingsFolder; // KeldraDevice.ini and the run logs, with '/'
  QString IniName;        // KeldraDevice.ini
  QString JobFolder;      // where task files are looked for, with '/'
};

// The settings folder is the suite's (LocateProgramSettings), the program's
// own folder when the program runs from a USB drive (a portable copy). A
// missing KeldraDevice.ini is taken over from the default folder or the
// previous version's. The job folder comes from Keldra.ini in the settings
// folder (DeviceJobFolder). Sets the core library's SettingsFolder and
// MainSettingsFile.
TDevicePaths SetUpDevicePaths();

#pragma once

#include "common/ProgramContext.h"
#include "common/SettingsLocation.h"
#include "device/core/DeviceCommandLine.h"

#include <QString>
#include <QStringList>

// Where the device program keeps its files, as found at start.
struct TDevicePaths
{
  QString UserPath;       // the Documents folder, with '/'
  QString SettingsFolder; // KeldraDevice.ini and the run logs, with '/'
  QString IniName;        // KeldraDevice.ini
  QString JobFolder;      // where task files are looked for, with '/'
};

// Where the program's settings lie: the suite's settings folder
// (LocateProgramSettings), the program's own folder when it runs from a USB
// drive (a portable copy). A missing KeldraDevice.ini is taken over from the
// default folder or the previous version's.
TSettingsRules DeviceSettingsRules();

// How KeldraDevice starts (StartProgram, StartWithoutWindow): "-f" runs a
// task without asking, where there is no display without any window.
TProgramRules DeviceProgramRules();

// The start of the window and of the unattended run alike, from the
// settings the start located with DeviceSettingsRules (MainSettingsFile
// set): the folders, the job folder from Keldra.ini (DeviceJobFolder), and
// the command line Arguments with a task named in the job folder.
struct TDeviceStart
{
  TDevicePaths Paths;
  TDeviceCommandLine CommandLine;
};
TDeviceStart ReadDeviceStart(const TSettingsFiles& Files, const QStringList& Arguments);

#pragma once

#include "common/IniFileUtils.h"
#include "device/core/DeviceSettings.h"

#include <QString>
#include <QStringList>

// Device task files (.dbj): one job of the device program, which device,
// which of its folders, where to and how. An INI file written as the suite
// writes its task files (UTF-16LE with a byte-order mark):
//   [Unicode]     Encoding, Program, Version
//   [Config]      DeviceName, Destination, Overwrite, ArchBit, Compress,
//                 CompressAsZip, NoCompTypes, DirCount (last)
//   [FileFilter]  Regular, FilterMode, Filter
//   [TimeSlot]    TimeMode, Days, DayTime, DateFrom, DateTo
//   [Directories] Dir00, Dir01, ...: a folder's device path, the storage's
//                 display name and each folder's down to it, separated by "\"

struct TDeviceTask
{
  QString DeviceName; // the friendly name, matched ignoring case
  TDeviceSettings Settings;
  QStringList Dirs; // device paths, in the order selected
};

// Reads FileName into Task. Keys a file does not hold take the task
// defaults over Current (ReadSharedSettings): the no-compress list, the
// days and the mode of the time slot and its dates stay those of Current;
// the destination history too. False, Error holding the message, when the
// file cannot be read (TaskFileProblem); a missing file is an error here. A DirCount beyond
// the folders the file holds reads as those, and Note is told so.
bool LoadDeviceTaskFile(const QString& FileName, const TDeviceSettings& Current, TDeviceTask& Task,
                        QString& Error, const TIniNote& Note = {});

// Why FileName cannot be read as a task file; empty when it can. A name that
// holds a line break or is longer than the system allows, a file that is
// missing (or lies below a file) and anything but a regular file (a FIFO,
// whose reading would wait for a writer, a folder, a device) are refused.
QString TaskFileProblem(const QString& FileName);

// Writes Task as FileName, replacing it whole (a section [Global] of older
// files goes). Empty on success, else the error text; the file stays as it
// was on a failure.
QString SaveDeviceTaskFile(const QString& FileName, const TDeviceTask& Task);

// The full name of a task file named on the command line or in a dialog:
// placeholders of folders and environment variables expanded, a relative
// name taken in JobFolder, "dbj" added unless the name has that extension
// (in any case).
QString TaskFileName(const QString& Name, const QString& JobFolder);

// The job folder: [Config] JobDir of Keldra.ini when it names an existing
// folder, else the Documents folder's "Keldra"; a relative one is taken in
// the current folder. With a trailing '/'.
QString DeviceJobFolder(const QString& MainSettingsFile, const QString& DocumentsFolder);

// Creates the desktop shortcut of TaskFile in DesktopFolder that starts
// Program with the task and "-f" in JobFolder (ShortcutArguments), with the
// suite's icon; replaces an existing one. 0 or the errno.
[[nodiscard]] int CreateDeviceShortcut(const QString& DesktopFolder, const QString& TaskFile,
                                       const QString& Program, const QString& JobFolder);

#pragma once

#include "device/core/DeviceRunner.h"
#include "device/core/DeviceSettings.h"

#include <QString>
#include <QStringList>

// What the command line asks of an unattended run.
struct TUnattendedRequest
{
  QString TaskFile;        // full name
  QString LogFile;         // the run log; empty for none
  QString Header;          // the first line (ProgramVersionLine)
  TDeviceSettings Current; // the program's settings, which the task's keys override
  TDeviceWait Wait;
};

// The exit codes of an unattended run.
enum TUnattendedExit
{
  ueSuccess = 0,     // every file copied or skipped by the rules
  ueErrors = 1,      // some files or folders failed
  ueDeviceOrTask = 2 // the task file or its device is missing, or the task names no folder or no destination
};

// Loads the task, lists the devices as far as the look for its device needs
// (its lines after those of the list), finds its device (never asking),
// backs its folders up and writes every line to the run log (UTF-8 with a
// byte-order mark, replacing an older log). Control stops the backup.
// Returns the exit code, at least ueErrors when the log could not be
// written; LogError tells why (LogFileErrorText).
int RunDeviceTaskUnattended(TPortableDeviceManager& Manager, const TUnattendedRequest& Request, TDeviceUi& Ui,
                            TRunControl& Control, QString& LogError);

// The lines of a run log written as FileName: UTF-8 with a byte-order mark,
// lines ended by CR LF, replacing an older file safely (WriteLogFile: no
// link or FIFO is written). 0 or the errno.
[[nodiscard]] int WriteRunLog(const QString& FileName, const QStringList& Lines);

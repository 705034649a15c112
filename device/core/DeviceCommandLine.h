#pragma once

#include <QString>
#include <QStringList>

// The command line of KeldraDevice:
//
//   /dark     the dark style
//   /close    end the program after a /force run, with its log written
//   /force    run the task at once
//   TASK      a device task file; the last one counts
//
// Options are recognised by the suite's classifier (IsOptionArgument), with
// "/" or "-", and may be shortened to any leading part, tried in the order
// above ("/f" is /force, "-c" /close, "/d" /dark). Unknown options, among them
// the start-up options /lang:, /ini: and /portable, are ignored.
struct TDeviceCommandLine
{
  bool DarkMode = false;
  bool Close = false;
  bool Force = false;
  QString TaskName; // full name (TaskFileName); empty when none was given
};

// Arguments are the arguments after the program name; a task name is
// completed in JobFolder (TaskFileName).
TDeviceCommandLine ParseDeviceCommandLine(const QStringList& Arguments, const QString& JobFolder);

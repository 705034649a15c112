#pragma once

#include <QStringList>

// The command line of KeldraWatchdog:
//
//   /hide    start in the background ("Keep running in background" ticked)
//   /dark    the dark style
//   /force   start monitoring at once
//
// Options are recognised by the suite's classifier and may be shortened to
// any leading part ("/h", "-HI"); the first keyword in the order above that
// matches wins, so a bare "-" means /hide. Other options and names are
// ignored ("/" alone names the root folder).
struct TWatchdogCommandLine
{
  bool Hide = false;
  bool Dark = false;
  bool Force = false;
};

// Arguments: the command line without the program name.
TWatchdogCommandLine ParseWatchdogCommandLine(const QStringList& Arguments);

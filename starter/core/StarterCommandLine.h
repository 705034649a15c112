#pragma once

#include "common/BuConsts.h"

#include <QString>
#include <QStringList>

// The command line of KeldraStarter, which also reads the option strings of
// its shortcuts and scheduled tasks:
//
//   /force            run the named groups unattended and end
//   /term             end the running programs before the run
//   /logmode:n        write KeldraStarter.log unless n is 0
//   /prompt           ask for the action after the backups first
//   /lockscreen       lock the screen before the run
//   /dark             the dark style
//   /end:shutdown|lockdown|logoff|restart|poweroff   after the run
//   /suspend:standby|hibernate                       after the run
//   /ini:path         the settings file, or the folder that holds it
//   GROUP ...         the groups to run, in this order
//
// Options are recognised by the suite's classifier and may be shortened to
// any leading part, tried in the order above; an option with a value needs
// its ":". Options that match none are ignored.
struct TStarterCommandLine
{
  bool WriteLog = false;
  bool ActPrompt = false;
  bool Force = false;
  bool TermProgs = false;
  bool UseDarkMode = false;
  bool FLockScreen = false;
  TDownMode LogOffMode = dmNone;
  TSuspendMode SuspendMode = smNone;
  QStringList Groups; // every group argument, in order, repeats kept
  QString LastTask;   // the first group argument
  QString AIniPath;   // the value of /ini
};

// Arguments are those after the program name.
TStarterCommandLine ParseStarterCommandLine(const QStringList& Arguments);

#pragma once

#include <QString>
#include <QStringList>

// The command line of the stand-in main program: task files and options in
// any order, told apart by the suite's option classifier. Option names are
// compared without regard to case; a value follows the first ':'.
//
// Options that act: restore (the task files are restore tasks), logdir:
// (the folder of logs whose name has none), ini: (the main program's
// settings file), and edit, clean, verify (task kinds the stand-in does not
// carry out). Options taken without effect: startapp:, prompt:, wait:,
// status:, hide, force, nosound, elevate, noaction, delay:, xinst:, logmode:,
// parallel, speed:, erractions:. The power options end: and suspend: are
// logged and never carried out. Any other option is logged and ignored.
struct TStandInRequest
{
  QStringList TaskFiles; // absolute: relative names are taken from the current folder
  bool Restore = false;
  bool Edit = false;
  bool Clean = false;
  bool Verify = false;
  QString LogDir;
  QString IniFile;
  QStringList Options;      // every option as given
  QStringList PowerOptions; // end: and suspend: as given
  QStringList Unknown;      // options that are none of the above, as given
};

TStandInRequest ParseStandInCommandLine(const QStringList& Arguments);

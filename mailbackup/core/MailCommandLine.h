#pragma once

#include "common/BuConsts.h"

#include <QString>
#include <QStringList>

// The command line of KeldraMail:
//
//   PROFILE          the Thunderbird profile (its name in profiles.ini); the
//                    first name wins, further ones are ignored
//   /force           back the profile up at once, without the window, then end
//   /ini:FILE        KeldraMail's settings file (LocateProgramSettings)
//   /taskdir:FOLDER  the folder of the task files
//   /backupdir:TEXT  the backup folder of this run, in place of the stored one
//   /logmode:N       1 short, 2 long log of this run
//   /logdir:FOLDER   the folder of the run's log
//   /dark            the dark style
//   /exclude:MASKS   more folder masks left out (comma-separated)
//   /end:WORD        shutdown, lockdown, logoff, restart or poweroff afterwards
//   /suspend:WORD    standby or hibernate afterwards
//   /wait:N          display time of the status window in seconds
//   /prompt:WORD     wait, quiet, error or silent: the status window
//
// Options are told from names by the suite's classifier (IsOptionArgument)
// and compared in the order above; any leading part of a keyword is enough,
// without regard to case, and the first keyword that matches wins ("/l:2" is
// logmode, "/e:x" exclude, "/end:lo" lockdown). A keyword without value
// matches the whole option text, so "/force:1" matches nothing; a keyword
// with value needs a ":". Options that match no keyword are ignored.
struct TMailCommandLine
{
  bool Force = false;
  bool Dark = false;
  QString IniOption; // the value of /ini:, as given; empty: none
  bool TaskDirGiven = false;
  QString TaskDir;   // as given
  QString BackupDir; // BuDir: empty unless given
  int LogMode = -1;  // -1: the window's choice
  QString LogDir;    // with a trailing '/'; placeholders not expanded yet
  QString ExcludedDirs;
  TDownMode LogOffMode = dmNone;
  TSuspendMode SuspendMode = smNone;
  int WaitDelay = 5;
  int StatusPrompt = 1;
  QString Profile; // the first name; empty when none was given
};

// Arguments are the arguments after the program name.
TMailCommandLine ParseMailCommandLine(const QStringList& Arguments);

// True when Name cannot be a profile that a command line names: it begins
// with "/" or "-" (it would be read as an option) or holds a line break.
bool IsRefusedProfileName(const QString& Name);

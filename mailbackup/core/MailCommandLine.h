#pragma once

#include "common/BuConsts.h"

#include <QString>
#include <QStringList>

// The command line of KeldraMail:
//
//   PROFILE          the Thunderbird profile (its name in profiles.ini); the
//                    first name wins, further ones are ignored
//   /force           back the profile up at once, without the window, then end
//   /ini:FILE        KeldraMail's settings file (IniFileFromOption)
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
  bool IniGiven = false;
  QString IniOption; // the value of /ini:, as given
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

// KeldraMail's settings file named by the value of /ini: after its folder
// placeholders were expanded:
// - an absolute value names a folder when it ends with '/' or has no
//   extension, and then the file is that folder's ProgramFile; otherwise it
//   is the value itself;
// - a value without '/' names a file in SettingsFolder (".ini" appended
//   when it holds no '.');
// - any other value is relative: ".ini" is added unless its extension is
//   "ini", and it is taken from CurrentFolder.
// ProgramFile is the default file name (KeldraMail.ini).
QString IniFileFromOption(const QString& Value, const QString& SettingsFolder, const QString& CurrentFolder,
                          const QString& ProgramFile);

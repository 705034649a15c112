#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

// The option strings of the shortcuts and scheduled tasks that start
// KeldraStarter and KeldraMail unattended: tokens separated by blanks, a
// token holding a blank enclosed in double quotes (inner quotes doubled).
// Both the dialogs that build them and the programs that read them follow
// these rules.

// --- KeldraStarter ---

// Action after the backups, in the order of its choices.
enum TStarterAction
{
  staNone,
  staPrompt,
  staStandby,
  staHibernate,
  staLogoff,
  staShutdown,
  staRestart
};

struct TStarterOptions
{
  QStringList Groups; // the chosen groups
  int Action = staNone;
  bool Term = false;       // terminate running programs (after an end action)
  bool WriteLog = false;   // logmode:1
  bool LockScreen = false; // only where the lock box is shown
  std::int32_t ActErr = 0; // error mask, kept as it came
  QString IniPath;         // kept as it came

  bool operator==(const TStarterOptions&) const = default;
};

// Logoff, Shutdown and Restart end the session, so only they may terminate
// programs first.
bool IsEndAction(int Action);

// Reads a starter option string. Tokens beginning with neither "/" nor "-"
// choose the group of that name (letter case ignored) when AllGroups holds
// it; options are matched by any leading part of prompt, suspend, end,
// erractions, term, lockscreen (only with ShowLock), ini and logmode, in
// this order; other options are ignored. Groups come back in the order of
// AllGroups.
TStarterOptions ParseStarterOptions(const QString& CmdLine, const QStringList& AllGroups, bool ShowLock);

// The option string: each group (quoted when it holds a blank) and a blank,
// "/force", then /ini, /logmode:1, /lockscreen, the action (/prompt,
// /suspend:..., /end:... followed by /term), /erractions, each after a
// blank.
QString BuildStarterOptions(const TStarterOptions& Options);

// --- KeldraMail's desktop shortcut ---

// Status window, in the order of its choices.
enum TDesktopStatus
{
  dsNotVisible,       // prompt:quiet
  dsCloseAuto,        // prompt:delay
  dsWaitForPrompt,    // prompt:wait
  dsWaitOnErrors,     // prompt:error
  dsShowOnlyOnErrors, // prompt:silent
};

// Action after the backup, in the order of its choices.
enum TDesktopAction
{
  daNone,
  daStandby,
  daHibernate,
  daLogoff,
  daRestart,
  daShutdown,
  daLockDown,
  daHybridDown
};

struct TDesktopOptions
{
  int Status = dsCloseAuto;
  int Action = daNone;
  bool Changeable = true; // the user may change the action at the end
  bool NoSplash = true;
  bool Parallel = false;
  std::int32_t ActErr = 0;
  // Options the dialog does not show, each "/option", in their order.
  QStringList Kept;

  bool operator==(const TDesktopOptions&) const = default;
};

// Reads an option string: end, suspend and prompt with the values the
// dialog offers, and hide; other options are kept; names are ignored.
TDesktopOptions ParseDesktopOptions(const QString& Options);

// The option string: /prompt, /parallel, /hide, /noaction (when the action
// may not be changed and the tasks do not run in parallel), the action,
// /erractions, then the kept options, each after a blank and quoted again
// when it holds a blank.
QString BuildDesktopOptions(const TDesktopOptions& Options);

// --- Shortcuts ---

// The tokens of an option string, unquoted: the argument vector it stands
// for.
QStringList OptionArguments(const QString& Options);

// The arguments of a desktop shortcut for Name (a profile or group) with
// Options: Name first, as one argument, then the options. The shortcut
// layer writes them with the Desktop Entry escaping.
QStringList ShortcutArguments(const QString& Name, const QString& Options);

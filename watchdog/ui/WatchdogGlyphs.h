#pragma once

#include "dialogs/ButtonGlyphs.h"
#include "watchdog/core/WatchdogRules.h"

#include <QIcon>

class QAbstractButton;
class QWidget;

// The pictures of KeldraWatchdog: the tray icon of each state and the run
// states of the monitor list (the suite's icons), and the buttons' glyphs,
// drawn so that they read in the light and the dark style.

enum TWatchdogGlyph
{
  wgAdd,
  wgRemove,
  wgEdit,
  wgStart,
  wgStop,
  wgMenu,
  wgQuit,
  wgBackground, // the quit button while the program keeps running
  wgFiles,
  wgLog,
  wgCopy,
  wgClear,
  wgFilter = sgFilter
};

// The tray icon of a state, one of the suite's icons (SuiteIcon): a closed
// eye on grey when not monitoring (keldra-watchdog-off), an open eye on
// green when watching with nothing pending (keldra-watchdog-wait), on red
// with a copy arrow while files are pending or copied (keldra-watchdog-run),
// on amber with an exclamation mark while files that could not be backed up
// wait for the user's eye (keldra-watchdog-error).
QIcon TrayStateIcon(TTaskBarStatus Status);

// The run states of the monitor list: 0 backing up (keldra-watchdog-run),
// 1 watching (keldra-watchdog-wait), 4 invalid (keldra-watchdog-invalid).
QIcon MonitorStateIcon(int Index);

// The program's own icon (keldra-watchdog: the start screen's, the hint
// window's and the tray menu's).
QIcon WatchdogIcon();

// Gives Button the glyph in its own text colour and remembers it, so that
// RefreshButtonGlyphs draws it again in new colours.
void SetWatchdogGlyph(QAbstractButton* Button, TWatchdogGlyph Glyph);

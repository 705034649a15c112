#pragma once

#include "watchdog/core/WatchdogRules.h"

#include <QIcon>

class QAbstractButton;
class QWidget;

// The pictures of KeldraWatchdog, drawn so that they read in the light and
// the dark style and on a desktop without an icon theme: the tray icon of
// each state, the run states of the monitor list, and the buttons' glyphs.

enum TWatchdogGlyph
{
  wgAdd,
  wgRemove,
  wgEdit,
  wgFilter,
  wgStart,
  wgStop,
  wgMenu,
  wgQuit,
  wgBackground, // the quit button while the program keeps running
  wgFiles,
  wgLog,
  wgCopy,
  wgClear
};

// The tray icon of a state: a grey eye when not monitoring, a green one when
// watching with nothing pending, a red one with files pending.
QIcon TrayStateIcon(TTaskBarStatus Status);

// The run states of the monitor list: 0 backing up, 1 watching, 4 invalid.
QIcon MonitorStateIcon(int Index);

// The program's own icon (the window's and the start screen's).
QIcon WatchdogIcon();

// Gives Button the glyph in its own text colour.
void SetWatchdogGlyph(QAbstractButton* Button, TWatchdogGlyph Glyph);
// Draws every glyph below Root again, after a change of the palette.
void RefreshWatchdogGlyphs(QWidget* Root);

#pragma once

#include "dialogs/ButtonGlyphs.h"

class QAbstractButton;
class QIcon;
class QWidget;

// The glyphs of the main window's buttons, drawn in the button's text colour
// so that they read in the light and the dark style and on a desktop without
// an icon theme.
enum TRestoreGlyph
{
  rgArchive, // switch to the zip page
  rgSelectAll,
  rgSelectNone,
  rgOpen,      // open the selected file
  rgAssociate, // file associations
  rgToday,
  rgClock, // time comparison settings
  rgPause,
  rgContinue,
  rgLog,
  rgFolder = sgFolder, // choose a folder, or back to the directory page
  rgReset = sgReset,   // back to the default
  rgRestore = sgIntoTray,
  rgStop = sgStop,
  rgHelp = sgHelp,
  rgInfo = sgInfo,
  rgQuit = sgQuit
};

QIcon RestoreGlyph(TRestoreGlyph Glyph, const QWidget* Button);

// Gives Button the glyph and remembers it, so that RefreshButtonGlyphs draws
// it again in new colours.
void SetRestoreGlyph(QAbstractButton* Button, TRestoreGlyph Glyph);

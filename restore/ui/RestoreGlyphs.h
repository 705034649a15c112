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
  rgFolder,  // a folder: choose one, or back to the directory page
  rgSelectAll,
  rgSelectNone,
  rgOpen,      // open the selected file
  rgAssociate, // file associations
  rgReset,     // back to the default
  rgToday,
  rgClock, // time comparison settings
  rgPause,
  rgContinue,
  rgRestore,
  rgStop,
  rgLog,
  rgHelp,
  rgInfo,
  rgQuit
};

QIcon RestoreGlyph(TRestoreGlyph Glyph, const QWidget* Button);

// Gives Button the glyph and remembers it, so that RefreshButtonGlyphs draws
// it again in new colours.
void SetRestoreGlyph(QAbstractButton* Button, TRestoreGlyph Glyph);

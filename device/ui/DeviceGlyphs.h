#pragma once

#include "dialogs/ButtonGlyphs.h"
#include "platform/device/DeviceTypes.h"

class QAbstractButton;
class QIcon;
class QWidget;

// The pictures of the main window: the glyphs of its buttons, drawn in the
// button's text colour so that they read in the light and the dark style and
// on a desktop without an icon theme, the warning sign, and the pictures of
// the kinds of files in the file list.
enum TDeviceGlyph
{
  dgSave,
  dgSaveAs,
  dgShortcut,
  dgCopy,
  dgPlaceholder,
  dgTypes,
  dgRefresh = sgRefresh,
  dgReset = sgReset,
  dgOpen = sgOpenFolder,
  dgFolder = sgFolder,
  dgStart = sgIntoTray, // data going from the device down into a tray
  dgStop = sgStop,
  dgHelp = sgHelp,
  dgInfo = sgInfo,
  dgQuit = sgQuit,
  dgFilter = sgFilter
};

QIcon DeviceGlyph(TDeviceGlyph Glyph, const QWidget* Button);

// Gives Button the glyph and remembers it, so that RefreshButtonGlyphs draws
// it again in new colours.
void SetDeviceGlyph(QAbstractButton* Button, TDeviceGlyph Glyph);

// The warning sign: an amber triangle with "!", the same in both styles.
QIcon WarningPicture();

// The picture of a file of content type Type in the file list: pictures,
// sound, films, documents, contacts and calendars, messages, programs and
// other files each have their own; none for the types that are no files.
QIcon FileKindPicture(TContentType Type);

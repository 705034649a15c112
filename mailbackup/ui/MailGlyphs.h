#pragma once

#include <QIcon>

class QWidget;

// The glyphs of the main window's buttons, drawn in the button's text
// colour, so that they read in the light and the dark style and on a
// desktop without an icon theme.
enum TMailGlyph
{
  mgFiles,    // show the files of the mail folder
  mgProfile,  // choose the profile
  mgVolume,   // volume name or drive path
  mgFolder,   // choose a folder
  mgEditList, // edit an exclusion list
  mgLog,      // show the log
  mgBackup,
  mgRestore,
  mgMove,
  mgHelp,
  mgInfo,
  mgQuit
};

QIcon MailGlyph(TMailGlyph Glyph, const QWidget* Button);

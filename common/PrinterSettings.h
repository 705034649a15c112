#pragma once

#include "common/BuConsts.h"

#include <QString>

// The printer settings of the text viewer, read from the main program's
// settings file, which the suite never writes in this section.

// The font sizes printing accepts; a size from the file outside them is
// brought to the nearest.
inline constexpr int MinPrintFontSize = 6;
inline constexpr int MaxPrintFontSize = 72;

// Remembers IniName (also when empty) as the settings file whose [View]
// section the text viewer restores and saves. Then, when IniName and Section
// are both given, reads the settings from Section of IniName: keys Printer,
// TopMargin, BottomMargin, LeftMargin, RightMargin (0.1 mm), FontName,
// FontSize, FontStyle (its low four bits), Orientation (1 landscape, anything
// else portrait), each defaulting to TPrinterSettings::Init. A missing or
// unreadable file, or an empty name or section, gives the defaults.
TPrinterSettings LoadPrinterSettings(const QString& IniName, const QString& Section);

// The file LoadPrinterSettings remembered last; empty before.
QString ViewSettingsFile();

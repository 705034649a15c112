#pragma once

#include <QtGlobal>

class QAbstractButton;
class QColor;
class QFont;
class QIcon;
class QPainter;
class QPalette;
class QString;
class QWidget;

// The glyphs of the programs' buttons: each program draws its own set, drawn
// here in the button's text colour so that they read in the light and the
// dark style and on a desktop without an icon theme.

// Draws glyph Glyph of a program's set with Ink into a square of Size
// pixels; Font is the button's, for the glyphs that are letters.
using TGlyphPainter = void (*)(QPainter& P, int Glyph, qreal Size, const QColor& Ink, const QFont& Font);

// The glyph in the text colours of an enabled and of a disabled button of
// Palette, whatever the button's state is now.
QIcon ButtonGlyphIcon(TGlyphPainter Painter, int Glyph, const QPalette& Palette, const QFont& Font);

// Gives Button the glyph and remembers it, so that RefreshButtonGlyphs draws
// it again in new colours.
void SetButtonGlyph(QAbstractButton* Button, TGlyphPainter Painter, int Glyph);

// Draws the glyph of every button below Root again in Root's palette; after a
// change of the palette (the window's palette is the new one already while
// its buttons may still hold the old).
void RefreshButtonGlyphs(QWidget* Root);

// Text in bold, centred in the square and Height of its size high: the
// glyphs that are letters ("?", "i").
void DrawGlyphText(QPainter& P, qreal Size, const QColor& Ink, const QFont& Base, const QString& Text,
                   qreal Height);

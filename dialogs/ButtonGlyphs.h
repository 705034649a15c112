#pragma once

#include <QPointF>
#include <QPolygonF>
#include <QtGlobal>

#include <functional>
#include <initializer_list>

class QAbstractButton;
class QColor;
class QFont;
class QIcon;
class QPainter;
class QPalette;
class QPixmap;
class QString;
class QWidget;

// The glyphs of the programs' buttons: each program has its own set, drawn
// here in the button's text colour so that they read in the light and the
// dark style and on a desktop without an icon theme.

// The glyphs several sets share. A set's enumeration gives its glyphs of
// these kinds these values (rgHelp = sgHelp) and draws only the others.
enum TSharedGlyph
{
  sgHelp = 0x100, // a question mark
  sgInfo,         // an "i" in a ring
  sgQuit,         // the power sign: a ring open at the top, a bar through the gap
  sgStop,         // a filled square
  sgRefresh,      // an arrow going round clockwise
  sgReset,        // an arrow turning back
  sgIntoTray,     // an arrow coming down into a tray: a restore, a backup from a device
  sgFolder,       // a closed folder
  sgOpenFolder,   // a folder with its front tilted open
  sgFilter        // a funnel
};

// Draws glyph Glyph of a program's set with Ink into a square of Size
// pixels; Font is the button's, for the glyphs that are letters. It is
// given only the glyphs that are no TSharedGlyph.
using TGlyphPainter = void (*)(QPainter& P, int Glyph, qreal Size, const QColor& Ink, const QFont& Font);

// Draws Glyph when it is a TSharedGlyph and answers true; false, drawing
// nothing, for any other.
bool DrawSharedGlyph(QPainter& P, int Glyph, qreal Size, const QColor& Ink, const QFont& Font);

// The glyph (a shared one, or one Painter draws) in the text colours of an
// enabled and of a disabled button of Palette, whatever the button's state
// is now.
QIcon ButtonGlyphIcon(TGlyphPainter Painter, int Glyph, const QPalette& Palette, const QFont& Font);
// The same in the palette and font of Button.
QIcon ButtonGlyphIcon(TGlyphPainter Painter, int Glyph, const QWidget* Button);

// Gives Button the glyph and remembers it, so that RefreshButtonGlyphs draws
// it again in new colours.
void SetButtonGlyph(QAbstractButton* Button, TGlyphPainter Painter, int Glyph);

// Draws the glyph of every button below Root again in Root's palette; after a
// change of the palette (the window's palette is the new one already while
// its buttons may still hold the old).
void RefreshButtonGlyphs(QWidget* Root);

// A transparent square pixmap of Size pixels, sharp up to twice the scale,
// that Draw paints with antialiasing (its second argument is Size).
QPixmap GlyphPixmap(int Size, const std::function<void(QPainter& P, qreal Size)>& Draw);

// Points given in parts of a glyph's square, {0.5, 0.5} its middle, scaled to
// a square of Size pixels.
QPolygonF GlyphPolygon(qreal Size, std::initializer_list<QPointF> Points);

// --- Drawings of several sets ---

// Text in bold, centred in the square and Height of its size high: the
// glyphs that are letters ("?", "i").
void DrawGlyphText(QPainter& P, qreal Size, const QColor& Ink, const QFont& Base, const QString& Text,
                   qreal Height);
// An arrow going round with its head at the top: clockwise, or turning back
// when Back (sgRefresh, sgReset).
void DrawTurnGlyph(QPainter& P, qreal Size, const QColor& Ink, bool Back);
// A page with a folded top right corner, X, Y, Width and Height in parts of
// the square, in the painter's pen and brush.
void DrawPageGlyph(QPainter& P, qreal Size, qreal X, qreal Y, qreal Width, qreal Height);

/*
 * Draws the button glyphs as lines and shapes in fractions of a square side S, so the same code
 * fits any size. It also maps the tray states and monitor run states to the suite's named icons.
 * SetWatchdogGlyph hands DrawGlyph to SetButtonGlyph, which does the painting with the glyph
 * number and the button's ink colour.
 */
#include "watchdog/ui/WatchdogGlyphs.h"

#include "dialogs/SuiteIcons.h"

#include <QAbstractButton>
#include <QPainter>

namespace {

using namespace Qt::StringLiterals;

// Draws glyph Glyph in Ink on a square of side S, with a pen S/10 wide and rounded ends and joins;
// the font is not used. A value without a case here draws nothing.
void DrawGlyph(QPainter& P, int Glyph, qreal S, const QColor& Ink, const QFont&)
{
  const QPen Line(Ink, S / 10, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  P.setPen(Line);
  // No fill by default; only edit, start and stop set a brush.
  P.setBrush(Qt::NoBrush);
  switch (Glyph) {
  case wgAdd:
    P.drawLine(QPointF(S * 0.5, S * 0.18), QPointF(S * 0.5, S * 0.82));
    P.drawLine(QPointF(S * 0.18, S * 0.5), QPointF(S * 0.82, S * 0.5));
    break;
  case wgRemove:
  case wgClear:
    P.drawLine(QPointF(S * 0.22, S * 0.22), QPointF(S * 0.78, S * 0.78));
    P.drawLine(QPointF(S * 0.78, S * 0.22), QPointF(S * 0.22, S * 0.78));
    break;
  case wgEdit:
    // A pencil: a filled shaft with its tip at the bottom left.
    P.setBrush(Ink);
    // The points run from the tip at (0.12, 0.88) up the shaft to its top-right end and back down
    // the other side.
    P.drawPolygon(GlyphPolygon(S, {{0.12, 0.88}, {0.2, 0.6}, {0.66, 0.14}, {0.86, 0.34}, {0.4, 0.8}}));
    break;
  case wgStart:
    P.setBrush(Ink);
    P.drawPolygon(GlyphPolygon(S, {{0.3, 0.18}, {0.8, 0.5}, {0.3, 0.82}}));
    break;
  case wgStop:
    P.setBrush(Ink);
    P.drawRect(QRectF(S * 0.25, S * 0.25, S * 0.5, S * 0.5));
    break;
  case wgMenu:
    for (const qreal Y : {0.28, 0.5, 0.72})
      P.drawLine(QPointF(S * 0.2, S * Y), QPointF(S * 0.8, S * Y));
    break;
  case wgQuit:
    // Qt angles count in sixteenths of a degree: the arc starts at 120° and runs 300° on to 60°.
    // That leaves a gap at the top for the vertical stroke, like a power symbol.
    P.drawArc(QRectF(S * 0.2, S * 0.22, S * 0.6, S * 0.6), 120 * 16, 300 * 16);
    P.drawLine(QPointF(S * 0.5, S * 0.12), QPointF(S * 0.5, S * 0.48));
    break;
  case wgBackground:
    P.drawRect(QRectF(S * 0.15, S * 0.2, S * 0.7, S * 0.6));
    // A box with an arrow pointing down into it.
    P.drawLine(QPointF(S * 0.5, S * 0.3), QPointF(S * 0.5, S * 0.66));
    P.drawLine(QPointF(S * 0.36, S * 0.52), QPointF(S * 0.5, S * 0.66));
    P.drawLine(QPointF(S * 0.64, S * 0.52), QPointF(S * 0.5, S * 0.66));
    break;
  case wgFiles:
  case wgLog:
    // Files and log share this picture: a page with three lines of text.
    P.drawRect(QRectF(S * 0.22, S * 0.12, S * 0.56, S * 0.76));
    for (const qreal Y : {0.34, 0.5, 0.66})
      P.drawLine(QPointF(S * 0.34, S * Y), QPointF(S * 0.66, S * Y));
    break;
  case wgCopy:
    // Two overlapping pages, the second moved down and to the right.
    P.drawRect(QRectF(S * 0.14, S * 0.14, S * 0.46, S * 0.56));
    P.drawRect(QRectF(S * 0.4, S * 0.32, S * 0.46, S * 0.56));
    break;
  }
}

} // namespace

QIcon TrayStateIcon(TTaskBarStatus Status)
{
  switch (Status) {
  case tbsOff:
    return SuiteIcon(u"keldra-watchdog-off"_s);
  case tbsWait:
    return SuiteIcon(u"keldra-watchdog-wait"_s);
  case tbsRun:
    // tbsRun, and any value outside the enum, reach the run icon after the switch.
    break;
  case tbsError:
    return SuiteIcon(u"keldra-watchdog-error"_s);
  }
  return SuiteIcon(u"keldra-watchdog-run"_s);
}

QIcon MonitorStateIcon(int Index)
{
  switch (Index) {
  case 0:
    return SuiteIcon(u"keldra-watchdog-run"_s);
  case 1:
    return SuiteIcon(u"keldra-watchdog-wait"_s);
  case 4:
    return SuiteIcon(u"keldra-watchdog-invalid"_s);
  default:
    // Indices 2, 3 and any others get an empty icon, so no picture is shown.
    return QIcon();
  }
}

QIcon WatchdogIcon()
{
  return SuiteIcon(u"keldra-watchdog"_s);
}

void SetWatchdogGlyph(QAbstractButton* Button, TWatchdogGlyph Glyph)
{
  // DrawGlyph is handed over as the painter, and the icon size is fixed at 16×16 pixels.
  SetButtonGlyph(Button, DrawGlyph, Glyph);
  Button->setIconSize(QSize(16, 16));
}

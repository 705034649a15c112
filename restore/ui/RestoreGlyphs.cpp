/*
 * Draws the restore window's button glyphs with a QPainter in a square of side S. Every coordinate
 * is a fraction of S, so each shape scales to any icon size. RestoreGlyph and SetRestoreGlyph pass
 * DrawGlyph to ButtonGlyphIcon and SetButtonGlyph. A glyph value with no case here draws nothing.
 */
#include "restore/ui/RestoreGlyphs.h"

#include <QAbstractButton>
#include <QIcon>
#include <QPainter>

namespace {

void DrawGlyph(QPainter& P, int Glyph, qreal S, const QColor& Ink, const QFont&)
{
  // The outline pen is S/12 wide and the thick pen S/7, so S = 24 gives 2 and about 3.4 pixels.
  const QPen Line(Ink, S / 12, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  const QPen Thick(Ink, S / 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  P.setPen(Line);
  P.setBrush(Qt::NoBrush);
  switch (Glyph) {
  case rgArchive:
    P.drawRect(QRectF(S * 0.2, S * 0.1, S * 0.6, S * 0.8));
    // Four short dashes 0.1 S apart, alternating to the left and right of the middle line.
    for (int Step = 0; Step < 4; ++Step)
      P.drawLine(QPointF(S * (Step % 2 ? 0.5 : 0.42), S * (0.18 + Step * 0.1)),
                 QPointF(S * (Step % 2 ? 0.58 : 0.5), S * (0.18 + Step * 0.1)));
    // A small box below the dashes.
    P.drawRect(QRectF(S * 0.4, S * 0.58, S * 0.2, S * 0.16));
    break;
  case rgSelectAll:
  case rgSelectNone:
    P.drawRect(QRectF(S * 0.14, S * 0.14, S * 0.72, S * 0.72));
    P.setPen(Thick);
    if (Glyph == rgSelectAll)
      P.drawPolyline(GlyphPolygon(S, {{0.3, 0.52}, {0.45, 0.68}, {0.72, 0.32}}));
    else {
      P.drawLine(QPointF(S * 0.34, S * 0.34), QPointF(S * 0.66, S * 0.66));
      P.drawLine(QPointF(S * 0.66, S * 0.34), QPointF(S * 0.34, S * 0.66));
    }
    break;
  case rgOpen:
  case rgLog:
    DrawPageGlyph(P, S, 0.2, 0.08, 0.6, 0.84);
    if (Glyph == rgLog) {
      for (int Row = 0; Row < 4; ++Row)
        P.drawLine(QPointF(S * 0.32, S * (0.38 + Row * 0.13)), QPointF(S * 0.68, S * (0.38 + Row * 0.13)));
    } else {
      P.setPen(Thick);
      P.drawLine(QPointF(S * 0.34, S * 0.74), QPointF(S * 0.64, S * 0.44));
      P.drawPolyline(GlyphPolygon(S, {{0.42, 0.42}, {0.66, 0.42}, {0.66, 0.66}}));
    }
    break;
  case rgAssociate: {
    // Two links of a chain.
    P.setPen(Thick);
    // Moves the origin to the centre and turns it by -45 degrees. The two links are then drawn
    // side by side along the x axis and overlap by 0.08 S.
    P.translate(S / 2, S / 2);
    P.rotate(-45);
    P.drawRoundedRect(QRectF(-S * 0.42, -S * 0.14, S * 0.46, S * 0.28), S * 0.14, S * 0.14);
    P.drawRoundedRect(QRectF(-S * 0.04, -S * 0.14, S * 0.46, S * 0.28), S * 0.14, S * 0.14);
    // Resets the whole transform, including any the painter had before DrawGlyph.
    P.resetTransform();
    break;
  }
  case rgToday:
    P.drawRect(QRectF(S * 0.12, S * 0.2, S * 0.76, S * 0.68));
    P.setBrush(Ink);
    // A filled band across the top of the frame and a filled square in the lower right.
    P.drawRect(QRectF(S * 0.12, S * 0.2, S * 0.76, S * 0.16));
    P.drawRect(QRectF(S * 0.54, S * 0.56, S * 0.18, S * 0.16));
    P.setBrush(Qt::NoBrush);
    P.drawLine(QPointF(S * 0.3, S * 0.1), QPointF(S * 0.3, S * 0.24));
    P.drawLine(QPointF(S * 0.7, S * 0.1), QPointF(S * 0.7, S * 0.24));
    break;
  case rgClock:
    P.drawEllipse(QRectF(S * 0.1, S * 0.1, S * 0.8, S * 0.8));
    P.setPen(Thick);
    P.drawPolyline(GlyphPolygon(S, {{0.5, 0.24}, {0.5, 0.5}, {0.7, 0.62}}));
    break;
  case rgPause:
    // Filled shapes with no outline.
    P.setPen(Qt::NoPen);
    P.setBrush(Ink);
    P.drawRect(QRectF(S * 0.24, S * 0.18, S * 0.18, S * 0.64));
    P.drawRect(QRectF(S * 0.58, S * 0.18, S * 0.18, S * 0.64));
    break;
  case rgContinue:
    P.setPen(Qt::NoPen);
    P.setBrush(Ink);
    // A filled triangle pointing right.
    P.drawPolygon(GlyphPolygon(S, {{0.26, 0.16}, {0.82, 0.5}, {0.26, 0.84}}));
    break;
  }
}

} // namespace

QIcon RestoreGlyph(TRestoreGlyph Glyph, const QWidget* Button)
{
  return ButtonGlyphIcon(DrawGlyph, Glyph, Button);
}

void SetRestoreGlyph(QAbstractButton* Button, TRestoreGlyph Glyph)
{
  SetButtonGlyph(Button, DrawGlyph, Glyph);
}

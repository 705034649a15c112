#include "restore/ui/RestoreGlyphs.h"

#include "dialogs/ButtonGlyphs.h"

#include <QAbstractButton>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// An arrow turning back: the arc of a circle with its head at the start.
void DrawTurn(QPainter& P, qreal S, const QColor& Ink)
{
  P.setPen(QPen(Ink, S / 9, Qt::SolidLine, Qt::RoundCap));
  P.setBrush(Qt::NoBrush);
  P.drawArc(QRectF(S * 0.2, S * 0.22, S * 0.6, S * 0.6), 120 * 16, -300 * 16);
  QPainterPath Head;
  Head.moveTo(S * 0.12, S * 0.2);
  Head.lineTo(S * 0.44, S * 0.2);
  Head.lineTo(S * 0.22, S * 0.48);
  Head.closeSubpath();
  P.setPen(Qt::NoPen);
  P.setBrush(Ink);
  P.drawPath(Head);
}

void DrawGlyph(QPainter& P, int Glyph, qreal S, const QColor& Ink, const QFont& Font)
{
  const QPen Line(Ink, S / 12, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  const QPen Thick(Ink, S / 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  P.setPen(Line);
  P.setBrush(Qt::NoBrush);
  switch (Glyph) {
  case rgArchive:
    P.drawRect(QRectF(S * 0.2, S * 0.1, S * 0.6, S * 0.8));
    for (int Step = 0; Step < 4; ++Step)
      P.drawLine(QPointF(S * (Step % 2 ? 0.5 : 0.42), S * (0.18 + Step * 0.1)),
                 QPointF(S * (Step % 2 ? 0.58 : 0.5), S * (0.18 + Step * 0.1)));
    P.drawRect(QRectF(S * 0.4, S * 0.58, S * 0.2, S * 0.16));
    break;
  case rgFolder: {
    QPainterPath Path;
    Path.moveTo(S * 0.1, S * 0.82);
    Path.lineTo(S * 0.1, S * 0.2);
    Path.lineTo(S * 0.4, S * 0.2);
    Path.lineTo(S * 0.5, S * 0.32);
    Path.lineTo(S * 0.9, S * 0.32);
    Path.lineTo(S * 0.9, S * 0.82);
    Path.closeSubpath();
    P.drawPath(Path);
    P.drawLine(QPointF(S * 0.1, S * 0.44), QPointF(S * 0.9, S * 0.44));
    break;
  }
  case rgSelectAll:
  case rgSelectNone:
    P.drawRect(QRectF(S * 0.14, S * 0.14, S * 0.72, S * 0.72));
    P.setPen(Thick);
    if (Glyph == rgSelectAll)
      P.drawPolyline(
          QPolygonF({QPointF(S * 0.3, S * 0.52), QPointF(S * 0.45, S * 0.68), QPointF(S * 0.72, S * 0.32)}));
    else {
      P.drawLine(QPointF(S * 0.34, S * 0.34), QPointF(S * 0.66, S * 0.66));
      P.drawLine(QPointF(S * 0.66, S * 0.34), QPointF(S * 0.34, S * 0.66));
    }
    break;
  case rgOpen:
  case rgLog: {
    QPainterPath Page;
    Page.moveTo(S * 0.2, S * 0.08);
    Page.lineTo(S * 0.6, S * 0.08);
    Page.lineTo(S * 0.8, S * 0.28);
    Page.lineTo(S * 0.8, S * 0.92);
    Page.lineTo(S * 0.2, S * 0.92);
    Page.closeSubpath();
    P.drawPath(Page);
    if (Glyph == rgLog) {
      for (int Row = 0; Row < 4; ++Row)
        P.drawLine(QPointF(S * 0.32, S * (0.38 + Row * 0.13)), QPointF(S * 0.68, S * (0.38 + Row * 0.13)));
    } else {
      P.setPen(Thick);
      P.drawLine(QPointF(S * 0.34, S * 0.74), QPointF(S * 0.64, S * 0.44));
      P.drawPolyline(
          QPolygonF({QPointF(S * 0.42, S * 0.42), QPointF(S * 0.66, S * 0.42), QPointF(S * 0.66, S * 0.66)}));
    }
    break;
  }
  case rgAssociate: {
    // Two links of a chain.
    P.setPen(Thick);
    P.translate(S / 2, S / 2);
    P.rotate(-45);
    P.drawRoundedRect(QRectF(-S * 0.42, -S * 0.14, S * 0.46, S * 0.28), S * 0.14, S * 0.14);
    P.drawRoundedRect(QRectF(-S * 0.04, -S * 0.14, S * 0.46, S * 0.28), S * 0.14, S * 0.14);
    P.resetTransform();
    break;
  }
  case rgReset:
    DrawTurn(P, S, Ink);
    break;
  case rgToday:
    P.drawRect(QRectF(S * 0.12, S * 0.2, S * 0.76, S * 0.68));
    P.setBrush(Ink);
    P.drawRect(QRectF(S * 0.12, S * 0.2, S * 0.76, S * 0.16));
    P.drawRect(QRectF(S * 0.54, S * 0.56, S * 0.18, S * 0.16));
    P.setBrush(Qt::NoBrush);
    P.drawLine(QPointF(S * 0.3, S * 0.1), QPointF(S * 0.3, S * 0.24));
    P.drawLine(QPointF(S * 0.7, S * 0.1), QPointF(S * 0.7, S * 0.24));
    break;
  case rgClock:
    P.drawEllipse(QRectF(S * 0.1, S * 0.1, S * 0.8, S * 0.8));
    P.setPen(Thick);
    P.drawPolyline(
        QPolygonF({QPointF(S * 0.5, S * 0.24), QPointF(S * 0.5, S * 0.5), QPointF(S * 0.7, S * 0.62)}));
    break;
  case rgPause:
    P.setPen(Qt::NoPen);
    P.setBrush(Ink);
    P.drawRect(QRectF(S * 0.24, S * 0.18, S * 0.18, S * 0.64));
    P.drawRect(QRectF(S * 0.58, S * 0.18, S * 0.18, S * 0.64));
    break;
  case rgContinue:
    P.setPen(Qt::NoPen);
    P.setBrush(Ink);
    P.drawPolygon(
        QPolygonF({QPointF(S * 0.26, S * 0.16), QPointF(S * 0.82, S * 0.5), QPointF(S * 0.26, S * 0.84)}));
    break;
  case rgStop:
    P.setPen(Qt::NoPen);
    P.setBrush(Ink);
    P.drawRect(QRectF(S * 0.2, S * 0.2, S * 0.6, S * 0.6));
    break;
  case rgRestore: {
    // An arrow bringing a file back into a tray.
    P.setPen(Thick);
    P.drawPolyline(QPolygonF({QPointF(S * 0.12, S * 0.56), QPointF(S * 0.12, S * 0.88),
                              QPointF(S * 0.88, S * 0.88), QPointF(S * 0.88, S * 0.56)}));
    P.drawLine(QPointF(S * 0.5, S * 0.1), QPointF(S * 0.5, S * 0.66));
    P.drawPolyline(
        QPolygonF({QPointF(S * 0.3, S * 0.46), QPointF(S * 0.5, S * 0.66), QPointF(S * 0.7, S * 0.46)}));
    break;
  }
  case rgHelp:
    DrawGlyphText(P, S, Ink, Font, QStringLiteral("?"), 0.9);
    break;
  case rgInfo:
    P.drawEllipse(QRectF(S * 0.08, S * 0.08, S * 0.84, S * 0.84));
    DrawGlyphText(P, S, Ink, Font, QStringLiteral("i"), 0.62);
    break;
  case rgQuit:
    // The power sign: a ring open at the top and a bar through the gap.
    P.setPen(Thick);
    P.drawArc(QRectF(S * 0.16, S * 0.18, S * 0.68, S * 0.68), 60 * 16, -300 * 16);
    P.drawLine(QPointF(S * 0.5, S * 0.08), QPointF(S * 0.5, S * 0.46));
    break;
  }
}

} // namespace

QIcon RestoreGlyph(TRestoreGlyph Glyph, const QWidget* Button)
{
  return ButtonGlyphIcon(DrawGlyph, Glyph, Button->palette(), Button->font());
}

void SetRestoreGlyph(QAbstractButton* Button, TRestoreGlyph Glyph)
{
  SetButtonGlyph(Button, DrawGlyph, Glyph);
}

void RefreshRestoreGlyphs(QWidget* Root)
{
  RefreshButtonGlyphs(Root);
}

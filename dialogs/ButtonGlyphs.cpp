#include "dialogs/ButtonGlyphs.h"

#include <QAbstractButton>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QVariant>

namespace {

constexpr const char* GlyphProperty = "keldraGlyph";
constexpr const char* PainterProperty = "keldraGlyphPainter";
constexpr int GlyphSize = 16;
// Sharp up to twice the scale.
constexpr qreal GlyphRatio = 2;

// The pen of the lines that carry a glyph (arrows, the power sign).
QPen ThickPen(qreal Size, const QColor& Ink)
{
  return QPen(Ink, Size / 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

void DrawHelpGlyph(QPainter& P, qreal Size, const QColor& Ink, const QFont& Font)
{
  DrawGlyphText(P, Size, Ink, Font, QStringLiteral("?"), 0.9);
}

void DrawInfoGlyph(QPainter& P, qreal Size, const QColor& Ink, const QFont& Font)
{
  P.setPen(QPen(Ink, Size / 12));
  P.setBrush(Qt::NoBrush);
  P.drawEllipse(QRectF(Size * 0.08, Size * 0.08, Size * 0.84, Size * 0.84));
  DrawGlyphText(P, Size, Ink, Font, QStringLiteral("i"), 0.62);
}

void DrawPowerGlyph(QPainter& P, qreal Size, const QColor& Ink)
{
  P.setPen(ThickPen(Size, Ink));
  P.setBrush(Qt::NoBrush);
  P.drawArc(QRectF(Size * 0.16, Size * 0.18, Size * 0.68, Size * 0.68), 60 * 16, -300 * 16);
  P.drawLine(QPointF(Size * 0.5, Size * 0.08), QPointF(Size * 0.5, Size * 0.46));
}

void DrawStopGlyph(QPainter& P, qreal Size, const QColor& Ink)
{
  P.setPen(Qt::NoPen);
  P.setBrush(Ink);
  P.drawRect(QRectF(Size * 0.2, Size * 0.2, Size * 0.6, Size * 0.6));
}

void DrawIntoTrayGlyph(QPainter& P, qreal Size, const QColor& Ink)
{
  P.setPen(ThickPen(Size, Ink));
  P.setBrush(Qt::NoBrush);
  P.drawPolyline(GlyphPolygon(Size, {{0.12, 0.58}, {0.12, 0.88}, {0.88, 0.88}, {0.88, 0.58}}));
  P.drawLine(QPointF(Size * 0.5, Size * 0.1), QPointF(Size * 0.5, Size * 0.66));
  P.drawPolyline(GlyphPolygon(Size, {{0.3, 0.46}, {0.5, 0.66}, {0.7, 0.46}}));
}

void DrawFolderGlyph(QPainter& P, qreal Size, const QColor& Ink, bool Open)
{
  P.setPen(QPen(Ink, Size / 12, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  P.setBrush(Qt::NoBrush);
  P.drawPolygon(
      GlyphPolygon(Size, {{0.08, 0.84}, {0.08, 0.2}, {0.38, 0.2}, {0.48, 0.32}, {0.88, 0.32}, {0.88, 0.84}}));
  if (Open) {
    // The folder's front, tilted open.
    P.setBrush(Ink);
    P.drawPolygon(GlyphPolygon(Size, {{0.08, 0.84}, {0.24, 0.5}, {0.98, 0.5}, {0.84, 0.84}}));
    P.setBrush(Qt::NoBrush);
  } else {
    P.drawLine(QPointF(Size * 0.08, Size * 0.44), QPointF(Size * 0.88, Size * 0.44));
  }
}

void DrawFunnelGlyph(QPainter& P, qreal Size, const QColor& Ink)
{
  P.setPen(QPen(Ink, Size / 12, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  P.setBrush(Qt::NoBrush);
  P.drawPolygon(
      GlyphPolygon(Size, {{0.1, 0.14}, {0.9, 0.14}, {0.58, 0.52}, {0.58, 0.86}, {0.42, 0.78}, {0.42, 0.52}}));
}

} // namespace

bool DrawSharedGlyph(QPainter& P, int Glyph, qreal Size, const QColor& Ink, const QFont& Font)
{
  switch (Glyph) {
  case sgHelp:
    DrawHelpGlyph(P, Size, Ink, Font);
    return true;
  case sgInfo:
    DrawInfoGlyph(P, Size, Ink, Font);
    return true;
  case sgQuit:
    DrawPowerGlyph(P, Size, Ink);
    return true;
  case sgStop:
    DrawStopGlyph(P, Size, Ink);
    return true;
  case sgRefresh:
  case sgReset:
    DrawTurnGlyph(P, Size, Ink, Glyph == sgReset);
    return true;
  case sgIntoTray:
    DrawIntoTrayGlyph(P, Size, Ink);
    return true;
  case sgFolder:
  case sgOpenFolder:
    DrawFolderGlyph(P, Size, Ink, Glyph == sgOpenFolder);
    return true;
  case sgFilter:
    DrawFunnelGlyph(P, Size, Ink);
    return true;
  default:
    return false;
  }
}

QIcon ButtonGlyphIcon(TGlyphPainter Painter, int Glyph, const QPalette& Palette, const QFont& Font)
{
  QIcon Icon;
  for (const QIcon::Mode Mode : {QIcon::Normal, QIcon::Disabled}) {
    const QPalette::ColorGroup Group = Mode == QIcon::Normal ? QPalette::Active : QPalette::Disabled;
    const QColor Ink = Palette.color(Group, QPalette::ButtonText);
    const QPixmap Pixmap = GlyphPixmap(GlyphSize, [&](QPainter& P, qreal Size) {
      if (!DrawSharedGlyph(P, Glyph, Size, Ink, Font))
        Painter(P, Glyph, Size, Ink, Font);
    });
    Icon.addPixmap(Pixmap, Mode);
  }
  return Icon;
}

QIcon ButtonGlyphIcon(TGlyphPainter Painter, int Glyph, const QWidget* Button)
{
  return ButtonGlyphIcon(Painter, Glyph, Button->palette(), Button->font());
}

void SetButtonGlyph(QAbstractButton* Button, TGlyphPainter Painter, int Glyph)
{
  Button->setProperty(GlyphProperty, Glyph);
  Button->setProperty(PainterProperty, QVariant::fromValue(reinterpret_cast<quintptr>(Painter)));
  Button->setIcon(ButtonGlyphIcon(Painter, Glyph, Button));
}

void RefreshButtonGlyphs(QWidget* Root)
{
  for (QAbstractButton* Button : Root->findChildren<QAbstractButton*>()) {
    const QVariant Glyph = Button->property(GlyphProperty);
    const QVariant Painter = Button->property(PainterProperty);
    if (Glyph.isValid() && Painter.isValid())
      Button->setIcon(ButtonGlyphIcon(reinterpret_cast<TGlyphPainter>(Painter.value<quintptr>()), Glyph.toInt(),
                                      Root->palette(), Button->font()));
  }
}

QPixmap GlyphPixmap(int Size, const std::function<void(QPainter& P, qreal Size)>& Draw)
{
  QPixmap Pixmap(int(Size * GlyphRatio), int(Size * GlyphRatio));
  Pixmap.setDevicePixelRatio(GlyphRatio);
  Pixmap.fill(Qt::transparent);
  QPainter P(&Pixmap);
  P.setRenderHint(QPainter::Antialiasing);
  Draw(P, Size);
  P.end();
  return Pixmap;
}

QPolygonF GlyphPolygon(qreal Size, std::initializer_list<QPointF> Points)
{
  QPolygonF Polygon;
  Polygon.reserve(qsizetype(Points.size()));
  for (const QPointF& Point : Points)
    Polygon << Point * Size;
  return Polygon;
}

void DrawGlyphText(QPainter& P, qreal Size, const QColor& Ink, const QFont& Base, const QString& Text,
                   qreal Height)
{
  QFont Font = Base;
  Font.setBold(true);
  Font.setPixelSize(int(Size * Height));
  P.setFont(Font);
  P.setPen(Ink);
  P.drawText(QRectF(0, 0, Size, Size), Qt::AlignCenter, Text);
}

void DrawTurnGlyph(QPainter& P, qreal Size, const QColor& Ink, bool Back)
{
  P.setPen(ThickPen(Size, Ink));
  P.setBrush(Qt::NoBrush);
  P.drawArc(QRectF(Size * 0.18, Size * 0.2, Size * 0.64, Size * 0.64), (Back ? 120 : 60) * 16,
            (Back ? -300 : 300) * 16);
  const qreal X = Back ? 0.1 : 0.9;
  const qreal D = Back ? 1 : -1;
  P.setPen(Qt::NoPen);
  P.setBrush(Ink);
  P.drawPolygon(GlyphPolygon(Size, {{X, 0.18}, {X + D * 0.34, 0.18}, {X + D * 0.1, 0.48}}));
}

void DrawPageGlyph(QPainter& P, qreal Size, qreal X, qreal Y, qreal Width, qreal Height)
{
  P.drawPolygon(GlyphPolygon(Size, {{X, Y},
                                    {X + Width * 0.7, Y},
                                    {X + Width, Y + Height * 0.25},
                                    {X + Width, Y + Height},
                                    {X, Y + Height}}));
}

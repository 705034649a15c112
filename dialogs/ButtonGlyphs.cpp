/*
 * Draws small vector glyphs for buttons in a 16-unit square, rendered at twice the resolution.
 * ButtonGlyphIcon first tries the shared glyphs and otherwise calls a painter the caller supplies,
 * making a normal and a disabled pixmap in the palette's button text colour. SetButtonGlyph stores
 * the glyph and painter on the button, so RefreshButtonGlyphs can redraw every glyph after a
 * palette change. Shapes are given as fractions of the size, scaled by GlyphPolygon.
 */
#include "dialogs/ButtonGlyphs.h"

#include <QAbstractButton>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QVariant>

namespace {

// Property names under which SetButtonGlyph records a button's glyph and painter for
// RefreshButtonGlyphs.
constexpr const char* GlyphProperty = "keldraGlyph";
constexpr const char* PainterProperty = "keldraGlyphPainter";
constexpr int GlyphSize = 16;
// Sharp up to twice the scale.
constexpr qreal GlyphRatio = 2;

// The pen of the lines that carry a glyph (arrows, the power sign).
QPen ThickPen(qreal Size, const QColor& Ink)
{
  // Example: at size 16 the width is about 2.3 px, against about 1.3 px for the S/12 pen of the
  // other lines.
  return QPen(Ink, Size / 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

} // namespace

bool DrawSharedGlyph(QPainter& P, int Glyph, qreal Size, const QColor& Ink, const QFont& Font)
{
  // Any id outside the shared range returns false, and ButtonGlyphIcon then calls the caller's
  // painter.
  if (Glyph < sgHelp || Glyph > sgFilter)
    return false;
  const qreal S = Size;
  P.setPen(QPen(Ink, S / 12, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  P.setBrush(Qt::NoBrush);
  switch (Glyph) {
  case sgHelp:
    DrawGlyphText(P, S, Ink, Font, QStringLiteral("?"), 0.9);
    break;
  case sgInfo:
    P.drawEllipse(QRectF(S * 0.08, S * 0.08, S * 0.84, S * 0.84));
    DrawGlyphText(P, S, Ink, Font, QStringLiteral("i"), 0.62);
    break;
  case sgQuit:
    P.setPen(ThickPen(S, Ink));
    // Qt angles are in sixteenths of a degree: the arc starts at 60° and runs 300° clockwise to
    // 120°, leaving a gap at the top for the vertical stroke.
    P.drawArc(QRectF(S * 0.16, S * 0.18, S * 0.68, S * 0.68), 60 * 16, -300 * 16);
    P.drawLine(QPointF(S * 0.5, S * 0.08), QPointF(S * 0.5, S * 0.46));
    break;
  case sgStop:
    P.setPen(Qt::NoPen);
    P.setBrush(Ink);
    P.drawRect(QRectF(S * 0.2, S * 0.2, S * 0.6, S * 0.6));
    break;
  case sgRefresh:
  case sgReset:
    DrawTurnGlyph(P, S, Ink, Glyph == sgReset);
    break;
  case sgIntoTray:
    P.setPen(ThickPen(S, Ink));
    P.drawPolyline(GlyphPolygon(S, {{0.12, 0.58}, {0.12, 0.88}, {0.88, 0.88}, {0.88, 0.58}}));
    P.drawLine(QPointF(S * 0.5, S * 0.1), QPointF(S * 0.5, S * 0.66));
    P.drawPolyline(GlyphPolygon(S, {{0.3, 0.46}, {0.5, 0.66}, {0.7, 0.46}}));
    break;
  case sgFolder:
  case sgOpenFolder:
    P.drawPolygon(
        GlyphPolygon(S, {{0.08, 0.84}, {0.08, 0.2}, {0.38, 0.2}, {0.48, 0.32}, {0.88, 0.32}, {0.88, 0.84}}));
    if (Glyph == sgOpenFolder) {
      // The folder's front, tilted open.
      P.setBrush(Ink);
      P.drawPolygon(GlyphPolygon(S, {{0.08, 0.84}, {0.24, 0.5}, {0.98, 0.5}, {0.84, 0.84}}));
    } else {
      P.drawLine(QPointF(S * 0.08, S * 0.44), QPointF(S * 0.88, S * 0.44));
    }
    break;
  case sgFilter:
    P.drawPolygon(
        GlyphPolygon(S, {{0.1, 0.14}, {0.9, 0.14}, {0.58, 0.52}, {0.58, 0.86}, {0.42, 0.78}, {0.42, 0.52}}));
    break;
  }
  return true;
}

QIcon ButtonGlyphIcon(TGlyphPainter Painter, int Glyph, const QPalette& Palette, const QFont& Font)
{
  QIcon Icon;
  for (const QIcon::Mode Mode : {QIcon::Normal, QIcon::Disabled}) {
    // Normal uses the Active colour group and Disabled the Disabled group, so a disabled button's
    // glyph greys like its text.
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
  // The function pointer is kept as an integer, since a QVariant holds it that way;
  // RefreshButtonGlyphs casts it back.
  Button->setProperty(PainterProperty, QVariant::fromValue(reinterpret_cast<quintptr>(Painter)));
  Button->setIcon(ButtonGlyphIcon(Painter, Glyph, Button));
}

void RefreshButtonGlyphs(QWidget* Root)
{
  for (QAbstractButton* Button : Root->findChildren<QAbstractButton*>()) {
    const QVariant Glyph = Button->property(GlyphProperty);
    const QVariant Painter = Button->property(PainterProperty);
    // Only buttons carrying both properties, as set by SetButtonGlyph, are redrawn. The colours
    // come from Root's palette.
    if (Glyph.isValid() && Painter.isValid())
      Button->setIcon(ButtonGlyphIcon(reinterpret_cast<TGlyphPainter>(Painter.value<quintptr>()), Glyph.toInt(),
                                      Root->palette(), Button->font()));
  }
}

QPixmap GlyphPixmap(int Size, const std::function<void(QPainter& P, qreal Size)>& Draw)
{
  // Example: Size 16 gives a 32×32 pixmap at ratio 2, which Draw still paints in 16 logical units.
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
  // Forward runs 300° counter-clockwise from 60°, back runs 300° clockwise from 120°, so each
  // leaves a gap at the top for its arrowhead.
  P.drawArc(QRectF(Size * 0.18, Size * 0.2, Size * 0.64, Size * 0.64), (Back ? 120 : 60) * 16,
            (Back ? -300 : 300) * 16);
  const qreal X = Back ? 0.1 : 0.9;
  const qreal D = Back ? 1 : -1;
  P.setPen(Qt::NoPen);
  P.setBrush(Ink);
  // The head sits at the arc's open end and points inward: forward gives (0.9, 0.18), (0.56,
  // 0.18), (0.8, 0.48), times Size.
  P.drawPolygon(GlyphPolygon(Size, {{X, 0.18}, {X + D * 0.34, 0.18}, {X + D * 0.1, 0.48}}));
}

void DrawPageGlyph(QPainter& P, qreal Size, qreal X, qreal Y, qreal Width, qreal Height)
{
  // A page whose top right corner is cut, from 70 % of the width down to 25 % of the height.
  P.drawPolygon(GlyphPolygon(Size, {{X, Y},
                                    {X + Width * 0.7, Y},
                                    {X + Width, Y + Height * 0.25},
                                    {X + Width, Y + Height},
                                    {X, Y + Height}}));
}

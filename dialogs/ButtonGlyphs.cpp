#include "dialogs/ButtonGlyphs.h"

#include <QAbstractButton>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QVariant>

namespace {

constexpr const char* GlyphProperty = "keldraGlyph";
constexpr const char* PainterProperty = "keldraGlyphPainter";
constexpr int GlyphSize = 16;
// Sharp up to twice the scale.
constexpr qreal GlyphRatio = 2;

} // namespace

QIcon ButtonGlyphIcon(TGlyphPainter Painter, int Glyph, const QPalette& Palette, const QFont& Font)
{
  QIcon Icon;
  for (const QIcon::Mode Mode : {QIcon::Normal, QIcon::Disabled}) {
    QPixmap Pixmap(int(GlyphSize * GlyphRatio), int(GlyphSize * GlyphRatio));
    Pixmap.setDevicePixelRatio(GlyphRatio);
    Pixmap.fill(Qt::transparent);
    QPainter P(&Pixmap);
    P.setRenderHint(QPainter::Antialiasing);
    const QPalette::ColorGroup Group = Mode == QIcon::Normal ? QPalette::Active : QPalette::Disabled;
    Painter(P, Glyph, GlyphSize, Palette.color(Group, QPalette::ButtonText), Font);
    P.end();
    Icon.addPixmap(Pixmap, Mode);
  }
  return Icon;
}

void SetButtonGlyph(QAbstractButton* Button, TGlyphPainter Painter, int Glyph)
{
  Button->setProperty(GlyphProperty, Glyph);
  Button->setProperty(PainterProperty, QVariant::fromValue(reinterpret_cast<quintptr>(Painter)));
  Button->setIcon(ButtonGlyphIcon(Painter, Glyph, Button->palette(), Button->font()));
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

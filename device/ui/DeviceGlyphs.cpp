#include "device/ui/DeviceGlyphs.h"

#include <QAbstractButton>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QVariant>

#include <functional>

namespace {

constexpr const char* GlyphProperty = "keldraDeviceGlyph";
constexpr int GlyphSize = 16;

QPixmap Paint(const std::function<void(QPainter&, qreal)>& Draw)
{
  const qreal Ratio = 2;
  QPixmap Pixmap(int(GlyphSize * Ratio), int(GlyphSize * Ratio));
  Pixmap.setDevicePixelRatio(Ratio);
  Pixmap.fill(Qt::transparent);
  QPainter Painter(&Pixmap);
  Painter.setRenderHint(QPainter::Antialiasing);
  Draw(Painter, GlyphSize);
  return Pixmap;
}

void DrawText(QPainter& P, qreal S, const QColor& Ink, const QFont& Base, const QString& Text, qreal Height)
{
  QFont Font = Base;
  Font.setBold(true);
  Font.setPixelSize(int(S * Height));
  P.setFont(Font);
  P.setPen(Ink);
  P.drawText(QRectF(0, 0, S, S), Qt::AlignCenter, Text);
}

// A page with a folded corner.
void DrawPage(QPainter& P, qreal S, qreal X, qreal Y, qreal W, qreal H)
{
  QPainterPath Page;
  Page.moveTo(S * X, S * Y);
  Page.lineTo(S * (X + W * 0.7), S * Y);
  Page.lineTo(S * (X + W), S * (Y + H * 0.25));
  Page.lineTo(S * (X + W), S * (Y + H));
  Page.lineTo(S * X, S * (Y + H));
  Page.closeSubpath();
  P.drawPath(Page);
}

// A floppy disk, the sign of saving.
void DrawDisk(QPainter& P, qreal S, const QColor& Ink)
{
  QPainterPath Disk;
  Disk.moveTo(S * 0.12, S * 0.12);
  Disk.lineTo(S * 0.72, S * 0.12);
  Disk.lineTo(S * 0.88, S * 0.28);
  Disk.lineTo(S * 0.88, S * 0.88);
  Disk.lineTo(S * 0.12, S * 0.88);
  Disk.closeSubpath();
  P.drawPath(Disk);
  P.drawRect(QRectF(S * 0.3, S * 0.12, S * 0.36, S * 0.22));
  P.setBrush(Ink);
  P.drawRect(QRectF(S * 0.28, S * 0.56, S * 0.44, S * 0.32));
  P.setBrush(Qt::NoBrush);
}

void DrawGlyph(QPainter& P, TDeviceGlyph Glyph, qreal S, const QColor& Ink, const QFont& Font)
{
  const QPen Line(Ink, S / 12, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  const QPen Thick(Ink, S / 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  P.setPen(Line);
  P.setBrush(Qt::NoBrush);
  switch (Glyph) {
  case dgRefresh:
  case dgReset: {
    // An arrow going round; the reset arrow turns back.
    P.setPen(Thick);
    const bool Back = Glyph == dgReset;
    P.drawArc(QRectF(S * 0.18, S * 0.2, S * 0.64, S * 0.64), (Back ? 120 : 60) * 16,
              (Back ? -300 : 300) * 16);
    QPainterPath Head;
    const qreal X = Back ? 0.1 : 0.9;
    const qreal D = Back ? 1 : -1;
    Head.moveTo(S * X, S * 0.18);
    Head.lineTo(S * (X + D * 0.34), S * 0.18);
    Head.lineTo(S * (X + D * 0.1), S * 0.48);
    Head.closeSubpath();
    P.setPen(Qt::NoPen);
    P.setBrush(Ink);
    P.drawPath(Head);
    break;
  }
  case dgOpen:
  case dgFolder: {
    QPainterPath Path;
    Path.moveTo(S * 0.08, S * 0.84);
    Path.lineTo(S * 0.08, S * 0.2);
    Path.lineTo(S * 0.38, S * 0.2);
    Path.lineTo(S * 0.48, S * 0.32);
    Path.lineTo(S * 0.88, S * 0.32);
    Path.lineTo(S * 0.88, S * 0.84);
    Path.closeSubpath();
    P.drawPath(Path);
    if (Glyph == dgOpen) {
      // The folder's front, tilted open.
      P.setBrush(Ink);
      P.drawPolygon(QPolygonF({QPointF(S * 0.08, S * 0.84), QPointF(S * 0.24, S * 0.5),
                               QPointF(S * 0.98, S * 0.5), QPointF(S * 0.84, S * 0.84)}));
    } else {
      P.drawLine(QPointF(S * 0.08, S * 0.44), QPointF(S * 0.88, S * 0.44));
    }
    break;
  }
  case dgSave:
    DrawDisk(P, S, Ink);
    break;
  case dgSaveAs:
    P.scale(0.8, 0.8);
    DrawDisk(P, S, Ink);
    P.resetTransform();
    P.setPen(Thick);
    P.drawLine(QPointF(S * 0.56, S * 0.92), QPointF(S * 0.92, S * 0.56));
    break;
  case dgShortcut:
    // A page with the bent arrow of a link in its corner.
    DrawPage(P, S, 0.14, 0.06, 0.72, 0.88);
    P.setPen(Thick);
    P.drawPolyline(
        QPolygonF({QPointF(S * 0.3, S * 0.8), QPointF(S * 0.3, S * 0.56), QPointF(S * 0.62, S * 0.56)}));
    P.drawPolyline(
        QPolygonF({QPointF(S * 0.5, S * 0.44), QPointF(S * 0.64, S * 0.56), QPointF(S * 0.5, S * 0.68)}));
    break;
  case dgStart:
    // Data going from the device down into a tray.
    P.setPen(Thick);
    P.drawPolyline(QPolygonF({QPointF(S * 0.12, S * 0.58), QPointF(S * 0.12, S * 0.88),
                              QPointF(S * 0.88, S * 0.88), QPointF(S * 0.88, S * 0.58)}));
    P.drawLine(QPointF(S * 0.5, S * 0.1), QPointF(S * 0.5, S * 0.66));
    P.drawPolyline(
        QPolygonF({QPointF(S * 0.3, S * 0.46), QPointF(S * 0.5, S * 0.66), QPointF(S * 0.7, S * 0.46)}));
    break;
  case dgStop:
    P.setPen(Qt::NoPen);
    P.setBrush(Ink);
    P.drawRect(QRectF(S * 0.2, S * 0.2, S * 0.6, S * 0.6));
    break;
  case dgHelp:
    DrawText(P, S, Ink, Font, QStringLiteral("?"), 0.9);
    break;
  case dgInfo:
    P.drawEllipse(QRectF(S * 0.08, S * 0.08, S * 0.84, S * 0.84));
    DrawText(P, S, Ink, Font, QStringLiteral("i"), 0.62);
    break;
  case dgQuit:
    // The power sign: a ring open at the top and a bar through the gap.
    P.setPen(Thick);
    P.drawArc(QRectF(S * 0.16, S * 0.18, S * 0.68, S * 0.68), 60 * 16, -300 * 16);
    P.drawLine(QPointF(S * 0.5, S * 0.08), QPointF(S * 0.5, S * 0.46));
    break;
  case dgCopy:
    DrawPage(P, S, 0.08, 0.06, 0.56, 0.66);
    P.setBrush(QColor(0, 0, 0, 0));
    DrawPage(P, S, 0.36, 0.3, 0.56, 0.66);
    break;
  case dgPlaceholder:
    DrawText(P, S, Ink, Font, QStringLiteral("%"), 0.8);
    break;
  case dgTypes:
    // A list of entries.
    for (int Row = 0; Row < 4; ++Row) {
      const qreal Y = S * (0.2 + Row * 0.2);
      P.drawEllipse(QPointF(S * 0.16, Y), S * 0.05, S * 0.05);
      P.drawLine(QPointF(S * 0.32, Y), QPointF(S * 0.88, Y));
    }
    break;
  case dgFilter:
    // A funnel.
    P.drawPolygon(
        QPolygonF({QPointF(S * 0.1, S * 0.14), QPointF(S * 0.9, S * 0.14), QPointF(S * 0.58, S * 0.52),
                   QPointF(S * 0.58, S * 0.86), QPointF(S * 0.42, S * 0.78), QPointF(S * 0.42, S * 0.52)}));
    break;
  }
}

} // namespace

namespace {

QIcon GlyphIcon(TDeviceGlyph Glyph, const QPalette& Palette, const QFont& Font)
{
  // Drawn in the colours of an enabled and of a disabled button, whatever
  // the button's state is now.
  QIcon Icon;
  for (const QIcon::Mode Mode : {QIcon::Normal, QIcon::Disabled}) {
    const QPalette::ColorGroup Group = Mode == QIcon::Normal ? QPalette::Active : QPalette::Disabled;
    const QColor Ink = Palette.color(Group, QPalette::ButtonText);
    Icon.addPixmap(Paint([&](QPainter& P, qreal S) { DrawGlyph(P, Glyph, S, Ink, Font); }), Mode);
  }
  return Icon;
}

} // namespace

QIcon DeviceGlyph(TDeviceGlyph Glyph, const QWidget* Button)
{
  return GlyphIcon(Glyph, Button->palette(), Button->font());
}

void SetDeviceGlyph(QAbstractButton* Button, TDeviceGlyph Glyph)
{
  Button->setProperty(GlyphProperty, int(Glyph));
  Button->setIcon(DeviceGlyph(Glyph, Button));
}

void RefreshDeviceGlyphs(QWidget* Root)
{
  // The window's palette is the new one already while its buttons may still
  // hold the old.
  for (QAbstractButton* Button : Root->findChildren<QAbstractButton*>()) {
    const QVariant Glyph = Button->property(GlyphProperty);
    if (Glyph.isValid())
      Button->setIcon(GlyphIcon(TDeviceGlyph(Glyph.toInt()), Root->palette(), Button->font()));
  }
}

QIcon WarningPicture()
{
  return QIcon(Paint([](QPainter& P, qreal S) {
    P.setPen(QPen(QColor(0x80, 0x50, 0x00), S / 16, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    P.setBrush(QColor(0xF2, 0xB1, 0x1A));
    P.drawPolygon(
        QPolygonF({QPointF(S * 0.5, S * 0.06), QPointF(S * 0.96, S * 0.9), QPointF(S * 0.04, S * 0.9)}));
    P.setPen(QPen(Qt::black, S / 8, Qt::SolidLine, Qt::RoundCap));
    P.drawLine(QPointF(S * 0.5, S * 0.36), QPointF(S * 0.5, S * 0.62));
    P.drawPoint(QPointF(S * 0.5, S * 0.78));
  }));
}

QIcon FileKindPicture(TContentType Type)
{
  if (!IsFileContentType(Type) || Type == ctUnspecified)
    return QIcon();
  // A page in the colour of its kind, with a mark of the kind on it.
  QColor Colour(0x70, 0x7A, 0x86);
  int Mark = 0; // 0 lines, 1 picture, 2 note, 3 film, 4 person, 5 envelope
  switch (Type) {
  case ctImage:
    Colour = QColor(0x2E, 0x8B, 0x57);
    Mark = 1;
    break;
  case ctAudio:
  case ctPlayList:
  case ctMediaCast:
    Colour = QColor(0x8E, 0x44, 0xAD);
    Mark = 2;
    break;
  case ctVideo:
  case ctTelevision:
    Colour = QColor(0xC0, 0x39, 0x2B);
    Mark = 3;
    break;
  case ctContact:
  case ctCalendar:
    Colour = QColor(0xD3, 0x84, 0x00);
    Mark = 4;
    break;
  case ctEmail:
  case ctGenericMessage:
    Colour = QColor(0x1F, 0x6F, 0xB5);
    Mark = 5;
    break;
  case ctDocument:
  case ctMemo:
    Colour = QColor(0x1F, 0x6F, 0xB5);
    break;
  default:
    break;
  }
  return QIcon(Paint([&](QPainter& P, qreal S) {
    P.setPen(QPen(Colour.darker(140), S / 16));
    P.setBrush(Qt::white);
    DrawPage(P, S, 0.16, 0.04, 0.68, 0.92);
    P.setPen(QPen(Colour, S / 11, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    P.setBrush(Colour);
    switch (Mark) {
    case 1:
      P.drawPolygon(
          QPolygonF({QPointF(S * 0.26, S * 0.82), QPointF(S * 0.44, S * 0.5), QPointF(S * 0.56, S * 0.68),
                     QPointF(S * 0.64, S * 0.58), QPointF(S * 0.74, S * 0.82)}));
      break;
    case 2:
      P.drawEllipse(QPointF(S * 0.4, S * 0.74), S * 0.08, S * 0.07);
      P.drawLine(QPointF(S * 0.47, S * 0.74), QPointF(S * 0.47, S * 0.36));
      P.drawLine(QPointF(S * 0.47, S * 0.36), QPointF(S * 0.66, S * 0.42));
      break;
    case 3:
      P.drawPolygon(
          QPolygonF({QPointF(S * 0.36, S * 0.42), QPointF(S * 0.7, S * 0.6), QPointF(S * 0.36, S * 0.78)}));
      break;
    case 4:
      P.drawEllipse(QPointF(S * 0.5, S * 0.45), S * 0.1, S * 0.1);
      P.drawChord(QRectF(S * 0.3, S * 0.6, S * 0.4, S * 0.36), 0, 180 * 16);
      break;
    case 5:
      P.setBrush(Qt::NoBrush);
      P.drawRect(QRectF(S * 0.28, S * 0.46, S * 0.44, S * 0.3));
      P.drawPolyline(
          QPolygonF({QPointF(S * 0.28, S * 0.46), QPointF(S * 0.5, S * 0.62), QPointF(S * 0.72, S * 0.46)}));
      break;
    default:
      for (int Row = 0; Row < 3; ++Row)
        P.drawLine(QPointF(S * 0.3, S * (0.44 + Row * 0.14)), QPointF(S * 0.7, S * (0.44 + Row * 0.14)));
    }
  }));
}

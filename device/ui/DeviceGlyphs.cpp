/*
 * Draws the window's pictures with QPainter, placing each shape as a fraction of the side S so
 * that one drawing serves any pixel size. DrawGlyph draws this program's own button glyphs in the
 * ink it is given. DeviceGlyph and SetDeviceGlyph pass it to the shared button glyph functions.
 * The warning sign and the file kind pictures are drawn at PictureSize with their own colours.
 */
#include "device/ui/DeviceGlyphs.h"

#include <QAbstractButton>
#include <QIcon>
#include <QPainter>
#include <QPixmap>

namespace {

constexpr int PictureSize = 16;

// A floppy disk, the sign of saving.
void DrawDisk(QPainter& P, qreal S, const QColor& Ink)
{
  // The outline's top right corner is cut off. The shutter is drawn hollow and the label is filled
  // with Ink, then the brush is cleared again so that later shapes stay hollow.
  P.drawPolygon(GlyphPolygon(S, {{0.12, 0.12}, {0.72, 0.12}, {0.88, 0.28}, {0.88, 0.88}, {0.12, 0.88}}));
  P.drawRect(QRectF(S * 0.3, S * 0.12, S * 0.36, S * 0.22));
  P.setBrush(Ink);
  P.drawRect(QRectF(S * 0.28, S * 0.56, S * 0.44, S * 0.32));
  P.setBrush(Qt::NoBrush);
}

// Both pens scale with S: at S = 16 the normal line is about 1.33 pixels wide and the thick one
// about 2.29. A value that no case names draws nothing here.
void DrawGlyph(QPainter& P, int Glyph, qreal S, const QColor& Ink, const QFont& Font)
{
  const QPen Line(Ink, S / 12, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  const QPen Thick(Ink, S / 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  P.setPen(Line);
  P.setBrush(Qt::NoBrush);
  switch (Glyph) {
  case dgSave:
    DrawDisk(P, S, Ink);
    break;
  case dgSaveAs:
    // The disk shrinks to 80 % in the top left. resetTransform then drops the whole transform, so
    // the pencil stroke in the free bottom right corner uses full size coordinates.
    P.scale(0.8, 0.8);
    DrawDisk(P, S, Ink);
    P.resetTransform();
    P.setPen(Thick);
    P.drawLine(QPointF(S * 0.56, S * 0.92), QPointF(S * 0.92, S * 0.56));
    break;
  case dgShortcut:
    // A page with the bent arrow of a link in its corner.
    DrawPageGlyph(P, S, 0.14, 0.06, 0.72, 0.88);
    P.setPen(Thick);
    P.drawPolyline(GlyphPolygon(S, {{0.3, 0.8}, {0.3, 0.56}, {0.62, 0.56}}));
    P.drawPolyline(GlyphPolygon(S, {{0.5, 0.44}, {0.64, 0.56}, {0.5, 0.68}}));
    break;
  case dgCopy:
    DrawPageGlyph(P, S, 0.08, 0.06, 0.56, 0.66);
    P.setBrush(QColor(0, 0, 0, 0));
    DrawPageGlyph(P, S, 0.36, 0.3, 0.56, 0.66);
    break;
  case dgPlaceholder:
    DrawGlyphText(P, S, Ink, Font, QStringLiteral("%"), 0.8);
    break;
  case dgTypes:
    // A list of entries.
    for (int Row = 0; Row < 4; ++Row) {
      // Rows lie S / 5 apart: at S = 16 they sit at y 3.2, 6.4, 9.6 and 12.8, each a dot followed
      // by a line.
      const qreal Y = S * (0.2 + Row * 0.2);
      P.drawEllipse(QPointF(S * 0.16, Y), S * 0.05, S * 0.05);
      P.drawLine(QPointF(S * 0.32, Y), QPointF(S * 0.88, Y));
    }
    break;
  }
}

} // namespace

QIcon DeviceGlyph(TDeviceGlyph Glyph, const QWidget* Button)
{
  return ButtonGlyphIcon(DrawGlyph, Glyph, Button);
}

void SetDeviceGlyph(QAbstractButton* Button, TDeviceGlyph Glyph)
{
  SetButtonGlyph(Button, DrawGlyph, Glyph);
}

QIcon WarningPicture()
{
  return QIcon(GlyphPixmap(PictureSize, [](QPainter& P, qreal S) {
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
  // Types that are no files, and ctUnspecified, get an empty icon, so their rows show no picture.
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
  // Documents and memos share the message blue but keep Mark 0, the text lines.
  case ctDocument:
  case ctMemo:
    Colour = QColor(0x1F, 0x6F, 0xB5);
    break;
  default:
    break;
  }
  return QIcon(GlyphPixmap(PictureSize, [&](QPainter& P, qreal S) {
    P.setPen(QPen(Colour.darker(140), S / 16));
    P.setBrush(Qt::white);
    DrawPageGlyph(P, S, 0.16, 0.04, 0.68, 0.92);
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
      // Qt counts chord angles in sixteenths of a degree, so 0 to 180 * 16 is the upper half of
      // the ellipse: the shoulders below the head.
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

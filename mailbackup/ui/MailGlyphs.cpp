/*
 * Draws the program's button icons as line drawings on a 16 x 16 grid, passing Draw to
 * ButtonGlyphIcon, which paints it for a glyph and button. Draw ignores its scale and font
 * arguments and uses the one colour for both strokes and fills. Most coordinates lie on half
 * pixels, so that the 1.4-wide strokes with round ends are centred on pixel rows and columns.
 */
#include "mailbackup/ui/MailGlyphs.h"

#include "dialogs/ButtonGlyphs.h"

#include <QAbstractButton>
#include <QPainter>

namespace {

// Draws Glyph into a 16 x 16 square with Pen (its colour fills too).
void Draw(QPainter& P, int Glyph, qreal, const QColor& Color, const QFont&)
{
  QPen Pen(Color, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  P.setPen(Pen);
  P.setBrush(Qt::NoBrush);
  // A glyph no case names draws nothing.
  switch (Glyph) {
  case mgFiles:
  case mgLog: {
    // A page with a folded corner and lines of text.
    P.drawPolygon(QPolygonF({{3.5, 1.5}, {9.5, 1.5}, {12.5, 4.5}, {12.5, 14.5}, {3.5, 14.5}}));
    P.drawLine(QPointF(9.5, 1.5), QPointF(9.5, 4.5));
    P.drawLine(QPointF(9.5, 4.5), QPointF(12.5, 4.5));
    // The log's lines reach 10.5; the file list's stop at 8.5, leaving room for the magnifier
    // below.
    for (const double Y : {7.0, 9.5, 12.0})
      P.drawLine(QPointF(5.5, Y), QPointF(Glyph == mgLog ? 10.5 : 8.5, Y));
    if (Glyph == mgFiles) {
      // The brush makes the lens a filled disc; the line after it is the handle.
      P.setBrush(Color);
      P.drawEllipse(QPointF(10.5, 10.5), 1.6, 1.6);
      P.drawLine(QPointF(11.7, 11.7), QPointF(14.5, 14.5));
    }
    break;
  }
  case mgProfile:
    P.drawEllipse(QPointF(8, 5), 3, 3);
    // Angles are in sixteenths of a degree, so only the upper half of the rectangle from y 9.5 to
    // 19.5 is drawn, the shoulders from y 9.5 to 14.5.
    P.drawArc(QRectF(2.5, 9.5, 11, 10), 0, 180 * 16);
    break;
  case mgVolume:
    // A drive with its label.
    P.drawRoundedRect(QRectF(1.5, 4.5, 13, 8), 1.5, 1.5);
    P.drawLine(QPointF(3.5, 8.5), QPointF(9.5, 8.5));
    // Filled, the dot reads as the drive's light.
    P.setBrush(Color);
    P.drawEllipse(QPointF(12, 8.5), 1, 1);
    break;
  case mgFolder:
    P.drawPolygon(QPolygonF({{1.5, 13.5}, {1.5, 3.5}, {6, 3.5}, {7.5, 5}, {14.5, 5}, {14.5, 13.5}}));
    // This line marks off the folder's front from its back.
    P.drawLine(QPointF(1.5, 7.5), QPointF(14.5, 7.5));
    break;
  case mgEditList:
    for (const double Y : {3.5, 7.0, 10.5})
      P.drawLine(QPointF(1.5, Y), QPointF(7.5, Y));
    // A pen.
    P.drawLine(QPointF(8.5, 14), QPointF(14, 8.5));
    P.drawLine(QPointF(8.5, 14), QPointF(8, 14.5));
    P.drawLine(QPointF(12.5, 7), QPointF(15, 9.5));
    break;
  case mgHelp:
  case mgInfo: {
    P.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    // The painter's font at 10 pixels, bold, so that the letter fits the 13-pixel circle.
    QFont Font = P.font();
    Font.setPixelSize(10);
    Font.setBold(true);
    P.setFont(Font);
    P.drawText(QRectF(1.5, 1.5, 13, 13), Qt::AlignCenter,
               Glyph == mgHelp ? QStringLiteral("?") : QStringLiteral("i"));
    break;
  }
  case mgQuit:
    // A door left through.
    P.drawLine(QPointF(9.5, 4.5), QPointF(9.5, 1.5));
    P.drawLine(QPointF(9.5, 1.5), QPointF(2.5, 1.5));
    P.drawLine(QPointF(2.5, 1.5), QPointF(2.5, 14.5));
    P.drawLine(QPointF(2.5, 14.5), QPointF(9.5, 14.5));
    P.drawLine(QPointF(9.5, 14.5), QPointF(9.5, 11.5));
    // The arrow leaving the door, with its head at x 14.5.
    P.drawLine(QPointF(6, 8), QPointF(14.5, 8));
    P.drawLine(QPointF(14.5, 8), QPointF(11.5, 5));
    P.drawLine(QPointF(14.5, 8), QPointF(11.5, 11));
    break;
  case mgBackup:
  case mgRestore: {
    // A tray, and an arrow into it or out of it.
    P.drawLine(QPointF(1.5, 10.5), QPointF(1.5, 14.5));
    P.drawLine(QPointF(1.5, 14.5), QPointF(14.5, 14.5));
    P.drawLine(QPointF(14.5, 14.5), QPointF(14.5, 10.5));
    P.drawLine(QPointF(8, 1.5), QPointF(8, 11));
    // For mgBackup the tip lies at 11, pointing down into the tray, with barbs back at 7.5; for
    // mgRestore it lies at 1.5, pointing up, with barbs at 5.
    const double Tip = Glyph == mgBackup ? 11 : 1.5, Back = Glyph == mgBackup ? 7.5 : 5;
    P.drawLine(QPointF(8, Tip), QPointF(4.5, Back));
    P.drawLine(QPointF(8, Tip), QPointF(11.5, Back));
    break;
  }
  case mgMove:
    P.drawRect(QRectF(1.5, 4.5, 4, 7));
    P.drawRect(QRectF(10.5, 4.5, 4, 7));
    // The arrow runs from the left box to the right one, its head at x 9.5.
    P.drawLine(QPointF(4, 8), QPointF(9.5, 8));
    P.drawLine(QPointF(9.5, 8), QPointF(7.5, 6));
    P.drawLine(QPointF(9.5, 8), QPointF(7.5, 10));
    break;
  }
}

} // namespace

QIcon MailGlyph(TMailGlyph Glyph, const QWidget* Button)
{
  // Draw is passed as a plain function; Glyph and Button go to ButtonGlyphIcon with it.
  return ButtonGlyphIcon(Draw, Glyph, Button);
}

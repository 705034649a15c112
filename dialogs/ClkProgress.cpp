#include "dialogs/ClkProgress.h"

#include "dialogs/StyleUtils.h"
#include "dialogs/WinUtils.h"

#include <QPainter>

int ClockDiscSize(int Height)
{
  const int Size = Height - 1;
  return Size % 2 == 0 ? Size - 1 : Size;
}

void WrapClockAngle(std::int64_t& Angle, bool& Toggle)
{
  if (Angle >= 360) {
    Angle = 0;
    Toggle = !Toggle;
  }
}

TClkProgress::TClkProgress(QWidget* AOwner) : TCustomProgress(AOwner)
{
  resize(sizeHint());
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  SetForeColor(0x000000);
  SetBackColor(0xFFFFFF);
}

QSize TClkProgress::sizeHint() const
{
  return {26, 26};
}

void TClkProgress::Reset()
{
  FCurrent = 0;
  FToggle = true;
  update();
}

int TClkProgress::Position() const
{
  return MulDiv(int(FCurrent), Interval(), 360);
}

void TClkProgress::SetPosition(int Value)
{
  const int Angle = MulDiv(Value, 360, Interval());
  if (Angle == FCurrent)
    return;
  FCurrent = Angle;
  update();
}

void TClkProgress::paintEvent(QPaintEvent*)
{
  WrapClockAngle(FCurrent, FToggle);
  const QColor Face = ColorToQColor(StyleSystemColor(clBtnFace));
  // The rim outlines the disc against the window around the control, with
  // room for the antialiasing of a round one-pixel line.
  const QColor Shadow = ReadableColor(ColorToQColor(StyleSystemColor(clBtnShadow)),
                                      palette().color(QPalette::Window), OutlineContrast * 4 / 3);
  const QColor Highlight = ColorToQColor(StyleSystemColor(clBtnHighlight));
  // The dark style paints with its text colour on its edit colour, as the
  // suite's other drawn controls follow the style.
  const QColor Back = ColorToQColor(StyleColor(scEdit, BackColor()));
  const QColor Fore =
      ReadableColor(ColorToQColor(StyleFontColor(sfWindowTextNormal, ForeColor())), Back, OutlineContrast);

  // Outlines run through pixel centres: an ellipse over the pixels 0 to H - 1
  // has the rectangle (0.5, 0.5, H - 1, H - 1).
  const qreal H = height();
  QPainter Painter(this);
  Painter.setRenderHint(QPainter::Antialiasing);
  if (FFlat) {
    Painter.setPen(Shadow);
    Painter.setBrush(Face);
    Painter.drawEllipse(QRectF(0.5, 0.5, H - 1, H - 1));
  } else {
    // A shadow disc with a highlight disc one pixel down and right on it: a
    // sunken rim.
    Painter.setPen(Shadow);
    Painter.setBrush(Shadow);
    Painter.drawEllipse(QRectF(0.5, 0.5, H - 2, H - 2));
    Painter.setPen(Highlight);
    Painter.setBrush(Highlight);
    Painter.drawEllipse(QRectF(1.5, 1.5, H - 2, H - 2));
  }

  Painter.setPen(Face);
  const int D = ClockDiscSize(height());
  const QRectF Disc(1.5, 1.5, D - 2, D - 2);
  if (FCurrent > 0) {
    Painter.setBrush(FToggle ? Fore : Back);
    Painter.drawEllipse(Disc);
  }
  // The part not yet swept: from twelve o'clock counter-clockwise round to
  // the angle (Qt counts angles counter-clockwise from three o'clock, in
  // sixteenths of a degree); before the first degree the whole disc, without
  // an edge at twelve.
  Painter.setBrush(FToggle ? Back : Fore);
  if (FCurrent > 0)
    Painter.drawPie(Disc, 90 * 16, (360 - int(FCurrent)) * 16);
  else
    Painter.drawEllipse(Disc);
}

#include "moc_ClkProgress.cpp"

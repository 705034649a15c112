/*
 * Computes the geometry of two progress controls as plain rectangle and polygon arithmetic, then
 * paints it. TCustomProgress drives everything from one offset, FCurrent: Step, called by its
 * timer or through Nudge, only adds Increment to it. Painting passes FCurrent by reference to the
 * geometry helpers, which fold it back to its start, so the animation wraps at paint time.
 * TNewProgressBar either shows Position between Min and Max or moves a block, and picks its
 * rectangle per style on each paint. Every setter only asks for a repaint.
 */
#include "dialogs/Prgrss.h"

#include "common/Exceptions.h"
#include "dialogs/ShowMessageDlg.h"

#include <QPainter>
#include <QTimer>

#include <algorithm>

namespace {

// The part of the span [Left, Right) x Area's rows that lies inside Area.
QRect ClipToArea(std::int64_t Left, std::int64_t Right, const QRect& Area)
{
  // Right is one past the area's last column, so it is left plus width rather than QRect::right();
  // the 64-bit arguments let spans far outside the control be clipped without overflowing int.
  Left = std::max<std::int64_t>(Left, Area.left());
  Right = std::min<std::int64_t>(Right, std::int64_t(Area.left()) + Area.width());
  if (Area.isEmpty() || Right <= Left)
    return {};
  return {int(Left), Area.top(), int(Right - Left), Area.height()};
}

} // namespace

// Example: Border 1, Height 11 gives 2; Height 3 gives 2 > 1, so 0; Height 1 gives -1, raised to
// 0.
int ProgressBarInset(int Border, int Height)
{
  int Inset = Border + 1;
  if (Inset > Height / 2)
    Inset = Height / 2 - 1;
  return std::max(Inset, 0);
}

QRect ProgressBarArea(const QSize& Size, int Inset)
{
  // Example: 151 x 11 with inset 2 gives (2, 2, 147, 7).
  const QRect Area(Inset, Inset, Size.width() - 2 * Inset, Size.height() - 2 * Inset);
  return Area.isEmpty() ? QRect() : Area;
}

QRect NormalBarRect(const QSize& Size, int Inset, std::int64_t Min, std::int64_t Max, std::int64_t Position)
{
  const QRect Area = ProgressBarArea(Size, Inset);
  if (Area.isEmpty() || Max <= Min)
    return {};
  // The differences need 65 bits and their product with the width 96.
  using TWide = __int128;
  const TWide Range = TWide(Max) - Min;
  const TWide Done = std::clamp<TWide>(TWide(Position) - Min, 0, Range);
  // Adding Range / 2 rounds to the nearest pixel; Done is never negative. Example: Min 0, Max 100,
  // Position 37, width 147 gives (37 * 147 + 50) / 100 = 54 pixels.
  const TWide Filled = (Done * Area.width() + Range / 2) / Range;
  return ClipToArea(Area.left(), Area.left() + std::int64_t(Filled), Area);
}

QRect ReverseBlockRect(const QSize& Size, int Inset, int BarWidth, std::int64_t& Current, bool& Forward)
{
  const std::int64_t Width = Size.width();
  // The threshold ignores Inset. Example: width 151, bar 50 flips at 99. Forwards the left edge
  // runs 2 .. 101, backwards 99 down to 2, so the block ends flush with the area's right edge at
  // 149.
  if (Current >= Width - BarWidth - 2) {
    Current = 0;
    Forward = !Forward;
  }
  const std::int64_t Left = Forward ? Inset + Current : Width - BarWidth - Inset - Current;
  return ClipToArea(Left, Left + BarWidth, ProgressBarArea(Size, Inset));
}

QRect ContinuousBlockRect(const QSize& Size, int Inset, int BarWidth, std::int64_t& Current)
{
  const std::int64_t Width = Size.width();
  // Example: width 151, bar 50 restarts at 196, back to 5. At 5 the span is 2 .. 5; at 100 it is
  // 50 .. 100. Past 149 the right edge stays at the area's edge while the left edge moves on, so
  // the block shrinks away.
  if (Current >= Width + BarWidth - BarWidth / 10)
    Current = BarWidth / 10;
  std::int64_t Left = Current - BarWidth;
  if (Left < 2)
    Left = Inset;
  const std::int64_t Right = std::min(Current, Width - Inset);
  return ClipToArea(Left, Right, ProgressBarArea(Size, Inset));
}

QList<QPolygon> ProgressStripes(const QSize& Size, std::int64_t& Current)
{
  const int H = Size.height();
  QList<QPolygon> Stripes;
  if (H < 1)
    return Stripes;
  if (Current >= 2 * H)
    Current = 0;
  const int C = int(Current);
  // The 64-bit counter keeps Width + H from overflowing. Example: 150 x 14 gives x = 0, 28, ...,
  // 140, six stripes; each leans left going down by H.
  for (std::int64_t X = 0; X <= std::int64_t(Size.width()) + H; X += 2 * H) {
    const int X0 = int(X) + C;
    Stripes.append(QPolygon({{X0 - H, 1}, {X0, 1}, {X0 - H, H - 1}, {X0 - 2 * H, H - 1}}));
  }
  return Stripes;
}

// --- TCustomProgress ---

TCustomProgress::TCustomProgress(QWidget* AOwner) : QWidget(AOwner), FTimer(new QTimer(this))
{
  FTimer->setObjectName(QStringLiteral("Timer"));
  FTimer->setInterval(FInterval);
  // The timer is created stopped, matching the initial status psOff.
  connect(FTimer, &QTimer::timeout, this, &TCustomProgress::Step);
  resize(150, 14);
}

void TCustomProgress::Pause(bool Paused)
{
  if (Paused)
    FTimer->stop();
  else
    FTimer->start();
}

void TCustomProgress::Nudge()
{
  if (FStatus != psNudge)
    return;
  // The count compares against the raw interval, so Interval 0 makes every nudge step.
  if (++FNudges > FInterval) {
    Step();
    FNudges = 0;
  }
}

void TCustomProgress::SetStatus(TProgressStatus Value)
{
  if (Value == FStatus)
    return;
  FStatus = Value;
  if (Value == psOn)
    FTimer->start();
  else
    FTimer->stop();
  if (Value == psNudge)
    FNudges = 0;
  update();
}

void TCustomProgress::SetForeColor(TColor Value)
{
  FForeColor = Value;
  update();
}

void TCustomProgress::SetBackColor(TColor Value)
{
  FBackColor = Value;
  update();
}

void TCustomProgress::SetInterval(int Value)
{
  FInterval = Value;
  // A timer without a pause would keep the GUI thread busy.
  FTimer->setInterval(std::max(Value, 1));
}

void TCustomProgress::Step()
{
  // The offset grows before the handler sees the control. Only EKeldraError is caught: it stops
  // the animation and reports the message, and the repaint still follows.
  FCurrent += FIncrement;
  if (FOnIncrement)
    try {
      FOnIncrement(this);
    } catch (const EKeldraError& E) {
      Stop();
      ErrorDialog(E.Message());
    }
  update();
}

void TCustomProgress::paintEvent(QPaintEvent*)
{
  // Computed before painting because it may reset FCurrent once it reaches twice the height.
  const QList<QPolygon> Stripes = ProgressStripes(size(), FCurrent);
  QPainter Painter(this);
  Painter.fillRect(rect(), ColorToQColor(FBackColor));
  const QColor Fore = ColorToQColor(FForeColor);
  Painter.setPen(Fore);
  Painter.setBrush(Fore);
  for (const QPolygon& Stripe : Stripes)
    Painter.drawPolygon(Stripe);
}

// --- TNewProgressBar ---

TNewProgressBar::TNewProgressBar(QWidget* AOwner) : TCustomProgress(AOwner)
{
  resize(151, 11);
  SetForeColor(0xA07000);
  SetBackColor(clBtnFace);
  // With the default style npsNormal this sets position 0 and stops the timer.
  Reset();
}

void TNewProgressBar::Reset()
{
  switch (FStyle) {
  case npsNormal:
    FPosition = 0;
    SetStatus(psOff);
    break;
  case npsReverse:
    SetStatus(psOn);
    FCurrent = 0;
    FForward = true;
    break;
  case npsContinuous:
    SetStatus(psOn);
    FCurrent = FBarWidth / 10;
    break;
  }
  update();
}

void TNewProgressBar::SetTransparent(bool Value)
{
  if (Value == FTransparent)
    return;
  FTransparent = Value;
  update();
}

void TNewProgressBar::SetFlat(bool Value)
{
  if (Value == FFlat)
    return;
  FFlat = Value;
  update();
}

void TNewProgressBar::SetPosition(std::int64_t Value)
{
  if (Value == FPosition)
    return;
  FPosition = Value;
  update();
}

void TNewProgressBar::SetMin(std::int64_t Value)
{
  if (Value == FMin)
    return;
  FMin = Value;
  update();
}

void TNewProgressBar::SetMax(std::int64_t Value)
{
  if (Value == FMax)
    return;
  FMax = Value;
  update();
}

void TNewProgressBar::SetBarWidth(int Value)
{
  if (Value == FBarWidth)
    return;
  FBarWidth = Value;
  update();
}

void TNewProgressBar::SetBorder(int Value)
{
  if (Value == FBorder)
    return;
  FBorder = Value;
  update();
}

void TNewProgressBar::SetStyle(TNewProgressBarStyle Value)
{
  if (Value == FStyle)
    return;
  FStyle = Value;
  // Switching style always restarts or stops the animation through Reset.
  Reset();
}

void TNewProgressBar::paintEvent(QPaintEvent*)
{
  // The light style paints the bar's own colours, the dark style its panel
  // and combo-box colours, unless those two are too alike to tell apart.
  const TColor Background = StyleColor(scPanel, BackColor());
  TColor Bar = StyleColor(scComboBox, BarColor());
  if (ColorDistance(Background, Bar) < 50)
    Bar = StyleSystemColor(BarColor());

  const int W = width();
  const int H = height();
  QPainter Painter(this);
  // The frame outlines the bar, empty or not, against the window around it.
  Painter.setPen(ReadableColor(ColorToQColor(StyleSystemColor(clBtnShadow)),
                               palette().color(backgroundRole()), OutlineContrast));
  Painter.setBrush(FTransparent ? palette().color(backgroundRole()) : ColorToQColor(Background));
  // A one-pixel pen draws the outer ring of the W x H control; the brush fills inside it.
  Painter.drawRect(0, 0, W - 1, H - 1);
  if (!FFlat) {
    Painter.setPen(ColorToQColor(StyleSystemColor(clBtnHighlight)));
    Painter.drawPolyline(QPolygon({{W - 1, 0}, {W - 1, H - 1}, {0, H - 1}}));
  }

  const int Inset = ProgressBarInset(FBorder, H);
  QRect Filled;
  switch (FStyle) {
  case npsNormal:
    Filled = NormalBarRect(size(), Inset, FMin, FMax, FPosition);
    break;
  case npsReverse:
    // These calls update FCurrent and FForward during painting: a repaint without a step still
    // applies a pending wrap or direction flip.
    Filled = ReverseBlockRect(size(), Inset, FBarWidth, FCurrent, FForward);
    break;
  case npsContinuous:
    Filled = ContinuousBlockRect(size(), Inset, FBarWidth, FCurrent);
    break;
  }
  // Empty means nothing to fill, for example when Max <= Min or the control is too small for an
  // area.
  if (!Filled.isEmpty())
    Painter.fillRect(Filled, ColorToQColor(Bar));
}

#include "moc_Prgrss.cpp"

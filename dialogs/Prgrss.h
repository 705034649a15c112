#pragma once

#include "dialogs/StyleUtils.h"

#include <QList>
#include <QPolygon>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <cstdint>
#include <functional>

class QTimer;

// Drawn progress controls: TCustomProgress, a bar of diagonal stripes that a
// timer moves to show that work goes on, and TNewProgressBar, a flat bar that
// shows a position between Min and Max or runs a block back and forth or
// across. Everything runs on the GUI thread.

enum TProgressStatus
{
  psOn,   // the timer advances the animation
  psOff,  // stopped
  psNudge // the caller advances it with Nudge
};

enum TNewProgressBarStyle
{
  npsNormal,    // position bar
  npsReverse,   // a block runs back and forth
  npsContinuous // a block runs from left to right and starts again
};

// --- Geometry; plain arithmetic, no widgets ---
//
// Rectangles follow QRect: (left, top, width, height). The bar area is the
// control's rectangle less Inset on every side; no rectangle returned below
// ever leaves it, and an empty QRect means nothing to draw.

// Pixels between the control's edge and the bar: Border plus the frame line,
// at most Height / 2 - 1 so that a bar of some height remains, never negative.
int ProgressBarInset(int Border, int Height);

// The control's rectangle of Size less Inset on every side; empty when nothing
// is left.
QRect ProgressBarArea(const QSize& Size, int Inset);

// The position bar: from the area's left edge, (Position - Min) / (Max - Min)
// of the area's width, rounded half away from zero. Position is clamped to
// [Min, Max]; Max <= Min draws nothing. Exact for any 64-bit values.
QRect NormalBarRect(const QSize& Size, int Inset, std::int64_t Min, std::int64_t Max, std::int64_t Position);

// The block of BarWidth pixels running back and forth. Current (pixels moved)
// and Forward are the running state: once Current reaches Width - BarWidth - 2
// it starts again at 0 and the direction flips. Going forwards the block's
// left edge is Inset + Current, going backwards Width - BarWidth - Inset -
// Current.
QRect ReverseBlockRect(const QSize& Size, int Inset, int BarWidth, std::int64_t& Current, bool& Forward);

// The block running left to right: its right edge is Current, its left edge
// Current - BarWidth (the area's left edge while that is below 2), so it grows
// in from the left. Once Current reaches Width + BarWidth - BarWidth / 10 it
// starts again at BarWidth / 10.
QRect ContinuousBlockRect(const QSize& Size, int Inset, int BarWidth, std::int64_t& Current);

// The stripes of TCustomProgress, each a parallelogram 2 x Height apart: for x
// = 0, 2H, 4H, ... up to Width + Height the corners (x + C - H, 1), (x + C, 1),
// (x + C - H, H - 1), (x + C - 2H, H - 1) with C = Current. Current restarts
// at 0 once it reaches 2 x Height. None for a height below 1.
QList<QPolygon> ProgressStripes(const QSize& Size, std::int64_t& Current);

// --- The controls ---

// A timer-driven bar of moving stripes; the base of the suite's progress bars.
// Starts 150 x 14, stripes blue on red, interval 10 ms, stopped, 2 pixels a
// step.
class TCustomProgress : public QWidget
{
  Q_OBJECT

public:
  explicit TCustomProgress(QWidget* AOwner = nullptr);

  void Start() { SetStatus(psOn); }
  void Stop() { SetStatus(psOff); }
  // Holds (true) or runs (false) the timer, whatever the status.
  void Pause(bool Paused);
  // In psNudge, every call after the interval-th since the last step makes a
  // step: with interval 10 every eleventh call. Nothing in the other states.
  void Nudge();

  TProgressStatus Status() const { return FStatus; }

  // Pixels added to the animation offset per step.
  int Increment() const { return FIncrement; }
  void SetIncrement(int Value) { FIncrement = Value; }

  // Called after every step with the control.
  void SetOnIncrement(std::function<void(TCustomProgress*)> Handler) { FOnIncrement = std::move(Handler); }

protected:
  // A new status: the timer runs exactly in psOn, psNudge restarts the count
  // of nudges; the control is repainted. Nothing when Value is the status.
  void SetStatus(TProgressStatus Value);

  TColor ForeColor() const { return FForeColor; }
  void SetForeColor(TColor Value);
  TColor BackColor() const { return FBackColor; }
  void SetBackColor(TColor Value);
  // The timer's interval in ms, also the number of nudges per step.
  int Interval() const { return FInterval; }
  void SetInterval(int Value);

  // One step of the animation: the offset grows by Increment.
  void Step();

  void paintEvent(QPaintEvent* Event) override;

  std::int64_t FCurrent = 0; // animation offset in pixels

private:
  QTimer* FTimer;
  TColor FForeColor = 0xFF0000;
  TColor FBackColor = 0x0000FF;
  int FInterval = 10;
  TProgressStatus FStatus = psOff;
  int FIncrement = 2;
  int FNudges = 0;
  std::function<void(TCustomProgress*)> FOnIncrement;
};

// The suite's flat progress bar: starts 151 x 11 in its parent's colour, bar
// 0x00A07000 on the button face, transparent, flat, position 0 of 0 to 100,
// a running block of 50 pixels, a border of 1 pixel, style npsNormal. In the
// light style it paints BarColor on BackColor; in the dark style the style's
// colours, or the style's mapping of BarColor when those are too close. Its
// frame reaches OutlineContrast against the window in either style.
class TNewProgressBar : public TCustomProgress
{
  Q_OBJECT

public:
  explicit TNewProgressBar(QWidget* AOwner = nullptr);

  // npsNormal: position 0 and stopped. Otherwise running: npsReverse from the
  // left going forwards, npsContinuous from BarWidth / 10.
  void Reset();

  TColor BarColor() const { return ForeColor(); }
  void SetBarColor(TColor Value) { SetForeColor(Value); }
  using TCustomProgress::BackColor;
  using TCustomProgress::Interval;
  using TCustomProgress::SetBackColor;
  using TCustomProgress::SetInterval;

  // Transparent: the frame is filled with the parent's colour, else with the
  // background colour. Not flat: a highlight line on the right and bottom.
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool Value);
  bool Flat() const { return FFlat; }
  void SetFlat(bool Value);

  std::int64_t Position() const { return FPosition; }
  void SetPosition(std::int64_t Value);
  std::int64_t Min() const { return FMin; }
  void SetMin(std::int64_t Value);
  std::int64_t Max() const { return FMax; }
  void SetMax(std::int64_t Value);

  // Pixels of the running block, and between the frame and the bar.
  int BarWidth() const { return FBarWidth; }
  void SetBarWidth(int Value);
  int Border() const { return FBorder; }
  void SetBorder(int Value);

  // A new style resets the bar.
  TNewProgressBarStyle Style() const { return FStyle; }
  void SetStyle(TNewProgressBarStyle Value);

protected:
  void paintEvent(QPaintEvent* Event) override;

private:
  bool FTransparent = true;
  bool FFlat = true;
  std::int64_t FPosition = 0;
  std::int64_t FMin = 0;
  std::int64_t FMax = 100;
  int FBarWidth = 50;
  int FBorder = 1;
  TNewProgressBarStyle FStyle = npsNormal;
  bool FForward = true;
};

#pragma once

#include "dialogs/Prgrss.h"

#include <QRect>

#include <cstdint>

// A clock face that shows elapsed time: a sector that grows clockwise from
// twelve o'clock in one colour over a disc in the other. The two colours
// swap at every full turn, so the next turn shows against the last one.

// The disc inside the frame of a clock face of Height pixels: Height - 1,
// less one more when that is even, so the disc has a middle pixel.
int ClockDiscSize(int Height);

// The angle the next paint shows: an angle of a full turn or more starts
// again at 0 and flips Toggle.
void WrapClockAngle(std::int64_t& Angle, bool& Toggle);

// A clock face, 26 x 26 pixels at first and in a layout. The elapsed sector
// is ForeColor on BackColor while Toggle is true, and the other way round
// after each full turn; the dark style paints its text colour on its edit
// colour in their place. The sector reaches OutlineContrast against the disc
// and the rim against the window (the sector's colour is made so where the
// two are too alike). Interval is both the timer's period in ms (with status
// psOn the sector grows by 2 degrees per tick) and the full scale of
// Position: a position equal to Interval is a full turn.
class TClkProgress : public TCustomProgress
{
  Q_OBJECT

public:
  explicit TClkProgress(QWidget* AOwner = nullptr);

  // Angle 0 with the first colours.
  void Reset();

  // The position in the caller's units: the angle scaled from 360 to
  // Interval.
  int Position() const;
  void SetPosition(int Value);

  // Flat: one line around the disc; otherwise a sunken rim. Takes effect at
  // the next paint.
  bool Flat() const { return FFlat; }
  void SetFlat(bool Value) { FFlat = Value; }

  bool Toggle() const { return FToggle; }
  // Degrees swept, 0 to 359 after a paint.
  int Angle() const { return int(FCurrent); }

  using TCustomProgress::BackColor;
  using TCustomProgress::ForeColor;
  using TCustomProgress::Interval;
  using TCustomProgress::SetBackColor;
  using TCustomProgress::SetForeColor;
  using TCustomProgress::SetInterval;
  using TCustomProgress::SetStatus;

  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent* Event) override;

private:
  bool FToggle = true;
  bool FFlat = true;
};

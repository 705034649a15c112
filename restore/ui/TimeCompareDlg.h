#pragma once

#include "dialogs/TKeldraDialog.h"

#include <QPoint>

class QCheckBox;
class QGroupBox;
class QRadioButton;
class QWidget;
class TNumUpDown;
class TRangeEdit;

// How file times are compared: a tolerance in seconds and whether a
// difference of exactly one hour (a change of daylight-saving time) counts as
// none; for a backup also which files count as changed.

// The tolerance lies between these limits.
inline constexpr int MinTimeDiff = 1;
inline constexpr int MaxTimeDiff = 7200;

// The compare modes of a backup.
enum TCompareMode
{
  cmNewer,    // newer time stamps only
  cmExact,    // any difference of time stamps
  cmTimeSize, // differing time stamps or sizes
  cmSizeOnly  // differing sizes only
};

// The mode a stored value stands for: 1, 2 and 3 name theirs, any other
// value is cmNewer.
TCompareMode CompareModeOf(int AMode);

class TTimeCompareDialog : public TKeldraDialog
{
  Q_OBJECT

public:
  explicit TTimeCompareDialog(QWidget* Parent = nullptr);

  // The full form. Pos with a negative coordinate centres the dialog on the
  // screen; otherwise its top-left corner (its bottom-left with BottomPos) is
  // at Pos, inside the work area. IsBackup shows the compare modes, NoSzComp
  // leaves out the two that compare sizes; without IsBackup AMode becomes 0.
  // On OK the three values take the choice and the result is true; otherwise
  // they stay as they were.
  bool Execute(const QPoint& Pos, bool BottomPos, bool IsBackup, bool NoSzComp, int& AMode, int& ADiff,
               bool& ADlSt);

  // The tolerance and the daylight-saving choice alone.
  bool Execute(const QPoint& Pos, int& ADiff, bool& ADlSt);

private:
  QWidget* pnTop;
  QGroupBox* gbMode;
  QRadioButton* rbNewer;
  QRadioButton* rbExact;
  QRadioButton* rbSizeOnly;
  QRadioButton* rbTimeSize;
  QWidget* pnCenter;
  QGroupBox* gbTime;
  QCheckBox* cbDstIgnore;
  TRangeEdit* reTimeDiff;
  TNumUpDown* udTimeDiff;
  QWidget* pnBottom;
};

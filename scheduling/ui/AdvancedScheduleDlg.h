#pragma once

#include "dialogs/TKeldraDialog.h"
#include "scheduling/AdvancedSettings.h"

#include <QDate>
#include <QPoint>
#include <QString>

class QCheckBox;
class QDateEdit;
class QPushButton;
class QTimeEdit;
class TSpanBox;

// "Advanced Schedule Options": expiry, repetition, run-time limit, catching
// up a missed start, power and network conditions of a schedule. Waking the
// computer is shown, but this system cannot do it.
class TAdvancedScheduleDialog : public TKeldraDialog
{
  Q_OBJECT

public:
  explicit TAdvancedScheduleDialog(QWidget* Parent = nullptr);

  // True when closed with OK; only then is AdvSet changed. Today is the
  // date the expiry shows when none is set (a year on).
  bool Execute(TAdvancedSettings& AdvSet, const QDate& Today = QDate::currentDate());

private:
  void UpdateStates();

  QCheckBox* cbExpire;
  QDateEdit* dpExpire;
  QTimeEdit* dtExpire;
  QCheckBox* cbRepeat;
  class QGroupBox* gbRepeat;
  TSpanBox* Interval;
  TSpanBox* Duration;
  QCheckBox* cbStopAtEnd;
  QCheckBox* cbLimit;
  TSpanBox* Limit;
  QCheckBox* cbReRun;
  QCheckBox* cbPower;
  QCheckBox* cbOnBatteries;
  QCheckBox* cbWakeUp;
  QCheckBox* cbNetwork;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
};

// Execute on a form of its own; unattended it answers Cancel.
bool EditAdvancedSchedule(TAdvancedSettings& AdvSet);

// "Subsequent action": the error kinds after which the action that follows
// the backups is not performed.
class TErrorActionDialog : public TKeldraDialog
{
  Q_OBJECT

public:
  explicit TErrorActionDialog(QWidget* Parent = nullptr);

  // Placed at APos; the group reads "No %s on these errors" with SubAction.
  // True when closed with OK; only then is CheckMask changed, to the bits of
  // the ticked boxes.
  bool Execute(const QPoint& APos, const QString& SubAction, std::int32_t& CheckMask);

private:
  QList<QCheckBox*> FBoxes;
  class QGroupBox* gbErrors;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
};

// Execute on a form of its own; unattended it answers Cancel.
bool EditErrorActions(const QPoint& APos, const QString& SubAction, std::int32_t& CheckMask);

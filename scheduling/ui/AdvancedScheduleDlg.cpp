/*
 * Builds two modal dialogs that edit a caller's settings in place. The first covers a schedule's
 * expiry, repetition, run-time limit, missed-start and power or network conditions; the second
 * covers the mask of error kinds after which a follow-up action is skipped. Each Execute loads the
 * caller's values into the controls and runs exec, then writes back only when the dialog closed
 * with OK and still exists. EditAdvancedSchedule and EditErrorActions first consult
 * AnswerWithoutDialog, then create the dialog on DialogParent, run Execute and delete it.
 * UpdateStates ties each dependent control's enabled state to its checkbox.
 */
#include "scheduling/ui/AdvancedScheduleDlg.h"

#include "dialogs/WinUtils.h"
#include "scheduling/TaskTime.h"
#include "scheduling/ui/SchedControls.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTimeEdit>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

TAdvancedScheduleDialog::TAdvancedScheduleDialog(QWidget* Parent) : TKeldraDialog(Parent)
{
  setObjectName(u"AdvancedScheduleDialog"_s);
  setWindowTitle(FormText("Advanced Schedule Options"));

  // The date and time pickers are enabled only while this box is ticked (see UpdateStates).
  cbExpire = NewCheckBox(FormText("Expire:"), u"cbExpire"_s, this);
  dpExpire = NewDatePicker(u"dpExpire"_s, this);
  dtExpire = NewTimePicker(u"dtExpire"_s, this);
  auto* Expire = new QHBoxLayout;
  Expire->addWidget(cbExpire);
  Expire->addWidget(dpExpire);
  Expire->addWidget(dtExpire);
  Expire->addStretch();

  cbRepeat = NewCheckBox(FormText("Repeat task:"), u"cbRepeat"_s, this);
  gbRepeat = new QGroupBox(this);
  gbRepeat->setObjectName(u"gbRepeat"_s);
  // Interval, Duration and cbStopAtEnd are children of this group, so disabling the group in
  // UpdateStates disables all three at once.
  QGroupBox* Repeat = gbRepeat;
  Interval = new TSpanBox(u"edInterval"_s, u"udInterval"_s, u"cbRepUnit"_s, {suHours, suMinutes},
                          RepetitionUnitPreset, Repeat);
  Duration = new TSpanBox(u"edDuration"_s, u"udDuration"_s, u"cbDurUnit"_s, {suHours, suMinutes},
                          RepetitionUnitPreset, Repeat);
  cbStopAtEnd =
      NewCheckBox(FormText("Stop all running tasks at end of repetition duration"), u"cbStopAtEnd"_s, Repeat);
  auto* RepeatGrid = new QGridLayout(Repeat);
  auto* Every = new QLabel(FormText("Every:"), Repeat);
  // The buddy makes the label's mnemonic move focus to the span box.
  Every->setBuddy(Interval);
  auto* For = new QLabel(FormText("for a duration of:"), Repeat);
  For->setBuddy(Duration);
  RepeatGrid->addWidget(Every, 0, 0);
  RepeatGrid->addWidget(Interval, 0, 1);
  RepeatGrid->addWidget(For, 1, 0);
  RepeatGrid->addWidget(Duration, 1, 1);
  RepeatGrid->addWidget(cbStopAtEnd, 2, 0, 1, 2);
  RepeatGrid->setColumnStretch(1, 1);

  cbLimit = NewCheckBox(FormText("Stop task if it runs longer than:"), u"cbLimit"_s, this);
  Limit = new TSpanBox(u"edLimit"_s, u"udLimit"_s, u"cbLimitUnit"_s, {suDays, suHours, suMinutes},
                       LimitUnitPreset, this);
  auto* LimitRow = new QHBoxLayout;
  LimitRow->addWidget(cbLimit);
  LimitRow->addWidget(Limit);
  LimitRow->addStretch();

  cbReRun = NewCheckBox(FormText("Run task as soon as possible after a scheduled start is missed"),
                        u"cbReRun"_s, this);
  cbPower = NewCheckBox(FormText("Start the task only if the computer is on AC power"), u"cbPower"_s, this);
  cbOnBatteries =
      NewCheckBox(FormText("Stop if the computer switches to battery power"), u"cbOnBatteries"_s, this);
  cbWakeUp = NewCheckBox(FormText("Wake the computer to run this task"), u"cbWakeUp"_s, this);
  // The box stays disabled for good, but Execute still loads and saves its checked state, so a
  // stored WakeUp value passes through unchanged.
  cbWakeUp->setEnabled(false);
  cbWakeUp->setToolTip(FormText("Not available on this system"));
  cbNetwork =
      NewCheckBox(FormText("Start the task only if a network connection is available"), u"cbNetwork"_s, this);
  auto* Battery = new QHBoxLayout;
  // Indenting by the indicator width sets the battery box under the power box's text, as its
  // dependant.
  Battery->addSpacing(style()->pixelMetric(QStyle::PM_IndicatorWidth));
  Battery->addWidget(cbOnBatteries);
  auto* Wake = new QHBoxLayout;
  Wake->addWidget(cbWakeUp);
  Wake->addWidget(NotAvailableLabel(this));
  Wake->addStretch();

  MakeOkCancel(OKBtn, CancelBtn, FormText("OK"), FormText("Cancel"));
  auto* Buttons = ButtonRow({OKBtn, CancelBtn});

  auto* Layout = new QVBoxLayout(this);
  Layout->addLayout(Expire);
  Layout->addWidget(cbRepeat);
  Layout->addWidget(Repeat);
  Layout->addLayout(LimitRow);
  Layout->addWidget(cbReRun);
  Layout->addWidget(cbPower);
  Layout->addLayout(Battery);
  Layout->addLayout(Wake);
  Layout->addWidget(cbNetwork);
  Layout->addStretch();
  Layout->addLayout(Buttons);
  // With a fixed size constraint the dialog takes its layout's size hint and cannot be resized.
  Layout->setSizeConstraint(QLayout::SetFixedSize);

  // toggled also fires on setChecked in Execute, but only when the state changes, so Execute calls
  // UpdateStates itself after loading.
  connect(cbExpire, &QCheckBox::toggled, this, &TAdvancedScheduleDialog::UpdateStates);
  connect(cbRepeat, &QCheckBox::toggled, this, &TAdvancedScheduleDialog::UpdateStates);
  connect(cbLimit, &QCheckBox::toggled, this, &TAdvancedScheduleDialog::UpdateStates);
  // clicked fires only on user clicks, so the battery box follows the power box when the user
  // toggles it, and not when Execute loads values; ticking power ticks the battery box and
  // unticking clears it.
  connect(cbPower, &QCheckBox::clicked, this, [this](bool Checked) {
    cbOnBatteries->setChecked(Checked);
    UpdateStates();
  });
  TranslateForm();
}

void TAdvancedScheduleDialog::UpdateStates()
{
  dpExpire->setEnabled(cbExpire->isChecked());
  dtExpire->setEnabled(cbExpire->isChecked());
  // The repeat box itself stays enabled; the panel below it follows it.
  gbRepeat->setEnabled(cbRepeat->isChecked());
  Limit->setEnabled(cbLimit->isChecked());
  cbOnBatteries->setEnabled(cbPower->isChecked());
}

bool TAdvancedScheduleDialog::Execute(TAdvancedSettings& AdvSet, const QDate& Today)
{
  cbExpire->setChecked(AdvSet.UseEndDate);
  if (AdvSet.UseEndDate) {
    const QDateTime End = WallDateTime(AdvSet.EndDate);
    dpExpire->setDate(End.date());
    dtExpire->setTime(End.time());
  } else {
    // Without an end date the pickers offer about a year ahead at noon. The leap test uses Today's
    // year, so a Today in March of a leap year lands one day past the same date next year, because
    // February 29 is already behind.
    dpExpire->setDate(Today.addDays(QDate::isLeapYear(Today.year()) ? 366 : 365));
    dtExpire->setTime(QTime(12, 0));
  }
  cbRepeat->setChecked(AdvSet.RepeatTask);
  Interval->SetChoice(IntervalChoice(AdvSet.MinutesInterval));
  Duration->SetChoice(DurationChoice(AdvSet.MinutesDuration));
  cbStopAtEnd->setChecked(AdvSet.StopEndDuration);
  cbLimit->setChecked(AdvSet.UseLimit);
  Limit->SetChoice(LimitChoice(AdvSet.MinutesLimit));
  cbReRun->setChecked(AdvSet.ReRun);
  cbPower->setChecked(AdvSet.PowerOnly);
  // The battery box shows ticked only together with the power box, since it depends on it.
  cbOnBatteries->setChecked(AdvSet.PowerOnly && AdvSet.StopBattery);
  cbWakeUp->setChecked(AdvSet.WakeUp);
  cbNetwork->setChecked(AdvSet.NetworkOnly);
  UpdateStates();
  PlaceFormAt(this, CenterPos, false);

  // The guard turns null if the dialog is destroyed during exec; nothing is read then and false is
  // returned.
  const QPointer<TAdvancedScheduleDialog> Guard(this);
  if (exec() != mrOk || !Guard)
    return false;
  AdvSet.UseEndDate = cbExpire->isChecked();
  // While the expiry is unticked, EndDate keeps its old value and only UseEndDate changes.
  if (AdvSet.UseEndDate) {
    const QTime Time = dtExpire->time();
    // Seconds are dropped: a picker time of 12:30:45 is stored as 12:30:00.
    AdvSet.EndDate = DateTimeOfWall(QDateTime(dpExpire->date(), QTime(Time.hour(), Time.minute())));
  }
  AdvSet.RepeatTask = cbRepeat->isChecked();
  AdvSet.MinutesInterval = ChoiceMinutes(Interval->Choice());
  AdvSet.MinutesDuration = ChoiceMinutes(Duration->Choice());
  AdvSet.StopEndDuration = cbStopAtEnd->isChecked();
  AdvSet.UseLimit = cbLimit->isChecked();
  AdvSet.MinutesLimit = ChoiceMinutes(Limit->Choice());
  AdvSet.ReRun = cbReRun->isChecked();
  AdvSet.PowerOnly = cbPower->isChecked();
  AdvSet.StopBattery = cbOnBatteries->isChecked();
  AdvSet.WakeUp = cbWakeUp->isChecked();
  AdvSet.NetworkOnly = cbNetwork->isChecked();
  return true;
}

bool EditAdvancedSchedule(TAdvancedSettings& AdvSet)
{
  int Result = mrCancel;
  // When AnswerWithoutDialog handles the call, no dialog appears and the result is false whatever
  // Result holds.
  if (AnswerWithoutDialog(DialogsText("Advanced Schedule Options"), mrCancel, Result))
    return false;
  // Held by QPointer so the delete below does nothing if the dialog was already destroyed during
  // exec.
  const QPointer<TAdvancedScheduleDialog> Dialog = new TAdvancedScheduleDialog(DialogParent());
  const bool Confirmed = Dialog->Execute(AdvSet);
  delete Dialog.data();
  return Confirmed;
}

// --- Error actions ---

TErrorActionDialog::TErrorActionDialog(QWidget* Parent) : TKeldraDialog(Parent)
{
  setObjectName(u"ErrorActionDialog"_s);
  setWindowTitle(FormText("Subsequent action"));
  gbErrors = new QGroupBox(this);
  gbErrors->setObjectName(u"gbErrors"_s);
  auto* Boxes = new QVBoxLayout(gbErrors);
  const std::pair<const char*, std::int32_t> Kinds[] = {
      {TextId("Task file not found"), eaTaskNotFound},
      {TextId("Destination not accessible"), eaDestination},
      {TextId("Source directory not found"), eaSourceNotFound},
      {TextId("Invalid task configuration"), eaInvalidTask},
      {TextId("Other errors during backup"), eaOtherErrors},
  };
  for (const auto& [Text, Bit] : Kinds) {
    auto* Box = NewCheckBox(QString::fromLatin1(Text), u"cbErr"_s + QString::number(Bit), gbErrors);
    Boxes->addWidget(Box);
    FBoxes << Box;
  }
  MakeOkCancel(OKBtn, CancelBtn, FormText("OK"), FormText("Cancel"));
  auto* Buttons = ButtonRow({OKBtn, CancelBtn});
  auto* Layout = new QVBoxLayout(this);
  Layout->addWidget(gbErrors);
  Layout->addLayout(Buttons);
  Layout->setSizeConstraint(QLayout::SetFixedSize);
  TranslateForm();
}

bool TErrorActionDialog::Execute(const QPoint& APos, const QString& SubAction, std::int32_t& CheckMask)
{
  gbErrors->setTitle(FormatSafe(DialogsText("No %s on these errors"), {SubAction}));
  for (int I = 0; I < FBoxes.size(); ++I)
    FBoxes[I]->setChecked(CheckMask & (1 << I));
  // The group title's length depends on SubAction, so the size is recomputed before placing.
  adjustSize();
  PlaceFormAt(this, APos, false);
  const QPointer<TErrorActionDialog> Guard(this);
  if (exec() != mrOk || !Guard)
    return false;
  // The mask is rebuilt from zero, so bits above the last box are cleared on OK.
  CheckMask = 0;
  for (int I = 0; I < FBoxes.size(); ++I)
    if (FBoxes[I]->isChecked())
      CheckMask |= 1 << I;
  return true;
}

bool EditErrorActions(const QPoint& APos, const QString& SubAction, std::int32_t& CheckMask)
{
  int Result = mrCancel;
  // Unattended, it answers Cancel and leaves CheckMask untouched.
  if (AnswerWithoutDialog(FormatSafe(DialogsText("No %s on these errors"), {SubAction}), mrCancel, Result))
    return false;
  const QPointer<TErrorActionDialog> Dialog = new TErrorActionDialog(DialogParent());
  const bool Confirmed = Dialog->Execute(APos, SubAction, CheckMask);
  delete Dialog.data();
  return Confirmed;
}

#include "moc_AdvancedScheduleDlg.cpp"

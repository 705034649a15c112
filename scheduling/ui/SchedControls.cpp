/*
 * Builds the controls and message helpers that the scheduling windows share. TNumberBox places a
 * range edit and its up-down by hand, and reads back a value held to the edit's own bounds.
 * TSpanBox sets such a box beside a unit combo. When the user picks a unit, the Preset callback
 * supplies a new maximum, value and step, and the lower bound last given by SetChoice is kept. The
 * free functions create named pickers, labels and buttons, and put a default title and "|" in
 * front of the text given to the error and confirm dialogs.
 */
#include "scheduling/ui/SchedControls.h"

#include "common/BuConsts.h"
#include "dialogs/HelpUtils.h"
#include "dialogs/NumberEd.h"
#include "dialogs/ShowMessageDlg.h"
#include "dialogs/TKeldraDialog.h"
#include "scheduling/TaskTime.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimeEdit>

namespace {

using namespace Qt::StringLiterals;

} // namespace

TNumberBox::TNumberBox(const QString& Name, const QString& UpDownName, int Digits, QWidget* Parent)
    : QWidget(Parent)
{
  FEdit = new TRangeEdit(this);
  FEdit->setObjectName(Name);
  FUpDown = new TNumUpDown(this);
  FUpDown->setObjectName(UpDownName);
  // The edit and its buttons are placed by hand: the up-down follows the
  // edit, so a layout would fight it.
  const int EditWidth =
      FEdit->fontMetrics().horizontalAdvance(QString(Digits + 1, u'0')) + FEdit->minimumSizeHint().width();
  FEdit->setGeometry(0, 0, EditWidth, FEdit->sizeHint().height());
  FUpDown->SetAssociate(FEdit);
  // This is read after SetAssociate, so the fixed size covers the edit and the up-down at the
  // edit's height, and a layout holding the box sees exactly that.
  setFixedSize(EditWidth + FUpDown->width(), FEdit->height());
  // Focus given to the box, by tab order or by TSpanBox's own proxy, goes to the edit.
  setFocusProxy(FEdit);
}

void TNumberBox::SetValue(std::int64_t Min, std::int64_t Max, std::int64_t Value)
{
  FEdit->SetRange(Min, Max);
  FEdit->SetValue(Value);
}

std::int64_t TNumberBox::Value() const
{
  // The raw edit value is bounded by the edit's current minimum and maximum before it is returned.
  return ClampToRange(FEdit->Value(), FEdit->MinValue(), FEdit->MaxValue());
}

TSpanBox::TSpanBox(const QString& EditName, const QString& UpDownName, const QString& UnitName,
                   const QList<TSpanUnit>& Units, std::function<TUnitPreset(TSpanUnit)> Preset,
                   QWidget* Parent)
    : QWidget(Parent), FUnits(Units), FPreset(std::move(Preset))
{
  FNumber = new TNumberBox(EditName, UpDownName, 4, this);
  FUnit = new QComboBox(this);
  FUnit->setObjectName(UnitName);
  // The combo entries follow FUnits one to one, so a combo index is also an index into FUnits.
  for (const TSpanUnit Unit : FUnits)
    FUnit->addItem(SpanUnitText(Unit));
  auto* Layout = new QHBoxLayout(this);
  Layout->setContentsMargins(0, 0, 0, 0);
  Layout->addWidget(FNumber);
  Layout->addWidget(FUnit);
  Layout->addStretch();
  setFocusProxy(FNumber);
  // activated is emitted only for a choice the user makes, not for setCurrentIndex. SetChoice
  // therefore never triggers the preset.
  connect(FUnit, &QComboBox::activated, this, &TSpanBox::UnitChosen);
}

void TSpanBox::SetChoice(const TSpanChoice& Choice)
{
  // Kept as the lower bound for every later unit change, since UnitChosen takes only the maximum,
  // value and step from the preset.
  FMin = Choice.Min;
  // A unit missing from FUnits gives index -1, which leaves the combo without a selection. Choice
  // then falls back to the last unit.
  FUnit->setCurrentIndex(int(FUnits.indexOf(Choice.Unit)));
  FNumber->SetValue(Choice.Min, Choice.Max, Choice.Value);
  // SetChoice always resets the step to 1. Only a unit change applies a preset step.
  FNumber->UpDown()->SetIncrement(1);
  SetHint(Choice.Unit);
}

TSpanChoice TSpanBox::Choice() const
{
  // An index of -1 or one past the end yields the last unit in the list.
  const TSpanUnit Unit = FUnits.value(FUnit->currentIndex(), FUnits.constLast());
  return {Unit, FNumber->Value(), FNumber->Edit()->MinValue(), FNumber->Edit()->MaxValue()};
}

void TSpanBox::UnitChosen(int Index)
{
  const TSpanUnit Unit = FUnits.value(Index, FUnits.constLast());
  const TUnitPreset Preset = FPreset(Unit);
  // Changing the unit discards the typed number. The range becomes FMin..Preset.Max and the value
  // becomes Preset.Value.
  FNumber->SetValue(FMin, Preset.Max, Preset.Value);
  FNumber->UpDown()->SetIncrement(Preset.Step);
  SetHint(Unit);
}

void TSpanBox::SetHint(TSpanUnit Unit)
{
  FNumber->Edit()->setToolTip(DialogsText("Number of ") + SpanUnitText(Unit));
}

QDateEdit* NewDatePicker(const QString& Name, QWidget* Parent)
{
  auto* Picker = new QDateEdit(Parent);
  Picker->setObjectName(Name);
  // The suite's date of the locale's order, with four-digit years.
  Picker->setDisplayFormat(DatePickerFormat);
  Picker->setCalendarPopup(true);
  Picker->setToolTip(FormText("Select date"));
  return Picker;
}

QTimeEdit* NewTimePicker(const QString& Name, QWidget* Parent)
{
  auto* Picker = new QTimeEdit(Parent);
  Picker->setObjectName(Name);
  Picker->setDisplayFormat(ShortTimePattern());
  Picker->setToolTip(FormText("Select time"));
  return Picker;
}

QString NotAvailableText()
{
  return DialogsText("Not available on this system");
}

// The label is disabled so that it draws in the disabled text colour.
QLabel* NotAvailableLabel(QWidget* Parent)
{
  auto* Label = new QLabel(FormText("Not available on this system"), Parent);
  Label->setEnabled(false);
  return Label;
}

QLabel* NewHeading(const QString& Text, const QString& Name, QWidget* Parent)
{
  auto* Label = new QLabel(Text, Parent);
  Label->setObjectName(Name);
  QFont Font = Label->font();
  Font.setBold(true);
  Label->setFont(Font);
  return Label;
}

QCheckBox* NewCheckBox(const QString& Text, const QString& Name, QWidget* Parent)
{
  auto* Box = new QCheckBox(Text, Parent);
  Box->setObjectName(Name);
  return Box;
}

QPushButton* NewButton(const QString& Text, const QString& Name, QWidget* Parent)
{
  auto* Button = new QPushButton(Text, Parent);
  Button->setObjectName(Name);
  return Button;
}

int SchedError(const QString& Text)
{
  // Returns whatever ErrorDialog returns for the joined title and text.
  return ErrorDialog(MsgDialogTitle(QString(), mdtError) + u'|' + Text);
}

bool ShowSchedHelpOnF1(const QKeyEvent* Event, const QString& Topic)
{
  // Only F1 is consumed. Every other key returns false so the caller can pass it on.
  if (Event->key() != Qt::Key_F1)
    return false;
  ShowProgramHelp(Topic);
  return true;
}

bool SchedConfirm(const QString& Text)
{
  return ConfirmDialog(MsgDialogTitle(QString(), mdtConfirm) + u'|' + Text);
}

bool SchedConfirmDelete(const QString& Text)
{
  // No is passed as the default answer, so pressing Enter does not delete.
  return ConfirmDialogAt(CenterPos, MsgDialogTitle(QString(), mdtConfirm) + u'|' + Text, mbNo, dmActiveForm);
}

#include "moc_SchedControls.cpp"

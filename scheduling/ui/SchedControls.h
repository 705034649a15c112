#pragma once

#include "scheduling/AdvancedSettings.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QKeyEvent;
class QLabel;
class QPushButton;
class QTimeEdit;
class TNumUpDown;
class TRangeEdit;

// Controls the scheduling windows share: a number edit with its arrow
// buttons, a span as number and unit, date and time pickers in the user's
// locale, and the note beside a setting this system does not have.

// A range edit with its up-down, sized for Digits digits. The edit is named
// Name, the up-down UpDownName.
class TNumberBox : public QWidget
{
  Q_OBJECT

public:
  TNumberBox(const QString& Name, const QString& UpDownName, int Digits, QWidget* Parent = nullptr);

  TRangeEdit* Edit() const { return FEdit; }
  TNumUpDown* UpDown() const { return FUpDown; }
  // Sets the range first, then the value.
  void SetValue(std::int64_t Min, std::int64_t Max, std::int64_t Value);
  std::int64_t Value() const;

private:
  TRangeEdit* FEdit;
  TNumUpDown* FUpDown;
};

// A span: a number box and a unit list of Units. Choosing another unit
// presets the number by Preset and sets the hint "Number of " and the unit.
class TSpanBox : public QWidget
{
  Q_OBJECT

public:
  TSpanBox(const QString& EditName, const QString& UpDownName, const QString& UnitName,
           const QList<TSpanUnit>& Units, std::function<TUnitPreset(TSpanUnit)> Preset,
           QWidget* Parent = nullptr);

  void SetChoice(const TSpanChoice& Choice);
  TSpanChoice Choice() const;
  QComboBox* UnitBox() const { return FUnit; }
  TNumberBox* Number() const { return FNumber; }

private:
  void UnitChosen(int Index);
  void SetHint(TSpanUnit Unit);

  TNumberBox* FNumber;
  QComboBox* FUnit;
  QList<TSpanUnit> FUnits;
  std::function<TUnitPreset(TSpanUnit)> FPreset;
  std::int64_t FMin = 1;
};

// Pickers of a date in the suite's DatePickerFormat (the locale's order of
// day, month and a four-digit year) and of the locale's time in hours and
// minutes.
QDateEdit* NewDatePicker(const QString& Name, QWidget* Parent);
QTimeEdit* NewTimePicker(const QString& Name, QWidget* Parent);

// The label that stands beside a setting this system does not have:
// "Not available on this system", in the colour of disabled text.
QLabel* NotAvailableLabel(QWidget* Parent);
QString NotAvailableText();

// The error box and the yes/no question with their default titles given,
// so that a "|" in a name shown in Text never ends a title. A question whose
// Yes deletes something takes No as the answer Enter gives.
int SchedError(const QString& Text);
bool SchedConfirm(const QString& Text);
bool SchedConfirmDelete(const QString& Text);

// F1 in a dialog of scheduled tasks: the help page Topic, or the error that
// it cannot be shown. True when Event was F1.
bool ShowSchedHelpOnF1(const QKeyEvent* Event, const QString& Topic);

// A bold heading.
QLabel* NewHeading(const QString& Text, const QString& Name, QWidget* Parent);

// A check box and a push button with Text, named Name.
QCheckBox* NewCheckBox(const QString& Text, const QString& Name, QWidget* Parent);
QPushButton* NewButton(const QString& Text, const QString& Name, QWidget* Parent);

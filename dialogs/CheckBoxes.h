#pragma once

#include "dialogs/StyleUtils.h"

#include <QComboBox>
#include <QGroupBox>
#include <QList>
#include <QString>
#include <QStringList>

#include <bitset>
#include <cstdint>

// A drop-down list whose items carry check boxes (TCheckComboBox), and a group
// box whose caption is a check box that enables the controls inside
// (TCheckGroupBox). The tick rules are the free functions below. Everything
// runs on the GUI thread.

// --- Item texts and ticks; plain functions, no widgets ---

// An item's text may hold a long and a short form, "Monday|Mo": the long form
// is the text before the first "|", the short form the text after it; a text
// without "|" is both.
QString LongItemText(const QString& Text);
QString ShortItemText(const QString& Text);

// What the closed box and its hint show of the ticked items.
struct TCheckSummary
{
  int Count = 0;
  QString Text; // short forms joined by ","
  QString Hint; // long forms joined by ","
};
TCheckSummary SummarizeChecks(const QStringList& Items, const QList<bool>& Checked);

// The item to tick before summarising, or -1: DefaultIndex, when it denotes an
// item, no item is ticked, and the last summary counted none (so the default
// comes back when the list closes with nothing ticked, never while the user
// unticks items in the open list).
int DefaultItemToTick(const QList<bool>& Checked, int DefaultIndex, int LastCount);

// Bit i set for every ticked item i among the first 32.
std::uint32_t CheckMask(const QList<bool>& Checked);
// Ticks each of the first 32 items exactly when its bit of Mask is set; items
// from index 32 on keep their ticks.
void ApplyCheckMask(QList<bool>& Checked, std::uint32_t Mask);

// The light style's colours of the closed box: focused, and not focused.
inline constexpr TColor clSkyBlue = 0xF0CAA6;

// The item indexes a set of ticks can name.
using TSelected = std::bitset<256>;

// --- The controls ---

// The items carry check boxes: a click or Space in the open list toggles an
// item and the list stays open. The closed box shows Caption, or when that is
// empty the short forms of the ticked items; its tool tip is HintPrefix and
// their long forms. The focused box is painted in ColorFocus, otherwise in
// ColorNotFocus (the dark style's own colours while it is active). Add items
// with AddChecked or the combo box's own calls.
class TCheckComboBox : public QComboBox
{
  Q_OBJECT

public:
  explicit TCheckComboBox(QWidget* Parent = nullptr);

  // Ignored unless Index denotes an item; emits CheckClicked.
  void SetChecked(int Index, bool Checked);
  bool IsChecked(int Index) const;
  // Appends an item; the result is its index.
  int AddChecked(const QString& Value, bool Checked);
  // Every item; no CheckClicked.
  void CheckAll(bool Checked);
  QString GetLongString(int Index) const;

  // The number of ticked items, the default item ticked first when its rule
  // asks for it.
  int CheckedCount();

  // The item ticked when nothing is ticked: at the first summary after it is
  // set or after the ticks were set by code, and when the list closes with
  // nothing ticked; never on top of ticks, and never unticked. -1: none.
  int DefaultIndex() const { return FDefaultIndex; }
  void SetDefaultIndex(int Value);

  // Bit i stands for item i among the first 32 items.
  std::uint32_t Selected() const;
  void SetSelected(std::uint32_t Value);
  // The ticked items among the first 256.
  TSelected SelectedIndexes() const;
  void SetSelectedIndexes(const TSelected& Value);

  QString Caption() const { return FFixedText; }
  void SetCaption(const QString& Value);
  QString HintPrefix() const { return FHintPrefix; }
  void SetHintPrefix(const QString& Value);
  TColor ColorFocus() const { return FColorFocus; }
  void SetColorFocus(TColor Value);
  TColor ColorNotFocus() const { return FColorNotFocus; }
  void SetColorNotFocus(TColor Value);

  // The text the closed box shows, without the blank it is drawn with.
  QString SummaryText();

  void showPopup() override;
  void hidePopup() override;

Q_SIGNALS:
  // A tick was set through SetChecked, by the user or by code.
  void CheckClicked();

protected:
  void paintEvent(QPaintEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  QList<bool> CheckStates() const;
  void SetItemCheck(int Index, bool Checked);
  // Marks the summary, count and hint for recalculation and repaints.
  void Changed();
  void Recalculate();

  TColor FColorFocus = clSkyBlue;
  TColor FColorNotFocus = clInfoBk;
  int FDefaultIndex = -1;
  int FCheckedCount = 0;
  QString FFixedText;
  QString FHintPrefix;
  QString FSummary;
  bool FCalcText = true;
};

// A group box with a check box as its caption: ticking it enables the
// controls inside, unticking disables them (a control the form disabled
// itself stays disabled). Starts unticked. Only a click on the caption emits
// clicked(bool); setChecked from code does not.
class TCheckGroupBox : public QGroupBox
{
  Q_OBJECT

public:
  explicit TCheckGroupBox(QWidget* Parent = nullptr);
  explicit TCheckGroupBox(const QString& Caption, QWidget* Parent = nullptr);
};

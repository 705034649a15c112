/*
 * Implements a combo box whose items carry ticks, plus the plain tick helpers it relies on. A tick
 * is stored as Qt::CheckStateRole data on each item. The delegate draws that data as a check box,
 * and event filters on the open list toggle it. Every change calls Changed, which only marks the
 * summary stale and repaints. Recalculate, run from paintEvent, CheckedCount or SummaryText, then
 * applies the default-item rule, rebuilds the summary text, count and tool tip, and clears the
 * mark.
 */
#include "dialogs/CheckBoxes.h"

#include "dialogs/WinUtils.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QStylePainter>

namespace {

// Draws every item with a check box and its long form.
class TCheckItemDelegate : public QStyledItemDelegate
{
public:
  using QStyledItemDelegate::QStyledItemDelegate;

protected:
  // Any check state other than Checked, including missing data or a partial check, is drawn as
  // unchecked.
  void initStyleOption(QStyleOptionViewItem* Option, const QModelIndex& Index) const override
  {
    QStyledItemDelegate::initStyleOption(Option, Index);
    Option->text = LongItemText(Option->text);
    Option->features |= QStyleOptionViewItem::HasCheckIndicator;
    Option->checkState = Index.data(Qt::CheckStateRole).toInt() == Qt::Checked ? Qt::Checked : Qt::Unchecked;
  }
};

} // namespace

// --- Item texts and ticks ---

QString LongItemText(const QString& Text)
{
  // The first '|' splits the text: "Monday|Mo" gives "Monday". For "a|b|c" the long form is "a"
  // and the short form is "b|c".
  const qsizetype Bar = Text.indexOf(u'|');
  return Bar < 0 ? Text : Text.left(Bar);
}

QString ShortItemText(const QString& Text)
{
  const qsizetype Bar = Text.indexOf(u'|');
  return Bar < 0 ? Text : Text.mid(Bar + 1);
}

TCheckSummary SummarizeChecks(const QStringList& Items, const QList<bool>& Checked)
{
  TCheckSummary Summary;
  QStringList Short;
  QStringList Long;
  // Runs to the end of the shorter list; items without a state count as unticked.
  for (qsizetype I = 0; I < Items.size() && I < Checked.size(); ++I)
    if (Checked[I]) {
      Short << ShortItemText(Items[I]);
      Long << LongItemText(Items[I]);
    }
  Summary.Count = int(Short.size());
  Summary.Text = Short.join(u',');
  Summary.Hint = Long.join(u',');
  return Summary;
}

int DefaultItemToTick(const QList<bool>& Checked, int DefaultIndex, int LastCount)
{
  // For example, Checked {false, false, false}, DefaultIndex 1 and LastCount 0 gives 1. With
  // LastCount 2, or with any item ticked, the result is -1.
  if (LastCount != 0 || DefaultIndex < 0 || DefaultIndex >= Checked.size() || Checked.contains(true))
    return -1;
  return DefaultIndex;
}

std::uint32_t CheckMask(const QList<bool>& Checked)
{
  std::uint32_t Mask = 0;
  // Items from index 32 on leave no bit.
  for (qsizetype I = 0; I < Checked.size() && I < 32; ++I)
    if (Checked[I])
      Mask |= std::uint32_t{1} << I;
  return Mask;
}

void ApplyCheckMask(QList<bool>& Checked, std::uint32_t Mask)
{
  for (qsizetype I = 0; I < Checked.size() && I < 32; ++I)
    Checked[I] = (Mask >> I) & 1;
}

// --- TCheckComboBox ---

TCheckComboBox::TCheckComboBox(QWidget* Parent) : QComboBox(Parent)
{
  // The delegate is parented to the box and goes with it.
  setItemDelegate(new TCheckItemDelegate(this));
  // Long items widen the open list, never the form; the closed box shortens
  // its summary.
  setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  setMinimumContentsLength(20);
  // The list's own handlers close it on a click; these filters come first.
  view()->installEventFilter(this);
  view()->viewport()->installEventFilter(this);
}

QList<bool> TCheckComboBox::CheckStates() const
{
  QList<bool> States;
  States.reserve(count());
  for (int I = 0; I < count(); ++I)
    States << IsChecked(I);
  return States;
}

void TCheckComboBox::SetItemCheck(int Index, bool Checked)
{
  setItemData(Index, Checked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
}

void TCheckComboBox::Changed()
{
  // Only marks the data stale; the work waits for the next Recalculate.
  FCalcText = true;
  update();
}

void TCheckComboBox::SetChecked(int Index, bool Checked)
{
  if (Index < 0 || Index >= count())
    return;
  SetItemCheck(Index, Checked);
  Changed();
  // Emitted even when the tick did not change.
  Q_EMIT CheckClicked();
}

bool TCheckComboBox::IsChecked(int Index) const
{
  return Index >= 0 && Index < count() && itemData(Index, Qt::CheckStateRole).toInt() == Qt::Checked;
}

int TCheckComboBox::AddChecked(const QString& Value, bool Checked)
{
  // Unlike SetChecked, no CheckClicked is emitted.
  addItem(Value);
  const int Index = count() - 1;
  SetItemCheck(Index, Checked);
  Changed();
  return Index;
}

void TCheckComboBox::CheckAll(bool Checked)
{
  for (int I = 0; I < count(); ++I)
    SetItemCheck(I, Checked);
  Changed();
}

QString TCheckComboBox::GetLongString(int Index) const
{
  return LongItemText(itemText(Index));
}

// Not const, because Recalculate may tick the default item.
int TCheckComboBox::CheckedCount()
{
  Recalculate();
  return FCheckedCount;
}

void TCheckComboBox::SetDefaultIndex(int Value)
{
  if (Value == FDefaultIndex)
    return;
  FDefaultIndex = Value;
  // Resetting the count lets the new default apply at the next summary if nothing is ticked.
  FCheckedCount = 0;
  Changed();
}

std::uint32_t TCheckComboBox::Selected() const
{
  return CheckMask(CheckStates());
}

void TCheckComboBox::SetSelected(std::uint32_t Value)
{
  QList<bool> States = CheckStates();
  ApplyCheckMask(States, Value);
  // The count becomes the number of ticks set among the first 32. When that is 0, the next summary
  // may tick the default.
  FCheckedCount = 0;
  for (int I = 0; I < count() && I < 32; ++I) {
    SetItemCheck(I, States[I]);
    FCheckedCount += States[I];
  }
  Changed();
}

TSelected TCheckComboBox::SelectedIndexes() const
{
  TSelected Indexes;
  // Items beyond 256 are not reported, and bits beyond the item count stay clear.
  for (int I = 0; I < count() && I < int(Indexes.size()); ++I)
    Indexes[I] = IsChecked(I);
  return Indexes;
}

void TCheckComboBox::SetSelectedIndexes(const TSelected& Value)
{
  // Unlike SetSelected, the last count is kept, so the default rule still sees the previous
  // summary.
  if (Value == SelectedIndexes())
    return;
  for (int I = 0; I < count() && I < int(Value.size()); ++I)
    SetItemCheck(I, Value[I]);
  Changed();
}

void TCheckComboBox::SetCaption(const QString& Value)
{
  if (Value == FFixedText)
    return;
  FFixedText = Value;
  Changed();
}

void TCheckComboBox::SetHintPrefix(const QString& Value)
{
  if (Value == FHintPrefix)
    return;
  FHintPrefix = Value;
  Changed();
}

void TCheckComboBox::SetColorFocus(TColor Value)
{
  FColorFocus = Value;
  update();
}

void TCheckComboBox::SetColorNotFocus(TColor Value)
{
  FColorNotFocus = Value;
  update();
}

void TCheckComboBox::Recalculate()
{
  if (!FCalcText)
    return;
  FCalcText = false;
  QList<bool> States = CheckStates();
  // The count from the previous summary acts as LastCount. If the user unticks the last item in
  // the open list, that summary still has count 1, so nothing is ticked back and the count becomes
  // 0. The default returns only at a later summary that finds count 0 and no ticks.
  if (const int Tick = DefaultItemToTick(States, FDefaultIndex, FCheckedCount); Tick >= 0) {
    SetItemCheck(Tick, true);
    States[Tick] = true;
  }
  QStringList Items;
  for (int I = 0; I < count(); ++I)
    Items << itemText(I);
  const TCheckSummary Summary = SummarizeChecks(Items, States);
  FCheckedCount = Summary.Count;
  FSummary = Summary.Text;
  // The tool tip is refreshed with every summary, even when a fixed caption hides it.
  setToolTip(FHintPrefix + Summary.Hint);
}

QString TCheckComboBox::SummaryText()
{
  Recalculate();
  // Recalculate runs even under a fixed caption, so the count, tool tip and default tick stay
  // current.
  return FFixedText.isEmpty() ? FSummary : FFixedText;
}

void TCheckComboBox::showPopup()
{
  LimitComboPopupWidth(this);
  QComboBox::showPopup();
}

// Re-marking only when the last summary counted zero gives the default rule a summary with
// LastCount 0.
void TCheckComboBox::hidePopup()
{
  // Closing with nothing ticked brings the default item back.
  if (FCheckedCount == 0)
    Changed();
  QComboBox::hidePopup();
}

void TCheckComboBox::paintEvent(QPaintEvent*)
{
  // The leading blank is drawn but not part of SummaryText.
  const QString Text = QLatin1Char(' ') + SummaryText();
  QStylePainter Painter(this);
  QStyleOptionComboBox Option;
  initStyleOption(&Option);
  // Clearing the text and icon leaves the style to draw only the frame and the arrow; the summary
  // is painted over the edit field below.
  Option.currentText.clear();
  Option.currentIcon = QIcon();
  Painter.drawComplexControl(QStyle::CC_ComboBox, Option);

  const QRect Field =
      style()->subControlRect(QStyle::CC_ComboBox, &Option, QStyle::SC_ComboBoxEditField, this);
  const bool Focused = hasFocus();
  const TColor Back =
      Focused ? StyleColor(scHintGradientEnd, FColorFocus) : StyleColor(scComboBox, FColorNotFocus);
  const TColor Fore = isEnabled() ? StyleFontColor(sfComboBoxItemNormal, clWindowText)
                                  : StyleFontColor(sfComboBoxItemDisabled, clBtnShadow);
  Painter.fillRect(Field, ColorToQColor(Back));
  Painter.setPen(ColorToQColor(Fore));
  // A summary longer than the field is cut with an ellipsis on the right.
  Painter.drawText(Field, Qt::AlignVCenter | Qt::AlignLeft,
                   fontMetrics().elidedText(Text, Qt::ElideRight, Field.width()));
  if (Focused) {
    QStyleOptionFocusRect Focus;
    Focus.initFrom(this);
    Focus.rect = Field;
    Painter.drawPrimitive(QStyle::PE_FrameFocusRect, Focus);
  }
}

bool TCheckComboBox::eventFilter(QObject* Watched, QEvent* Event)
{
  QAbstractItemView* List = view();
  if (Watched == List->viewport()) {
    switch (Event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      // A left press on an item toggles it. The press is then still passed on, so the list's
      // current item follows.
      if (static_cast<QMouseEvent*>(Event)->button() == Qt::LeftButton) {
        const QModelIndex Item = List->indexAt(static_cast<QMouseEvent*>(Event)->position().toPoint());
        if (Item.isValid())
          SetChecked(Item.row(), !IsChecked(Item.row()));
      }
      break;
    case QEvent::MouseButtonRelease:
      // The list stays open, so several items can be ticked in one go.
      return true;
    default:
      break;
    }
  } else if (Watched == List && Event->type() == QEvent::KeyPress &&
             static_cast<QKeyEvent*>(Event)->key() == Qt::Key_Space) {
    if (const QModelIndex Item = List->currentIndex(); Item.isValid())
      SetChecked(Item.row(), !IsChecked(Item.row()));
    // Space is consumed, so the list's own key handling does not run on top of the toggle.
    return true;
  }
  return QComboBox::eventFilter(Watched, Event);
}

// --- TCheckGroupBox ---

TCheckGroupBox::TCheckGroupBox(QWidget* Parent) : TCheckGroupBox(QString(), Parent) {}

// A checkable QGroupBox enables or disables its children with the tick; starting unticked leaves
// them disabled.
TCheckGroupBox::TCheckGroupBox(const QString& Caption, QWidget* Parent) : QGroupBox(Caption, Parent)
{
  setCheckable(true);
  setChecked(false);
}

#include "moc_CheckBoxes.cpp"

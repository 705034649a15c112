/*
 * Keeps a combo box's item list as a most-recent-first history and picks the box's style by how
 * many items it has. Load and Add copy the box's items into a list, let the list helpers change
 * that list, and write it back only when it differs. They then make the box editable, select the
 * first item and switch the style. Save passes the items straight to the file helper. The
 * arrowless proxy style is parented to its box and is deleted again when the box gets its
 * drop-down back.
 */
#include "dialogs/ComboHistory.h"

#include "common/ListUtils.h"
#include "dialogs/StyleUtils.h"

#include <QComboBox>
#include <QProxyStyle>
#include <QStringList>
#include <QStyleOptionComboBox>

namespace {

// Key prefix for the stored entries, which therefore read History0, History1 and so on.
const QString HistoryPrefix = QStringLiteral("History");

// The simple style: an editable box of the application's style whose
// drop-down button has no room, so the edit field fills the box and no click
// opens the list. It belongs to its box.
class TSimpleComboStyle : public QProxyStyle
{
public:
  // Wraps a fresh application style and is parented to Box, so it lives with that box;
  // SetSimpleComboStyle recognises it by its type.
  explicit TSimpleComboStyle(QComboBox* Box) : QProxyStyle(NewApplicationStyle()) { setParent(Box); }

  QRect subControlRect(ComplexControl Control, const QStyleOptionComplex* Option, SubControl Sub,
                       const QWidget* Widget) const override
  {
    QRect Rect = QProxyStyle::subControlRect(Control, Option, Sub, Widget);
    if (Control != CC_ComboBox)
      return Rect;
    // An empty arrow rectangle leaves the button no area to click. The edit field then mirrors its
    // left inset on the right: a field starting 4 px into a box whose right edge is 199 ends at
    // 195.
    if (Sub == SC_ComboBoxArrow)
      return {};
    // As far from the right edge as from the left.
    if (Sub == SC_ComboBoxEditField)
      Rect.setRight(Option->rect.right() - (Rect.left() - Option->rect.left()));
    return Rect;
  }

  void drawComplexControl(ComplexControl Control, const QStyleOptionComplex* Option, QPainter* Painter,
                          const QWidget* Widget) const override
  {
    // Paints from a copy of the option with the arrow sub-control cleared, so the base style draws
    // no button; anything that is not a combo box is passed through unchanged.
    if (const auto* Combo = qstyleoption_cast<const QStyleOptionComboBox*>(Option);
        Combo && Control == CC_ComboBox) {
      QStyleOptionComboBox Plain(*Combo);
      Plain.subControls &= ~SC_ComboBoxArrow;
      QProxyStyle::drawComplexControl(Control, &Plain, Painter, Widget);
      return;
    }
    QProxyStyle::drawComplexControl(Control, Option, Painter, Widget);
  }
};

QStringList ItemsOf(const QComboBox* Box)
{
  QStringList Items;
  Items.reserve(Box->count());
  for (int I = 0; I < Box->count(); ++I)
    Items << Box->itemText(I);
  return Items;
}

// Rebuilds the box only when the texts differ, so an unchanged history leaves items, selection and
// edit text alone.
void SetItems(QComboBox* Box, const QStringList& Items)
{
  if (Items == ItemsOf(Box))
    return;
  Box->clear();
  Box->addItems(Items);
}

// A negative Count means the drop-down count: -1 with maxVisibleItems 10 gives 10, while 0 stays
// 0.
int CountOf(const QComboBox* Box, int Count)
{
  return Count < 0 ? Box->maxVisibleItems() : Count;
}

// Selects the first item and gives the box the style its item count asks for.
void SelectFirstAndStyle(QComboBox* Box)
{
  // Made editable first, because setEditText has no effect on a box without an edit field.
  Box->setEditable(true);
  if (Box->count() > 0) {
    Box->setCurrentIndex(0);
    Box->setEditText(Box->itemText(0));
  }
  // Zero or one item gets the plain field; two or more get the drop-down.
  SetSimpleComboStyle(Box, Box->count() <= 1);
}

} // namespace

void LoadComboHistory(const QString& FileName, const QString& Section, QComboBox* Box, int Count,
                      bool Unescape)
{
  QStringList Items = ItemsOf(Box);
  // The current items go in as the starting list, so a missing section leaves them as they are.
  LoadHistoryFromFile(FileName, Section, HistoryPrefix, Items, CountOf(Box, Count), Unescape);
  SetItems(Box, Items);
  SelectFirstAndStyle(Box);
}

void SaveComboHistory(const QString& FileName, const QString& Section, bool Erase, QComboBox* Box, int Count,
                      bool Escape)
{
  SaveHistoryToFile(FileName, Section, HistoryPrefix, Erase, ItemsOf(Box), CountOf(Box, Count), Escape);
}

void AddToComboHistory(QComboBox* Box, const QString& Text)
{
  QStringList Items = ItemsOf(Box);
  // Trimmed to the drop-down count, whatever Count was used when loading.
  InsertIntoHistory(Items, Text, Box->maxVisibleItems());
  SetItems(Box, Items);
  SelectFirstAndStyle(Box);
}

void AddComboTextToHistory(QComboBox* Box)
{
  AddToComboHistory(Box, Box->currentText());
}

void SetSimpleComboStyle(QComboBox* Box, bool Simple)
{
  // Only the proxy from this file counts as simple; any other style, including a shared one, is
  // treated as the drop-down form.
  auto* Style = dynamic_cast<TSimpleComboStyle*>(Box->style());
  if (Simple && !Style) {
    Box->setStyle(new TSimpleComboStyle(Box));
  } else if (!Simple && Style) {
    // The box is reset to the application style before the proxy is freed, so it never keeps a
    // pointer to a deleted style.
    Box->setStyle(nullptr);
    delete Style;
  }
}

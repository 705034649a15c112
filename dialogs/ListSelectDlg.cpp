#include "dialogs/ListSelectDlg.h"

#include "common/Exceptions.h"
#include "dialogs/ShowMessageDlg.h"
#include "dialogs/WinUtils.h"

#include <QFontMetrics>
#include <QListWidget>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QResizeEvent>

#include <algorithm>

namespace {

constexpr int DesignWidth = 304;
constexpr int DesignHeight = 242;
constexpr int ObjectRole = Qt::UserRole;
// The background of the selected entry: light blue.
constexpr TColor SelectedColor = 0xF0CAA6;

// Draws every entry 17 pixels high: the selected one on light blue, the
// others on the list's colour; the text inset by 18 % of the entry's height.
class TListSelectDelegate : public QStyledItemDelegate
{
public:
  TListSelectDelegate(const TColor& BakColor, QObject* Parent)
      : QStyledItemDelegate(Parent), FBakColor(BakColor)
  {
  }

  QSize sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const override
  {
    return {QStyledItemDelegate::sizeHint(Option, Index).width(), ListSelectItemHeight};
  }

  void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override
  {
    const QRect Rect = Option.rect;
    const bool Selected = Option.state & QStyle::State_Selected;
    // Black on light blue; the other entries take the style's list text
    // colour, which is black in the light style and stays readable in the
    // dark one.
    Painter->fillRect(Rect, ColorToQColor(Selected ? SelectedColor : FBakColor));
    if (Option.state & QStyle::State_HasFocus) {
      QStyleOptionFocusRect Focus;
      Focus.QStyleOption::operator=(Option);
      Option.widget->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &Focus, Painter, Option.widget);
    }
    const TColor Text = Selected ? TColor(0) : StyleFontColor(sfListItemTextNormal, 0);
    const int Margin = MulDiv(Rect.height(), 18, 100);
    Painter->setPen(ColorToQColor(Text));
    Painter->setFont(Option.font);
    Painter->drawText(Rect.adjusted(Margin, Margin, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                      Index.data(Qt::DisplayRole).toString());
  }

private:
  const TColor& FBakColor;
};

bool TextLess(const QString& A, const QString& B)
{
  return A.compare(B, Qt::CaseInsensitive) < 0;
}

} // namespace

QSize ListSelectSize(int TextWidth, int MinWidth, int Count, int AHeight)
{
  const int Width = TextWidth + 11 < MinWidth ? MinWidth : TextWidth + 22;
  const int Rows = Count * ListSelectItemHeight;
  const int Height = AHeight != 0 && AHeight < Rows ? AHeight : Rows + 6;
  return {Width, Height};
}

TListSelectDialog::TListSelectDialog(QWidget* AOwner)
    : QWidget(AOwner, Qt::Popup | Qt::FramelessWindowHint), FBakColor(clWindow)
{
  setObjectName(QStringLiteral("ListSelectDialog"));
  // The entries are 17 pixels high whatever the program's font: the form's
  // 8-point font fits them.
  QFont Small = font();
  Small.setPointSize(8);
  setFont(Small);
  resize(DesignWidth, DesignHeight);

  lbSelect = new QListWidget(this);
  lbSelect->setObjectName(QStringLiteral("lbSelect"));
  lbSelect->setSelectionMode(QAbstractItemView::SingleSelection);
  lbSelect->setUniformItemSizes(true);
  lbSelect->setItemDelegate(new TListSelectDelegate(FBakColor, lbSelect));
  lbSelect->setGeometry(rect());

  connect(lbSelect, &QListWidget::itemClicked, this, &TListSelectDialog::Choose);
  connect(lbSelect, &QListWidget::itemActivated, this, &TListSelectDialog::Choose);
}

void TListSelectDialog::SetBakColor(TColor Value)
{
  if (Value == FBakColor)
    return;
  FBakColor = Value;
  lbSelect->viewport()->update();
}

void TListSelectDialog::SetSorted(bool Value)
{
  if (Value == FSorted)
    return;
  FSorted = Value;
  if (!FSorted)
    return;
  QList<QListWidgetItem*> Items;
  while (lbSelect->count() > 0)
    Items.append(lbSelect->takeItem(0));
  std::stable_sort(Items.begin(), Items.end(), [](const QListWidgetItem* A, const QListWidgetItem* B) {
    return TextLess(A->text(), B->text());
  });
  for (QListWidgetItem* Item : Items)
    lbSelect->addItem(Item);
}

void TListSelectDialog::Clear()
{
  lbSelect->clear();
}

void TListSelectDialog::Assign(const QList<TListSelectItem>& AItems, int AIndex)
{
  lbSelect->clear();
  for (const TListSelectItem& Entry : AItems) {
    auto* Item = new QListWidgetItem(Entry.Text);
    Item->setData(ObjectRole, Entry.Object);
    Insert(Item);
  }
  if (AIndex >= 0 && AIndex < lbSelect->count())
    lbSelect->setCurrentRow(AIndex);
}

void TListSelectDialog::Add(const QString& AItem)
{
  auto* Item = new QListWidgetItem(AItem);
  Item->setData(ObjectRole, Insert(Item));
}

void TListSelectDialog::AddItem(const QString& AItem, int AIndex)
{
  auto* Item = new QListWidgetItem(AItem);
  Item->setData(ObjectRole, AIndex);
  Insert(Item);
}

void TListSelectDialog::AddList(const QStringList& AItems, const QString& Prefix)
{
  for (const QString& Text : AItems)
    AddItem(Prefix + Text, 0);
}

QString TListSelectDialog::GetItem(int Index) const
{
  const QListWidgetItem* Item = lbSelect->item(Index);
  return Item ? Item->text() : QString();
}

void TListSelectDialog::ShowList(const QPoint& APos, int AHeight)
{
  const int Count = lbSelect->count();
  if (Count == 0)
    return;
  const QFontMetrics Metrics(lbSelect->font());
  int TextWidth = 0;
  for (int Row = 0; Row < Count; ++Row)
    TextWidth = std::max(TextWidth, Metrics.horizontalAdvance(lbSelect->item(Row)->text()));
  resize(ListSelectSize(TextWidth, FWidth, Count, AHeight));
  PlaceFormAt(this, APos, false);
  show();
  lbSelect->setFocus();
}

void TListSelectDialog::showEvent(QShowEvent* Event)
{
  QWidget::showEvent(Event);
  CenterFormAsPlaced(this, dmActiveForm);
  KeepFormOnMonitor(this);
}

void TListSelectDialog::resizeEvent(QResizeEvent* Event)
{
  QWidget::resizeEvent(Event);
  lbSelect->setGeometry(0, 0, Event->size().width(), Event->size().height());
}

int TListSelectDialog::Insert(QListWidgetItem* Item)
{
  int Row = lbSelect->count();
  if (FSorted) {
    // After the entries of equal text, so that equal texts keep their order.
    int Low = 0;
    while (Low < Row) {
      const int Middle = (Low + Row) / 2;
      if (TextLess(Item->text(), lbSelect->item(Middle)->text()))
        Row = Middle;
      else
        Low = Middle + 1;
    }
  }
  lbSelect->insertItem(Row, Item);
  return Row;
}

void TListSelectDialog::Choose(QListWidgetItem* Item)
{
  // A click may also activate the entry; the first of the two chooses.
  if (!isVisible())
    return;
  hide();
  if (!FOnSelect || !Item || !Item->isSelected())
    return;
  try {
    FOnSelect(Item->data(ObjectRole).toInt());
  } catch (const EKeldraError& E) {
    ErrorDialog(E.Message());
  }
}

#include "dialogs/ListSelectDlg.h"

#include "common/Exceptions.h"
#include "dialogs/ShowMessageDlg.h"
#include "dialogs/WinUtils.h"

#include <QFontMetrics>
#include <QListWidget>
#include <QScrollBar>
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

int ListSelectItemHeightOf(const QFontMetrics& Metrics);

// Draws every entry as high as the list's font needs and at least 17 pixels:
// the selected one on light blue, the others on the list's colour; the text
// inset by 18 % of the entry's height at the left, centred in its height and
// cut with "..." when it is too wide.
class TListSelectDelegate : public QStyledItemDelegate
{
public:
  TListSelectDelegate(const TColor& BakColor, QObject* Parent)
      : QStyledItemDelegate(Parent), FBakColor(BakColor)
  {
  }

  QSize sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const override
  {
    return {QStyledItemDelegate::sizeHint(Option, Index).width(), ListSelectItemHeightOf(Option.fontMetrics)};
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
    const QRect TextRect = Rect.adjusted(Margin, 0, -Margin, 0);
    Painter->setPen(ColorToQColor(Text));
    Painter->setFont(Option.font);
    Painter->drawText(TextRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      Option.fontMetrics.elidedText(Index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                    TextRect.width()));
  }

private:
  const TColor& FBakColor;
};

int ListSelectItemHeightOf(const QFontMetrics& Metrics)
{
  return std::max(ListSelectItemHeight, Metrics.height() + 4);
}

bool TextLess(const QString& A, const QString& B)
{
  return A.compare(B, Qt::CaseInsensitive) < 0;
}

} // namespace

QSize ListSelectSize(int TextWidth, int MinWidth, int Count, int AHeight, int ItemHeight, int ScrollBarWidth,
                     const QSize& Limit)
{
  int Width = TextWidth + 11 < MinWidth ? MinWidth : TextWidth + 22;
  const int Rows = Count * ItemHeight;
  int Height = AHeight != 0 && AHeight < Rows ? AHeight : Rows + 6;
  if (!Limit.isEmpty())
    Height = std::min(Height, Limit.height());
  if (Height < Rows + 6)
    Width += ScrollBarWidth;
  if (!Limit.isEmpty())
    Width = std::min(Width, Limit.width());
  return {Width, Height};
}

TListSelectDialog::TListSelectDialog(QWidget* AOwner)
    : QWidget(AOwner, Qt::Popup | Qt::FramelessWindowHint), FBakColor(clWindow)
{
  setObjectName(QStringLiteral("ListSelectDialog"));
  resize(DesignWidth, DesignHeight);

  lbSelect = new QListWidget(this);
  lbSelect->setObjectName(QStringLiteral("lbSelect"));
  lbSelect->setSelectionMode(QAbstractItemView::SingleSelection);
  lbSelect->setUniformItemSizes(true);
  // The list is as wide as its entries; none ever needs to scroll sideways.
  lbSelect->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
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
  const int ItemHeight = ListSelectItemHeightOf(Metrics);
  // As wide as a dialog may be, as high as the work area.
  const QSize Size = ListSelectSize(TextWidth, FWidth, Count, AHeight, ItemHeight,
                                    lbSelect->verticalScrollBar()->sizeHint().width(),
                                    {DialogSizeLimit(this).width(), DialogSizeLimit(this, 100).height()});
  resize(Size);
  // An entry cut to the width shows its whole text as a tool tip.
  const int Room =
      Size.width() - 22 -
      (Size.height() < Count * ItemHeight + 6 ? lbSelect->verticalScrollBar()->sizeHint().width() : 0);
  for (int Row = 0; Row < Count; ++Row) {
    QListWidgetItem* Item = lbSelect->item(Row);
    Item->setToolTip(Metrics.horizontalAdvance(Item->text()) > Room ? Item->text() : QString());
  }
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

#include "moc_ListSelectDlg.cpp"

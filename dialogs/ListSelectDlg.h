#pragma once

#include "dialogs/StyleUtils.h"

#include <QList>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QListWidget;
class QListWidgetItem;

// Every entry of the pop-up list is 17 pixels high, or as high as the
// program's font needs.
inline constexpr int ListSelectItemHeight = 17;

// The client size of the pop-up list for Count entries of ItemHeight pixels
// whose widest text is TextWidth pixels: MinWidth when TextWidth + 11 <
// MinWidth, else TextWidth + 22; AHeight when it is not 0 and less than
// Count x ItemHeight, else Count x ItemHeight + 6. Limit (when not empty)
// caps both. A list that scrolls is wider by ScrollBarWidth, within Limit, so
// that its entries keep their room beside the scroll bar.
QSize ListSelectSize(int TextWidth, int MinWidth, int Count, int AHeight,
                     int ItemHeight = ListSelectItemHeight, int ScrollBarWidth = 0, const QSize& Limit = {});

// One entry: its text and the number reported when it is chosen.
struct TListSelectItem
{
  QString Text;
  int Object = 0;
};

// Called with the number of the entry chosen.
using TOnSelect = std::function<void(int AIndex)>;

// A borderless list in the program's font that drops down at a screen point
// like a menu, as large as its entries within the work area (an entry too
// wide for it shows its end as "..." and the whole text as a tool tip):
// clicking
// an entry (or Enter on it) reports the entry's number through OnSelect and
// hides the list; clicking elsewhere or Escape hides it and reports nothing.
// Its owner creates it once and shows it again and again. The entries come
// from the caller and are not translated.
class TListSelectDialog : public QWidget
{
  Q_OBJECT

public:
  explicit TListSelectDialog(QWidget* AOwner = nullptr);

  // The list's background colour.
  TColor BakColor() const { return FBakColor; }
  void SetBakColor(TColor Value);

  // Sorted lists keep their entries in order of their texts, compared
  // without regard to case; a list starts sorted.
  bool Sorted() const { return FSorted; }
  void SetSorted(bool Value);

  // The least client width ShowList gives the list; 0 at first.
  int Width() const { return FWidth; }
  void SetWidth(int Value) { FWidth = Value; }

  void SetOnSelect(TOnSelect Handler) { FOnSelect = std::move(Handler); }

  void Clear();
  // The entries become AItems; AIndex >= 0 selects the entry at that
  // position.
  void Assign(const QList<TListSelectItem>& AItems, int AIndex);
  // Appends AItem numbered with the position (0-based) at which the list put
  // it.
  void Add(const QString& AItem);
  // Appends AItem numbered AIndex.
  void AddItem(const QString& AItem, int AIndex);
  // Appends Prefix + each of AItems, numbered 0.
  void AddList(const QStringList& AItems, const QString& Prefix);
  // The text at position Index; empty when there is none.
  QString GetItem(int Index) const;

  // Sizes the list to its entries (ListSelectSize, AHeight limiting the
  // height) and shows it at APos; nothing when it is empty.
  void ShowList(const QPoint& APos, int AHeight);

protected:
  void showEvent(QShowEvent* Event) override;
  // The list fills the form.
  void resizeEvent(QResizeEvent* Event) override;

private:
  // Puts Item at its place and returns its position.
  int Insert(QListWidgetItem* Item);
  void Choose(QListWidgetItem* Item);

  QListWidget* lbSelect;
  TColor FBakColor;
  bool FSorted = true;
  int FWidth = 0;
  TOnSelect FOnSelect;
};

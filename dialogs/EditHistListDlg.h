#pragma once

#include "dialogs/TKeldraDialog.h"

#include <QList>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <functional>

class QGroupBox;
class QListWidget;
class QPushButton;
class QToolButton;

// One entry of an edited list: its text and a key of the caller's (an index,
// an id, a pointer), which travels with the text and means nothing here. A
// caller that keeps objects for its entries finds by the keys which entries
// are gone and frees their objects itself.
struct TListEntry
{
  QString Text;
  QVariant Key;
  bool operator==(const TListEntry&) const = default;
};
using TListEntries = QList<TListEntry>;

// --- Plain logic ---

// Moves the entries at the indexes Selected one place up (down). A block of
// selected entries at the top (bottom) stays where it is, and selected
// entries never pass each other. Returns the new indexes of the selected
// entries in ascending order.
template <typename T> QList<int> MoveEntriesUp(QList<T>& Entries, QList<int> Selected);
template <typename T> QList<int> MoveEntriesDown(QList<T>& Entries, QList<int> Selected);

// Removes the entries at the indexes Selected and returns the index that is
// current afterwards: Current, or the last index when Current is now past the
// end; -1 for an empty list.
template <typename T> int RemoveEntries(QList<T>& Entries, const QList<int>& Selected, int Current);

// Why the entry at Index may not take the text NewText: "" when it may; the
// message when NewText is empty or another entry has it already (compared
// without regard to case; the entry's own text in other letter case is fine).
QString HistoryEditError(const QStringList& Texts, int Index, const QString& NewText);

// --- The form ---

// Shows Desc in Text above List, a list that takes the rest of the width and
// height of Form: Text wraps within the width the form may take beside its
// other columns and scrolls beyond a third of the screen's height; an empty
// Desc hides Text. Form takes its Designed size, grown as far as the text
// needs.
void ShowDescription(TKeldraDialog* Form, TDialogText* Text, const QWidget* List, const QString& Desc,
                     const QSize& Designed);

// The group box titled Caption that holds the arrow buttons moving the
// selected entries up and down (UpBtn, DownBtn), centred side by side.
QGroupBox* NewMoveGroup(QWidget* Parent, const QString& Caption, QToolButton*& Up, QToolButton*& Down);

// Lets the user tidy a list such as a history: remove entries, edit one entry
// and move entries up and down. The caller's list changes only on OK.
class TEditHistListDialog : public TKeldraDialog
{
  Q_OBJECT

public:
  explicit TEditHistListDialog(QWidget* Parent = nullptr);

  // APos with a negative coordinate centres the form on the screen. ADelete
  // and AEdit offer removing and editing. AIndex in range selects that entry
  // at the start. On OK HList takes the kept entries in their new order with
  // their keys, and AIndex becomes, with AEdit, the current entry (-1 for
  // none), else the new index of the entry selected at the start (-1 when it
  // was removed; left alone when none was). On Cancel nothing changes.
  bool Execute(const QPoint& APos, const QString& Titel, const QString& Desc, TListEntries& HList,
               bool ADelete, bool AEdit, int& AIndex);

private:
  void Refill(const QList<int>& Selected, int Current);
  QList<int> SelectedRows() const;
  void DeleteClick();
  void EditClick();
  // The selected entries one row up (Up) or down, staying selected.
  void MoveSelected(bool Up);

  TDialogText* lbDesc;
  QListWidget* lbxStringList;
  QPushButton* btnEdit;
  QPushButton* btnDelete;
  QGroupBox* gbxMove;
  QToolButton* UpBtn;
  QToolButton* DownBtn;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
  TListEntries FEntries;
  QSize FDesignSize;
};

// Execute on a form of its own. Unattended it answers Cancel: false, nothing
// changed.
bool EditHistoryListEx(const QPoint& APos, const QString& Titel, const QString& Desc, TListEntries& HList,
                       bool ADelete, bool AEdit, int& AIndex);
// Removing allowed, editing not, no entry selected at the start.
bool EditHistoryList(const QPoint& APos, const QString& Titel, const QString& Desc, QStringList& HList);

// --- Templates ---

template <typename T> QList<int> MoveEntriesUp(QList<T>& Entries, QList<int> Selected)
{
  std::sort(Selected.begin(), Selected.end());
  int Limit = 0;
  for (int& Index : Selected) {
    if (Index > Limit && Index < Entries.size()) {
      Entries.swapItemsAt(Index, Index - 1);
      --Index;
    }
    if (Index == Limit)
      ++Limit;
  }
  return Selected;
}

template <typename T> QList<int> MoveEntriesDown(QList<T>& Entries, QList<int> Selected)
{
  std::sort(Selected.begin(), Selected.end(), std::greater<int>());
  int Limit = int(Entries.size()) - 1;
  for (int& Index : Selected) {
    if (Index >= 0 && Index < Limit) {
      Entries.swapItemsAt(Index, Index + 1);
      ++Index;
    }
    if (Index == Limit)
      --Limit;
  }
  std::reverse(Selected.begin(), Selected.end());
  return Selected;
}

template <typename T> int RemoveEntries(QList<T>& Entries, const QList<int>& Selected, int Current)
{
  QList<int> Rows = Selected;
  std::sort(Rows.begin(), Rows.end(), std::greater<int>());
  Rows.erase(std::unique(Rows.begin(), Rows.end()), Rows.end());
  for (const int Row : Rows)
    if (Row >= 0 && Row < Entries.size())
      Entries.removeAt(Row);
  if (Entries.isEmpty())
    return -1;
  return std::min(Current, int(Entries.size()) - 1);
}

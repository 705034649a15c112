/*
 * A flat table model over one folder of TZipFolderTree. ShowNodeFiles copies the folder's file
 * items into FListOrder and FRows, and each view call maps a row through FRows to an item of the
 * tree's source list, reading only what the asked role needs. A header click rebuilds FRows from
 * FListOrder, with each key made once, and moves the persistent indexes to the new rows. Resets
 * and selection changes follow the tree's signals, and every read of the list needs the tree to
 * have a source while rows exist.
 */
#include "restore/core/ZipFileRows.h"

#include "common/KeldraUtils.h"
#include "common/PathUtils.h"
#include "common/StringUtils.h"
#include "restore/core/RestoreRules.h"

#include <QHash>

#include <algorithm>

namespace {

// Ordinal, ASCII letters without regard to case: other letters sort by their
// character codes.
int CompareText(const QString& A, const QString& B)
{
  // Only 'A' to 'Z' are folded, so "abc" and "ABC" compare equal, while an accented letter keeps
  // its own code and differs from its upper case.
  const auto Fold = [](char16_t C) { return C >= u'A' && C <= u'Z' ? char16_t(C + 32) : C; };
  const qsizetype Length = std::min(A.size(), B.size());
  for (qsizetype i = 0; i < Length; ++i) {
    const char16_t X = Fold(A[i].unicode());
    const char16_t Y = Fold(B[i].unicode());
    if (X != Y)
      return X < Y ? -1 : 1;
  }
  // When one text is a prefix of the other, the shorter comes first: "ab" sorts before "abc".
  return A.size() == B.size() ? 0 : A.size() < B.size() ? -1 : 1;
}

// Only operator< is used, so any key type with an ordering works. Both false means the keys are
// equal and the result is 0.
template <typename T> int CompareValue(const T& A, const T& B)
{
  return A < B ? -1 : B < A ? 1 : 0;
}

// The tests run in order, so a link is never shown as a folder, and a folder's encryption and
// compression flags are never looked at.
int StateImage(const TFileTransferInfo& Info)
{
  int Image = 0;
  if (Info.FType == ftLink)
    Image = 2;
  else if (IsFolderEntry(Info.FType, true))
    Image = 10;
  else if (Info.Encrypted)
    Image = Info.Compressed ? 8 : 6;
  else if (Info.Compressed)
    Image = 4;
  return Image + (Info.IsSelected ? 1 : 0);
}

} // namespace

TZipFileRows::TZipFileRows(TZipFolderTree& Tree, QObject* Parent) : QAbstractTableModel(Parent), FTree(Tree)
{
  // A new source invalidates every item number held in FListOrder and FRows, so they are dropped
  // inside the tree's own reset bracket, along with the sort.
  connect(&Tree, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
    beginResetModel();
    FListOrder.clear();
    FRows.clear();
    FColumn = -1;
    FReverse = false;
  });
  connect(&Tree, &QAbstractItemModel::modelReset, this, [this] { endResetModel(); });
  // A folder's selection changes its files' check boxes.
  connect(&Tree, &QAbstractItemModel::dataChanged, this, [this] {
    // A folder toggle can change the selection of any file shown, so every row is repainted. With
    // no rows, index(-1, ...) would be invalid, hence the check.
    if (!FRows.empty())
      Q_EMIT dataChanged(index(0, 0), index(int(FRows.size()) - 1, fcSize),
                         {Qt::CheckStateRole, StateImageRole});
  });
}

// Any earlier sort is dropped. An invalid index, or one from another model, gives an empty list,
// because NodeFiles returns no files for it.
void TZipFileRows::ShowNodeFiles(const QModelIndex& Node)
{
  beginResetModel();
  FNode = Node;
  FListOrder = FTree.NodeFiles(Node);
  FRows = FListOrder;
  FColumn = -1;
  FReverse = false;
  endResetModel();
}

int TZipFileRows::Item(int Row) const
{
  return Row >= 0 && Row < int(FRows.size()) ? FRows[std::size_t(Row)] : -1;
}

// The current selection is read from the list and its opposite is set through the tree, which
// updates the folder counts and states. The tree then signals, and the rows repaint through the
// constructor's connection.
void TZipFileRows::ToggleFileSelection(int Row)
{
  const int Index = Item(Row);
  if (Index >= 0 && FTree.Source())
    FTree.SetFileSelected(Index, !FTree.Source()->GetSelected(Index));
}

// Keys[i] belongs to FListOrder[i]. Reversing negates the result, so equal keys still compare as 0
// and keep list order both ways. Sizes 5, 3, 5 give positions 1, 0, 2 ascending and 0, 2, 1
// reversed.
template <typename T>
void TZipFileRows::SortRowsBy(const std::vector<T>& Keys, int (*Compare)(const T&, const T&))
{
  // Positions in FListOrder, ordered by their keys; equal keys keep list order.
  std::vector<int> Order(FListOrder.size());
  for (std::size_t i = 0; i < Order.size(); ++i)
    Order[i] = int(i);
  std::stable_sort(Order.begin(), Order.end(), [&](int A, int B) {
    const int Result = Compare(Keys[std::size_t(A)], Keys[std::size_t(B)]);
    return (FReverse ? -Result : Result) < 0;
  });
  FRows.resize(Order.size());
  for (std::size_t i = 0; i < Order.size(); ++i)
    FRows[i] = FListOrder[std::size_t(Order[i])];
}

// Needs a source in the tree. Any column other than Name and Date sorts by size.
void TZipFileRows::SortRows()
{
  // Each row's key is made once, not at every comparison.
  const TFileTransferList& List = *FTree.Source();
  switch (FColumn) {
  case fcName: {
    std::vector<QString> Keys;
    Keys.reserve(FListOrder.size());
    for (const int Item : FListOrder)
      Keys.push_back(List.Strings(Item));
    SortRowsBy<QString>(Keys, CompareText);
    break;
  }
  case fcDate: {
    std::vector<TDateTime> Keys;
    Keys.reserve(FListOrder.size());
    for (const int Item : FListOrder)
      Keys.push_back(List.GetTimeStamp(Item));
    SortRowsBy<TDateTime>(Keys, CompareValue<TDateTime>);
    break;
  }
  default: {
    std::vector<std::int64_t> Keys;
    Keys.reserve(FListOrder.size());
    for (const int Item : FListOrder)
      Keys.push_back(List.GetUSize(Item));
    SortRowsBy<std::int64_t>(Keys, CompareValue<std::int64_t>);
    break;
  }
  }
}

void TZipFileRows::ColumnClicked(int Column)
{
  if (FRows.empty() || Column < fcName || Column > fcSize)
    return;
  // A first click on a column sorts ascending, a second click descends, and a third ascends again.
  // Any other column starts ascending.
  FReverse = Column == FColumn && !FReverse;
  FColumn = Column;

  Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  // Rows move during the sort, so each persistent index is first turned into its item. After
  // sorting, the item's new row is looked up; an item that is no longer listed gets row -1, which
  // is an invalid index.
  const QModelIndexList Before = persistentIndexList();
  std::vector<int> Items;
  for (const QModelIndex& Index : Before)
    Items.push_back(Item(Index.row()));
  SortRows();
  QHash<int, int> RowOf;
  for (int Row = 0; Row < int(FRows.size()); ++Row)
    RowOf.insert(FRows[std::size_t(Row)], Row);
  QModelIndexList After;
  for (qsizetype i = 0; i < Before.size(); ++i)
    After << index(RowOf.value(Items[std::size_t(i)], -1), Before[i].column());
  changePersistentIndexList(Before, After);
  Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

QString TZipFileRows::StateText(int Row) const
{
  const int Index = Item(Row);
  if (Index < 0)
    return QString();
  const TFileTransferList& List = *FTree.Source();
  return RestoreText("File") + QStringLiteral(": ") + List.Strings(Index) + QStringLiteral(" - ") +
         (List.GetSelected(Index) ? RestoreText("Selected!") : RestoreText("Not selected!"));
}

QString TZipFileRows::RestoreToText(int Row, const QString& Target) const
{
  const int Index = Item(Row);
  if (Index < 0)
    return QString();
  return RestoreText("Restore to: ") + JoinPath(Target, FTree.Source()->GetFileTransferInfo(Index).FDest);
}

// A flat table: only the invisible root has rows.
int TZipFileRows::rowCount(const QModelIndex& Parent) const
{
  return Parent.isValid() ? 0 : int(FRows.size());
}

int TZipFileRows::columnCount(const QModelIndex& Parent) const
{
  return Parent.isValid() ? 0 : 3;
}

QVariant TZipFileRows::data(const QModelIndex& Index, int Role) const
{
  const int Entry = Item(Index.row());
  // An index from another model could point at an unrelated row, so it is refused.
  if (Entry < 0 || Index.model() != this)
    return QVariant();
  // A file of an archive is made for the asking: only what the role needs.
  const TFileTransferList& List = *FTree.Source();
  switch (Role) {
  case Qt::DisplayRole:
    // As the log writes it: a byte that is no UTF-8 or a control character
    // escaped.
    if (Index.column() == fcName)
      return LogName(List.Strings(Entry));
    if (Index.column() == fcDate)
      return LocalDateTimeText(List.GetTimeStamp(Entry));
    // The size column, and any column beyond it, shows the size.
    return FormatSizeBySettings(List.GetUSize(Entry), false);
  case Qt::CheckStateRole:
    if (Index.column() == fcName)
      return List.GetSelected(Entry) ? Qt::Checked : Qt::Unchecked;
    return QVariant();
  case StateImageRole:
    return StateImage(List.GetFileTransferInfo(Entry));
  case ItemRole:
    return Entry;
  default:
    return QVariant();
  }
}

QVariant TZipFileRows::headerData(int Section, Qt::Orientation Orientation, int Role) const
{
  if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole)
    return QVariant();
  switch (Section) {
  case fcName:
    return RestoreText("Name");
  case fcDate:
    return RestoreText("Date");
  case fcSize:
    return RestoreText("Size");
  default:
    return QVariant();
  }
}

#pragma once

#include "restore/core/ZipFolderTree.h"

#include <QAbstractTableModel>
#include <QPersistentModelIndex>

#include <vector>

// The file list of the zip page: the files of the folder chosen in the
// folder tree, one row each, with the columns Name, Date and Size. A click
// on a column header sorts by it, ascending, or descending when it is the
// column sorted last. A file's check box selects it; the folder tree
// follows. Rows keep a file's item: sorting and selection never copy one.
//
// DisplayRole gives the texts, CheckStateRole (column 0) the selection,
// StateImageRole the row's state image, ItemRole the item.
class TZipFileRows : public QAbstractTableModel
{
public:
  enum TColumn
  {
    fcName,
    fcDate,
    fcSize
  };
  enum TRole
  {
    // 2 a link, 10 a folder, 8 enciphered and compressed, 6 enciphered, 4
    // compressed, else 0; one more when selected.
    StateImageRole = Qt::UserRole + 1,
    ItemRole
  };

  // Rows of the folders of Tree, which must outlive this model. A new source
  // in the tree empties the list.
  explicit TZipFileRows(TZipFolderTree& Tree, QObject* Parent = nullptr);

  // Shows the files of the folder Node, in list order, unsorted.
  void ShowNodeFiles(const QModelIndex& Node);
  const QPersistentModelIndex& Node() const { return FNode; }
  // The item of Row; -1 outside the list.
  int Item(int Row) const;
  void ToggleFileSelection(int Row);
  // A click on the header of Column (nothing happens without rows).
  void ColumnClicked(int Column);
  // The column sorted by, -1 while the rows are in list order.
  int SortColumn() const { return FColumn; }
  bool Reversed() const { return FReverse; }

  // "File: <name> - Selected!" or "... - Not selected!", as F11 tells it.
  QString StateText(int Row) const;
  // "Restore to: " + where the row's file is restored below Target.
  QString RestoreToText(int Row, const QString& Target) const;

  // QAbstractItemModel
  int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;

private:
  // FRows: FListOrder sorted by FColumn and FReverse.
  void SortRows();
  template <typename T> void SortRowsBy(const std::vector<T>& Keys, int (*Compare)(const T&, const T&));

  TZipFolderTree& FTree;
  QPersistentModelIndex FNode;
  std::vector<int> FListOrder; // the folder's files in list order
  std::vector<int> FRows;      // the rows as shown
  int FColumn = -1;
  bool FReverse = false;
};

#pragma once

#include "restore/core/KeldraFileList.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QString>

#include <memory>
#include <vector>

// The folder tree of the zip page over the items of a loaded source
// (TZipSource::List), and the selection rules of folders and files. The
// IsSelected flags of the items are the selection a restore reads; the
// states of the nodes show it.
//
// One top-level node, named after the ftRoot item, stands for the top
// folder; below it one node per folder name of the folder items' FDest. A
// node holds the files of its folder item (none for a folder that only
// leads to others). With counts shown (at most MaxCountedFolders folder
// items), a node reads "name (n+m)", n its own files, m the files of every
// folder beneath, or "name (n)" without subfolders.
//
// The state of a node: 0 nothing selected, 1 everything, 2 partly. A folder
// item is selected exactly when its node's state is not 0: a selected
// folder is made at the restore, empty or not. With EmptyDirs (a loaded
// source always has it) a folder stays partly selected when its last file is
// deselected, since the folder itself is still restored; only a click on
// the folder deselects it.
//
// The model is a QAbstractItemModel of one column: DisplayRole the text,
// CheckStateRole the state as a check state, StateRole the state.
class TZipFolderTree : public QAbstractItemModel
{
public:
  static constexpr int MaxCountedFolders = 5000;
  enum TRole
  {
    StateRole = Qt::UserRole + 1, // 0, 1 or 2
    FolderItemRole                // the node's folder item; -1 for none
  };

  explicit TZipFolderTree(QObject* Parent = nullptr);
  ~TZipFolderTree() override;

  // Builds the tree from List, which the model borrows until the next call
  // (nullptr: empty). The states come from the items' selection.
  void SetSource(TFileTransferList* List, bool EmptyDirs = true);
  TFileTransferList* Source() const { return FList; }
  // Counts in the texts and the selection of whole subtrees.
  bool ShowCounts() const { return FShowCounts; }

  // The top-level node; invalid when the list holds no root item.
  QModelIndex RootIndex() const;
  // The node of a folder item or a file item; invalid for other items.
  QModelIndex NodeOfItem(int Item) const;
  int FolderItem(const QModelIndex& Node) const;
  int State(const QModelIndex& Node) const;
  // The node's text as the tree shows it: its name as a log writes it
  // (LogName), with the counts where ShowCounts.
  QString NodeText(const QModelIndex& Node) const;
  // The items of the files of Node's folder, in list order.
  std::vector<int> NodeFiles(const QModelIndex& Node) const;

  // A click on the check box of Node: the folder, its files and its
  // subtree are all selected, unless they were already, then deselected.
  // Without counts a folder with subfolders changes only its own item, and
  // the text to show says so; otherwise the text is empty.
  QString ToggleFolderSelection(const QModelIndex& Node);
  // Selects or deselects the file item Item; its folder and the folders
  // above follow.
  void SetFileSelected(int Item, bool Value);
  // Every file and folder.
  void SelectAllEntries(bool Value);

  // "Subdirectory: <text> - All files selected!" or "... - No files
  // selected!", as F11 tells it.
  QString StateText(const QModelIndex& Node) const;

  // QAbstractItemModel
  QModelIndex index(int Row, int Column, const QModelIndex& Parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& Child) const override;
  int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;

private:
  struct TNode;

  TNode* NodeOf(const QModelIndex& Index) const;
  QModelIndex IndexOf(const TNode* Node) const;
  TNode* AddFolder(const QString& Path);
  void SumCounts(TNode& Node);
  // The state of Node's own files: 1 all (or none there), 2 some, 0 none.
  int FileState(const TNode& Node) const;
  // The state of Node from its files and subfolders.
  int StateOf(const TNode& Node) const;
  void SetState(TNode& Node, int State);
  // Node and each folder above it take StateOf.
  void UpdateFolderState(TNode* Node);
  void SetFolderFiles(TNode& Node, bool Value);
  void SetSubtreeSelection(TNode& Node, bool Value);
  void Changed(const TNode& Node);

  TFileTransferList* FList = nullptr;
  bool FEmptyDirs = true;
  bool FShowCounts = true;
  std::unique_ptr<TNode> FTop;    // holds the root node, shown as the only top-level row
  QHash<QString, TNode*> FByPath; // while the tree is built
  std::vector<TNode*> FItemNode;  // by item: the node of a folder or file item
};

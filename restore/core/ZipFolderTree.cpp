/*
 * Builds a folder tree model from a flat TFileTransferList. SetSource walks the items once: each
 * folder item gets a node for every part of its path, found through FByPath, and each file item
 * joins the folder item seen last before it. SumCounts then works out file counts and states from
 * the bottom up, and writes each folder's selection back to the list. A state is 1 for full, 0 for
 * none and 2 for partial. A selection change goes through the tree: the changed files and nodes
 * are set first, then each ancestor's state is worked out again from its children, and each
 * changed node emits dataChanged. FTop is an invisible top whose one child is the root folder, and
 * FItemNode maps list items to their nodes.
 */
#include "restore/core/ZipFolderTree.h"

#include "common/StringUtils.h"
#include "restore/core/RestoreRules.h"

// Row is the node's place in its parent's Children and serves createIndex. Selected must stay
// equal to the number of selected items of Files, which SetFolderFiles, SetFileSelected and
// SelectAllEntries keep in step.
struct TZipFolderTree::TNode
{
  QString Name;
  TNode* Parent = nullptr;
  int Row = 0;            // among the parent's children
  int Item = -1;          // the folder item
  std::vector<int> Files; // the file items of the folder, in list order
  int Selected = 0;       // of Files
  int Below = 0;          // files in every folder beneath
  int State = 1;
  std::vector<std::unique_ptr<TNode>> Children;
};

// FTop exists from the start, so a model with no source shows an empty tree.
TZipFolderTree::TZipFolderTree(QObject* Parent) : QAbstractItemModel(Parent), FTop(std::make_unique<TNode>())
{
}

TZipFolderTree::~TZipFolderTree() = default;

void TZipFolderTree::SetSource(TFileTransferList* List, bool EmptyDirs)
{
  beginResetModel();
  FList = List;
  FEmptyDirs = EmptyDirs;
  FTop = std::make_unique<TNode>();
  FByPath.clear();
  // A null list gives an empty tree. An item that ends up on no node stays nullptr here.
  FItemNode.assign(std::size_t(List ? List->Count() : 0), nullptr);
  int Folders = 0;
  TNode* Current = nullptr;
  // Only folder items are read whole: a file's type and selection suffice.
  for (int Index = 0; Index < int(FItemNode.size()); ++Index) {
    const TFileType Type = List->GetFileType(Index);
    if (IsFileEntry(Type)) {
      // A file that comes before any folder item belongs to no node, and SetFileSelected ignores
      // it.
      if (Current) {
        Current->Files.push_back(Index);
        Current->Selected += List->GetSelected(Index) ? 1 : 0;
        FItemNode[std::size_t(Index)] = Current;
      }
    } else if (IsFolderEntry(Type, EmptyDirs)) {
      ++Folders;
      Current = AddFolder(List->GetFileTransferInfo(Index).FDest);
      // Folder items with the same path share one node, and the first of them keeps Item.
      if (Current->Item < 0)
        Current->Item = Index;
      FItemNode[std::size_t(Index)] = Current;
    } else if (Type == ftRoot && FTop->Children.empty()) {
      AddFolder(QString())->Name = List->Strings(Index);
    }
  }
  FByPath = {}; // the paths serve the building only
  // Beyond MaxCountedFolders, names show no counts, and ToggleFolderSelection refuses folders that
  // have subfolders.
  FShowCounts = Folders <= MaxCountedFolders;
  if (!FTop->Children.empty())
    SumCounts(*FTop->Children.front());
  endResetModel();
}

TZipFolderTree::TNode* TZipFolderTree::AddFolder(const QString& Path)
{
  if (FTop->Children.empty()) {
    auto Root = std::make_unique<TNode>();
    Root->Parent = FTop.get();
    FByPath.insert(QString(), Root.get());
    FTop->Children.push_back(std::move(Root));
  }
  TNode* Node = FTop->Children.front().get();
  QString Key;
  // Empty parts are skipped, so "a//b/" is the same folder as "a/b". The key grows part by part
  // ("a", then "a/b"), so each node is found by its whole path.
  for (const QString& Part : Path.split(u'/', Qt::SkipEmptyParts)) {
    Key = Key.isEmpty() ? Part : Key + u'/' + Part;
    // A missing key is inserted as nullptr, and the reference lets the new child be stored in
    // place.
    TNode*& Found = FByPath[Key];
    if (!Found) {
      auto Child = std::make_unique<TNode>();
      Child->Name = Part;
      Child->Parent = Node;
      Child->Row = int(Node->Children.size());
      Found = Child.get();
      Node->Children.push_back(std::move(Child));
    }
    Node = Found;
  }
  return Node;
}

// Counts the files beneath every node and takes the states from the items,
// the deepest folders first.
void TZipFolderTree::SumCounts(TNode& Node)
{
  Node.Below = 0;
  for (const auto& Child : Node.Children) {
    SumCounts(*Child);
    // Each level adds its children's own files and their totals: b with 3 files under a with 2
    // gives a.Below = 3 and root.Below = 5.
    Node.Below += int(Child->Files.size()) + Child->Below;
  }
  Node.State = StateOf(Node);
  // A partial folder counts as selected in the list, just like a full one.
  if (Node.Item >= 0)
    FList->SetSelected(Node.Item, Node.State != 0);
}

int TZipFolderTree::FileState(const TNode& Node) const
{
  // A folder with no files has 0 of 0 selected and counts as full.
  if (Node.Selected == int(Node.Files.size()))
    return 1;
  return Node.Selected == 0 ? 0 : 2;
}

int TZipFolderTree::StateOf(const TNode& Node) const
{
  bool AllFull = true;
  bool NoneAny = true;
  for (const auto& Child : Node.Children) {
    AllFull = AllFull && Child->State == 1;
    NoneAny = NoneAny && Child->State == 0;
  }
  const int Files = FileState(Node);
  // With no children, both flags stay true, so a leaf's state is its files' state, except where
  // none of them is selected.
  if (AllFull && Files == 1)
    return 1;
  if (!AllFull && !NoneAny)
    return 2;
  // Full subfolders over unselected files, or nothing selected beneath: the
  // folder itself is restored when its files or empty folders take part.
  return (!Node.Children.empty() && AllFull) || Files != 0 || FEmptyDirs ? 2 : 0;
}

void TZipFolderTree::SetState(TNode& Node, int State)
{
  Node.State = State;
  if (Node.Item >= 0)
    FList->SetSelected(Node.Item, State != 0);
  Changed(Node);
}

void TZipFolderTree::UpdateFolderState(TNode* Node)
{
  // The walk stops below FTop, and each level reads the states of children that are already
  // updated.
  for (; Node && Node != FTop.get(); Node = Node->Parent)
    SetState(*Node, StateOf(*Node));
}

void TZipFolderTree::SetFolderFiles(TNode& Node, bool Value)
{
  // Nothing is signalled here; the file rows repaint from the dataChanged that SetState sends.
  for (const int Item : Node.Files)
    FList->SetSelected(Item, Value);
  Node.Selected = Value ? int(Node.Files.size()) : 0;
}

void TZipFolderTree::SetSubtreeSelection(TNode& Node, bool Value)
{
  // Children get their state set directly, not worked out, so each is 1 or 0 even when it has no
  // files.
  for (const auto& Child : Node.Children) {
    SetFolderFiles(*Child, Value);
    SetSubtreeSelection(*Child, Value);
    SetState(*Child, Value ? 1 : 0);
  }
}

void TZipFolderTree::Changed(const TNode& Node)
{
  const QModelIndex Index = IndexOf(&Node);
  if (Index.isValid())
    Q_EMIT dataChanged(Index, Index, {Qt::CheckStateRole, StateRole});
}

QString TZipFolderTree::ToggleFolderSelection(const QModelIndex& Index)
{
  TNode* Node = NodeOf(Index);
  if (!Node)
    return QString();
  // A partial folder becomes full; only a full one is cleared.
  const bool New = Node->State != 1;
  QString Text;
  // Nodes stay as they were, and the message goes back for the caller to show.
  if (!FShowCounts && !Node->Children.empty()) {
    Text = RestoreText(
        "Since there are too many subdirectories\nonly selection of the lowest branch is possible!");
  } else {
    SetFolderFiles(*Node, New);
    SetSubtreeSelection(*Node, New);
    SetState(*Node, New ? 1 : 0);
    UpdateFolderState(Node->Parent);
  }
  if (Node->Item >= 0)
    FList->SetSelected(Node->Item, New);
  return Text;
}

void TZipFolderTree::SetFileSelected(int Item, bool Value)
{
  // Items outside the list, non-file items and files with no folder are ignored, and an unchanged
  // value returns early, so Selected never drifts.
  if (!FList || Item < 0 || Item >= int(FItemNode.size()) || !IsFileEntry(FList->GetFileType(Item)))
    return;
  TNode* Node = FItemNode[std::size_t(Item)];
  if (!Node || FList->GetSelected(Item) == Value)
    return;
  FList->SetSelected(Item, Value);
  Node->Selected += Value ? 1 : -1;
  UpdateFolderState(Node);
}

void TZipFolderTree::SelectAllEntries(bool Value)
{
  if (!FList)
    return;
  // Every folder item is set, empty ones too, because of the true argument.
  for (int Index = 0; Index < FList->Count(); ++Index)
    if (IsFileEntry(FList->GetFileType(Index)) || IsFolderEntry(FList->GetFileType(Index), true))
      FList->SetSelected(Index, Value);
  std::vector<TNode*> Nodes;
  for (const auto& Child : FTop->Children)
    Nodes.push_back(Child.get());
  // An explicit stack walks every node, setting counts and states directly without StateOf.
  while (!Nodes.empty()) {
    TNode* Node = Nodes.back();
    Nodes.pop_back();
    Node->Selected = Value ? int(Node->Files.size()) : 0;
    Node->State = Value ? 1 : 0;
    Changed(*Node);
    for (const auto& Child : Node->Children)
      Nodes.push_back(Child.get());
  }
}

QString TZipFolderTree::StateText(const QModelIndex& Node) const
{
  return RestoreText("Subdirectory") + QStringLiteral(": ") + NodeText(Node) + QStringLiteral(" - ") +
         (State(Node) != 0 ? RestoreText("All files selected!") : RestoreText("No files selected!"));
}

QModelIndex TZipFolderTree::RootIndex() const
{
  // The root folder, or an invalid index while there is no source.
  return index(0, 0);
}

QModelIndex TZipFolderTree::NodeOfItem(int Item) const
{
  // Items with no node give an invalid index, because IndexOf returns one for nullptr.
  return Item >= 0 && Item < int(FItemNode.size()) ? IndexOf(FItemNode[std::size_t(Item)]) : QModelIndex();
}

int TZipFolderTree::FolderItem(const QModelIndex& Node) const
{
  const TNode* N = NodeOf(Node);
  return N ? N->Item : -1;
}

int TZipFolderTree::State(const QModelIndex& Node) const
{
  const TNode* N = NodeOf(Node);
  return N ? N->State : 0;
}

QString TZipFolderTree::NodeText(const QModelIndex& Index) const
{
  const TNode* Node = NodeOf(Index);
  if (!Node)
    return QString();
  // The name as the log writes it: a byte that is no UTF-8 or a control
  // character escaped.
  const QString Name = LogName(Node->Name);
  if (!FShowCounts)
    return Name;
  const QString Own = QString::number(Node->Files.size());
  if (Node->Children.empty())
    return Name + QStringLiteral(" (") + Own + u')';
  // a with 2 files and 3 below shows "a (2+3)"; a leaf with 3 files shows "b (3)".
  return Name + QStringLiteral(" (") + Own + u'+' + QString::number(Node->Below) + u')';
}

std::vector<int> TZipFolderTree::NodeFiles(const QModelIndex& Node) const
{
  const TNode* N = NodeOf(Node);
  return N ? N->Files : std::vector<int>();
}

TZipFolderTree::TNode* TZipFolderTree::NodeOf(const QModelIndex& Index) const
{
  // internalPointer is read only from this model's own indexes.
  return Index.isValid() && Index.model() == this ? static_cast<TNode*>(Index.internalPointer()) : nullptr;
}

QModelIndex TZipFolderTree::IndexOf(const TNode* Node) const
{
  // FTop has no index of its own: Qt's invalid index stands for it, so the root's parent is
  // invalid.
  return Node && Node != FTop.get() ? createIndex(Node->Row, 0, Node) : QModelIndex();
}

QModelIndex TZipFolderTree::index(int Row, int Column, const QModelIndex& Parent) const
{
  const TNode* Node = Parent.isValid() ? NodeOf(Parent) : FTop.get();
  if (!Node || Column != 0 || Row < 0 || Row >= int(Node->Children.size()))
    return QModelIndex();
  return createIndex(Row, 0, Node->Children[std::size_t(Row)].get());
}

QModelIndex TZipFolderTree::parent(const QModelIndex& Child) const
{
  const TNode* Node = NodeOf(Child);
  return Node ? IndexOf(Node->Parent) : QModelIndex();
}

int TZipFolderTree::rowCount(const QModelIndex& Parent) const
{
  // By Qt's convention, only column 0 has children.
  if (Parent.column() > 0)
    return 0;
  const TNode* Node = Parent.isValid() ? NodeOf(Parent) : FTop.get();
  return Node ? int(Node->Children.size()) : 0;
}

int TZipFolderTree::columnCount(const QModelIndex&) const
{
  return 1;
}

QVariant TZipFolderTree::data(const QModelIndex& Index, int Role) const
{
  const TNode* Node = NodeOf(Index);
  if (!Node)
    return QVariant();
  switch (Role) {
  case Qt::DisplayRole:
    return NodeText(Index);
  case Qt::CheckStateRole:
    return Node->State == 1 ? Qt::Checked : Node->State == 2 ? Qt::PartiallyChecked : Qt::Unchecked;
  case StateRole:
    return Node->State;
  case FolderItemRole:
    return Node->Item;
  default:
    return QVariant();
  }
}

#include "restore/core/SourceFolderTree.h"

#include "common/ExtSysUtils.h"
#include "common/PathUtils.h"
#include "common/StringUtils.h"
#include "common/TextEncoding.h"
#include "engine/Containers.h"
#include "engine/FileErrors.h"
#include "engine/FilePropUtils.h"
#include "engine/ZipRead.h"
#include "restore/core/RestoreRules.h"

#include <QCollator>
#include <QDateTime>
#include <QLocale>
#include <QMimeDatabase>

#include <algorithm>
#include <cstring>
#include <numeric>

#include <dirent.h>
#include <sys/stat.h>

namespace {

// Names sorted as the file-system views sort them: numbers by value, case
// ignored.
const QCollator& NameOrder()
{
  static const QCollator Collator = [] {
    QCollator C;
    C.setNumericMode(true);
    C.setCaseSensitivity(Qt::CaseInsensitive);
    return C;
  }();
  return Collator;
}

// Calls Found with the name and status of each folder and file of Folder,
// hidden ones too, as the file-system views show them: a link as what it
// leads to, a dangling one and what is neither folder nor file left out.
// Names keep their bytes (DecodeFileName), so that each names its entry.
template <class TFound> void ForEachListed(const QString& Folder, TFound&& Found)
{
  DIR* Dir = opendir(EncodeFileName(Folder).constData());
  if (!Dir)
    return;
  while (const dirent* Entry = readdir(Dir)) {
    if (std::strcmp(Entry->d_name, ".") == 0 || std::strcmp(Entry->d_name, "..") == 0)
      continue;
    struct stat Info;
    if (fstatat(dirfd(Dir), Entry->d_name, &Info, 0) == 0 && (S_ISDIR(Info.st_mode) || S_ISREG(Info.st_mode)))
      Found(DecodeFileName(Entry->d_name), Info);
  }
  closedir(Dir);
}

} // namespace

// The files of an archive by the folder of each, read once for the archive's
// node and shared by the folders beneath it.
struct TSourceFolderTree::TArchive
{
  struct TFile
  {
    QString Folder; // inner path, "" for the top
    TListedFile File;
  };
  std::vector<TFile> Files;
  QString Error; // why the archive cannot be read; empty when it was
};

struct TSourceFolderTree::TNode
{
  enum TKind
  {
    nkFolder,
    nkArchive,
    nkInner // a folder inside an archive
  };
  QString Name;
  TKind Kind = nkFolder;
  TNode* Parent = nullptr;
  bool Read = false; // Children listed
  std::vector<std::unique_ptr<TNode>> Children;
  // Archives and the folders inside them: the archive's files.
  std::shared_ptr<const TArchive> Archive;
  QString Inner; // nkInner: the inner path

  int Row = 0; // among the parent's children, which are listed all at once

  TNode* Child(const QString& ChildName) const
  {
    for (const auto& C : Children)
      if (C->Name == ChildName)
        return C.get();
    return nullptr;
  }
};

TSourceFolderTree::TSourceFolderTree(QObject* Parent) : QAbstractItemModel(Parent)
{
  Reload();
}

TSourceFolderTree::~TSourceFolderTree() = default;

void TSourceFolderTree::SetShowZip(bool Value)
{
  if (Value == FShowZip)
    return;
  FShowZip = Value;
  Reload();
}

void TSourceFolderTree::SetIcons(const QVariant& Folder, const QVariant& Archive)
{
  FFolderIcon = Folder;
  FArchiveIcon = Archive;
}

void TSourceFolderTree::Reload()
{
  beginResetModel();
  FTop = std::make_unique<TNode>();
  FTop->Name = QStringLiteral("/");
  endResetModel();
}

void TSourceFolderTree::Refresh(const QModelIndex& Index)
{
  TNode* Node = NodeOf(Index);
  // A folder inside an archive has its folders from the archive, which is
  // read again with the archive's own node; reading it here would take
  // Node itself away.
  if (!Node || !Node->Read || Node->Kind == TNode::nkInner)
    return;
  DropChildren(*Node);
  ReadNode(*Node);
}

QModelIndex TSourceFolderTree::Find(const QString& Path)
{
  TNode* Node = FTop.get();
  for (const QString& Part : Path.split(u'/', Qt::SkipEmptyParts)) {
    ReadNode(*Node);
    TNode* Next = Node->Child(Part);
    if (!Next)
      break;
    Node = Next;
  }
  return IndexOf(Node);
}

QString TSourceFolderTree::FilePath(const QModelIndex& Index) const
{
  const TNode* Node = NodeOf(Index);
  return Node ? PathOf(*Node) : QString();
}

bool TSourceFolderTree::InArchive(const QModelIndex& Index) const
{
  const TNode* Node = NodeOf(Index);
  return Node && Node->Kind != TNode::nkFolder;
}

QString TSourceFolderTree::ArchiveError(const QModelIndex& Index)
{
  TNode* Node = NodeOf(Index);
  if (Node && Node->Kind == TNode::nkArchive)
    ReadNode(*Node);
  return Node && Node->Archive ? Node->Archive->Error : QString();
}

std::vector<TSourceFolderTree::TListedFile> TSourceFolderTree::ArchiveFiles(const QModelIndex& Index)
{
  std::vector<TListedFile> Files;
  TNode* Node = NodeOf(Index);
  if (Node && Node->Kind == TNode::nkArchive)
    ReadNode(*Node);
  if (!Node || !Node->Archive)
    return Files;
  for (const TArchive::TFile& F : Node->Archive->Files)
    if (F.Folder == Node->Inner)
      Files.push_back(F.File);
  return Files;
}

std::vector<TSourceFolderTree::TListedFile> TSourceFolderTree::FolderFiles(const QModelIndex& Index) const
{
  std::vector<TListedFile> Files;
  const TNode* Node = NodeOf(Index);
  if (!Node || Node->Kind != TNode::nkFolder)
    return Files;
  ForEachListed(PathOf(*Node), [&](const QString& Name, const struct stat& Info) {
    if (S_ISREG(Info.st_mode) && !(FShowZip && IsZipFile(Name)))
      Files.push_back({Name, std::int64_t(Info.st_size), FileTimeOfTimespec(Info.st_mtim)});
  });
  return Files;
}

QString TSourceFolderTree::PathOf(const TNode& Node) const
{
  if (!Node.Parent)
    return Node.Name;
  const QString Above = PathOf(*Node.Parent);
  return Above.endsWith(u'/') ? Above + Node.Name : Above + u'/' + Node.Name;
}

void TSourceFolderTree::ReadNode(TNode& Node)
{
  if (Node.Read)
    return;
  Node.Read = true;
  std::vector<std::unique_ptr<TNode>> Children;
  if (Node.Kind == TNode::nkArchive)
    ReadArchive(Node, Children);
  else if (Node.Kind == TNode::nkFolder)
    ReadFolder(Node, Children);
  if (Children.empty())
    return;
  beginInsertRows(IndexOf(&Node), 0, int(Children.size()) - 1);
  Node.Children = std::move(Children);
  for (std::size_t Row = 0; Row < Node.Children.size(); ++Row)
    Node.Children[Row]->Row = int(Row);
  endInsertRows();
}

void TSourceFolderTree::ReadFolder(TNode& Node, std::vector<std::unique_ptr<TNode>>& Children) const
{
  ForEachListed(PathOf(Node), [&](const QString& Name, const struct stat& Info) {
    const bool Archive = !S_ISDIR(Info.st_mode);
    if (Archive && !(FShowZip && IsZipFile(Name)))
      return;
    auto Child = std::make_unique<TNode>();
    Child->Name = Name;
    Child->Kind = Archive ? TNode::nkArchive : TNode::nkFolder;
    Child->Parent = &Node;
    Children.push_back(std::move(Child));
  });
  std::sort(Children.begin(), Children.end(),
            [](const auto& A, const auto& B) { return NameOrder().compare(A->Name, B->Name) < 0; });
}

void TSourceFolderTree::ReadArchive(TNode& Node, std::vector<std::unique_ptr<TNode>>& Children) const
{
  auto Archive = std::make_shared<TArchive>();
  Node.Archive = Archive;
  TNode Top; // the archive's folders, built here, then handed to Node
  std::vector<TArchive::TFile> Files;
  try {
    // Without a password the reader would list enciphered names as stored.
    int KeyMode = 0;
    if (ZipHasEncryptedNames(PathOf(Node), KeyMode)) {
      Archive->Error = FormatSafe(RestoreText("\"%s\" cannot be shown: the names of its files are encrypted"),
                                  {LogName(Node.Name)});
      return;
    }
    TZipRead Zip(PathOf(Node));
    // Read while the tree is being read: an event handled meanwhile (a
    // reload) could free the node being read.
    Zip.SetHandleEvents(false);
    Zip.ReadDirectory();
    for (const TZipDirEntry& Entry : Zip.Directory()) {
      // A name no restore would write (a ".." part, a NUL)
      // is not shown.
      QString Relative;
      if (!ConfineToFolder(QString(), Entry.Name, Relative) ||
          Relative.count(u'/') > TDestinationTree::MaxFolderDepth)
        continue;
      QString Folder = Relative;
      if (!Entry.Header->IsDir) {
        const qsizetype Cut = Relative.lastIndexOf(u'/');
        Folder = Cut < 0 ? QString() : Relative.left(Cut);
        Files.push_back({Folder, {Relative.mid(Cut + 1), Entry.Header->USize, EntryWriteTime(*Entry.Header)}});
      }
      AddInnerFolders(Top, Folder, Archive);
    }
  } catch (const EZipError& E) {
    // Damaged: shown without contents, and why (the error's number, and the
    // system's reason where there is one).
    QString Why = CopyErrorMessage(CopyErrorNumber(E.ZipError()));
    if (!E.SysErrorMsg().isEmpty())
      Why += QStringLiteral(": ") + E.SysErrorMsg();
    Archive->Error = FormatSafe(RestoreText("\"%s\" cannot be read: %s"), {LogName(Node.Name), Why});
    return;
  } catch (const std::exception& E) {
    Archive->Error = FormatSafe(RestoreText("\"%s\" cannot be read: %s"),
                                {LogName(Node.Name), QString::fromUtf8(E.what())});
    return;
  }
  Archive->Files = std::move(Files);
  // Sorted as the file system's folders, each level.
  SortLevels(Top);
  for (auto& C : Top.Children)
    C->Parent = &Node;
  Children = std::move(Top.Children);
}

void TSourceFolderTree::AddInnerFolders(TNode& Top, const QString& Folder,
                                        const std::shared_ptr<TArchive>& Archive)
{
  TNode* Parent = &Top;
  QString Inner;
  for (const QString& Part : Folder.split(u'/', Qt::SkipEmptyParts)) {
    Inner = Inner.isEmpty() ? Part : Inner + u'/' + Part;
    TNode* Next = Parent->Child(Part);
    if (!Next) {
      auto Child = std::make_unique<TNode>();
      Child->Name = Part;
      Child->Kind = TNode::nkInner;
      Child->Parent = Parent;
      Child->Read = true;
      Child->Archive = Archive;
      Child->Inner = Inner;
      Next = Child.get();
      Parent->Children.push_back(std::move(Child));
    }
    Parent = Next;
  }
}

void TSourceFolderTree::SortLevels(TNode& Level)
{
  std::sort(Level.Children.begin(), Level.Children.end(),
            [](const auto& A, const auto& B) { return NameOrder().compare(A->Name, B->Name) < 0; });
  for (std::size_t Row = 0; Row < Level.Children.size(); ++Row) {
    Level.Children[Row]->Row = int(Row);
    SortLevels(*Level.Children[Row]);
  }
}

void TSourceFolderTree::DropChildren(TNode& Node)
{
  // Node stays read until its rows are gone: a view that moves its current
  // row away from them meanwhile must not read Node into the rows going.
  if (!Node.Children.empty()) {
    beginRemoveRows(IndexOf(&Node), 0, int(Node.Children.size()) - 1);
    Node.Children.clear();
    endRemoveRows();
  }
  Node.Read = false;
  Node.Archive.reset();
}

TSourceFolderTree::TNode* TSourceFolderTree::NodeOf(const QModelIndex& Index) const
{
  return Index.isValid() ? static_cast<TNode*>(Index.internalPointer()) : nullptr;
}

QModelIndex TSourceFolderTree::IndexOf(const TNode* Node) const
{
  return Node ? createIndex(Node->Row, 0, const_cast<TNode*>(Node)) : QModelIndex();
}

QModelIndex TSourceFolderTree::index(int Row, int Column, const QModelIndex& Parent) const
{
  if (Column != 0 || Row < 0)
    return QModelIndex();
  if (!Parent.isValid())
    return Row == 0 ? IndexOf(FTop.get()) : QModelIndex();
  const TNode* Node = NodeOf(Parent);
  if (Row >= int(Node->Children.size()))
    return QModelIndex();
  return createIndex(Row, 0, Node->Children[std::size_t(Row)].get());
}

QModelIndex TSourceFolderTree::parent(const QModelIndex& Child) const
{
  const TNode* Node = NodeOf(Child);
  return Node ? IndexOf(Node->Parent) : QModelIndex();
}

int TSourceFolderTree::rowCount(const QModelIndex& Parent) const
{
  if (!Parent.isValid())
    return 1;
  if (Parent.column() != 0)
    return 0;
  return int(NodeOf(Parent)->Children.size());
}

int TSourceFolderTree::columnCount(const QModelIndex&) const
{
  return 1;
}

QVariant TSourceFolderTree::data(const QModelIndex& Index, int Role) const
{
  const TNode* Node = NodeOf(Index);
  if (!Node)
    return QVariant();
  // A name shows as the log writes it: a byte that is no UTF-8 or a control
  // character escaped, so that no two names look alike.
  switch (Role) {
  case Qt::DisplayRole:
    return LogName(Node->Name);
  case Qt::DecorationRole:
    return Node->Kind == TNode::nkArchive ? FArchiveIcon : FFolderIcon;
  case Qt::ToolTipRole:
    return LogName(PathOf(*Node));
  default:
    return QVariant();
  }
}

bool TSourceFolderTree::hasChildren(const QModelIndex& Parent) const
{
  const TNode* Node = NodeOf(Parent);
  // Not listed yet: it may have some.
  return !Node || !Node->Read || !Node->Children.empty();
}

bool TSourceFolderTree::canFetchMore(const QModelIndex& Parent) const
{
  const TNode* Node = NodeOf(Parent);
  return Node && !Node->Read;
}

void TSourceFolderTree::fetchMore(const QModelIndex& Parent)
{
  if (TNode* Node = NodeOf(Parent))
    ReadNode(*Node);
}

// --- The files of a folder inside an archive ---

namespace {

enum TFileColumn
{
  fcName,
  fcSize,
  fcType,
  fcDate,
  fcCount
};

QDateTime LocalTime(TFileTime Time)
{
  constexpr std::int64_t EpochMs = 11644473600000; // from 1601 to 1970
  return QDateTime::fromMSecsSinceEpoch(std::int64_t(Time / 10000) - EpochMs);
}

} // namespace

QString FileTypeText(const QString& Name)
{
  static const QMimeDatabase Types;
  const QMimeType Type = Types.mimeTypeForFile(Name, QMimeDatabase::MatchExtension);
  return Type.comment().isEmpty() ? Type.name() : Type.comment();
}

QString FileColumnTitle(int Column)
{
  switch (Column) {
  case fcName:
    return RestoreText("Name");
  case fcSize:
    return RestoreText("Size");
  case fcType:
    return RestoreText("Type");
  case fcDate:
    return RestoreText("Date Modified");
  default:
    return QString();
  }
}

TFileRows::TFileRows(QObject* Parent) : QAbstractTableModel(Parent) {}

void TFileRows::SetFiles(std::vector<TSourceFolderTree::TListedFile> Files, const QString& Error)
{
  beginResetModel();
  FFiles = std::move(Files);
  FError = Error;
  SortRows();
  endResetModel();
}

int TFileRows::rowCount(const QModelIndex& Parent) const
{
  return Parent.isValid() ? 0 : FError.isEmpty() ? int(FFiles.size()) : 1;
}

Qt::ItemFlags TFileRows::flags(const QModelIndex& Index) const
{
  // The line that says why nothing is listed is no file to pick.
  return FError.isEmpty() ? QAbstractTableModel::flags(Index) : Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

int TFileRows::columnCount(const QModelIndex& Parent) const
{
  return Parent.isValid() ? 0 : fcCount;
}

QVariant TFileRows::data(const QModelIndex& Index, int Role) const
{
  if (!FError.isEmpty()) {
    if (Index.isValid() && Index.column() == fcName && (Role == Qt::DisplayRole || Role == Qt::ToolTipRole))
      return FError;
    return QVariant();
  }
  if (!Index.isValid() || Index.row() >= int(FFiles.size()))
    return QVariant();
  const TSourceFolderTree::TListedFile& File = FFiles[std::size_t(Index.row())];
  switch (Role) {
  case Qt::DisplayRole:
    switch (Index.column()) {
    case fcName:
      return LogName(File.Name);
    case fcSize:
      return QLocale::system().formattedDataSize(File.Size);
    case fcType:
      return FileTypeText(File.Name);
    case fcDate:
      return QLocale::system().toString(LocalTime(File.Time), QLocale::ShortFormat);
    }
    break;
  case FileNameRole:
    return File.Name;
  case Qt::DecorationRole:
    return Index.column() == fcName ? FIcon : QVariant();
  case Qt::TextAlignmentRole:
    if (Index.column() == fcSize)
      return QVariant::fromValue(Qt::AlignTrailing | Qt::AlignVCenter);
    break;
  }
  return QVariant();
}

QVariant TFileRows::headerData(int Section, Qt::Orientation Orientation, int Role) const
{
  if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole)
    return QVariant();
  const QString Title = FileColumnTitle(Section);
  return Title.isEmpty() ? QVariant() : QVariant(Title);
}

void TFileRows::sort(int Column, Qt::SortOrder Order)
{
  if (Column < fcName || Column >= fcCount)
    return;
  Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  FColumn = Column;
  FOrder = Order;
  const std::vector<int> NewRow = SortRows();
  // The selection and the current row follow their files.
  const QModelIndexList Kept = persistentIndexList();
  QModelIndexList Moved;
  for (const QModelIndex& Index : Kept)
    Moved << index(NewRow[std::size_t(Index.row())], Index.column());
  changePersistentIndexList(Kept, Moved);
  Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

std::vector<int> TFileRows::SortRows()
{
  using TFile = TSourceFolderTree::TListedFile;
  const auto Less = [this](const TFile& A, const TFile& B) {
    int Result = 0;
    if (FColumn == fcSize)
      Result = A.Size < B.Size ? -1 : B.Size < A.Size ? 1 : 0;
    else if (FColumn == fcDate)
      Result = A.Time < B.Time ? -1 : B.Time < A.Time ? 1 : 0;
    else if (FColumn == fcType)
      Result = NameOrder().compare(FileTypeText(A.Name), FileTypeText(B.Name));
    if (Result == 0)
      Result = NameOrder().compare(A.Name, B.Name);
    return FOrder == Qt::AscendingOrder ? Result < 0 : Result > 0;
  };
  std::vector<int> Order(FFiles.size());
  std::iota(Order.begin(), Order.end(), 0);
  std::stable_sort(Order.begin(), Order.end(),
                   [&](int A, int B) { return Less(FFiles[std::size_t(A)], FFiles[std::size_t(B)]); });
  std::vector<TFile> Sorted;
  Sorted.reserve(FFiles.size());
  std::vector<int> NewRow(FFiles.size());
  for (std::size_t Row = 0; Row < Order.size(); ++Row) {
    Sorted.push_back(std::move(FFiles[std::size_t(Order[Row])]));
    NewRow[std::size_t(Order[Row])] = int(Row);
  }
  FFiles = std::move(Sorted);
  return NewRow;
}

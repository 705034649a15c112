#pragma once

#include "common/FileUtils.h"

#include <QAbstractItemModel>
#include <QAbstractTableModel>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <memory>
#include <vector>

// The folder tree of the directory page: the folders of the file system
// from "/" down, hidden ones too, and, while archives are shown as folders,
// every ".zip" file (any case; links followed, as IsInZipPath takes them) as
// a folder whose subfolders are the folders its entry names hold. A folder
// is listed when its node is first expanded or gone to; an archive's
// directory is read then too, never for every archive of a folder up front.
// An archive whose directory cannot be read (damaged, or its names
// enciphered) is a folder without subfolders and files: nothing here asks
// for a password or reports an error.
//
// A node's path: a folder's absolute path; an archive's path; a folder
// inside an archive: the archive's path, '/', and its inner path, as
// SplitZipPath and the restore runs take it.
class TSourceFolderTree : public QAbstractItemModel
{
public:
  // One file of a folder, or of a folder inside an archive.
  struct TListedFile
  {
    QString Name;
    std::int64_t Size = 0;
    TFileTime Time = 0; // the last-write time (EntryWriteTime); 0 when not known
  };

  explicit TSourceFolderTree(QObject* Parent = nullptr);
  ~TSourceFolderTree() override;

  // Archives shown as folders; a change reads the tree again from the top.
  void SetShowZip(bool Value);
  bool ShowZip() const { return FShowZip; }
  // What DecorationRole gives for a folder and for an archive.
  void SetIcons(const QVariant& Folder, const QVariant& Archive);

  // Forgets everything read: the tree is read again from the top.
  void Reload();
  // Lists Node's folders again; an archive's node reads its archive again. A
  // folder inside an archive stays as it is.
  void Refresh(const QModelIndex& Node);
  // The node of the absolute Path, reading the folders on the way: the
  // deepest node Path leads to, the top node "/" when no part of it is there.
  QModelIndex Find(const QString& Path);

  QString FilePath(const QModelIndex& Node) const;
  // The node is an archive or a folder inside one.
  bool InArchive(const QModelIndex& Node) const;
  // The files of a folder inside an archive (of the archive's top folder for
  // the archive's node, whose archive is read when it has not been), in the
  // archive's order; none for other nodes.
  std::vector<TListedFile> ArchiveFiles(const QModelIndex& Node);
  // The files of a folder's node, hidden ones too, as the folder holds them
  // now: a link as the file it leads to, each name with its bytes
  // (DecodeFileName); archives left out while the tree shows them as
  // folders. None for other nodes.
  std::vector<TListedFile> FolderFiles(const QModelIndex& Node) const;
  // Why the archive of Node (an archive or a folder inside one) cannot be
  // read, its archive read when it has not been; empty when it can.
  QString ArchiveError(const QModelIndex& Node);

  // QAbstractItemModel
  QModelIndex index(int Row, int Column, const QModelIndex& Parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& Child) const override;
  int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
  bool hasChildren(const QModelIndex& Parent = QModelIndex()) const override;
  bool canFetchMore(const QModelIndex& Parent) const override;
  void fetchMore(const QModelIndex& Parent) override;

private:
  struct TNode;
  struct TArchive;

  TNode* NodeOf(const QModelIndex& Index) const;
  QModelIndex IndexOf(const TNode* Node) const;
  QString PathOf(const TNode& Node) const;
  // Lists Node's children when they have not been.
  void ReadNode(TNode& Node);
  void ReadFolder(TNode& Node, std::vector<std::unique_ptr<TNode>>& Children) const;
  void ReadArchive(TNode& Node, std::vector<std::unique_ptr<TNode>>& Children) const;
  // Makes the folders of Folder, a folder inside Archive, beneath Top, each
  // once.
  static void AddInnerFolders(TNode& Top, const QString& Folder, const std::shared_ptr<TArchive>& Archive);
  // Puts the children of Level and of every level below in the order of
  // the file system's folders.
  static void SortLevels(TNode& Level);
  void DropChildren(TNode& Node);

  std::unique_ptr<TNode> FTop; // "/", the only top-level row
  bool FShowZip = true;
  QVariant FFolderIcon;
  QVariant FArchiveIcon;
};

// A file's type as both file lists name it: the description of its MIME
// type, found by its extension, in the system's language.
QString FileTypeText(const QString& Name);
// The title of a column of both file lists (Name, Size, Type, Date
// Modified), in the program's language.
QString FileColumnTitle(int Column);

// The file list of a folder or of a folder inside an archive: Name, Size,
// Type, Date modified, the texts made as QFileSystemModel makes them, a name
// shown as a log writes it (LogName; FileNameRole gives it as it is). A
// click on a column header sorts by it.
class TFileRows : public QAbstractTableModel
{
public:
  // The role of a file's name (QFileSystemModel's role for it).
  static constexpr int FileNameRole = Qt::UserRole + 2;

  explicit TFileRows(QObject* Parent = nullptr);

  // Shows Files, sorted as the list is; with an Error, one line of it
  // instead, which cannot be selected.
  void SetFiles(std::vector<TSourceFolderTree::TListedFile> Files, const QString& Error = QString());
  // What DecorationRole gives in the first column.
  void SetIcon(const QVariant& Icon) { FIcon = Icon; }

  // QAbstractItemModel
  int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& Index) const override;
  void sort(int Column, Qt::SortOrder Order = Qt::AscendingOrder) override;

private:
  // Sorts by the column and order chosen; answers each file's new row by
  // its old one.
  std::vector<int> SortRows();

  std::vector<TSourceFolderTree::TListedFile> FFiles;
  QString FError;
  int FColumn = 0;
  Qt::SortOrder FOrder = Qt::AscendingOrder;
  QVariant FIcon;
};

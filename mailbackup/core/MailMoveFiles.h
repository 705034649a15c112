#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <sys/types.h>

// The entries a move of a mail folder lists, compares and removes. Names
// keep their bytes (DecodeFileName), links are never followed, and a folder
// or file is told by its identity (device and inode), never by its path.

// The identity of a file or folder as the system holds it.
struct TFileId
{
  dev_t Device = 0;
  ino_t Inode = 0;
  bool Valid = false;

  bool operator==(const TFileId& Other) const
  {
    return Valid && Other.Valid && Device == Other.Device && Inode == Other.Inode;
  }
  // "device:inode", as a record keeps it; empty when not Valid.
  QString ToText() const;
  // The identity ToText wrote; not Valid for any other text.
  static TFileId FromText(const QString& Text);
};

// The identity of Path, a link followed; not Valid where there is nothing.
TFileId FileIdOf(const QString& Path);
// Whether the file system Path lies on keeps the identities of its folders
// over a mount: FAT, exFAT, FUSE file systems (exfat-fuse) and network
// shares number them anew at every mount, so that an identity taken before
// tells nothing after the disk was mounted again. False where there is
// nothing.
bool IdentitiesLastAt(const QString& Path);
// The identity of Path itself, a link not followed.
TFileId EntryIdOf(const QString& Path);

// True when A and B are the same place: where both exist, the same folder
// (identity); where neither does, the same path once resolved
// (ResolvedDiskPath).
bool SamePlace(const QString& A, const QString& B);

// The mode of Path itself (a link not followed); 0 where there is nothing.
mode_t EntryModeOf(const QString& Path);

// What a symbolic link holds, as it stands.
QByteArray LinkText(const QString& Path);

// Every entry of Folder, hidden ones too, sorted by name.
QStringList FolderEntries(const QString& Folder);

// Every entry below Folder (links not followed), relative, parents first.
QStringList TreeEntries(const QString& Folder);

// Removes the entry Name of Folder, a folder with all it holds, a link as a
// link; a missing entry is no error. 0 or the errno.
int RemoveEntry(const QString& Folder, const QString& Name);

// Removes the entries Names from Folder. 0 or the errno of the first
// removal that failed; Failed names its path.
int RemoveEntries(const QString& Folder, const QStringList& Names, QString& Failed);

// Makes Folder again when it is gone (the old place a rename leaves, until
// Thunderbird names the new one).
void MakeFolderAgain(const QString& Folder);

// A name that a writer killed in the middle left for its temporary file.
bool IsTemporaryName(const QString& Name);
// True when the entry Name of Folder is a regular file with the name of the
// temporary file of an entry that Kept holds (".<name>.keldra-<n>" beside
// "<name>"): what a copy killed while it wrote that entry leaves.
bool IsTemporaryBeside(const QString& Folder, const QString& Name, const QString& Kept);

// What a check of file contents tells and hears from another thread: Done
// grows by every byte read of the first file, Stop ends it with ECANCELED.
struct TReadWatch
{
  std::atomic<std::int64_t>* Done = nullptr;
  const std::atomic<bool>* Stop = nullptr;
};

// 0 when the regular files A and B hold the same bytes (their sizes and
// SHA-256 agree), EIO when they differ, else the errno of the read that
// failed.
int CompareFileContents(const QString& A, const QString& B, const TReadWatch& Watch = {});

// True when the entry Copy has its like at Kept, and so does everything
// below it: a folder a folder, a link a link of the same text, a regular
// file another file (identity) with the same bytes. Nothing is the copy of
// itself, whatever way leads to it; anything else (a FIFO, a device) has no
// like. With InMoveTarget (Copy lies in the folder a move made for its
// copy) the temporary file a killed copy left beside an entry needs no
// like (IsTemporaryBeside), nor does the empty file that held the entry's
// name for it; elsewhere such names are files as any other.
bool IsCopyOf(const QString& Copy, const QString& Kept, bool InMoveTarget = false);

#pragma once

#include "common/FileUtils.h"
#include "common/PathUtils.h"
#include "engine/TextFilter.h"
#include "mainprogram/core/StandInTasks.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

// The rules of a plain backup and restore, without touching a file.

// The types stored uncompressed when a task names none: the list the suite
// writes into new backup tasks.
QString DefaultNoCompressTypes();

// The extensions of a comma list in lower case, without a leading "*." or
// "."; "#" stands for no extension at all.
QStringList ExtensionList(const QString& Text);

// The extension of Name after its last '.', in lower case; empty without one.
QString LowerExtension(const QString& Name);

// True when the source must be copied: the destination is missing, or (when
// Sizes count, as they do for plain copies) the sizes differ, or the
// last-write times lie more than Timespan seconds apart. With IgnoreDst two
// times that lie one hour (within Timespan) apart count as equal, since a
// file system that keeps local time moves them by an hour at the change of
// daylight-saving time.
bool NeedsCopy(bool DestExists, bool Sizes, std::int64_t SourceSize, std::int64_t DestSize,
               TFileTime SourceTime, TFileTime DestTime, int Timespan, bool IgnoreDst);

// How a file is stored in the destination.
enum TStoreKind
{
  skPlain,
  skGzip,
  skZip
};

// Compressed as the task says, unless its extension is one of NoCompress.
TStoreKind StoreKindOf(const QString& Name, bool Compress, bool AsZip, const QStringList& NoCompress);

// Name with ".gz" or ".zip" for a compressed copy.
QString StoredName(const QString& Name, TStoreKind Kind);

// The filters of one source folder. Folder paths are relative to the
// source, with '/' after each part ("Sub/Deep/"; "" for the source itself).
class TFolderFilters
{
public:
  // Filter texts that are no valid masks or expressions let every name pass.
  TFolderFilters(const TBackupTaskFolder& Folder, const QStringList& FolderMasks);
  ~TFolderFilters();

  // True when the file Name in RelFolder is backed up: the type test, the
  // name filter, then the sub-folder list and the folder-name filter in
  // their include or exclude sense; no part of RelFolder may match the
  // task's folder masks.
  bool FilePasses(const QString& RelFolder, const QString& Name) const;
  // True when nothing below RelFolder can pass, so it need not be read.
  bool FolderIsLeftOut(const QString& RelFolder) const;

private:
  bool SubDirListMatch(const QString& RelFolder) const;
  static bool AnyPartMatches(const QString& RelFolder, const TTextFilter& Filter);

  bool FIncludeExts;
  QStringList FExts;
  bool FIncludeDirs;
  QStringList FSubDirs;
  std::unique_ptr<TTextFilter> FFileFilter;
  std::unique_ptr<TTextFilter> FDirFilter;  // mode off when the task has none
  std::unique_ptr<TTextFilter> FMaskFilter; // mode off when the task has none
};

// True when Target is Source or lies inside it on the disk, by the identity
// of folders (LiesInFolderOnDisk: links, ".." and bind mounts): a restore
// there would copy what it wrote once more, deeper each time.
bool RestoresIntoSource(const QString& Source, const QString& Target);

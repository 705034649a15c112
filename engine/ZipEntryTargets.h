#pragma once

#include "common/FileUtils.h"
#include "engine/DestEntry.h"
#include "engine/DestinationTree.h"
#include "engine/ZipDirectory.h"
#include "engine/ZipExtractJob.h"

#include <QString>

#include <functional>
#include <memory>
#include <utility>
#include <vector>
#include <sys/types.h>

// Where the entries of one archive are extracted beneath a destination tree,
// each step done before its data are read: the entry's name confined, its
// folders entered or made, and the file at its name looked at. A name that
// would lead outside the destination, a link or a file in a folder's place,
// and an entry that lands on a file the run wrote already are refused with
// EZipError and counted. No entry replaces the archive's own files.
class TZipEntryTargets
{
public:
  // ArchiveName: the archive (its last segment), as messages name it.
  explicit TZipEntryTargets(const QString& ArchiveName);
  ~TZipEntryTargets();

  TZipEntryTargets(const TZipEntryTargets&) = delete;
  TZipEntryTargets& operator=(const TZipEntryTargets&) = delete;

  // Notes the archive file open as Handle and its segment files (the last
  // segment's number LastSegment) in Dest as files the run reads
  // (TDestinationTree::NeverOver); they are looked up once.
  void NoteSourcesIn(TDestinationTree& Dest, int Handle, int LastSegment);
  // Confines the entry's Name beneath Dest into Job.Relative, as Dest stores
  // it: a ".." part or a NUL is refused (256 + 33, NameRefusalText).
  void Confine(const QString& Name, TDestinationTree& Dest, TZipExtractJob& Job);
  // Enters the folders of Job.Relative, made where they are missing, into
  // Job.Folder, and sets Job.FileName and Job.Path: false for a folder
  // entry, which is done then. A folder too deep, a link or a file in a
  // folder's place is refused (256 + 33); a folder that cannot be made
  // fails with 256 + 23.
  [[nodiscard]] bool EnterFolders(const TZipDirEntry& Entry, TDestinationTree& Dest, TZipExtractJob& Job);
  // Makes Job.Target of the file, with its judge, and looks at what stands
  // at its name: a file this run wrote there is refused (256 + 20), its
  // message naming both entries.
  void TakeTarget(const TZipDirEntry& Entry, TDestinationTree& Dest, TZipExtractJob& Job);

  // The tree of the extractions into the folder Root since the last one
  // into another folder: one run, opened at the first. Raises 256 + 23 when
  // Root cannot be opened.
  TDestinationTree& FolderTree(const QString& Root);

  // The names refused since the archive was opened.
  int RefusedCount() const { return FRefused; }
  // The judge of each file written (TDestEntry::SetJudge), made from the
  // entry's time; none: an entry replaces whatever stands at its name.
  void SetJudge(std::function<TReplaceJudge(TFileTime EntryTime)> Judge) { FJudge = std::move(Judge); }

private:
  // Counts the refusal and raises "Error reading from" the archive, 256 +
  // 33, with Why.
  [[noreturn]] void Refuse(const QString& Why = QString());

  QString FArchiveName;
  int FRefused = 0;
  std::function<TReplaceJudge(TFileTime)> FJudge;
  // The archive's file and its segments (device, inode), read once.
  std::vector<std::pair<dev_t, ino_t>> FSources;
  bool FSourcesRead = false;
  std::unique_ptr<TDestinationTree> FFolderTree;
};

#pragma once

#include "common/UniqueFd.h"
#include "engine/StoredNamesApart.h"
#include "restore/core/RestoreCandidates.h"
#include "restore/core/RunContext.h"
#include "restore/core/WorkerFiles.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class TBackupListing;
class TDestFolder;
class TDestinationTree;
class TFileWorkPool;
struct TOpenedSource;
struct TSearchRec;

// The run of a whole backup folder and its subfolders (rkWholeDirectory):
// its preview, and its restore, folder by folder, the files on the workers
// of the run's pool (TWorkerFiles).
class TWholeFolderRun
{
public:
  explicit TWholeFolderRun(TRunContext& Run);

  void RestoreDirectory();
  void PreviewDirectory();

private:
  // A folder's time and attributes, given once its files are in place.
  struct TFolderTime;
  // Gives the folders restored their times and attributes, on Pool's
  // workers where there is one, once their files are in place.
  void SetFolderTimes(const TDestinationTree& Tree, const std::vector<TFolderTime>& Times,
                      TFileWorkPool* Pool);
  // A folder of the walk, and a file of it on its way.
  struct TWalkFolder;
  struct TWalkFile;
  // Restores folder Index of Listing, the folder Sub of the source, and its
  // subfolders.
  bool RestoreFolder(TDestinationTree& Tree, TBackupListing& Listing, int Index, const QString& Sub,
                     std::vector<TFolderTime>& Times);
  // The files a run would restore of folder Index of Listing and the
  // folders below it, which it lets go of.
  int FilesBelow(TBackupListing& Listing, int Index) const;
  // RestoreFolder for the subfolders of folder Index, the folder Sub.
  void RestoreSubfolders(TDestinationTree& Tree, TBackupListing& Listing, int Index, const QString& Sub,
                         std::vector<TFolderTime>& Times);
  // Logs Lines.
  void TellLines(const QStringList& Lines);
  // CountOutcome for the file Source, Dest the file it was to be.
  std::function<void(int, const QString&)> OutcomeOf(const QString& Source, const QString& Dest);
  // The file Entry of the folder Walk, as it goes on its way.
  TWalkFile WalkFileOf(const TWalkFolder& Walk, const TCandidateList::TEntry& Entry);
  // Whether File failed when it was looked at (its header could not be
  // read), which is then logged and counted in order.
  bool FailedAtLook(const TWalkFolder& Walk, const TWalkFile& File);
  // Restores the file Entry of the folder Walk: in order, here or on a
  // worker. False when the password question was cancelled, which ends the
  // folder and the folders below it.
  bool RestoreFolderFile(TWalkFolder& Walk, const TCandidateList::TEntry& Entry);
  // Whether the overwrite rule keeps what stands at File's name (Kept: it
  // did so already), which is then logged in order.
  bool KeptByRule(const TWalkFolder& Walk, const TWalkFile& File, bool Kept);
  // Whether the worker that unpacks File (a small .gz) opens and reads it.
  bool UnpacksOnWorker(const TWalkFolder& Walk, const TWalkFile& File) const;
  // Reads what File is (its container's header), as the name it takes and
  // its lines tell; the source opened for its copy thread, where it was.
  std::unique_ptr<TOpenedSource> LookAtFolderFile(const TWalkFolder& Walk, TWalkFile& File);
  // File, a small .gz, to a worker that opens and reads it.
  void RestoreGzOnWorker(const TWalkFolder& Walk, const TWalkFile& File);
  // File, which its worker found no copy of the backup's own, looked at and
  // restored on this thread in its turn.
  void RestoreGzAgain(TWalkFile File, const TDestFolder& Folder, const TUniqueFd& SourceFolder);
  // The end of RestoreGzAgain: File restored into Folder, the rule asked
  // again where it was Renamed.
  void RestoreLookedAt(const TWalkFile& File, const TDestFolder& Folder, bool Renamed,
                       std::unique_ptr<TOpenedSource> Opened);
  // LookAtGzMember for File, a gzip member of the walk: what it is and the
  // name it takes. Whether it is a regular file.
  static bool LookAtWalkMember(const TUniqueFd& SourceFolder, TWalkFile& File,
                               std::unique_ptr<TOpenedSource>& Opened);
  // The first of File's lines: the restore, and where it is stored when
  // that is not where its name leads (the destination stores names apart).
  void NoteStoredName(TWalkFile& File, const TDestFolder& Folder) const;
  // Lists the source folder (and, with SubDirs, its subfolders) into
  // Listing, each folder once, and answers the files a whole-directory run
  // counts in its total before it restores any: so that its counter shows
  // progress against the total, and a stop counts the files not reached.
  // The folders of a level are read on Pool's workers, side by side, where
  // there is one; with MakeIn, each folder is made there as it is read
  // (TDestinationTree::MakeAhead).
  int ListTree(TBackupListing& Listing, TFileWorkPool* Pool, TDestinationTree* MakeIn);
  // Lists Entries, the folder Index as read (FolderEntries), and what the
  // headers of its files read with it told (Looks, by their places in
  // Entries) into Listing; the files it counts.
  int ListFolder(int Index, const std::vector<TSearchRec>& Entries,
                 const std::vector<std::pair<std::size_t, THeaderLook>>& Looks, TBackupListing& Listing);
  void PreviewFolder(const QString& Sub, std::vector<TPreviewLine>& Lines, int& Files, std::int64_t& Bytes);

  TRunContext& FRun;
  TWorkerFiles FWorkers;
  // The names the destination tree of RestoreDirectory stores apart, which
  // the walk stores its folders and files under.
  TStoredNamesApart FNames;
};

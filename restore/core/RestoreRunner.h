#pragma once

#include "common/FileUtils.h"
#include "common/SafeWrite.h"
#include "common/UniqueFd.h"
#include "engine/DestEntry.h"
#include "engine/OrderedPool.h"
#include "engine/RunControl.h"
#include "restore/core/Placing.h"
#include "restore/core/RestoreCandidates.h"
#include "restore/core/RestoreRequest.h"
#include "restore/core/RestoreSettings.h"
#include "restore/core/RestoreUi.h"
#include "restore/core/RunKeys.h"
#include "restore/core/RunTally.h"
#include "restore/core/ZipSource.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

class TBackupListing;
class TCopyThread;
class TDestFolder;
class TDestinationTree;
class TEncryption;
class TFileWorkPool;
class TTextFilter;
class TWriteFileStream;
class TZipDirectory;
class TZipRead;
struct TOpenedSource;
struct TSearchRec;
struct TZipExtractJob;

// The restore runs of KeldraRestore. A run is driven by one runner on one
// thread from start to end: every engine object it uses (copy threads,
// encryption, its copy of the filter) is made, driven and freed there. The
// runner reaches the window through two things only:
//   - TRestoreUi: questions that block the run until answered, and
//     notifications that never block;
//   - TRunControl: stop, pause and the progress bar, shared as
//     atomics with the thread that shows the window.
// Tests answer the questions with a scripted TRestoreUi and run the runner
// on their own thread.

class TRestoreRunner
{
public:
  // Settings are copied: the window may change its own copy meanwhile.
  TRestoreRunner(const TRestoreSettings& Settings, TRestoreUi& Ui, TRunControl& Control);
  ~TRestoreRunner();

  TRestoreRunner(const TRestoreRunner&) = delete;
  TRestoreRunner& operator=(const TRestoreRunner&) = delete;

  // Runs Request to its end on the calling thread. The password given in a
  // run is wiped when it ends; the zip page's stays with its source.
  TRestoreResult Run(const TRestoreRequest& Request);

  // The workers that write the files of an archive or of a whole backup
  // folder side by side (TFileWorkPool::WorkerCount): 0, the default, for
  // one per processor the process may use, at most 8; 1 for one file after
  // another on the run's own thread. The log, the counts and the summary
  // are the same either way; a file that may ask for its password goes one
  // by one.
  int FileWorkers() const { return FFileWorkers; }
  void SetFileWorkers(int Value) { FFileWorkers = Value; }

private:
  struct TRun;
  // Result of one file beyond copy error codes.
  static constexpr int rsCancelled = -2;   // the password question was cancelled
  static constexpr int rsNotReplaced = -3; // the overwrite rule kept the destination
  static constexpr int rsSkipped = -4;     // Skip at the password question
  static constexpr int rsSourceKept = -5;  // its destination is a file the run reads

  // --- Services of every kind of run ---
  // An error that ends the run before it starts.
  void FailBeforeStart(const QString& Text);
  // Whether the source folder exists; the error shown when not.
  bool CheckSourceFolder(const QString& Folder);
  // A destination that is a file, or lies below one, ends the run before it
  // starts, saying so (it would otherwise be taken for a folder to make).
  bool CheckTargetNoFile();
  // Opens the destination tree, asking to create a missing Target, and for a
  // whole run whether to go on when it is not empty.
  bool OpenTarget(TDestinationTree& Tree, bool AskNotEmpty);
  // Where the run's source lies inside a zip archive, runs Run(Archive,
  // Inner) for it: the archive and the folder in it (Within: any folder
  // above the source that is an archive, FindZipInPath; else the source
  // itself or a path through one, SplitZipPath). Whether it did.
  bool RunInArchive(bool Within, void (TRestoreRunner::*Run)(const QString&, const QString&));
  // A whole run refuses a destination that is the source or lies within it.
  bool CheckTargetOutsideSource();
  void Finish(TSummaryKind Kind);
  // Removes the empty folders the run made in Tree, unless the settings keep
  // them, telling so in the status line.
  void RemoveEmptyFolders(TDestinationTree& Tree);

  // Runs Thread to its end on the run's thread, passing stop, pause and
  // progress on: its error code and SysErrorMsg. SourceSize: the bytes of
  // the backup file.
  int RunCopyThread(TCopyThread& Thread, std::int64_t SourceSize, QString& Detail);
  // A copy thread of the kind for Source -> Folder's entry DestName with the
  // run's key; Opened, when given, is Source opened already. In a run that
  // batches (TRun::Batch), a file that replaces an existing one goes to the
  // batch once written, not yet in place; a file that fails for want of
  // space while the batch holds files is tried again once they are in place.
  int RestoreWithThread(const TFileCopyInfo& Kind, const QString& Source, const TDestFolder& Folder,
                        const QString& DestName, bool UseKey, QString& Detail,
                        std::unique_ptr<TOpenedSource> Opened = nullptr);
  // RestoreWithThread on a worker of the run's pool (TRun::Pool), for a file
  // that needs no key: the copy runs there; the file's CurrentFile line (as
  // soon as the run waits for it: NameFileWaitedFor), its going in place (or
  // to the batch), Head (its lines) and Outcome with the copy's answer run
  // on the run's thread in the order of the files. A file that failed for
  // want of space is tried again on the run's thread once the files in hand
  // are in place, and told then.
  // With Member (the .gz's backup folder, or no folder for Source by its
  // path), the worker opens the file itself and reads it; a file it finds
  // other than one of the backup's own compressed copies (another program's
  // gzip file, no regular file, one it cannot read) it leaves alone, and
  // Again does it on the run's thread in its turn, in place of Head and
  // Outcome.
  void RestoreOnWorker(const TFileCopyInfo& Kind, const QString& Source, const TDestFolder& Folder,
                       const QString& DestName, std::function<void()> Head,
                       std::function<void(int, const QString&)> Outcome,
                       std::unique_ptr<TOpenedSource> Opened,
                       std::shared_ptr<const TUniqueFd> Member = nullptr,
                       std::function<void()> Again = nullptr);
  // A file of RestoreOnWorker on its way (RestoreFileBatches.cpp).
  struct TFileJob;
  // Writes Job's file on the worker Slot.
  static void WriteOnWorker(TFileJob& Job, int Slot);
  // Job's turn on the run's thread: its file in place, its lines and count.
  void WorkerDone(const std::shared_ptr<TFileJob>& Job);
  // Job's file, which failed for want of space, tried again on this thread.
  void RetryForSpace(const TFileJob& Job);
  // The file of Key is no longer on its way (OnItsWay).
  void LeaveOnItsWay(const QString& Key);
  // Opens the gzip member Source of the backup folder Folder (by its path
  // when the folder is not open) and reads what it is, as a whole-directory
  // run does before it restores it: a member of another program is restored
  // as it is (Kind and DestName say so, and Lines gets the line that tells
  // it); Opened keeps the member for its copy thread where it could be read.
  // Whether it is a regular file.
  static bool LookAtGzMember(const TUniqueFd& Folder, const QString& Source, TFileCopyInfo& Kind,
                             QString& DestName, QStringList& Lines, std::unique_ptr<TOpenedSource>& Opened);
  // Whether a file on its way through the pool lands on Folder's entry Name
  // (or one that differs in case only): it must go in place first.
  bool OnItsWay(const TDestFolder& Folder, const QString& Name) const;
  // The password loop around RestoreWithThread for an enciphered file; the
  // first try reads Opened, when given.
  int RestoreEncrypted(const TFileCopyInfo& Kind, const QString& Source, TDestFolder& Folder,
                       QString& DestName, bool ShowSkip, QString& Detail,
                       std::unique_ptr<TOpenedSource> Opened = nullptr);
  // The bar: the run's part done, with Count bytes of the file under way.
  void CopyProgress(std::int64_t Count);

  // --- The runs ---
  void RestoreSelectedFiles();
  // What the backup file SourceName is (Kind) and the name it restores to
  // (DestName), as its container's header says: 0, or the copy error code
  // that fails it (a header that could not be read for an error of the
  // system fails it: it cannot be told from a file to restore as it is).
  // NotPacked: another program's .gz, restored as it is. Detail: the
  // system's text of a failure.
  int LookAtSingleFile(const QString& SourceName, TFileCopyInfo& Kind, QString& DestName, bool& NotPacked,
                       QString& Detail);
  // LookAtSingleFile for the selected file Source, restored into Folder of
  // Tree: DestName the name it is stored under; its lines logged.
  int LookAtSelectedFile(TDestinationTree& Tree, const TDestFolder& Folder, const QString& Source,
                         TFileCopyInfo& Kind, QString& DestName, QString& Detail);
  // Restores SourceName, looked at, into Folder's entry DestName as the
  // overwrite rule allows.
  int RestoreSingleFile(const TFileCopyInfo& Kind, const QString& SourceName, TDestFolder& Folder,
                        QString& DestName, QString& Detail);
  void OpenFile();
  void RestoreDirectory();
  // A folder's time and attributes, given once its files are in place.
  struct TFolderTime;
  // Restores folder Index of Listing, the folder Sub of the source, and its
  // subfolders.
  bool RestoreFolder(TDestinationTree& Tree, TBackupListing& Listing, int Index, const QString& Sub,
                     std::vector<TFolderTime>& Times);
  // RestoreFolder for the subfolders of folder Index, the folder Sub.
  void RestoreSubfolders(TDestinationTree& Tree, TBackupListing& Listing, int Index, const QString& Sub,
                         std::vector<TFolderTime>& Times);
  // A folder of the walk, and a file of it on its way (RestoreFolderWalk.cpp).
  struct TWalkFolder;
  struct TWalkFile;
  // Restores the file Entry of the folder Walk: in order, here or on a
  // worker. False when the password question was cancelled, which ends the
  // folder and the folders below it.
  bool RestoreFolderFile(TWalkFolder& Walk, const TCandidateList::TEntry& Entry);
  // The file Entry of the folder Walk, as it goes on its way.
  TWalkFile WalkFileOf(const TWalkFolder& Walk, const TCandidateList::TEntry& Entry) const;
  // Whether File failed when it was looked at (its header could not be
  // read), which is then logged and counted in order.
  bool FailedAtLook(const TWalkFolder& Walk, const TWalkFile& File);
  // Whether the overwrite rule keeps what stands at File's name (Kept: it
  // did so already), which is then logged in order.
  bool KeptByRule(const TWalkFolder& Walk, const TWalkFile& File, bool Kept);
  // Whether the worker that unpacks File (a small .gz) opens and reads it.
  bool UnpacksOnWorker(const TWalkFolder& Walk, const TWalkFile& File) const;
  // Reads what File is (its container's header), as the name it takes and
  // its lines tell; the source opened for its copy thread, where it was.
  std::unique_ptr<TOpenedSource> LookAtFolderFile(const TWalkFolder& Walk, TWalkFile& File);
  // LookAtGzMember for File, a gzip member of the walk: what it is and the
  // name it takes. Whether it is a regular file.
  static bool LookAtWalkMember(const TUniqueFd& SourceFolder, TWalkFile& File,
                               std::unique_ptr<TOpenedSource>& Opened);
  // The first of File's lines: the restore, and where it is stored when
  // that is not where its name leads (the destination stores names apart).
  void NoteStoredName(TWalkFile& File, const TDestFolder& Folder) const;
  // File, a small .gz, to a worker that opens and reads it.
  void RestoreGzOnWorker(const TWalkFolder& Walk, const TWalkFile& File);
  // File, which its worker found no copy of the backup's own, looked at and
  // restored on this thread in its turn.
  void RestoreGzAgain(TWalkFile File, const TDestFolder& Folder, const TUniqueFd& SourceFolder);
  // The end of RestoreGzAgain: File restored into Folder, the rule asked
  // again where it was Renamed.
  void RestoreLookedAt(const TWalkFile& File, const TDestFolder& Folder, bool Renamed,
                       std::unique_ptr<TOpenedSource> Opened);
  // Logs Lines.
  void TellLines(const QStringList& Lines);
  // Counts and logs a file's outcome, from Source: restored, failed, kept by
  // the rule or skipped.
  // Dest: the file it was to be (CountFileError).
  void CountOutcome(const QString& Source, int Code, const QString& Detail, const QString& Dest);
  std::function<void(int, const QString&)> OutcomeOf(const QString& Source, const QString& Dest);
  // Gives the folders restored their times and attributes, on Pool's
  // workers where there is one, once their files are in place.
  void SetFolderTimes(const TDestinationTree& Tree, const std::vector<TFolderTime>& Times,
                      TFileWorkPool* Pool);
  // Lists the source folder (and, with SubDirs, its subfolders) into
  // Listing, each folder once, and answers the files a whole-directory run
  // counts in its total before it restores any: so that its counter shows
  // progress against the total, and a stop counts the files not reached.
  // The folders of a level are read on Pool's workers, side by side, where
  // there is one; with MakeIn, each folder is made there as it is read
  // (TDestinationTree::MakeAhead).
  int ListTree(TBackupListing& Listing, TFileWorkPool* Pool, TDestinationTree* MakeIn);
  // Lists Entries, the folder Index as read (FolderEntries), into Listing;
  // the files it counts.
  int ListFolder(int Index, const std::vector<TSearchRec>& Entries, TBackupListing& Listing);
  void PreviewDirectory();
  void PreviewFolder(const QString& Sub, std::vector<TPreviewLine>& Lines, int& Files, std::int64_t& Bytes);
  bool SearchSchedule(TScheduleCandidates& Candidates);
  void ScanSetFolder(const QString& Base, const QString& Sub, TScheduleCandidates& Candidates);
  void RestoreFromSchedule();
  // Reads the container header of the backup file Path: Kind, Name and Size
  // as it unpacks; NotPacked for another program's .gz, restored as it is.
  // Empty, or the start of the error line.
  QString ReadScheduleHeader(const QString& Path, TFileCopyInfo& Kind, QString& Name, std::int64_t& Size,
                             bool& NotPacked);
  // Restores Entry, the file Index of Count; false when the password
  // question was cancelled, which ends the run.
  bool RestoreScheduleFile(TDestinationTree& Tree, const TCandidateList::TEntry& Entry, int Index, int Count);

  // --- Zip archives (RestoreZipRuns.cpp) ---
  // Opens Path with the password and reads its directory, or takes over
  // Directory, the one the zip page listed, while the archive is unchanged;
  // after a wrong password asks again (Name in the prompt) unless it is a
  // run's own. 0, or the copy error code with Detail.
  int OpenArchive(const QString& Path, const QString& Name, std::unique_ptr<TZipRead>& Zip, QString& Detail,
                  std::shared_ptr<const TZipDirectory> Directory = nullptr);
  // The entry of an item: its listed name at its index, else looked up by
  // name (the archive changed since it was loaded); -1 when missing.
  static int EntryIndex(const TZipRead& Zip, const TFileTransferInfo& Info);
  // Whether the overwrite rule lets entry Index replace its file beneath Dest.
  bool EntryMayReplace(const TZipRead& Zip, int Index, TDestinationTree& Dest);
  // Extracts entry Index beneath Dest through the password loop: 0, a copy
  // error code, rsCancelled or rsSkipped.
  int ExtractEntry(TZipRead& Zip, int Index, TDestinationTree& Dest, bool ShowSkip, QString& Detail);
  // The same as TOrderedPool::Make for the entries of Zip, with a reader of
  // the archive for each worker and one for the run's own thread.
  std::unique_ptr<TFileWorkPool> MakeZipPool(TZipRead& Zip);
  // TOrderedPool::NameFileWaitedFor into the status line.
  void NameFileWaitedFor(const QString& Shown);
  // Restores entry Index of Zip beneath Dest in the order of the items
  // before: Shown in the status line (on a worker as soon as the run waits
  // for the entry), Head (the entry's lines), the overwrite rule
  // (LogNotReplaced when it keeps the file), the extraction (ExtractEntry),
  // then Outcome with its answer and detail. With Pool an entry that needs
  // no password is extracted on a worker, a tiny one in its turn on the
  // run's thread. False when Outcome answers false (the run ends).
  bool RestoreEntry(TFileWorkPool* Pool, TZipRead& Zip, int Index, TDestinationTree& Dest, bool ShowSkip,
                    const QString& Shown, const std::function<void()>& Head,
                    const std::function<bool(int, const QString&)>& Outcome);
  // Hands entry Index, prepared in Job, to Pool for RestoreEntry.
  void SubmitEntry(TFileWorkPool& Pool, TZipRead& Zip, int Index, TDestinationTree& Dest, bool ShowSkip,
                   std::shared_ptr<TZipExtractJob> Job, const QString& Shown,
                   const std::function<void()>& Head,
                   const std::function<bool(int, const QString&)>& Outcome);
  // Outcome(Code, Detail) of an entry, unless the rule kept a file that
  // came at its name meanwhile: that is logged as any file it keeps.
  bool EntryOutcome(const std::function<bool(int, const QString&)>& Outcome, int Code, const QString& Detail);
  // An entry that failed for want of space on a worker, extracted again on
  // the run's thread once the entries in hand are in place.
  void RetryEntry(TZipRead& Zip, int Index, TDestinationTree& Dest, bool ShowSkip, const QString& Shown,
                  const std::function<void()>& Head, const std::function<bool(int, const QString&)>& Outcome);
  void LoadZipSource();
  int CheckArchivePassword(const QString& Folder, const QString& ArchiveName);
  void LoadZipArchive(const QString& Folder, const QString& ArchiveName, int& Count);
  void LoadFolderArchives(const QString& BaseFolder, const QString& ArchiveName, const QString& SubPath,
                          int& Count);
  void RestoreFromZip();
  // The archive whose items RestoreFromZip goes through.
  struct TArchiveInHand;
  // Restores item Index of Items (an archive's item notes the archive);
  // false when the run ends.
  bool RestoreZipItem(const TFileTransferList& Items, int Index, TDestinationTree& Tree, TArchiveInHand& In);
  // Opens the archive of In for its first file, item Index, once the
  // archive before is done with; false when the run stopped meanwhile.
  bool OpenItemArchive(const TFileTransferList& Items, int Index, TDestinationTree& Tree, TArchiveInHand& In);
  // Counts and logs the outcome of a zip item restored to Path; false for a
  // cancel at its password, which ends the run.
  bool ZipItemOutcome(const QString& Path, int Code, const QString& Detail);
  // The first log line of the entry EntryName (Shown as the user reads it)
  // restored beneath Dest, with the path it is stored under where the
  // destination stores names apart and that is not its own.
  QString EntryHead(TDestinationTree& Dest, const QString& EntryName, const QString& Shown);
  // "Restore files from zip archive: " Archive, in the log.
  void LogArchiveStart(const QString& Archive);
  // The start of a run from a folder inside Archive: the destination opened
  // into Tree (AskNotEmpty as OpenTarget), its batch, and the log line.
  bool StartArchiveRun(TDestinationTree& Tree, bool AskNotEmpty, const QString& Archive);
  void OpenZipEntry();
  // Opening a file of a folder inside an archive: the entry Name is
  // extracted beneath Tree.
  void OpenArchiveEntry(const QString& Archive, const QString& Name, TDestinationTree& Tree);
  void RestoreSelectedFromArchive(const QString& Archive, const QString& Inner);
  void RestoreZipFolder(const QString& Archive, const QString& Inner);
  // The folder entries of Zip beneath Inner, made beneath Tree and given
  // their times and attributes.
  void RestoreZipFolderEntries(TZipRead& Zip, TDestinationTree& Tree, const QString& Archive,
                               const QString& Inner);
  void PreviewZipEntries(const QString& Archive, const QString& Inner);

  TRestoreSettings FSettings;
  TRestoreUi& FUi;
  TRunControl& FControl;
  std::unique_ptr<TTextFilter> FFilter;
  TCandidateRules FRules;
  std::unique_ptr<TRun> FRun;
  int FFileWorkers = 0;
};

// The state of the run in progress.
struct TRestoreRunner::TRun
{
  TRun(const TRestoreRequest& Of, const QString& To, TRestoreUi& Ui, TRunControl& Control,
       const TOverwriteRule& Rule)
      : Request(Of), Tally(Request, To, Ui), Keys(Request, Ui), Placing(Rule, Tally), Target(To),
        Order(Control)
  {
  }

  TRestoreRequest Request;
  TRunTally Tally;
  TRunKeys Keys;
  TPlacing Placing;
  QString Source; // absolute, without trailing '/'
  QString Target; // absolute, without trailing '/'
  std::int64_t StepSize = 0;
  QString StatusLine; // the first line of the search's status
  // rkWholeDirectory on more than one worker: the pool, and the files on
  // their way through it (OnItsWay), by folder and case-folded name, with
  // how many are on their way to each.
  TFileWorkPool* Pool = nullptr;
  QHash<QString, int> OnItsWay;
  // The order of the files' lines from the pools of the run.
  TOrderedPool Order;
};

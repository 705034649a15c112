#pragma once

#include "common/FileUtils.h"
#include "engine/OrderedPool.h"
#include "engine/RunControl.h"
#include "restore/core/Placing.h"
#include "restore/core/RestoreCandidates.h"
#include "restore/core/RestoreRequest.h"
#include "restore/core/RestoreSettings.h"
#include "restore/core/RunKeys.h"
#include "restore/core/RunTally.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class TCopyThread;
class TDestFolder;
class TDestinationTree;
class TRestoreUi;
class TTextFilter;
struct TFileCopyInfo;
struct TOpenedSource;

// Result of one file beyond copy error codes.
inline constexpr int rsCancelled = -2;   // the password question was cancelled
inline constexpr int rsNotReplaced = -3; // the overwrite rule kept the destination
inline constexpr int rsSkipped = -4;     // Skip at the password question
inline constexpr int rsSourceKept = -5;  // its destination is a file the run reads

// What every kind of restore run shares, made for one run and gone at its
// end: the request, the runner's settings and its ties to the window, the
// tally, the keys, the placing and the order of the pools' files, and the
// services that write one file. A kind of run (TSelectedRun,
// TWholeFolderRun, TScheduleRun, TZipLoad, TZipRestore, TArchiveFolderRun)
// works over it on the run's thread.
class TRunContext
{
public:
  // Source and Target: the request's source and destination, absolute,
  // without trailing '/'. Everything given outlives the context.
  TRunContext(const TRestoreRequest& Of, const QString& From, const QString& To, const TRestoreSettings& With,
              TRestoreUi& ToUi, TRunControl& ByControl, TTextFilter& Matching, const TCandidateRules& ByRules,
              int Workers);

  TRunContext(const TRunContext&) = delete;
  TRunContext& operator=(const TRunContext&) = delete;

  // The run's copy of the runner's settings, which opening a file changes
  // for this run only (SetForOpening).
  const TRestoreSettings& Settings() const { return FSettings; }
  const TRestoreRequest& Request() const { return FRequest; }
  const QString& Source() const { return FSource; }
  const QString& Target() const { return FTarget; }
  const TCandidateRules& Rules() const { return FRules; }
  // The workers of the run's pools (TRestoreRunner::FileWorkers).
  int FileWorkers() const { return FFileWorkers; }
  // The services of the run, and its parts.
  TRestoreUi& Ui() { return FUi; }
  TRunControl& Control() { return FControl; }
  TTextFilter& Filter() { return FFilter; } // the runner's copy of the filter
  TRunTally& Tally() { return FTally; }
  TRunKeys& Keys() { return FKeys; }
  TPlacing& Placing() { return FPlacing; }
  // The order of the files' lines from the pools of the run.
  TOrderedPool& Order() { return FOrder; }

  // Opening a file: its copy replaces whatever stands at its name (one left
  // by an earlier opening; the user's overwrite rule is about restored
  // files, not these), and a zip file is unpacked, whatever "zip files"
  // says. For this run only.
  void SetForOpening();
  // The first line of the status while a zip source loads (the archive or
  // the folder read): Line, shown now with Detail below it; the archive's
  // reader shows it above each entry it reads.
  void ShowStatusLine(const QString& Line, const QString& Detail);
  const QString& StatusLine() const { return FStatusLine; }

  // An error that ends the run before it starts.
  void FailBeforeStart(const QString& Text);
  // Whether the source folder exists; the error shown when not.
  bool CheckSourceFolder(const QString& Folder);
  // A whole run refuses a destination that is the source or lies within it.
  bool CheckTargetOutsideSource();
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
  bool RunInArchive(bool Within, const std::function<void(const QString&, const QString&)>& Run);
  void Finish(TSummaryKind Kind);
  // Removes the empty folders the run made in Tree, unless the settings keep
  // them, telling so in the status line.
  void RemoveEmptyFolders(TDestinationTree& Tree);
  // The bar: the run's part done, with Count bytes of the file under way.
  void CopyProgress(std::int64_t Count);
  // Runs Thread to its end on the run's thread, passing stop, pause and
  // progress on: its error code and SysErrorMsg. SourceSize: the bytes of
  // the backup file.
  int RunCopyThread(TCopyThread& Thread, std::int64_t SourceSize, QString& Detail);
  // The password loop around RestoreWithThread for an enciphered file; the
  // first try reads Opened, when given.
  int RestoreEncrypted(const TFileCopyInfo& Kind, const QString& Source, TDestFolder& Folder,
                       QString& DestName, bool ShowSkip, QString& Detail,
                       std::unique_ptr<TOpenedSource> Opened = nullptr);
  // A copy thread of the kind for Source -> Folder's entry DestName with the
  // run's key; Opened, when given, is Source opened already. In a run that
  // batches (TPlacing::Batch), a file that replaces an existing one goes to the
  // batch once written, not yet in place; a file that fails for want of
  // space while the batch holds files is tried again once they are in place.
  int RestoreWithThread(const TFileCopyInfo& Kind, const QString& Source, const TDestFolder& Folder,
                        const QString& DestName, bool UseKey, QString& Detail,
                        std::unique_ptr<TOpenedSource> Opened = nullptr);
  // Counts and logs a file's outcome, from Source: restored, failed, kept by
  // the rule or skipped.
  // Dest: the file it was to be (CountFileError).
  void CountOutcome(const QString& Source, int Code, const QString& Detail, const QString& Dest);
  // TOrderedPool::NameFileWaitedFor into the status line.
  void NameFileWaitedFor(const QString& Shown);

private:
  TRestoreSettings FSettings;
  TRestoreUi& FUi;
  TRunControl& FControl;
  TTextFilter& FFilter;
  const TCandidateRules& FRules;
  const int FFileWorkers;
  const TRestoreRequest FRequest;
  const QString FSource;
  const QString FTarget;
  TRunTally FTally;
  TRunKeys FKeys;
  TPlacing FPlacing;
  TOrderedPool FOrder;
  std::int64_t FStepSize = 0; // the bytes of the step the bar shows (CopyProgress)
  QString FStatusLine;
};

#pragma once

#include "engine/DestinationTree.h"
#include "engine/OpenedSource.h"
#include "engine/WriteFileStream.h"
#include "watchdog/core/BackupJob.h"
#include "watchdog/core/CopyRecords.h"
#include "watchdog/core/MatchList.h"
#include "watchdog/core/StoredNames.h"
#include "watchdog/core/WatchdogRules.h"

#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The steps of one backup pass of a monitor (TBackupThread): a file's name,
// its claim and its folder on the pass's thread, its copy with the older
// copies moved up on a worker, its outcome and its line on the pass's thread
// again.

class TWinCopyThread;

// One file of a pass: prepared on the pass's thread, copied on a worker (or
// on the same thread), finished there again.
struct TPassFile
{
  QString Name;
  QString Source;
  // The source, open as it was found, and its folder, in which it is looked
  // at again after the copy.
  std::unique_ptr<TOpenedSource> Opened;
  std::shared_ptr<const TUniqueFd> SourceFolder;
  QString SourceName; // its name there
  QString FileName;   // the copy's name in its folder, without the suffix
  TCopyChoice Choice;
  QString Final; // the copy's path, claimed while it is written
  TDestFolder Folder;
  bool Claimed = false;
  bool Prepared = false;

  TFileOutcome Outcome = foCancelled;
  bool Copied = false; // the copy ran; Code tells how
  int Code = 0;
  int ErrorType = coCopy;
  int Error = 0; // the errno behind Code
  QString Detail;
  std::unique_ptr<TWriteFileStream> Held;
  bool Changed = false;   // while it was copied
  int Rotated = 0;        // older copies moved up
  QString ErrorName;      // the copy or older copy a failure names
  bool TakenOpen = false; // copied as it is while it was being written
  bool Settling = false;  // waits until it has stayed as it is (TBackupJob::Settle)
  bool Renamed = false;   // stored under another name than its own (TStoredNames)
  // As the source was opened; with Unchanged a record of its copy took it
  // whole as it is now, which holds once that copy is found in place; with
  // HeldAsIs one took it as it is now, but as it was while it was being
  // written. Records tell that only where the source's file system keeps
  // lasting change times (TimesTell, ChangeTimesLastOn).
  TCopiedState Identity;
  bool TimesTell = true;
  bool Unchanged = false;
  bool HeldAsIs = false;
  TKnownState Seen;
  QString Line;
  QString Failure; // the failure as the log says it
};

using TRunning = std::function<void(TWinCopyThread*)>;

// The steps of one pass, on the pass's tree.
class TPass
{
public:
  TPass(const TBackupJob& Job, TTargetClaims& Claims, TDestinationTree& Tree)
      : FJob(Job), FClaims(Claims), FTree(Tree)
  {
    FNoComp.SetCommaText(Job.NoCompCommaText);
  }

  // The name, the claim of the copy and its folder, on the pass's thread.
  // False when the file ends here.
  bool Prepare(TPassFile& File);
  // The copy, its older copies moved up and the copy in place; on any
  // thread, as no two threads write the same copy (TTargetClaims).
  void Copy(TPassFile& File, const TRunning& Running) const;
  // The outcome and the line, on the pass's thread.
  void Finish(TPassFile& File);
  // A copy put in place in a folder removed since: lost with it.
  void MarkLost(TPassFile& File) const;
  // The names given to copies in this pass.
  TGivenNames GivenNames() const { return FNames ? FNames->Added() : TGivenNames(); }

private:
  void Place(TPassFile& File) const;
  // Opens File's source and looks whether it is as the monitoring saw it
  // last; false when the file ends here.
  bool OpenSource(TPassFile& File) const;
  // Whether File, open, may be copied now: no writer holds it, or it has
  // waited long enough (TakenOpen then); false, its outcome foWriting,
  // when it is still being written.
  bool ReadyToCopy(TPassFile& File) const;
  // The end of a file whose source could not be opened with Error (-1: no
  // regular file).
  void SourceError(TPassFile& File, int Error) const;
  // The source folder Folder (the monitored folder or one beneath), opened
  // once for all its files in a row. 0 or the errno.
  int EnterSource(const QString& Folder, std::shared_ptr<const TUniqueFd>& Handle);
  // File's copy beneath the destination. Where the destination folds case
  // or refuses characters, or names were given before, the names below the
  // monitored folder are the names given (TStoredNames), and File is
  // Renamed where they are not its own.
  QString RelativeTarget(TPassFile& File);
  // Where File's name leaves no room for the suffix of its copy: the name
  // cut to fit as the main program cuts it (FittedLocalName, else
  // NumberedLocalName), so that no other entry's copy is written over, in
  // the destination folder SubFolder; File is Renamed then.
  void FitName(TPassFile& File, const QString& SubFolder);
  // Asks, once a pass, which names the destination takes: its tree is
  // opened for it.
  void JudgeDestination();
  // Whether a record of File's copy took it whole as it is now (Unchanged).
  void CompareWithLastCopy(TPassFile& File, int Fd) const;
  // The record of the copy that stands where File's copy goes, if the
  // records tell it.
  std::optional<TCopyRecord> RecordInPlace(const TPassFile& File) const;
  // Whether the copy that File's held copy replaces is a version to keep
  // among the older copies: not one taken while its file was being written,
  // nor one that holds the same bytes (the file changed in its metadata
  // only).
  bool CurrentIsAVersion(const TPassFile& File) const;
  // For File, Unchanged by the records: false where its copy in place holds
  // it whole (foUnchanged), or where, that copy being another, it is being
  // written (foWriting).
  bool StillToCopy(TPassFile& File) const;
  // For File, HeldAsIs by the records and ready to copy (it counts as whole
  // now): true where its copy in place, taken as it was while it was being
  // written, took it as it is now, so that it stayed so until it counted as
  // whole: that copy is noted as a whole version (foUnchanged).
  bool KeptAsVersion(TPassFile& File) const;

  const TBackupJob& FJob;
  TTargetClaims& FClaims;
  TDestinationTree& FTree;
  TMatchList FNoComp;
  QString FSourcePath; // the source folder open last
  std::shared_ptr<const TUniqueFd> FSourceFolder;
  bool FSourceTimesTell = true; // its file system keeps lasting change times
  QString FEnteredFolder;       // the destination folder entered last, when FEntered
  bool FEntered = false;
  bool FRulesKnown = false;             // once the destination is there to be asked
  std::unique_ptr<Watchdog::TStoredNames> FNames; // where names are given
  TDestNameRules FRules;
  // The copies FitName named in this pass, folded where the destination
  // folds case.
  QSet<QString> FFitted;
};

// Whether Folder has been removed since it was entered: what was put into it
// went with it.
bool IsRemoved(const TDestFolder& Folder);

#pragma once

#include "common/FileUtils.h"
#include "engine/DestEntry.h"
#include "restore/core/RestoreRules.h"

#include <QString>

#include <memory>

class TDestFolder;
class TDestinationTree;
class TReplaceBatch;
class TRunTally;
class TWriteFileStream;

// Where a restored file goes in place: the overwrite rule that decides
// whether it may replace what stands at its name, and the batch of the
// destination tree that puts the files replacing others in place together
// (after the files in hand, or when the disk is full). One per run, on the
// run's thread.
class TPlacing
{
public:
  // Rule is the run's overwrite rule; Tally counts what the batch could not
  // put in place. Both outlive the placing.
  TPlacing(const TOverwriteRule& Rule, TRunTally& Tally) : FRule(Rule), FTally(Tally) {}

  // A run from backup folders places its files in Tree from Place on: the
  // files that replace others wait in Batch, the batch Tree was made with,
  // which Settle puts in place (FinishReplacing) before the placing lets
  // both go. Without a tree (opening a file) every file goes in place at
  // once.
  void Place(TDestinationTree& Tree, TReplaceBatch& Batch);
  void Settle(int Operation);
  // The tree placed in and its batch; nullptr outside Place and Settle.
  TDestinationTree* Tree() const { return FTree; }
  TReplaceBatch* Batch() const { return FBatch; }

  // Whether the overwrite rule lets a backup file written at SourceTime
  // replace the entry Name of Folder, or the file at DestPath.
  bool OverwriteAllowedIn(const TDestFolder& Folder, const QString& Name, TFileTime SourceTime);
  bool OverwriteAllowedFor(const QString& DestPath, TFileTime SourceTime);
  // The judge of a file written at SourceTime (TDestEntry::SetJudge): the
  // overwrite rule asked of a file that came at its name meanwhile; none
  // where the rule replaces whatever stands there.
  TReplaceJudge JudgeFor(TFileTime SourceTime) const;
  // A file written for Folder's entry DestName that replaces an existing
  // one, held for the run's batch: it goes to the batch when Code says it
  // was written, else (its metadata failed) in place at once or not at all.
  void HoldOrKeep(int Code, TDestFolder&& Folder, const QString& DestName,
                  std::unique_ptr<TWriteFileStream> Held, const QString& Source);
  // Puts the files Batch holds in place (the extraction or the copy thread
  // leaves the ones that replace existing files to its batch). A file that
  // could not be was counted as restored: it is counted as failed instead,
  // under the path it was to take, its error with the operation bits
  // Operation.
  void FinishReplacing(TReplaceBatch& Batch, int Operation);

private:
  const TOverwriteRule& FRule;
  TRunTally& FTally;
  TDestinationTree* FTree = nullptr;
  TReplaceBatch* FBatch = nullptr;
};

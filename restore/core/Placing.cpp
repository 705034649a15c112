// Putting a restored file in place: the overwrite rule that decides
// whether it may replace what stands at its name, and the batch of the
// destination tree that puts replacing files in place together.
#include "restore/core/Placing.h"

#include "common/ExtSysUtils.h"
#include "common/TempFile.h"
#include "common/TextEncoding.h"
#include "engine/DestinationTree.h"
#include "engine/FileErrors.h"
#include "engine/FilePropUtils.h"
#include "engine/ReplaceBatch.h"
#include "engine/WriteFileStream.h"
#include "restore/core/RunTally.h"

#include <fcntl.h>
#include <sys/stat.h>

bool TPlacing::OverwriteAllowedIn(const TDestFolder& Folder, const QString& Name, TFileTime SourceTime)
{
  if (FRule.Mode == omAlways)
    return true;
  // A file of this run still held by the batch is what the name shows to
  // the rule: the batch goes in place first.
  if (FTree)
    (void)FTree->WrittenBy(Folder, Name);
  // The entry itself, through the folder's descriptor, without a path walk.
  struct stat Dest;
  const bool Exists =
      fstatat(Folder.Handle(), EncodeFileName(Name).constData(), &Dest, AT_SYMLINK_NOFOLLOW) == 0;
  const TFileTime DestTime = Exists ? FileTimeOfTimespec(Dest.st_mtim) : 0;
  return OverwriteAllowed(FRule, Exists, FileTimeToUnix(SourceTime), FileTimeToUnix(DestTime));
}

bool TPlacing::OverwriteAllowedFor(const QString& DestPath, TFileTime SourceTime)
{
  if (FRule.Mode == omAlways)
    return true;
  // The destination itself, not a link's target: a link is replaced, never
  // written through; what a dead writer left half done there settled first.
  SettleTemporariesOf(EncodeFileName(DestPath));
  TFileAttributeData Dest;
  const bool Exists = GetFileAttributeData(DestPath, Dest, false) == 0;
  return OverwriteAllowed(FRule, Exists, FileTimeToUnix(SourceTime),
                          Exists ? FileTimeToUnix(Dest.LastWriteTime) : 0);
}

TReplaceJudge TPlacing::JudgeFor(TFileTime SourceTime) const
{
  // The rule replaces whatever stands there: nothing to judge.
  if (FRule.Mode == omAlways)
    return nullptr;
  return [Rule = FRule, SourceTime](const struct stat& Found) {
    return OverwriteAllowed(Rule, true, FileTimeToUnix(SourceTime),
                            FileTimeToUnix(FileTimeOfTimespec(Found.st_mtim)));
  };
}

void TPlacing::HoldOrKeep(int Code, TDestFolder&& Folder, const QString& DestName,
                          std::unique_ptr<TWriteFileStream> Held, const QString& Source)
{
  if (Code == 0) {
    FBatch->HoldReplaced(std::move(Folder), DestName, std::move(Held), Source);
  } else if (Held->CheckWriteBack(false) != 0 || Held->Commit() != 0) {
    // Complete data with a metadata step failed, counted as an error
    // already: in place at once, as without a batch, or the old file stays.
    Held->Discard();
  }
}

void TPlacing::Place(TDestinationTree& Tree, TReplaceBatch& Batch)
{
  FTree = &Tree;
  FBatch = &Batch;
  Batch.BatchReplacing();
}

void TPlacing::Settle(int Operation)
{
  FinishReplacing(*FBatch, Operation);
  FTree = nullptr;
  FBatch = nullptr;
}

void TPlacing::FinishReplacing(TReplaceBatch& Batch, int Operation)
{
  for (const TReplaceFailure& Failure : Batch.Finish()) {
    FTally.TakeBackRestored();
    if (Failure.Number == ceFileExists) {
      // Another file took the name meanwhile, and the rule keeps it.
      FTally.AddLog(FTally.RestoreLine(Failure.Path));
      FTally.LogNotReplaced();
      continue;
    }
    FTally.CountFileError(Failure.Path, WithOperation(Operation, CopyErrorCode(ckError, Failure.Number)),
                          SystemErrorText(Failure.Error));
  }
}

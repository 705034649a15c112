// Putting a restored file in place: the overwrite rule that decides
// whether it may replace what stands at its name, the copy thread that
// writes it, and the batch of the destination tree that puts replacing
// files in place together.
#include "restore/core/RestoreRunner.h"

#include "common/ExtSysUtils.h"
#include "common/TextEncoding.h"
#include "engine/DestinationTree.h"
#include "engine/ExtFileTools.h"
#include "engine/FileErrors.h"
#include "engine/FilePropUtils.h"
#include "engine/OpenedSource.h"
#include "restore/core/RestoreRunnerParts.h"

#include <fcntl.h>
#include <sys/stat.h>

using namespace RestoreParts;

bool TRestoreRunner::OverwriteAllowedIn(const TDestFolder& Folder, const QString& Name, TFileTime SourceTime)
{
  if (FSettings.Overwrite.Mode == omAlways)
    return true;
  // A file of this run still held by the batch is what the name shows to
  // the rule: the batch goes in place first.
  if (FRun->Batch)
    (void)FRun->Batch->WrittenBy(Folder, Name);
  // The entry itself, through the folder's descriptor, without a path walk.
  struct stat Dest;
  const bool Exists =
      fstatat(Folder.Handle(), EncodeFileName(Name).constData(), &Dest, AT_SYMLINK_NOFOLLOW) == 0;
  const TFileTime DestTime = Exists ? FileTimeOfTimespec(Dest.st_mtim) : 0;
  return OverwriteAllowed(FSettings.Overwrite, Exists, FileTimeToUnix(SourceTime), FileTimeToUnix(DestTime));
}

bool TRestoreRunner::OverwriteAllowedFor(const QString& DestPath, TFileTime SourceTime)
{
  if (FSettings.Overwrite.Mode == omAlways)
    return true;
  // The destination itself, not a link's target: a link is replaced, never
  // written through.
  TFileAttributeData Dest;
  const bool Exists = GetFileAttributeData(DestPath, Dest, false) == 0;
  return OverwriteAllowed(FSettings.Overwrite, Exists, FileTimeToUnix(SourceTime),
                          Exists ? FileTimeToUnix(Dest.LastWriteTime) : 0);
}

int TRestoreRunner::RestoreWithThread(const TFileCopyInfo& Kind, const QString& Source,
                                      const TDestFolder& Folder, const QString& DestName, bool UseKey,
                                      QString& Detail, std::unique_ptr<TOpenedSource> Opened)
{
  TEncryption* Key = UseKey ? FDecryption.get() : nullptr;
  for (;;) {
    // A held file is renamed later through the folder it was written into,
    // so it is written through a copy of the folder (sharing its descriptor)
    // that goes to the batch with it. Without one the file goes in place at
    // once.
    TDestFolder Own;
    const bool Batch = FRun->Batch && Folder.Duplicate(Own) == 0;
    TDestEntry Dest = (Batch ? Own : Folder).Entry(DestName);
    Dest.SetJudge(JudgeFor(Kind.FTimeStamp));
    std::unique_ptr<TCopyThread> Thread = MakeCopyThread(Kind, Source, Dest, Key);
    Thread->SetHoldReplaced(Batch);
    Thread->SetOpenedSource(std::move(Opened));
    const int Code = RunCopyThread(*Thread, Kind.FSize, Detail);
    if (std::unique_ptr<TWriteFileStream> Held = Thread->TakeHeld())
      HoldOrKeep(Code, std::move(Own), DestName, std::move(Held), Source);
    // On a full disk the old files of the batch may hold the space this file
    // needs: they go once their new files are in place, and it is tried
    // again (opened anew).
    if (!FailedForSpace(Code, Thread->SysError()) || !FRun->Batch || !FRun->Batch->MakeRoom())
      return KeptTaken(Code) ? rsNotReplaced : SourceKept(Code) ? rsSourceKept : Code;
  }
}

TReplaceJudge TRestoreRunner::JudgeFor(TFileTime SourceTime) const
{
  // The rule replaces whatever stands there: nothing to judge.
  if (FSettings.Overwrite.Mode == omAlways)
    return nullptr;
  return [Rule = FSettings.Overwrite, SourceTime](const struct stat& Found) {
    return OverwriteAllowed(Rule, true, FileTimeToUnix(SourceTime),
                            FileTimeToUnix(FileTimeOfTimespec(Found.st_mtim)));
  };
}

void TRestoreRunner::HoldOrKeep(int Code, TDestFolder&& Folder, const QString& DestName,
                                std::unique_ptr<TWriteFileStream> Held, const QString& Source)
{
  if (Code == 0) {
    FRun->Batch->HoldReplaced(std::move(Folder), DestName, std::move(Held), Source);
  } else if (Held->CheckWriteBack(false) != 0 || Held->Commit() != 0) {
    // Complete data with a metadata step failed, counted as an error
    // already: in place at once, as without a batch, or the old file stays.
    Held->Discard();
  }
}

void TRestoreRunner::FinishReplacing(TDestinationTree& Tree, int Operation)
{
  for (const TReplaceFailure& Failure : Tree.Finish()) {
    --FRun->Result.Restored;
    if (Failure.Number == ceFileExists) {
      // Another file took the name meanwhile, and the rule keeps it.
      AddLog(RestoreLine(Failure.Path));
      LogNotReplaced();
      continue;
    }
    CountFileError(Failure.Path, WithOperation(Operation, CopyErrorCode(ckError, Failure.Number)),
                   SystemErrorText(Failure.Error));
  }
}

// The copy thread that writes a restored file, with the run's key, in place
// or to the run's batch.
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

int TRestoreRunner::RestoreWithThread(const TFileCopyInfo& Kind, const QString& Source,
                                      const TDestFolder& Folder, const QString& DestName, bool UseKey,
                                      QString& Detail, std::unique_ptr<TOpenedSource> Opened)
{
  TEncryption* Key = UseKey ? FRun->Keys.Key() : nullptr;
  for (;;) {
    // A held file is renamed later through the folder it was written into,
    // so it is written through a copy of the folder (sharing its descriptor)
    // that goes to the batch with it. Without one the file goes in place at
    // once.
    TDestFolder Own;
    const bool Batch = FRun->Placing.Batch && Folder.Duplicate(Own) == 0;
    TDestEntry Dest = (Batch ? Own : Folder).Entry(DestName);
    Dest.SetJudge(FRun->Placing.JudgeFor(Kind.FTimeStamp));
    std::unique_ptr<TCopyThread> Thread = MakeCopyThread(Kind, Source, Dest, Key);
    Thread->SetHoldReplaced(Batch);
    Thread->SetOpenedSource(std::move(Opened));
    const int Code = RunCopyThread(*Thread, Kind.FSize, Detail);
    if (std::unique_ptr<TWriteFileStream> Held = Thread->TakeHeld())
      FRun->Placing.HoldOrKeep(Code, std::move(Own), DestName, std::move(Held), Source);
    // On a full disk the old files of the batch may hold the space this file
    // needs: they go once their new files are in place, and it is tried
    // again (opened anew).
    if (!FailedForSpace(Code, Thread->SysError()) || !FRun->Placing.Batch || !FRun->Placing.Batch->MakeRoom())
      return KeptTaken(Code) ? rsNotReplaced : SourceKept(Code) ? rsSourceKept : Code;
  }
}

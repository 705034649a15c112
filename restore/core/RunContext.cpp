// The services every kind of restore run uses: its checks before it starts,
// its end, and the writing of one file with the run's key and placing.
#include "restore/core/RunContext.h"

#include "common/ExtSysUtils.h"
#include "common/KeldraUtils.h"
#include "common/PathUtils.h"
#include "common/StringUtils.h"
#include "common/TextEncoding.h"
#include "engine/DestinationTree.h"
#include "engine/ReplaceBatch.h"
#include "engine/ExtFileTools.h"
#include "engine/ExtFileUtils.h"
#include "engine/FileErrors.h"
#include "engine/OpenedSource.h"
#include "engine/RunControl.h"
#include "restore/core/RestoreRunnerParts.h"

#include <utility>

using namespace RestoreParts;

TRunContext::TRunContext(const TRestoreRequest& Of, const QString& From, const QString& To,
                         const TRestoreSettings& With, TRestoreUi& ToUi, TRunControl& ByControl,
                         TTextFilter& Matching, const TCandidateRules& ByRules, int Workers)
    : FSettings(With), FUi(ToUi), FControl(ByControl), FFilter(Matching), FRules(ByRules),
      FFileWorkers(Workers), FRequest(Of), FSource(From), FTarget(To), FTally(FRequest, To, ToUi),
      FKeys(FRequest, ToUi), FPlacing(FSettings.Overwrite, FTally), FOrder(ByControl)
{
}

void TRunContext::SetForOpening()
{
  FSettings.Overwrite.Mode = omAlways;
  FSettings.Unpack.Zip = true;
}

void TRunContext::ShowStatusLine(const QString& Line, const QString& Detail)
{
  FStatusLine = Line;
  FUi.Status(FStatusLine, Detail);
}

void TRunContext::FailBeforeStart(const QString& Text)
{
  FTally.AddLog(ErrorMarker + LogName(Text));
  FUi.ShowError(Text);
}

bool TRunContext::CheckSourceFolder(const QString& Folder)
{
  if (DirectoryExistsXL(Folder, true))
    return true;
  FailBeforeStart(FormatSafe(RestoreText("Directory \"%s\" not found!"), {Folder}));
  return false;
}

bool TRunContext::CheckTargetOutsideSource()
{
  // Restoring into the folder being read would read the restored files
  // again, folder by folder, without end: by whatever way the destination
  // is reached (a link, "..", a bind mount).
  if (!LiesInFolderOnDisk(FSource, FTarget))
    return true;
  FailBeforeStart(RestoreText("The destination directory must not lie inside the source directory!"));
  return false;
}

bool TRunContext::CheckTargetNoFile()
{
  // Not a folder to be made: a file stands in the destination's place or in
  // that of a folder above it.
  QString Path = FTarget;
  while (!Path.isEmpty() && FileGetAttrXL(Path, true) < 0 && Path != u"/")
    Path = ParentFolder(Path);
  if (Path.isEmpty() || DirectoryExistsXL(Path, true))
    return true;
  FailBeforeStart(FormatSafe(RestoreText("The destination \"%s\" is a file, not a directory!"), {Path}));
  return false;
}

bool TRunContext::OpenTarget(TDestinationTree& Tree, bool AskNotEmpty)
{
  if (!CheckTargetNoFile())
    return false;
  bool Create = false;
  if (!DirectoryExistsXL(FTarget, true)) {
    if (!FUi.Confirm(RestoreText("Destination directory not found - create?")))
      return false;
    Create = true;
  } else if (AskNotEmpty && !DirectoryIsEmpty(FTarget) &&
             !FUi.Confirm(RestoreText("Destination directory not empty - start restore anyway?"))) {
    return false;
  }
  if (const int Error = Tree.Open(FTarget, Create)) {
    FailBeforeStart(CopyErrorMessage(ceCreateDirectory, FTarget, SystemErrorText(Error)));
    return false;
  }
  return true;
}

bool TRunContext::RunInArchive(bool Within, const std::function<void(const QString&, const QString&)>& Run)
{
  QString Archive = FSource;
  QString Inner;
  if (!(Within ? FindZipInPath(Archive, Inner) : SplitZipPath(Archive, Inner)))
    return false;
  Run(Archive, Inner);
  return true;
}

void TRunContext::Finish(TSummaryKind Kind)
{
  FKeys.DropKey();
  FTally.Finish(Kind, FControl.Stopped());
}

void TRunContext::RemoveEmptyFolders(TDestinationTree& Tree)
{
  if (FSettings.EmptyDirs)
    return;
  FUi.CurrentFile(RestoreText("Delete empty directories"));
  (void)Tree.RemoveEmptyFolders(); // how many were removed is not reported
}

void TRunContext::CopyProgress(std::int64_t Count)
{
  if (Count <= 0) {
    FStepSize = -Count;
    Count = 0;
  }
  // A run of a known total shows how far it is, not how far its file is:
  // with many small files the file's own bar would always be full.
  FControl.SetProgress(
      RunProgressPercent(FTally.Ended(), ProgressPercent(Count, FStepSize), FTally.Result().Total));
}

int TRunContext::RunCopyThread(TCopyThread& Thread, std::int64_t SourceSize, QString& Detail)
{
  Thread.SetCopyCreationTime(FSettings.CreationTime);
  Thread.SetOverwrite(true);
  Thread.SetOverwriteReadOnly(FSettings.OverwriteReadOnly);
  Thread.SetResetArchiveBit(FSettings.ResetArchiveBit);
  Thread.SetOnProgress([this](TFileAction, std::int64_t Count, bool) { CopyProgress(Count); });
  // The run's thread would only wait for the copy: it copies itself. A stop
  // or a pause reaches a larger file's copy through the run's control.
  TCopyThreadRun How;
  How.Here = true;
  How.Attached = SourceSize > SmallFileSize;
  const int Code = ::RunCopyThread(Thread, FControl, How);
  Detail = Thread.SysErrorMsg();
  return Code;
}

int TRunContext::RestoreEncrypted(const TFileCopyInfo& Kind, const QString& Source, TDestFolder& Folder,
                                  QString& DestName, bool ShowSkip, QString& Detail,
                                  std::unique_ptr<TOpenedSource> Opened)
{
  bool Again = false;
  for (;;) {
    switch (FKeys.AskPassword(Source, ShowSkip, Again)) {
    case psCancel:
      return rsCancelled;
    case psSkip:
      return rsSkipped;
    case psNoKey:
      // No password: the file is not deciphered, and its name says so.
      DestName += QStringLiteral(".enc");
      if (!FPlacing.OverwriteAllowedIn(Folder, DestName, Kind.FTimeStamp))
        return rsNotReplaced;
      return RestoreWithThread(Kind, Source, Folder, DestName, false, Detail, std::move(Opened));
    case psKey:
      break;
    }
    // Another try, with another password, opens the file again.
    const int Code = RestoreWithThread(Kind, Source, Folder, DestName, true, Detail, std::move(Opened));
    if ((Code & 0xFF) != ceDecryption || FControl.Stopped())
      return Code;
    FKeys.DropKey();
    Again = true;
  }
}

int TRunContext::RestoreWithThread(const TFileCopyInfo& Kind, const QString& Source,
                                   const TDestFolder& Folder, const QString& DestName, bool UseKey,
                                   QString& Detail, std::unique_ptr<TOpenedSource> Opened)
{
  TEncryption* Key = UseKey ? FKeys.Key() : nullptr;
  for (;;) {
    // A held file is renamed later through the folder it was written into,
    // so it is written through a copy of the folder (sharing its descriptor)
    // that goes to the batch with it. Without one the file goes in place at
    // once.
    TDestFolder Own;
    const bool Batch = FPlacing.Batch() && Folder.Duplicate(Own) == 0;
    TDestEntry Dest = (Batch ? Own : Folder).Entry(DestName);
    Dest.SetJudge(FPlacing.JudgeFor(Kind.FTimeStamp));
    std::unique_ptr<TCopyThread> Thread = MakeCopyThread(Kind, Source, Dest, Key);
    Thread->SetHoldReplaced(Batch);
    Thread->SetOpenedSource(std::move(Opened));
    const int Code = RunCopyThread(*Thread, Kind.FSize, Detail);
    if (std::unique_ptr<TWriteFileStream> Held = Thread->TakeHeld())
      FPlacing.HoldOrKeep(Code, std::move(Own), DestName, std::move(Held), Source);
    // On a full disk the old files of the batch may hold the space this file
    // needs: they go once their new files are in place, and it is tried
    // again (opened anew).
    if (!FailedForSpace(Code, Thread->SysError()) || !FPlacing.Batch() || !FPlacing.Batch()->MakeRoom())
      return KeptTaken(Code) ? rsNotReplaced : SourceKept(Code) ? rsSourceKept : Code;
  }
}

void TRunContext::CountOutcome(const QString& Source, int Code, const QString& Detail, const QString& Dest)
{
  if (Code == 0) {
    FTally.CountRestored();
  } else if (Code > 0) {
    FTally.CountFileError(Source, Code, Detail, Dest);
  } else if (Code == rsNotReplaced) {
    FTally.LogNotReplaced();
  } else if (Code == rsSourceKept) {
    FTally.LogSourceKept();
  } else if (Code == rsSkipped) {
    FTally.LogSkipped();
  }
}

void TRunContext::NameFileWaitedFor(const QString& Shown)
{
  FOrder.NameFileWaitedFor(Shown, [this](const QString& Name) { FUi.CurrentFile(Name); });
}

// Restoring the files selected in a backup folder, and opening one of them.
#include "restore/core/RestoreRunner.h"

#include "common/ExtSysUtils.h"
#include "common/KeldraUtils.h"
#include "common/PathUtils.h"
#include "common/StringUtils.h"
#include "engine/Containers.h"
#include "engine/DestinationTree.h"
#include "engine/ExtFileUtils.h"
#include "engine/FileErrors.h"
#include "engine/FilePropUtils.h"
#include "restore/core/RestoreRunnerParts.h"

#include <algorithm>
#include <climits>
#include <exception>

using namespace RestoreParts;

// --- Selected files ---

void TRestoreRunner::RestoreSelectedFiles()
{
  const QStringList& Files = FRun->Request.Files;
  if (Files.isEmpty()) {
    FailBeforeStart(RestoreText("No files selected!"));
    return;
  }
  if (RunInArchive(false, &TRestoreRunner::RestoreSelectedFromArchive))
    return;
  TDestinationTree Tree;
  TDestFolder Folder;
  if (!CheckSourceFolder(FRun->Source) || !OpenTarget(Tree, false))
    return;
  if (const int Error = Tree.Enter(QString(), false, Folder)) {
    FailBeforeStart(CopyErrorMessage(ceCreateDirectory, FRun->Target, SystemErrorText(Error)));
    return;
  }
  Tree.BatchReplacing();
  FRun->Batch = &Tree;
  TRestoreResult& R = FRun->Result;
  R.Started = true;
  // A stop leaves the files not reached counted: the total is what was asked.
  R.Total = int(Files.size());
  for (const QString& Name : Files) {
    if (FControl.Stopped() || !FControl.WaitWhilePaused())
      break;
    const QString Source = JoinPath(FRun->Source, Name);
    FUi.CurrentFile(Source);
    AddLog(RestoreLine(Source));
    QString DestName, Detail;
    int Code;
    try {
      Code = RestoreSingleFile(Source, Folder, DestName, Detail);
    } catch (const std::exception& E) {
      CountError(RestoreText("Error restoring file: "), Source, QString::fromUtf8(E.what()));
      continue;
    }
    if (Code == rsCancelled) {
      LogCancelled(false);
      break;
    }
    if (Code == rsNotReplaced) {
      LogNotReplaced();
    } else if (Code > 0) {
      CountFileError(Source, Code, Detail, Folder.DisplayPath(DestName));
    } else if (Code == 0) {
      ++R.Restored;
      ShowRestoredCount();
    }
  }
  FinishReplacing(Tree, coCopy);
  FRun->Batch = nullptr;
  Finish(skFiles);
}

int TRestoreRunner::RestoreSingleFile(const QString& SourceName, TDestFolder& Folder, QString& DestName,
                                      QString& Detail)
{
  TFileAttributeData Data;
  if (GetFileAttributeData(SourceName, Data, false) != 0)
    return WithOperation(coCopy, CopyErrorCode(ckError, ceFileNotFound));

  const QString FileName = FileNameOf(SourceName);
  // Only a regular file is opened to read a container header: a link is
  // never followed, and a named pipe or a device could hold the reader for
  // ever. The copy thread refuses anything else with an error of its own.
  const bool Regular = IsRegularFile(SourceName, false);
  TFileCopyInfo Kind;
  Kind.Source = FileName;
  Kind.FTimeStamp = Data.LastWriteTime;
  Kind.FSize = std::int64_t(Data.FileSize);
  DestName = FileName;
  TGzFileInfo Info;
  if (Regular && FSettings.Unpack.Gz && (IsGzFile(FileName) || IsGzeFile(FileName))) {
    bool HeaderRead = false;
    try {
      HeaderRead = GetGzFileInfo(SourceName, Info);
    } catch (const EExtFileStreamError&) {
      // Unreadable: the thread reports it.
    }
    if (HeaderRead && !Info.SizeSubfield) {
      LogNotPacked(SourceName);
    } else if (HeaderRead) {
      if (!GzStoredFileName(Info.Filename, FileName, DestName))
        return WithOperation(coGunzip, CopyErrorCode(ckError, ceIllegalHeader));
      Kind.Compressed = true;
      Kind.Encrypted = Info.Encrypted;
    }
  } else if (Regular && FSettings.Unpack.Zip && IsZipFile(FileName) &&
             GetZipFileInfo(SourceName, Info) == 0) {
    if (!StoredFileName(Info.Filename, FileName, DestName))
      return WithOperation(coUnzip, CopyErrorCode(ckError, ceIllegalHeader));
    Kind.Compressed = true;
    Kind.ZipCompressed = true;
    Kind.Encrypted = Info.Encrypted;
  } else if (Regular && FSettings.Unpack.Enc && IsEncFile(FileName)) {
    Kind.Encrypted = true;
    DestName = StripExtension(FileName);
  }

  if (!OverwriteAllowedIn(Folder, DestName, Kind.FTimeStamp))
    return rsNotReplaced;
  if (Kind.Encrypted)
    return RestoreEncrypted(Kind, SourceName, Folder, DestName, false, Detail);
  return RestoreWithThread(Kind, SourceName, Folder, DestName, false, Detail);
}

// --- Opening one file ---

void TRestoreRunner::OpenFile()
{
  // The copy replaces one left by an earlier opening; the user's overwrite
  // rule is about restored files, not these.
  FSettings.Overwrite.Mode = omAlways;
  const QStringList& Files = FRun->Request.Files;
  TDestinationTree Tree;
  TDestFolder Folder;
  if (Files.isEmpty())
    return;
  int Error = Tree.Open(FRun->Target, true);
  if (Error == 0)
    Error = Tree.Enter(QString(), false, Folder);
  if (Error != 0) {
    FUi.ShowError(CopyErrorMessage(ceCreateDirectory, FRun->Target, SystemErrorText(Error)));
    return;
  }
  QString Archive = FRun->Source;
  QString Inner;
  if (SplitZipPath(Archive, Inner)) {
    OpenArchiveEntry(Archive, JoinPath(Inner, Files.first()), Tree);
    return;
  }
  const QString SourceName = JoinPath(FRun->Source, Files.first());
  if (IsZipFile(SourceName)) {
    // An archive opens as its one entry, whatever "zip files" says; of an
    // archive of several entries the user learns how many it holds, since
    // no one file stands for it.
    TGzFileInfo Info;
    if (GetZipFileInfo(SourceName, Info) != 2 && Info.Count != 1) {
      TRestoreSummary Summary;
      Summary.Text = SourceName + QStringLiteral(": ") +
                     CountPhrase(RestoreText("No files"), RestoreText("1 file"), RestoreText("%u files"),
                                 std::int32_t(std::min<std::int64_t>(Info.Count, INT32_MAX)), true);
      FUi.ShowSummary(Summary);
      return;
    }
    FSettings.Unpack.Zip = true;
  }
  QString DestName, Detail;
  const int Code = RestoreSingleFile(SourceName, Folder, DestName, Detail);
  if (Code > 0) {
    FUi.ShowError(ErrorText(Code, Detail));
    return;
  }
  if (Code != 0)
    return; // the password question was cancelled
  const QString Written = Folder.DisplayPath(DestName);
  if (!FileExistsXL(Written, true)) {
    FUi.ShowError(FormatSafe(RestoreText("File\n\"%s\"\nnot found!"), {Written}));
    return;
  }
  FRun->Result.Restored = 1;
  FRun->Result.OpenFile = Written;
}

// Restoring the files selected in a backup folder, and opening one of them.
#include "restore/core/SelectedRun.h"

#include "common/ExtSysUtils.h"
#include "common/KeldraUtils.h"
#include "common/PathUtils.h"
#include "common/StringUtils.h"
#include "common/TextEncoding.h"
#include "engine/Containers.h"
#include "engine/DestNames.h"
#include "engine/DestinationTree.h"
#include "engine/ReplaceBatch.h"
#include "engine/StoredNamesApart.h"
#include "engine/ExtFileUtils.h"
#include "engine/FileErrors.h"
#include "engine/FilePropUtils.h"
#include "restore/core/ArchiveFolderRun.h"
#include "restore/core/RestoreRunnerParts.h"

#include <algorithm>
#include <climits>
#include <exception>
#include <sys/stat.h>

using namespace RestoreParts;

TSelectedRun::TSelectedRun(TRunContext& Run) : FRun(Run) {}

void TSelectedRun::RestoreSelectedFiles()
{
  const QStringList& Files = FRun.Request().Files;
  if (Files.isEmpty()) {
    FRun.FailBeforeStart(RestoreText("No files selected!"));
    return;
  }
  if (FRun.RunInArchive(false, [this](const QString& Archive, const QString& Inner) {
        TArchiveFolderRun(FRun).RestoreSelectedFromArchive(Archive, Inner);
      }))
    return;
  TReplaceBatch Batch;
  TStoredNamesApart Names;
  TDestinationTree Tree(&Batch, &Names);
  TDestFolder Folder;
  if (!FRun.CheckSourceFolder(FRun.Source()) || !FRun.OpenTarget(Tree, false))
    return;
  if (const int Error = Tree.Enter(QString(), false, Folder)) {
    FRun.FailBeforeStart(CopyErrorMessage(ceCreateDirectory, FRun.Target(), SystemErrorText(Error)));
    return;
  }
  Names.StoreNamesApart(Tree.NameRules(), [Source = FRun.Source(), Rules = FRun.Rules()](const QString&) {
    return RestoredNamesIn(Source, Rules);
  });
  // A file restored into the backup's own folder never replaces a backup
  // file the run restores, before or after it.
  for (const QString& Name : Files)
    if (struct stat Info; lstat(EncodeFileName(JoinPath(FRun.Source(), Name)).constData(), &Info) == 0)
      Tree.NeverOver(Info.st_dev, Info.st_ino);
  FRun.Placing().Place(Tree, Batch);
  FRun.Tally().Start();
  // Of two files that restore to one name (y.txt and y.txt.gz, or two
  // copies whose headers name one file) one is restored, and the other is
  // neither restored nor counted. Each file is looked at again in its turn.
  TSameNameFiles SameName;
  for (const QString& Name : Files) {
    const QString Source = JoinPath(FRun.Source(), Name);
    TFileCopyInfo Kind;
    QString DestName, Detail;
    bool NotPacked = false;
    const bool Named =
        !FRun.Control().Stopped() && LookAtSingleFile(Source, Kind, DestName, NotPacked, Detail) == 0;
    SameName.Offer(Named ? DestName : QString(), Kind.FTimeStamp, DestName == FileNameOf(Source));
  }
  // A stop leaves the files not reached counted: the total is what was asked.
  FRun.Tally().SetTotal(int(Files.size()) - SameName.LeftOut());
  for (int Index = 0; Index < int(Files.size()); ++Index) {
    if (FRun.Control().Stopped() || !FRun.Control().WaitWhilePaused())
      break;
    const QString Source = JoinPath(FRun.Source(), Files[Index]);
    if (const int Kept = SameName.KeptFor(Index); Kept >= 0) {
      FRun.Tally().LogSameName(Source, Files[Kept]);
      continue;
    }
    if (!RestoreSelectedFile(Names, Folder, Source))
      break;
  }
  FRun.Placing().Settle(coCopy);
  FRun.Finish(skFiles);
}

bool TSelectedRun::RestoreSelectedFile(TStoredNamesApart& Names, TDestFolder& Folder, const QString& Source)
{
  FRun.Ui().CurrentFile(Source);
  TFileCopyInfo Kind;
  QString DestName, Detail;
  int Code = LookAtSelectedFile(Names, Folder, Source, Kind, DestName, Detail);
  try {
    if (Code == 0)
      Code = RestoreSingleFile(Kind, Source, Folder, DestName, Detail);
  } catch (const std::exception& E) {
    FRun.Tally().CountError(RestoreText("Error restoring file: "), Source, QString::fromUtf8(E.what()));
    return true;
  }
  if (Code == rsCancelled) {
    FRun.Tally().LogCancelled(false);
    return false;
  }
  if (Code == rsNotReplaced) {
    FRun.Tally().LogNotReplaced();
  } else if (Code == rsSourceKept) {
    FRun.Tally().LogSourceKept();
  } else if (Code > 0) {
    FRun.Tally().CountFileError(Source, Code, Detail, Folder.DisplayPath(DestName));
  } else if (Code == 0) {
    FRun.Tally().CountRestored();
  }
  return true;
}

int TSelectedRun::LookAtSelectedFile(TStoredNamesApart& Names, const TDestFolder& Folder,
                                     const QString& Source, TFileCopyInfo& Kind, QString& DestName,
                                     QString& Detail)
{
  bool NotPacked = false;
  const int Code = LookAtSingleFile(Source, Kind, DestName, NotPacked, Detail);
  const QString Stored = Names.StoredName(QString(), DestName);
  FRun.Tally().AddLog(Stored == DestName
                          ? FRun.Tally().RestoreLine(Source)
                          : StoredAsLine(FRun.Tally().RestoreLine(Source), Folder.DisplayPath(Stored)));
  if (NotPacked)
    FRun.Tally().LogNotPacked(Source);
  DestName = Stored;
  return Code;
}

int TSelectedRun::LookAtSingleFile(const QString& SourceName, TFileCopyInfo& Kind, QString& DestName,
                                   bool& NotPacked, QString& Detail)
{
  const QString FileName = FileNameOf(SourceName);
  DestName = FileName;
  TFileAttributeData Data;
  if (GetFileAttributeData(SourceName, Data, false) != 0)
    return WithOperation(coCopy, CopyErrorCode(ckError, ceFileNotFound));

  // Only a regular file is opened to read a container header: a link is
  // never followed, and a named pipe or a device could hold the reader for
  // ever. The copy thread refuses anything else with an error of its own.
  const bool Regular = IsRegularFile(SourceName, false);
  Kind.Source = FileName;
  Kind.FTimeStamp = Data.LastWriteTime;
  Kind.FSize = std::int64_t(Data.FileSize);
  TGzFileInfo Info;
  if (Regular && FRun.Settings().Unpack.Gz && (IsGzFile(FileName) || IsGzeFile(FileName))) {
    bool HeaderRead = false;
    try {
      HeaderRead = GetGzFileInfo(SourceName, Info);
    } catch (const EExtFileStreamError& E) {
      // What the file is cannot be told: restored as it is, it might be a
      // compressed copy left packed.
      Info.ReadError = E.ErrorCode();
    }
    if (Info.ReadError != 0) {
      Detail = SystemErrorText(Info.ReadError);
      return WithOperation(coGunzip, CopyErrorCode(ckError, ceReadFile));
    }
    if (HeaderRead && !Info.SizeSubfield) {
      NotPacked = true;
    } else if (HeaderRead) {
      if (!GzStoredFileName(Info.Filename, FileName, DestName))
        return WithOperation(coGunzip, CopyErrorCode(ckError, ceIllegalHeader));
      Kind.Compressed = true;
      Kind.Encrypted = Info.Encrypted;
    }
  } else if (Regular && FRun.Settings().Unpack.Zip && IsZipFile(FileName)) {
    const int ZipKind = GetZipFileInfo(SourceName, Info);
    if (ZipKind == 3) {
      Detail = SystemErrorText(Info.ReadError);
      return WithOperation(coUnzip, CopyErrorCode(ckError, ceReadFile));
    }
    if (ZipKind == 0) {
      if (!StoredFileName(Info.Filename, FileName, DestName))
        return WithOperation(coUnzip, CopyErrorCode(ckError, ceIllegalHeader));
      Kind.Compressed = true;
      Kind.ZipCompressed = true;
      Kind.Encrypted = Info.Encrypted;
    }
  } else if (Regular && FRun.Settings().Unpack.Enc && IsEncFile(FileName)) {
    Kind.Encrypted = true;
    DestName = StripExtension(FileName);
  }
  return 0;
}

int TSelectedRun::RestoreSingleFile(const TFileCopyInfo& Kind, const QString& SourceName, TDestFolder& Folder,
                                    QString& DestName, QString& Detail)
{
  if (!FRun.Placing().OverwriteAllowedIn(Folder, DestName, Kind.FTimeStamp))
    return rsNotReplaced;
  if (Kind.Encrypted)
    return FRun.RestoreEncrypted(Kind, SourceName, Folder, DestName, false, Detail);
  return FRun.RestoreWithThread(Kind, SourceName, Folder, DestName, false, Detail);
}

void TSelectedRun::OpenFile()
{
  FRun.SetForOpening();
  const QStringList& Files = FRun.Request().Files;
  TDestinationTree Tree;
  TDestFolder Folder;
  if (Files.isEmpty())
    return;
  int Error = Tree.Open(FRun.Target(), true);
  if (Error == 0)
    Error = Tree.Enter(QString(), false, Folder);
  if (Error != 0) {
    FRun.Ui().ShowError(CopyErrorMessage(ceCreateDirectory, FRun.Target(), SystemErrorText(Error)));
    return;
  }
  QString Archive = FRun.Source();
  QString Inner;
  if (SplitZipPath(Archive, Inner)) {
    TArchiveFolderRun(FRun).OpenArchiveEntry(Archive, JoinPath(Inner, Files.first()), Tree);
    return;
  }
  const QString SourceName = JoinPath(FRun.Source(), Files.first());
  if (IsZipFile(SourceName)) {
    // An archive opens as its one entry, whatever "zip files" says; of an
    // archive of several entries the user learns how many it holds, since
    // no one file stands for it.
    TGzFileInfo Info;
    if (const int ZipKind = GetZipFileInfo(SourceName, Info); ZipKind < 2 && Info.Count != 1) {
      TRestoreSummary Summary;
      Summary.Text = SourceName + QStringLiteral(": ") +
                     CountPhrase(RestoreText("No files"), RestoreText("1 file"), RestoreText("%u files"),
                                 std::int32_t(std::min<std::int64_t>(Info.Count, INT32_MAX)), true);
      FRun.Ui().ShowSummary(Summary);
      return;
    }
  }
  TFileCopyInfo Kind;
  QString DestName, Detail;
  bool NotPacked = false;
  int Code = LookAtSingleFile(SourceName, Kind, DestName, NotPacked, Detail);
  if (Code == 0)
    Code = RestoreSingleFile(Kind, SourceName, Folder, DestName, Detail);
  if (Code > 0) {
    FRun.Ui().ShowError(ErrorText(Code, Detail));
    return;
  }
  if (Code != 0)
    return; // the password question was cancelled
  const QString Written = Folder.DisplayPath(DestName);
  if (!FileExistsXL(Written, true)) {
    FRun.Ui().ShowError(FormatSafe(RestoreText("File\n\"%s\"\nnot found!"), {Written}));
    return;
  }
  FRun.Tally().RestoredOpenFile(Written);
}

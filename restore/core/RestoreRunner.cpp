#include "restore/core/RestoreRunner.h"

#include "common/AesLib.h"
#include "common/ExtSysUtils.h"
#include "common/KeldraUtils.h"
#include "common/PathUtils.h"
#include "common/SafeWrite.h"
#include "common/StringUtils.h"
#include "common/TextEncoding.h"
#include "engine/Containers.h"
#include "engine/DestinationTree.h"
#include "engine/ExtFileTools.h"
#include "engine/ExtFileUtils.h"
#include "engine/FileData.h"
#include "engine/FileErrors.h"
#include "engine/TextFilter.h"
#include "restore/core/RestoreRunnerParts.h"

#include <QDateTime>

#include <dirent.h>
#include <exception>
#include <fcntl.h>
#include <sys/stat.h>

using namespace RestoreParts;

namespace {

QString WithoutTrailingDelimiter(QString Path)
{
  while (Path.size() > 1 && Path.endsWith(u'/'))
    Path.chop(1);
  return Path;
}

} // namespace

namespace RestoreParts {

QString ErrorText(int Code, const QString& Detail)
{
  const QString Text = CopyErrorMessage(Code);
  return Detail.isEmpty() ? Text : Text + QStringLiteral(" (") + Detail + u')';
}

std::vector<TLocalName> RestoredNamesIn(const QString& Folder, const TCandidateRules& Rules)
{
  std::vector<TLocalName> Names;
  DIR* Dir = opendir(EncodeFileName(Folder).constData());
  if (!Dir)
    return Names;
  const QString Mask = Rules.BakMode == 2 ? BackupCopyMask(Rules.BakSuffix) : QString();
  while (const dirent* Entry = readdir(Dir)) {
    const QByteArray Native(Entry->d_name);
    if (Native == "." || Native == "..")
      continue;
    const QString Name = DecodeFileName(Native);
    struct stat Info;
    const bool IsFolder =
        Entry->d_type == DT_DIR ||
        (Entry->d_type == DT_UNKNOWN &&
         fstatat(dirfd(Dir), Native.constData(), &Info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(Info.st_mode));
    if (IsFolder) {
      Names.push_back({Name, QString()});
      continue;
    }
    const TRestoredFile File = RestoredFileOf(Name, Rules.Unpack);
    const QString Cut = File.Compressed ? NameCutFromHeader(JoinPath(Folder, Name)) : QString();
    const QString Restored = Cut.isEmpty() ? File.Name : Cut;
    Names.push_back({Restored, QString()});
    if (!Mask.isEmpty() && MatchesMask(Restored, Mask))
      Names.push_back({RemoveBackupSuffix(Restored, Rules.BakSuffix), QString()});
  }
  closedir(Dir);
  return Names;
}

QString StoredAsLine(const QString& Line, const QString& StoredPath)
{
  return FormatSafe(RestoreText("%s (stored as %s)"), {Line, LogName(StoredPath)});
}

// The copy thread that restores a backup file of Kind from Source to Dest,
// deciphering with Key when given.
std::unique_ptr<TCopyThread> MakeCopyThread(const TFileCopyInfo& Kind, const QString& Source,
                                            const TDestEntry& Dest, TEncryption* Key)
{
  if (!Kind.Compressed)
    return std::make_unique<TDecryptThread>(Source, Dest, Key, RestoreBufferSize);
  if (Kind.ZipCompressed)
    return std::make_unique<TUnZipThread>(Source, Dest, Key, RestoreBufferSize);
  return std::make_unique<TGUnZipThread>(Source, Dest, Key, RestoreBufferSize);
}

} // namespace RestoreParts

TRestoreRunner::TRestoreRunner(const TRestoreSettings& Settings, TRestoreUi& Ui, TRunControl& Control)
    : FSettings(Settings), FUi(Ui), FControl(Control), FFilter(std::make_unique<TTextFilter>(true, true))
{
  ApplyFilterSettings(FSettings, *FFilter);
  FRules.Unpack = FSettings.Unpack;
  FRules.BakMode = FSettings.BakMode;
  FRules.BakSuffix = FSettings.BakSuffix;
  FRules.BakDate = FSettings.BakDate;
}

TRestoreRunner::~TRestoreRunner() = default;

TRestoreResult TRestoreRunner::Run(const TRestoreRequest& Request)
{
  FRun = std::make_unique<TRun>(Request, WithoutTrailingDelimiter(ExpandRelativePath(Request.Target)), FUi,
                                FControl, FSettings.Overwrite);
  FRun->Source = WithoutTrailingDelimiter(ExpandRelativePath(Request.Source));
  FControl.SetProgress(0);
  // Loading a source and opening a file or an entry restore nothing and log
  // nothing.
  const bool Logged = !Request.Preview && Request.Kind != rkZipLoad && Request.Kind != rkZipOpen &&
                      Request.Kind != rkOpenFile;
  try {
    if (Logged)
      FRun->Tally.LogHeader();
    switch (Request.Kind) {
    case rkSelectedFiles:
      RestoreSelectedFiles();
      break;
    case rkWholeDirectory:
      if (Request.Preview)
        PreviewDirectory();
      else
        RestoreDirectory();
      break;
    case rkSchedule:
      RestoreFromSchedule();
      break;
    case rkZipLoad:
      LoadZipSource();
      break;
    case rkZipRestore:
      RestoreFromZip();
      break;
    case rkZipOpen:
      OpenZipEntry();
      break;
    case rkOpenFile:
      OpenFile();
      break;
    }
  } catch (const std::exception& E) {
    // A failure outside any one file (the engine raises per file, and each
    // file catches its own): the run ends here, with what it did so far.
    FRun->Tally.AddLog(ErrorMarker + LogName(QString::fromUtf8(E.what())));
  }
  FRun->Keys.Forget();
  FUi.Status(QString(), QString());
  FUi.CurrentFile(QString());

  // The log of the last run, written whole.
  if (Logged)
    FRun->Tally.WriteLog();
  TRestoreResult Result = std::move(FRun->Tally.Result);
  FRun.reset();
  return Result;
}

void TRestoreRunner::FailBeforeStart(const QString& Text)
{
  FRun->Tally.AddLog(ErrorMarker + LogName(Text));
  FUi.ShowError(Text);
}

bool TRestoreRunner::CheckSourceFolder(const QString& Folder)
{
  if (DirectoryExistsXL(Folder, true))
    return true;
  FailBeforeStart(FormatSafe(RestoreText("Directory \"%s\" not found!"), {Folder}));
  return false;
}

bool TRestoreRunner::CheckTargetOutsideSource()
{
  // Restoring into the folder being read would read the restored files
  // again, folder by folder, without end: by whatever way the destination
  // is reached (a link, "..", a bind mount).
  if (!LiesInFolderOnDisk(FRun->Source, FRun->Target))
    return true;
  FailBeforeStart(RestoreText("The destination directory must not lie inside the source directory!"));
  return false;
}

bool TRestoreRunner::CheckTargetNoFile()
{
  // Not a folder to be made: a file stands in the destination's place or in
  // that of a folder above it.
  QString Path = FRun->Target;
  while (!Path.isEmpty() && FileGetAttrXL(Path, true) < 0 && Path != u"/")
    Path = ParentFolder(Path);
  if (Path.isEmpty() || DirectoryExistsXL(Path, true))
    return true;
  FailBeforeStart(FormatSafe(RestoreText("The destination \"%s\" is a file, not a directory!"), {Path}));
  return false;
}

bool TRestoreRunner::OpenTarget(TDestinationTree& Tree, bool AskNotEmpty)
{
  const QString& Target = FRun->Target;
  if (!CheckTargetNoFile())
    return false;
  bool Create = false;
  if (!DirectoryExistsXL(Target, true)) {
    if (!FUi.Confirm(RestoreText("Destination directory not found - create?")))
      return false;
    Create = true;
  } else if (AskNotEmpty && !DirectoryIsEmpty(Target) &&
             !FUi.Confirm(RestoreText("Destination directory not empty - start restore anyway?"))) {
    return false;
  }
  if (const int Error = Tree.Open(Target, Create)) {
    FailBeforeStart(CopyErrorMessage(ceCreateDirectory, Target, SystemErrorText(Error)));
    return false;
  }
  return true;
}

bool TRestoreRunner::RunInArchive(bool Within, void (TRestoreRunner::*Run)(const QString&, const QString&))
{
  QString Archive = FRun->Source;
  QString Inner;
  if (!(Within ? FindZipInPath(Archive, Inner) : SplitZipPath(Archive, Inner)))
    return false;
  (this->*Run)(Archive, Inner);
  return true;
}

void TRestoreRunner::Finish(TSummaryKind Kind)
{
  FRun->Keys.DropKey();
  FRun->Tally.Finish(Kind, FControl.Stopped());
}

void TRestoreRunner::RemoveEmptyFolders(TDestinationTree& Tree)
{
  if (FSettings.EmptyDirs)
    return;
  FUi.CurrentFile(RestoreText("Delete empty directories"));
  (void)Tree.RemoveEmptyFolders(); // how many were removed is not reported
}

// --- Passwords, overwriting, copy threads ---

void TRestoreRunner::CopyProgress(std::int64_t Count)
{
  if (Count <= 0) {
    FRun->StepSize = -Count;
    Count = 0;
  }
  // A run of a known total shows how far it is, not how far its file is:
  // with many small files the file's own bar would always be full.
  FControl.SetProgress(RunProgressPercent(FRun->Tally.Ended(), ProgressPercent(Count, FRun->StepSize),
                                          FRun->Tally.Result.Total));
}

int TRestoreRunner::RunCopyThread(TCopyThread& Thread, std::int64_t SourceSize, QString& Detail)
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

int TRestoreRunner::RestoreEncrypted(const TFileCopyInfo& Kind, const QString& Source, TDestFolder& Folder,
                                     QString& DestName, bool ShowSkip, QString& Detail,
                                     std::unique_ptr<TOpenedSource> Opened)
{
  bool Again = false;
  for (;;) {
    switch (FRun->Keys.AskPassword(Source, ShowSkip, Again)) {
    case psCancel:
      return rsCancelled;
    case psSkip:
      return rsSkipped;
    case psNoKey:
      // No password: the file is not deciphered, and its name says so.
      DestName += QStringLiteral(".enc");
      if (!FRun->Placing.OverwriteAllowedIn(Folder, DestName, Kind.FTimeStamp))
        return rsNotReplaced;
      return RestoreWithThread(Kind, Source, Folder, DestName, false, Detail, std::move(Opened));
    case psKey:
      break;
    }
    // Another try, with another password, opens the file again.
    const int Code = RestoreWithThread(Kind, Source, Folder, DestName, true, Detail, std::move(Opened));
    if ((Code & 0xFF) != ceDecryption || FControl.Stopped())
      return Code;
    FRun->Keys.DropKey();
    Again = true;
  }
}

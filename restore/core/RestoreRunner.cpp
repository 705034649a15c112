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
  FRun = std::make_unique<TRun>(FControl);
  FRun->Request = Request;
  FRun->Source = WithoutTrailingDelimiter(ExpandRelativePath(Request.Source));
  FRun->Target = WithoutTrailingDelimiter(ExpandRelativePath(Request.Target));
  FRun->RestoreWord = RestoreText("Restore: ");
  FRun->ToTarget = RestoreText(" to ") + LogName(FRun->Target);
  FControl.SetProgress(0);
  // Loading a source and opening a file or an entry restore nothing and log
  // nothing.
  const bool Logged = !Request.Preview && Request.Kind != rkZipLoad && Request.Kind != rkZipOpen &&
                      Request.Kind != rkOpenFile;
  try {
    if (Logged)
      LogHeader();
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
    AddLog(ErrorMarker + LogName(QString::fromUtf8(E.what())));
  }
  FDecryption.reset();
  Wipe(FRun->ZipPassword);
  FUi.Status(QString(), QString());
  FUi.CurrentFile(QString());

  // The log of the last run, written whole.
  if (Logged && !Request.LogFile.isEmpty())
    if (const int Error = WriteLogFile(Request.LogFile, FRun->LogText))
      FRun->Result.LogError = LogFileErrorText(Request.LogFile, Error);
  TRestoreResult Result = std::move(FRun->Result);
  FRun.reset();
  return Result;
}

void TRestoreRunner::AddLog(const QString& Line)
{
  if (FRun->Request.KeepLog)
    FRun->Result.Log.append(Line);
  if (!FRun->Request.LogFile.isEmpty())
    FRun->LogText.Append(Line);
  FUi.LogLine(Line);
}

QString TRestoreRunner::RestoreLine(const QString& Name) const
{
  return FRun->RestoreWord + LogName(Name) + FRun->ToTarget;
}

void TRestoreRunner::LogHeader()
{
  AddLog(ProgramVersionLine(4));
  AddLog(QStringLiteral("  ==> ") + RestoreText("Start: ") + DateTimeText(QDateTime::currentDateTime()));
}

void TRestoreRunner::FailBeforeStart(const QString& Text)
{
  AddLog(ErrorMarker + LogName(Text));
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

void TRestoreRunner::CountError(const QString& What, const QString& Name, const QString& Text)
{
  CountShownError(What, Name, LogName(Text));
}

void TRestoreRunner::CountShownError(const QString& What, const QString& Name, const QString& Shown)
{
  AddLog(ErrorMarker + Shown);
  ++FRun->Result.Errors;
  FRun->Result.ErrorList << What + LogName(Name) << QStringLiteral("   ") + Shown;
}

void TRestoreRunner::CountFileError(const QString& Name, int Code, const QString& Detail, const QString& Dest)
{
  switch (CopyErrorNumber(Code)) {
  case ceCreateFile:
  case ceWriteFile:
  case ceCloseFile:
  case ceLowDiskSpace:
  case ceRenameTemporary:
    if (!Dest.isEmpty()) {
      CountError(RestoreText("Error restoring file: "), Name, CopyErrorMessage(Code, Dest, Detail));
      return;
    }
    break;
  default:
    break;
  }
  CountError(RestoreText("Error restoring file: "), Name, ErrorText(Code, Detail));
}

void TRestoreRunner::CountFolderError(const QString& Name, int Code, const QString& Detail)
{
  CountError(RestoreText("Error restoring directory: "), Name, ErrorText(Code, Detail));
}

void TRestoreRunner::LogNotReplaced()
{
  ++FRun->Kept;
  AddLog(SkipMarker + RestoreText("An existing file was not overwritten"));
}

void TRestoreRunner::LogSourceKept()
{
  ++FRun->Kept;
  AddLog(SkipMarker + RestoreText("Not restored: it would replace a file this restore reads"));
}

void TRestoreRunner::LogSkipped()
{
  ++FRun->Result.Skipped;
  AddLog(SkipMarker + RestoreText("Skipped at the password question: not restored"));
}

void TRestoreRunner::LogCancelled(bool Folder)
{
  ++FRun->Result.Cancelled;
  AddLog(SkipMarker +
         (Folder ? RestoreText("Canceled at the password question: neither this file nor the rest of its "
                               "directory and the directories below it are restored")
                 : RestoreText("Canceled at the password question: the restore ends here")));
}

void TRestoreRunner::LogNotPacked(const QString& Path)
{
  // Opening a file keeps no log.
  if (FRun->Request.Kind != rkOpenFile)
    AddLog(NotPackedLine(Path));
}

QString TRestoreRunner::NotPackedLine(const QString& Path)
{
  return SkipMarker +
         FormatSafe(RestoreText("\"%s\" is not a compressed copy of the backup: restored as it is"),
                    {LogName(Path)});
}

void TRestoreRunner::Finish(TSummaryKind Kind)
{
  TRestoreResult& R = FRun->Result;
  R.Stopped = FControl.Stopped();
  const QString Restored = FormatCounts(RestoreText("%u of %u files restored"), {R.Restored, R.Total});
  const QString Copied = CountPhrase(RestoreText("No files copied"), RestoreText("1 file copied"),
                                     RestoreText("%u files copied"), R.Restored, true);
  const QString Errors =
      CountPhrase(RestoreText("No errors"), RestoreText("1 error"), RestoreText("%u errors"), R.Errors, true);
  const QString Separator = QStringLiteral(" - ");
  // A run says wherever it tells what it did which files it left out at
  // their passwords, and whether it was cancelled there or stopped.
  QString Stopped;
  if (R.Skipped > 0)
    Stopped += Separator + CountPhrase(QString(), RestoreText("1 file skipped"),
                                       RestoreText("%u files skipped"), R.Skipped, true);
  if (R.Cancelled > 0)
    Stopped += Separator + RestoreText("Canceled at a password question");
  if (R.Stopped)
    Stopped += Separator + RestoreText("Terminated by user");
  TRestoreSummary Summary;
  Summary.Restored = R.Restored;
  Summary.Total = R.Total;
  Summary.Errors = R.Errors;
  if (R.Errors == 0) {
    if (Kind == skSchedule)
      Summary.Text = FormatSafe(
          FormatCounts(RestoreText("%u of %u files restored (%s of %s)"), {R.Restored, R.Total}),
          {FormatSizeBySettings(FRun->RestoredBytes, false), FormatSizeBySettings(FRun->TotalBytes, false)});
    else if (Kind == skZip)
      Summary.Text = Copied;
    else
      Summary.Text = Restored;
  } else {
    Summary.Text = (Kind == skSchedule ? Restored : Copied) + Separator + Errors;
    Summary.Details = R.ErrorList;
  }
  Summary.Text += Stopped;
  R.CountText =
      RestoredCountText(R.Restored, R.Total) + (R.Errors != 0 ? Separator + Errors : QString()) + Stopped;
  AddLog(RunSummaryLine(R.Restored, R.Total, R.Errors) + Stopped);
  FDecryption.reset();
  FUi.ShowSummary(Summary);
}

void TRestoreRunner::RemoveEmptyFolders(TDestinationTree& Tree)
{
  if (FSettings.EmptyDirs)
    return;
  FUi.CurrentFile(RestoreText("Delete empty directories"));
  (void)Tree.RemoveEmptyFolders(); // how many were removed is not reported
}

void TRestoreRunner::ShowRestoredCount()
{
  FUi.RestoredCount(RestoredCountText(FRun->Result.Restored, FRun->Result.Total));
}

// --- Passwords, overwriting, copy threads ---

TRestoreRunner::TPasswordStep TRestoreRunner::AskPassword(const QString& Name, bool ShowSkip, bool Again)
{
  if (!Again && FDecryption)
    return psKey;
  const QString Prompt =
      FormatSafe(Again ? RestoreText("The password entered for\n%s\nis invalid! Please try again!")
                       : RestoreText("To restore encrypted file:\n%s\nrequires a password!"),
                 {ShortenPathText(Name, 50)});
  QString Password;
  const TPasswordAnswer Answer = FUi.AskPassword(Prompt, ShowSkip, Password);
  if (Answer != paOk) {
    Wipe(Password);
    return Answer == paSkip ? psSkip : psCancel;
  }
  if (Password.isEmpty())
    return psNoKey;
  // The text form: a reader tries both byte forms of the password.
  FDecryption = std::make_unique<TEncryption>(
      QStringView(Password), KeyModeFromPassword(PasswordBytes(Password)), RestoreBufferSize);
  Wipe(Password);
  return psKey;
}

void TRestoreRunner::CopyProgress(std::int64_t Count)
{
  if (Count <= 0) {
    FRun->StepSize = -Count;
    Count = 0;
  }
  // A run of a known total shows how far it is, not how far its file is:
  // with many small files the file's own bar would always be full.
  const TRestoreResult& R = FRun->Result;
  const int Ended = R.Restored + R.Errors + FRun->Kept + R.Skipped + R.Cancelled;
  FControl.SetProgress(RunProgressPercent(Ended, ProgressPercent(Count, FRun->StepSize), R.Total));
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
    switch (AskPassword(Source, ShowSkip, Again)) {
    case psCancel:
      return rsCancelled;
    case psSkip:
      return rsSkipped;
    case psNoKey:
      // No password: the file is not deciphered, and its name says so.
      DestName += QStringLiteral(".enc");
      if (!OverwriteAllowedIn(Folder, DestName, Kind.FTimeStamp))
        return rsNotReplaced;
      return RestoreWithThread(Kind, Source, Folder, DestName, false, Detail, std::move(Opened));
    case psKey:
      break;
    }
    // Another try, with another password, opens the file again.
    const int Code = RestoreWithThread(Kind, Source, Folder, DestName, true, Detail, std::move(Opened));
    if ((Code & 0xFF) != ceDecryption || FControl.Stopped())
      return Code;
    FDecryption.reset();
    Again = true;
  }
}

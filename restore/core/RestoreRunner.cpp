#include "restore/core/RestoreRunner.h"

#include "common/AesLib.h"
#include "common/ExtSysUtils.h"
#include "common/KeldraUtils.h"
#include "common/PathUtils.h"
#include "common/SafeWrite.h"
#include "common/StringUtils.h"
#include "common/TextEncoding.h"
#include "common/UniqueFd.h"
#include "engine/Containers.h"
#include "engine/DestinationTree.h"
#include "engine/ExtFileTools.h"
#include "engine/ExtFileUtils.h"
#include "engine/FileData.h"
#include "engine/FileErrors.h"
#include "engine/FilePropUtils.h"
#include "engine/FileWorkPool.h"
#include "engine/OpenedSource.h"
#include "engine/TextFilter.h"
#include "restore/core/BackupListing.h"

#include <QDateTime>
#include <QSet>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// 100 ns intervals from 1601-01-01 to 1970-01-01.
constexpr std::int64_t UnixEpochFileTime = 116444736000000000;

// A backup file of at most this many bytes is restored as one step: a stop or
// a pause takes effect at the next file. Even inflated at the highest ratio
// deflate allows it is done in well under a second.
constexpr std::int64_t SmallFileSize = 0x10000;

// A backup file of at most this many bytes costs less than handing it to a
// worker on its own: it goes with the small files after it, in a batch.
constexpr std::int64_t SmallBatchFileSize = 0x4000;

// A whole-directory run reads the backup's folders of a level this many at
// a time.
constexpr std::size_t FoldersReadAtOnce = 256;

const QString SkipMarker = QStringLiteral("   => ");
const QString ErrorMarker = QStringLiteral("  *** ");

// Runs Work(From, To) for the items First to Last on Pool's workers, in
// shares enough to a worker that a hand-over costs less than they do and few
// enough that every worker gets some; then Done(From, To) of each share on
// this thread, in their order. Returns once every share is done.
void InShares(TFileWorkPool& Pool, std::size_t First, std::size_t Last,
              const std::function<void(std::size_t, std::size_t)>& Work,
              const std::function<void(std::size_t, std::size_t)>& Done)
{
  const std::size_t Share = std::max<std::size_t>(1, (Last - First) / (std::size_t(Pool.Workers()) * 4));
  for (std::size_t From = First; From < Last; From += Share) {
    const std::size_t To = std::min(Last, From + Share);
    Pool.Submit([&Work, From, To](int) { Work(From, To); }, [&Done, From, To] { Done(From, To); });
  }
  Pool.Drain();
}

// The entries of the folder Dir, as FindFirst and FindNext give them.
std::vector<TSearchRec> FolderEntries(const QString& Dir)
{
  std::vector<TSearchRec> Entries;
  (void)ReadFolder(Dir, faAnyFile, Entries);
  return Entries;
}

QString ErrorText(int Code, const QString& Detail)
{
  const QString Text = CopyErrorMessage(Code);
  return Detail.isEmpty() ? Text : Text + QStringLiteral(" (") + Detail + u')';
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

// Opens the gzip member Name of the backup folder Folder (Path, its whole
// path, where the folder is not open) for its copy thread, which reads a
// small one from what was read here: OpenSourceFile's answer.
int OpenGzMember(const TUniqueFd& Folder, const QString& Name, const QString& Path, TOpenedSource& Opened)
{
  return Folder.IsValid() ? OpenSourceFileAt(Folder.Get(), Name, GzKindHead, WholeSourceSize, Opened)
                          : OpenSourceFile(Path, GzKindHead, WholeSourceSize, Opened);
}

QString WithoutTrailingDelimiter(QString Path)
{
  while (Path.size() > 1 && Path.endsWith(u'/'))
    Path.chop(1);
  return Path;
}

} // namespace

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
  FRun = std::make_unique<TRun>();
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

void TRestoreRunner::CountError(const QString& What, const QString& Name, const QString& Text)
{
  AddLog(ErrorMarker + LogName(Text));
  ++FRun->Result.Errors;
  FRun->Result.ErrorList << What + LogName(Name) << QStringLiteral("   ") + LogName(Text);
}

void TRestoreRunner::CountFileError(const QString& Name, int Code, const QString& Detail)
{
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
  const TFileTime DestTime = Exists ? TFileTime(std::int64_t(Dest.st_mtim.tv_sec) * 10000000 +
                                                Dest.st_mtim.tv_nsec / 100 + UnixEpochFileTime)
                                    : 0;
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
    const TDestEntry Dest = (Batch ? Own : Folder).Entry(DestName);
    std::unique_ptr<TCopyThread> Thread = MakeCopyThread(Kind, Source, Dest, Key);
    Thread->SetHoldReplaced(Batch);
    Thread->SetOpenedSource(std::move(Opened));
    const int Code = RunCopyThread(*Thread, Kind.FSize, Detail);
    if (std::unique_ptr<TWriteFileStream> Held = Thread->TakeHeld()) {
      if (Code == 0) {
        FRun->Batch->HoldReplaced(std::move(Own), DestName, std::move(Held), Source);
      } else if (Held->CheckWriteBack(false) != 0 || Held->Commit() != 0) {
        // Complete data with a metadata step failed, counted as an error
        // already: in place at once, as without a batch, or the old file
        // stays.
        Held->Discard();
      }
    }
    // On a full disk the old files of the batch may hold the space this file
    // needs: they go once their new files are in place, and it is tried
    // again (opened anew).
    if (!FailedForSpace(Code, Thread->SysError()) || !FRun->Batch || !FRun->Batch->MakeRoom())
      return Code;
  }
}

bool TRestoreRunner::LookAtGzMember(const TUniqueFd& Folder, const QString& Source, TFileCopyInfo& Kind,
                                    QString& DestName, QStringList& Lines, std::unique_ptr<TOpenedSource>& Opened)
{
  Opened = std::make_unique<TOpenedSource>();
  const int Error = OpenGzMember(Folder, Kind.Source, Source, *Opened);
  const TGzKind GzKind = Error < 0 ? gkNotRegular : Error > 0 ? gkUnknown : GzFileKind(*Opened);
  if (Error != 0)
    Opened.reset();
  if (GzKind == gkForeign) {
    Kind.Compressed = Kind.Encrypted = false;
    DestName += u'.' + ExtensionOf(Kind.Source);
    Lines << NotPackedLine(Source);
  }
  return GzKind != gkNotRegular;
}

bool TRestoreRunner::OnItsWay(const TDestFolder& Folder, const QString& Name) const
{
  return !FRun->OnItsWay.empty() && FRun->OnItsWay.count(Folder.FoldedPath(Name)) > 0;
}

void TRestoreRunner::RestoreOnWorker(const TFileCopyInfo& Kind, const QString& Source,
                                     const TDestFolder& Folder, const QString& DestName,
                                     std::function<void()> Head,
                                     std::function<void(int, const QString&)> Outcome,
                                     std::unique_ptr<TOpenedSource> Opened,
                                     std::shared_ptr<const TUniqueFd> Member, std::function<void()> Again)
{
  // What the worker needs and hands back; the run's thread reads it once
  // the worker is done with it.
  struct TJob
  {
    TDestFolder Own;
    bool Batch = false;
    bool Ran = false;
    bool Again = false; // the member was not what it was taken for: nothing written
    int Code = 0;
    int Error = 0; // the errno behind Code
    int Operation = coCopy;
    QString Detail;
    std::unique_ptr<TOpenedSource> Opened; // until the worker's thread takes it
    std::unique_ptr<TWriteFileStream> Held;
    // Put in place by its worker; a file whose turn never comes is taken
    // out again with the job.
    bool Placed = false;

    ~TJob()
    {
      if (Placed && Held)
        Held->Withdraw();
    }
  };
  auto Job = std::make_shared<TJob>();
  Job->Opened = std::move(Opened);
  // In a folder the run made a new file goes in place on its worker, off the
  // run's thread: nothing there is replaced, and no other file of the run is
  // on its way to the same name.
  const bool PlaceEarly = Folder.Made();
  // As RestoreWithThread: the file is written through a copy of the folder,
  // which goes to the batch with it (or serves the file tried again).
  Job->Batch = FRun->Batch && Folder.Duplicate(Job->Own) == 0;
  // A name the tree knows to be free needs no look on the worker.
  const bool Free = FRun->Batch && FRun->Batch->TakeFree(Folder, DestName);
  TDestEntry Dest = (Job->Batch ? Job->Own : Folder).Entry(DestName);
  if (Free)
    Dest.SetFoundAbsent();
  const QString Shown = Folder.DisplayPath(DestName);
  const QString Key = Shown.toCaseFolded(); // as Folder.FoldedPath(DestName) makes it
  FRun->OnItsWay.insert(Key);
  TFileWorkPool* Pool = FRun->Pool;
  const TRestoreSettings& S = FSettings;
  // Handed on by the run's thread while it waits for this file.
  TFileProgressEvent Progress = [this](TFileAction, std::int64_t Count, bool) { CopyProgress(Count); };
  // Writes the file on a worker (Slot).
  auto Write = [Job, Kind, Source, Dest, Pool, Progress, Member, PlaceEarly, Creation = S.CreationTime,
                ReadOnly = S.OverwriteReadOnly, Reset = S.ResetArchiveBit](int Slot) {
    Job->Ran = true;
    if (Member) {
      auto Opened = std::make_unique<TOpenedSource>();
      if (OpenGzMember(*Member, Kind.Source, Source, *Opened) != 0 || GzFileKind(*Opened) == gkForeign) {
        Job->Again = true;
        return;
      }
      Job->Opened = std::move(Opened);
    }
    std::unique_ptr<TCopyThread> Thread = MakeCopyThread(Kind, Source, Dest, nullptr);
    Thread->SetCopyCreationTime(Creation);
    Thread->SetOverwrite(true);
    Thread->SetOverwriteReadOnly(ReadOnly);
    Thread->SetResetArchiveBit(Reset);
    Thread->SetHoldReplaced(Job->Batch);
    Thread->SetHoldAll(true);
    Thread->SetOnProgress(Progress);
    Thread->SetOpenedSource(std::move(Job->Opened));
    Pool->Attach(Slot, Thread.get());
    Thread->RunHere();
    Pool->Attach(Slot, nullptr);
    Job->Code = Thread->ErrorCode();
    Job->Error = Thread->SysError();
    Job->Detail = Thread->SysErrorMsg();
    Job->Operation = Thread->ErrorType();
    Job->Held = Thread->TakeHeld();
    if (PlaceEarly && Job->Code == 0 && Job->Held && !Job->Held->Replacing() && Job->Held->CommitNew() == 0)
      Job->Placed = true;
  };
  // The file is no longer on its way; its lines come before its outcome.
  const auto Leave = [this, Key] {
    if (const auto Found = FRun->OnItsWay.find(Key); Found != FRun->OnItsWay.end())
      FRun->OnItsWay.erase(Found);
  };
  auto Arrived = [Leave, Head = std::move(Head)] {
    Leave();
    Head();
  };
  auto Done = [this, Job, Kind, Source, Folder, DestName, Key, Shown, Leave, Arrived = std::move(Arrived),
               Outcome = std::move(Outcome), Again = std::move(Again)] {
    // A paused run holds before the next file; a stopped one ends after
    // the file it reported last, or waited for: the rest never go in
    // place.
    if (!FileGoesOn(FRun->Pool)) {
      Leave();
      return;
    }
    if (Job->Again) {
      Leave();
      Again();
      NoteStopBetweenFiles();
      return;
    }
    int Code = Job->Ran ? Job->Code : WithOperation(Job->Operation, CopyErrorCode(ckError, UserBreakCode));
    QString Detail = Job->Detail;
    if (std::unique_ptr<TWriteFileStream> Held = std::move(Job->Held)) {
      if (Job->Batch && Held->Replacing()) {
        if (Code == 0) {
          FRun->Batch->HoldReplaced(std::move(Job->Own), DestName, std::move(Held), Source);
        } else if (Held->CheckWriteBack(false) != 0 || Held->Commit() != 0) {
          // Complete data with a metadata step failed, counted as an
          // error already: in place at once, or the old file stays.
          Held->Discard();
        }
      } else if (const int Error = Held->Commit()) {
        Held->Discard();
        Code = WithOperation(Job->Operation, CopyErrorCode(ckError, ceRenameTemporary));
        Detail = SystemErrorMessage(Error);
        Job->Error = Error;
      }
    }
    CopyProgress(-Kind.FSize);
    CopyProgress(Kind.FSize);
    if (FailedForSpace(Code, Job->Error)) {
      // The old files of the batch go, and the files written beside it
      // may be what took the space, for a moment: it is tried again, on
      // this thread, once they are in place, before any file after them.
      if (FRun->Batch)
        (void)FRun->Batch->MakeRoom();
      FRun->Pool->AfterInHand([this, Folder, Kind, Source, DestName, Shown, Arrived, Outcome] {
        if (FControl.Stopped() || !FControl.WaitWhilePaused())
          return;
        FUi.CurrentFile(Shown);
        int Code = 0;
        QString Detail, Failure;
        try {
          Code = RestoreWithThread(Kind, Source, Folder, DestName, false, Detail);
        } catch (const std::exception& E) {
          Failure = QString::fromUtf8(E.what());
        }
        Arrived();
        if (Failure.isEmpty())
          Outcome(Code, Detail);
        else
          CountError(RestoreText("Error restoring file: "), Source, Failure);
        NoteStopBetweenFiles();
      });
      return;
    }
    if (Code == 0 && FRun->Batch)
      FRun->Batch->NoteFilled(Folder);
    Arrived();
    Outcome(Code, Detail);
    NoteStopBetweenFiles();
  };
  auto Begin = [this, Shown] { NameFileWaitedFor(Shown); };
  if (Kind.FSize <= SmallBatchFileSize)
    Pool->SubmitSmall(std::move(Write), std::move(Done), std::move(Begin));
  else
    Pool->Submit(std::move(Write), std::move(Done), std::move(Begin));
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

// --- Selected files ---

void TRestoreRunner::RestoreSelectedFiles()
{
  const QStringList& Files = FRun->Request.Files;
  if (Files.isEmpty()) {
    FailBeforeStart(RestoreText("No files selected!"));
    return;
  }
  QString Archive = FRun->Source;
  QString Inner;
  if (SplitZipPath(Archive, Inner)) {
    RestoreSelectedFromArchive(Archive, Inner);
    return;
  }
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
      CountFileError(Source, Code, Detail);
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

// --- Whole directory ---

struct TRestoreRunner::TFolderTime
{
  QString Parent; // the folder above, beneath the target
  TSearchRec Rec; // the folder's name, times and attributes in the backup
};

void TRestoreRunner::RestoreDirectory()
{
  QString Archive = FRun->Source;
  QString Inner;
  if (FindZipInPath(Archive, Inner)) {
    RestoreZipFolder(Archive, Inner);
    return;
  }
  TDestinationTree Tree;
  Tree.TrackNames();
  if (!CheckSourceFolder(FRun->Source) || !CheckTargetOutsideSource() || !OpenTarget(Tree, true))
    return;
  FRun->Result.Started = true;
  TBackupListing Listing;
  std::unique_ptr<TFileWorkPool> Pool = MakePool();
  // Into a new destination whose empty folders go at the end, the folders
  // are made as the backup's are read, while no file is written yet.
  const bool MakeAhead = Pool && !FSettings.EmptyDirs && Tree.RootMade();
  FRun->Result.Total = ListTree(Listing, Pool.get(), MakeAhead ? &Tree : nullptr);
  ShowRestoredCount();
  Tree.BatchReplacing();
  FRun->Batch = &Tree;
  std::vector<TFolderTime> Times;
  FRun->Pool = Pool.get();
  RestoreFolder(Tree, Listing, 0, QString(), Times);
  EndPool(Pool.get());
  FRun->Pool = nullptr;
  // Every file in place before the folders get their times, as a rename
  // changes its folder's time.
  FinishReplacing(Tree, coCopy);
  FRun->Batch = nullptr;
  SetFolderTimes(Tree, Times, FControl.Stopped() ? nullptr : Pool.get());
  Pool.reset();
  if (!FSettings.EmptyDirs) {
    FUi.CurrentFile(RestoreText("Delete empty directories"));
    (void)Tree.RemoveEmptyFolders(); // how many were removed is not reported
  }
  Finish(skFiles);
}

void TRestoreRunner::SetFolderTimes(const TDestinationTree& Tree, const std::vector<TFolderTime>& Times,
                                    TFileWorkPool* Pool)
{
  // Each folder through its own descriptor, no link on the way followed.
  // Giving a folder its time touches no other folder: many are shared among
  // the workers, and the failures are counted in the order collected (the
  // deepest first).
  const auto Set = [&Tree, &Times](std::size_t I) {
    const QString Child = JoinPath(Times[I].Parent, Times[I].Rec.Name);
    TUniqueFd Folder;
    int Error = Tree.OpenExisting(Child, Folder);
    if (Error == 0)
      Error = SetFileTimeAttrOf(Folder.Get(), Times[I].Rec);
    return Error;
  };
  const auto Count = [this, &Times](std::size_t I, int Error) {
    if (Error != 0)
      CountFolderError(JoinPath(Times[I].Parent, Times[I].Rec.Name),
                       Error > 0 ? ceSetTimestamp : ceSetAttributes, SystemErrorText(std::abs(Error)));
  };
  if (!Pool || Times.size() < std::size_t(Pool->Workers()) * 4) {
    for (std::size_t I = 0; I < Times.size(); ++I)
      Count(I, Set(I));
    return;
  }
  std::vector<int> Errors(Times.size());
  InShares(
      *Pool, 0, Times.size(),
      [&](std::size_t From, std::size_t To) {
        for (std::size_t I = From; I < To; ++I)
          Errors[I] = Set(I);
      },
      [&](std::size_t From, std::size_t To) {
        for (std::size_t I = From; I < To; ++I)
          Count(I, Errors[I]);
      });
}

bool TRestoreRunner::RestoreFolder(TDestinationTree& Tree, TBackupListing& Listing, int Index,
                                   const QString& Sub, std::vector<TFolderTime>& Times)
{
  TRestoreResult& R = FRun->Result;
  const QString SrcDir = JoinPath(FRun->Source, Sub);
  // Lines go in the order of the files: without a pool at once, with one
  // after the files before are done.
  TFileWorkPool* const Pool = FRun->Pool;
  TDestFolder Folder;
  if (const int Error = Tree.Enter(Sub, true, Folder)) {
    // A link or a file where the folder should be: nothing is written
    // through it, and nothing below it is restored.
    InOrder(Pool, [this, Sub, Text = Tree.EnterFailure(Sub, Error)] {
      CountFolderError(Sub, ceCreateDirectory, Text);
    });
    return false;
  }

  TFolderCandidates Candidates(FRules, *FFilter);
  Listing.OfferFiles(Index, Candidates);
  Listing.ReleaseFiles(Index);
  for (const auto& [Left, Kept] : Candidates.SameName())
    InOrder(
        Pool,
        [this, Line = SkipMarker +
                      FormatSafe(RestoreText("\"%s\" not restored: \"%s\" is restored under the same name"),
                                 {LogName(JoinPath(SrcDir, Left)), LogName(Kept)})] { AddLog(Line); });

  // The backup folder is opened once, as its path leads: each container is
  // then opened by its name alone, not by its whole path, here or by the
  // worker that unpacks it.
  auto SourceFolder = std::make_shared<const TUniqueFd>(
      open(EncodeFileName(SrcDir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Another program's .gz keeps its name. Where another file of the folder
  // is restored to that name, the .gz is looked at before it goes to a
  // worker, so that the files after it see the name it takes on its way.
  QSet<QString> GzNames;
  if (Pool)
    for (const TCandidateList::TEntry& Entry : Candidates.List())
      if (IsGzFile(Entry.Name))
        GzNames.insert(Entry.Name.toCaseFolded());
  bool Aborted = false;
  for (const TCandidateList::TEntry& Entry : Candidates.List()) {
    if (!GoOn(Pool))
      break;
    TFileCopyInfo Kind = Entry.Info;
    const QString SourceFull = JoinPath(SrcDir, Kind.Source);
    QString DestName = Entry.Name;
    // The file's lines before its outcome, told with it: in their turn, or
    // once a file tried again is done.
    QStringList Lines{RestoreLine(MakeRelativePath(FRun->Target, SourceFull))};
    bool Told = false;
    const auto Tell = [this](const QStringList& Lines) {
      for (const QString& Line : Lines)
        AddLog(Line);
    };
    const auto Outcome = [this, &R, SourceFull](int Code, const QString& Detail) {
      if (Code == 0) {
        ++R.Restored;
        ShowRestoredCount();
      } else if (Code > 0) {
        CountFileError(SourceFull, Code, Detail);
      } else if (Code == rsNotReplaced) {
        LogNotReplaced();
      } else if (Code == rsSkipped) {
        LogSkipped();
      }
    };
    int Code;
    QString Detail;
    try {
      const bool Gz = Kind.Compressed && !Kind.ZipCompressed;
      // The usual file, a small .gz of the backup's own, is opened and read
      // by the worker that unpacks it (Again below when it is not one),
      // where more than one worker writes batches: with one, this thread
      // would wait for it, and reads the file itself.
      bool Kept = false; // the rule kept the file under DestName
      if (Pool && Pool->Workers() > 1 && Gz && !Kind.Encrypted && Kind.FSize <= SmallFileSize &&
          (GzNames.isEmpty() || !GzNames.contains((DestName + u'.' + ExtensionOf(Kind.Source)).toCaseFolded()))) {
        if (OnItsWay(Folder, DestName))
          Pool->Drain();
        if (OverwriteAllowedIn(Folder, DestName, Kind.FTimeStamp)) {
          // Looked at again on this thread in its turn, restored as the run
          // restores a file it looks at first; the rule looked at the name
          // it was taken for, another name it looks at now.
          auto Again = [this, Kind, SourceFull, Folder, DestName, Lines, Tell, Outcome, SourceFolder] {
            TFileCopyInfo Found = Kind;
            QString Name = DestName;
            QStringList Said = Lines;
            std::unique_ptr<TOpenedSource> Opened;
            (void)LookAtGzMember(*SourceFolder, SourceFull, Found, Name, Said, Opened);
            const bool Renamed = Name != DestName;
            const auto Restore = [this, Found, SourceFull, Folder, Name, Said, Tell, Outcome,
                                  Renamed](std::unique_ptr<TOpenedSource> Opened) {
              int Code = 0;
              QString Detail, Failure;
              try {
                if (Renamed && !FControl.Stopped())
                  FUi.CurrentFile(Folder.DisplayPath(Name));
                if (Renamed && !OverwriteAllowedIn(Folder, Name, Found.FTimeStamp))
                  Code = rsNotReplaced;
                else
                  Code = RestoreWithThread(Found, SourceFull, Folder, Name, false, Detail, std::move(Opened));
              } catch (const std::exception& E) {
                Failure = QString::fromUtf8(E.what());
              }
              Tell(Said);
              if (Failure.isEmpty())
                Outcome(Code, Detail);
              else
                CountError(RestoreText("Error restoring file: "), SourceFull, Failure);
            };
            if (!Renamed || !OnItsWay(Folder, Name)) {
              Restore(std::move(Opened));
              return;
            }
            // A file on its way to that name goes in place first.
            FRun->Pool->AfterInHand([this, Restore] {
              if (FControl.Stopped() || !FControl.WaitWhilePaused())
                return;
              Restore(nullptr);
              NoteStopBetweenFiles();
            });
          };
          RestoreOnWorker(
              Kind, SourceFull, Folder, DestName, [Tell, Lines] { Tell(Lines); }, Outcome, nullptr, SourceFolder,
              std::move(Again));
          continue;
        }
        Kept = true;
      }
      // Only a header read or a password question needs to know the file
      // is a regular one; a copy thread refuses anything else by itself. A
      // gzip member is opened and looked at once for both, and its copy
      // thread reads it from there.
      std::unique_ptr<TOpenedSource> Opened;
      const bool Regular = Gz ? LookAtGzMember(*SourceFolder, SourceFull, Kind, DestName, Lines, Opened)
                              : !(Kind.Compressed || Kind.Encrypted) || IsRegularFile(SourceFull, false);
      if (!Regular)
        Kind.Encrypted = false;
      if (Kind.ZipCompressed) {
        TGzFileInfo Info;
        if (Regular && GetZipFileInfo(SourceFull, Info) == 0) {
          Kind.Encrypted = Info.Encrypted;
        } else {
          // Not a single-file zip: copied as it is, under its own extension.
          Kind.Compressed = Kind.ZipCompressed = Kind.Encrypted = false;
          DestName += u'.' + ExtensionOf(Kind.Source);
        }
      }
      // A file on its way to the same name goes in place first: the rule
      // looks at what stands there (unless it kept the file already).
      Kept = Kept && DestName == Entry.Name;
      if (!Kept && Pool && OnItsWay(Folder, DestName))
        Pool->Drain();
      if (Kept || !OverwriteAllowedIn(Folder, DestName, Kind.FTimeStamp)) {
        InOrder(Pool, [this, Tell, Lines] {
          Tell(Lines);
          LogNotReplaced();
        });
        continue;
      }
      if (Pool && !Kind.Encrypted) {
        RestoreOnWorker(
            Kind, SourceFull, Folder, DestName, [Tell, Lines] { Tell(Lines); }, Outcome, std::move(Opened));
        continue;
      }
      // An enciphered file may ask for its password: after every file
      // before it, on this thread.
      if (Pool)
        Pool->Drain();
      Tell(Lines);
      Told = true;
      FUi.CurrentFile(Folder.DisplayPath(DestName));
      Code = Kind.Encrypted
                 ? RestoreEncrypted(Kind, SourceFull, Folder, DestName, true, Detail, std::move(Opened))
                 : RestoreWithThread(Kind, SourceFull, Folder, DestName, false, Detail, std::move(Opened));
    } catch (const std::exception& E) {
      InOrder(Pool, [this, Tell, Lines = Told ? QStringList() : Lines, SourceFull,
                     What = QString::fromUtf8(E.what())] {
        Tell(Lines);
        CountError(RestoreText("Error restoring file: "), SourceFull, What);
      });
      continue;
    }
    if (Code == rsCancelled) {
      // Cancel at the password ends this folder and the folders below it.
      LogCancelled(true);
      Aborted = true;
      break;
    }
    Outcome(Code, Detail);
  }
  if (Aborted || FControl.Stopped() || !FSettings.SubDirs)
    return true;

  // The folders below are entered from the destination's root: this one's
  // descriptor goes (its files on their way keep it), so that a deep tree
  // holds no descriptor a level.
  Folder = TDestFolder();
  SourceFolder.reset();
  for (const int Child : Listing.Subfolders(Index)) {
    if (FControl.Stopped())
      break;
    const TBackupListing::TFolder& Found = Listing.Folder(Child);
    if (!RestoreFolder(Tree, Listing, Child, JoinPath(Sub, Found.Name), Times))
      continue;
    TFolderTime& Time = Times.emplace_back();
    Time.Parent = Sub;
    Time.Rec.Name = Found.Name;
    Time.Rec.Attr = Found.Attr;
    Time.Rec.FindData = Found.FindData;
  }
  return true;
}

int TRestoreRunner::ListTree(TBackupListing& Listing, TFileWorkPool* Pool, TDestinationTree* MakeIn)
{
  // A level of the tree at a time: its folders are read side by side on the
  // workers, in parts of FoldersReadAtOnce (what is read and not listed yet
  // stays small), then listed in their order.
  struct TLevelFolder
  {
    int Index;
    QString Sub;
    std::vector<TSearchRec> Entries;
    int Made = -1; // MakeAhead's answer, when asked
    TDestinationTree::TFileId Identity;
  };
  std::vector<TLevelFolder> Level;
  Level.push_back({0, QString(), {}, -1, {}});
  int Count = 0;
  while (!Level.empty() && !FControl.Stopped()) {
    std::vector<TLevelFolder> Next;
    for (std::size_t Start = 0; Start < Level.size() && !FControl.Stopped(); Start += FoldersReadAtOnce) {
      const std::size_t End = std::min(Level.size(), Start + FoldersReadAtOnce);
      const auto Read = [this, &Level, MakeIn](std::size_t From, std::size_t To) {
        for (std::size_t I = From; I < To; ++I) {
          Level[I].Entries = FolderEntries(JoinPath(FRun->Source, Level[I].Sub));
          if (MakeIn && !Level[I].Sub.isEmpty())
            Level[I].Made = MakeIn->MakeAhead(Level[I].Sub, Level[I].Identity);
        }
      };
      if (Pool && End - Start > 1) {
        InShares(*Pool, Start, End, Read, [](std::size_t, std::size_t) {});
      } else {
        Read(Start, End);
      }
      // Noted in the order of the levels: each after the folder above it.
      for (std::size_t I = Start; I < End && MakeIn; ++I)
        if (Level[I].Made == 0)
          MakeIn->NoteMadeAhead(Level[I].Sub, Level[I].Identity);
      for (std::size_t I = Start; I < End && !FControl.Stopped(); ++I) {
        Count += ListFolder(Level[I].Index, Level[I].Entries, Listing);
        std::vector<TSearchRec>().swap(Level[I].Entries);
        for (const int Child : Listing.Subfolders(Level[I].Index))
          Next.push_back({Child, JoinPath(Level[I].Sub, Listing.Folder(Child).Name), {}, -1, {}});
      }
    }
    Level = std::move(Next);
  }
  return Count;
}

int TRestoreRunner::ListFolder(int Index, const std::vector<TSearchRec>& Entries, TBackupListing& Listing)
{
  // The folder's files as RestoreFolder counts them, and the folders it
  // enters: one listing for both, kept for the restore.
  TFolderCandidates Candidates(FRules, *FFilter);
  for (const TSearchRec& F : Entries) {
    if (!FControl.WaitWhilePaused())
      break;
    if (!(F.Attr & faDirectory)) {
      Listing.AddFile(Index, F.Name, F.FindData.LastWriteTime, F.Size);
      Candidates.Offer(F.Name, F.FindData.LastWriteTime, F.Size);
    } else if (FSettings.SubDirs) {
      (void)Listing.AddFolder(Index, {F.Name, F.Attr, F.FindData});
    }
  }
  return Candidates.Counted();
}

void TRestoreRunner::PreviewFolder(const QString& Sub, std::vector<TPreviewLine>& Lines, int& Files,
                                   std::int64_t& Bytes)
{
  const QString Dir = JoinPath(FRun->Source, Sub);
  FUi.Status(Dir, RestoreText("Found: ") + CountPhrase(RestoreText("No files"), RestoreText("1 file"),
                                                       RestoreText("%u files"), Files, true));
  // One listing for the files and the folders below.
  TFolderCandidates Candidates(FRules, *FFilter);
  QStringList Folders;
  TSearchRec F;
  for (int Found = FindFirst(JoinPath(Dir, QStringLiteral("*")), faAnyFile, F); Found == 0;
       Found = FindNext(F)) {
    if (!FControl.WaitWhilePaused())
      break;
    if (!(F.Attr & faDirectory))
      Candidates.Offer(F.Name, F.FindData.LastWriteTime, F.Size);
    else if (FSettings.SubDirs)
      Folders << F.Name;
  }
  FindClose(F);
  AppendFolderPreview(Sub, Candidates, FRules.BakMode, Lines, Files, Bytes);
  for (const QString& Folder : Folders) {
    if (FControl.Stopped())
      break;
    PreviewFolder(JoinPath(Sub, Folder), Lines, Files, Bytes);
  }
}

void TRestoreRunner::PreviewDirectory()
{
  QString Archive = FRun->Source;
  QString Inner;
  if (FindZipInPath(Archive, Inner)) {
    PreviewZipEntries(Archive, Inner);
    return;
  }
  if (!CheckSourceFolder(FRun->Source))
    return;
  TRestorePreview Preview;
  int Files = 0;
  std::int64_t Bytes = 0;
  PreviewFolder(QString(), Preview.Lines, Files, Bytes);
  FUi.Status(QString(), QString());
  Preview.Title = RestoreText("Files selected for restore");
  Preview.Base = FRun->Source;
  Preview.Hint = PreviewHint(Files, Bytes, FRules.BakMode == 2 ? FRules.BakDate : QDate());
  Preview.NotEmpty = !FSettings.EmptyDirs;
  FUi.ShowPreview(Preview);
}

// --- Files from schedule ---

void TRestoreRunner::ScanSetFolder(const QString& Base, const QString& Sub, TScheduleCandidates& Candidates)
{
  const QString Dir = JoinPath(Base, Sub);
  FUi.Status(FRun->StatusLine,
             RestoreText("Found: ") + CountPhrase(RestoreText("No files"), RestoreText("1 file"),
                                                  RestoreText("%u files"), Candidates.List().Count(), true));
  QStringList Folders;
  TSearchRec F;
  for (int Found = FindFirst(JoinPath(Dir, QStringLiteral("*")), faAnyFile, F); Found == 0;
       Found = FindNext(F)) {
    if (!FControl.WaitWhilePaused())
      break;
    if (F.Attr & faDirectory)
      Folders << F.Name;
    else
      Candidates.Offer(JoinPath(Sub, F.Name), F.Name, JoinPath(Dir, F.Name), F.FindData.LastWriteTime,
                       F.Size);
  }
  FindClose(F);
  for (const QString& Folder : Folders) {
    if (FControl.Stopped())
      break;
    ScanSetFolder(Base, JoinPath(Sub, Folder), Candidates);
  }
}

bool TRestoreRunner::SearchSchedule(TScheduleCandidates& Candidates)
{
  const auto MaskOf = [](const QString& Mask) { return Mask.isEmpty() ? QStringLiteral("*") : Mask; };
  FUi.CurrentFile(RestoreText("Searching for files"));
  TSearchRec Set;
  for (int Found = FindFirst(JoinPath(FRun->Source, MaskOf(FSettings.SubDirMask)), faAnyFile, Set);
       Found == 0; Found = FindNext(Set)) {
    if (!FControl.WaitWhilePaused())
      break;
    if (!(Set.Attr & faDirectory))
      continue;
    const QString SetFolder = JoinPath(FRun->Source, Set.Name);
    FRun->StatusLine = FormatSafe(RestoreText("Scan for files in \"%s\""), {SetFolder});
    if (FSettings.DriveId.isEmpty()) {
      ScanSetFolder(SetFolder, QString(), Candidates);
      continue;
    }
    // Files beside the drive folders belong to no drive.
    TSearchRec Drive;
    for (int InSet = FindFirst(JoinPath(SetFolder, FSettings.DriveId), faAnyFile, Drive);
         InSet == 0 && FControl.WaitWhilePaused(); InSet = FindNext(Drive))
      if (Drive.Attr & faDirectory)
        ScanSetFolder(JoinPath(SetFolder, Drive.Name), QString(), Candidates);
    FindClose(Drive);
  }
  FindClose(Set);
  FUi.Status(QString(), QString());
  FUi.CurrentFile(QString());
  return !FControl.Stopped();
}

void TRestoreRunner::RestoreFromSchedule()
{
  const bool Preview = FRun->Request.Preview;
  if (IsInZipPath(FRun->Source)) {
    FailBeforeStart(RestoreText("Zip archives are not supported to restore files from schedule!"));
    return;
  }
  if (!CheckSourceFolder(FRun->Source) || (!Preview && !CheckTargetOutsideSource()))
    return;
  TScheduleCandidates Candidates(*FFilter, FSettings.RestoreDate);
  if (!SearchSchedule(Candidates))
    return;
  const TCandidateList& List = Candidates.List();
  if (List.IsEmpty()) {
    FailBeforeStart(RestoreText("No matching files for Restore found!"));
    return;
  }
  if (Preview) {
    TRestorePreview View;
    std::int64_t Bytes = 0;
    View.Lines = SchedulePreviewLines(List, Bytes);
    View.Title = RestoreText("Files selected for restore");
    View.Base = FRun->Source;
    View.Hint = PreviewHint(List.Count(), Bytes);
    FUi.ShowPreview(View);
    return;
  }

  TDestinationTree Tree;
  if (!OpenTarget(Tree, true))
    return;
  const int Count = List.Count();
  if (!FUi.Confirm(RestoreText("Restore files") + QStringLiteral("\r\n") +
                   FormatSafe(RestoreText("%s found - start restore?"),
                              {CountPhrase(RestoreText("No files"), RestoreText("1 file"),
                                           RestoreText("%u files"), Count, true)})))
    return;

  Tree.BatchReplacing();
  FRun->Batch = &Tree;
  TRestoreResult& R = FRun->Result;
  R.Started = true;
  R.Total = Count;
  for (int Index = 0; Index < Count; ++Index) {
    if (FControl.Stopped() || !FControl.WaitWhilePaused())
      break;
    const TCandidateList::TEntry& Entry = List[Index];
    const QString& Path = Entry.Info.Source;
    FUi.CurrentFile(Entry.Name);
    AddLog(RestoreLine(Entry.Name));

    TFileCopyInfo Kind = Entry.Info;
    QString Name = Entry.Name;
    std::int64_t Size = Kind.FSize;
    QString HeaderError;
    const bool Regular = IsRegularFile(Path, false);
    TGzFileInfo Info;
    try {
      if (Regular && FSettings.Unpack.Gz && (IsGzFile(Path) || IsGzeFile(Path))) {
        if (!GetGzFileInfo(Path, Info)) {
          HeaderError = RestoreText("Error reading gz-header: ");
        } else if (!Info.SizeSubfield) {
          LogNotPacked(Path);
        } else {
          Kind.Compressed = true;
          Kind.Encrypted = Info.Encrypted;
          Name = StripExtension(Name);
          Size = Info.USize;
        }
      } else if (Regular && FSettings.Unpack.Zip && IsZipFile(Path)) {
        const int ZipKind = GetZipFileInfo(Path, Info);
        if (ZipKind == 0) {
          Kind.Compressed = Kind.ZipCompressed = true;
          Kind.Encrypted = Info.Encrypted;
          Name = StripExtension(Name);
          Size = Info.USize;
        } else if (ZipKind != 1) {
          HeaderError = RestoreText("Error reading zip-header: ");
        }
      } else if (Regular && FSettings.Unpack.Enc && IsEncFile(Path)) {
        Kind.Encrypted = true;
        Name = StripExtension(Name);
        Size = std::max<std::int64_t>(Kind.FSize - 30, 0);
      }
    } catch (const EExtFileStreamError&) {
      HeaderError = RestoreText("Error reading gz-header: ");
    }
    FRun->TotalBytes += Size;
    if (!HeaderError.isEmpty()) {
      R.ErrorList << HeaderError + LogName(Path);
      CountFileError(Path, ceIllegalHeader);
      continue;
    }

    if (!OverwriteAllowedFor(JoinPath(FRun->Target, Name), Kind.FTimeStamp)) {
      LogNotReplaced();
      continue;
    }
    const qsizetype Cut = Name.lastIndexOf(u'/');
    TDestFolder Folder;
    if (const int Error = Tree.Enter(Cut < 0 ? QString() : Name.left(Cut), true, Folder)) {
      CountFileError(Path, ceCreateDirectory, Tree.EnterFailure(Cut < 0 ? QString() : Name.left(Cut), Error));
      continue;
    }
    QString DestName = Name.mid(Cut + 1);
    FControl.SetProgress(std::max(0, int(std::lround(100.0 * Index / Count - 1))));
    QString Detail;
    int Code;
    try {
      Code = Kind.Encrypted ? RestoreEncrypted(Kind, Path, Folder, DestName, true, Detail)
                            : RestoreWithThread(Kind, Path, Folder, DestName, false, Detail);
    } catch (const std::exception& E) {
      CountError(RestoreText("Error restoring file: "), Path, QString::fromUtf8(E.what()));
      continue;
    }
    if (Code == rsCancelled) {
      LogCancelled(false);
      break;
    }
    if (Code == 0) {
      ++R.Restored;
      FRun->RestoredBytes += Size;
      ShowRestoredCount();
    } else if (Code > 0) {
      CountFileError(Path, Code, Detail);
    } else if (Code == rsNotReplaced) {
      LogNotReplaced();
    } else if (Code == rsSkipped) {
      LogSkipped();
    }
  }
  FinishReplacing(Tree, coCopy);
  FRun->Batch = nullptr;
  FControl.SetProgress(100);
  Finish(skSchedule);
}

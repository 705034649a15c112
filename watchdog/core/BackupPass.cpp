#include "watchdog/core/BackupPass.h"

#include "common/ExtSysUtils.h"
#include "common/FileUtils.h"
#include "common/KeldraUtils.h"
#include "common/PathUtils.h"
#include "common/StringUtils.h"
#include "common/TextEncoding.h"
#include "common/UniqueFd.h"
#include "engine/Containers.h"
#include "engine/DestNames.h"
#include "engine/FileErrors.h"
#include "engine/GZipThread.h"

#include <QDateTime>

#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using Watchdog::TStoredNames;

namespace {

using namespace Qt::StringLiterals;

// Whether Folder holds an entry Name, of any kind; a link is not followed.
bool EntryExists(const TDestFolder& Folder, const QString& Name)
{
  struct stat Info;
  return fstatat(Folder.Handle(), EncodeFileName(Name).constData(), &Info, AT_SYMLINK_NOFOLLOW) == 0;
}

// Renames the entry From of Folder to To, over what To holds; a link under
// either name is renamed or replaced itself, never followed.
int RenameEntry(const TDestFolder& Folder, const QString& From, const QString& To)
{
  return renameat(Folder.Handle(), EncodeFileName(From).constData(), Folder.Handle(),
                  EncodeFileName(To).constData()) == 0
             ? 0
             : errno;
}

// The names of the entries of the open folder Fd.
QStringList EntryNamesOf(int Fd)
{
  QStringList Names;
  const int ListFd = fcntl(Fd, F_DUPFD_CLOEXEC, 0);
  DIR* Dir = ListFd >= 0 ? fdopendir(ListFd) : nullptr;
  if (!Dir) {
    if (ListFd >= 0)
      close(ListFd);
    return Names;
  }
  while (const dirent* Entry = readdir(Dir)) {
    const QByteArray Name(Entry->d_name);
    if (Name != "." && Name != "..")
      Names.append(DecodeFileName(Name));
  }
  closedir(Dir);
  return Names;
}

// A failure that may not happen again: reading or writing failed, the disk
// was full, the destination could not be made or was gone. A name that the
// destination cannot hold (too long, or in bytes its file system refuses)
// fails the same way every time.
bool IsPassing(int Code, int Error)
{
  if (Error == ENAMETOOLONG || Error == EILSEQ || Error == EINVAL)
    return false;
  switch (CopyErrorNumber(Code)) {
  case ceCreateFile:
  case ceCloseFile:
  case ceReadFile:
  case ceWriteFile:
  case ceLowDiskSpace:
  case ceSizeMismatch:
  case ceCreateDirectory:
  case ceRenameTemporary:
    return true;
  default:
    return false;
  }
}

// The time of the log lines, read once a second: the local time costs a
// look at the time zone each time it is made.
QString LineTime()
{
  thread_local std::time_t Second = -1;
  thread_local QString Text;
  const std::time_t Now = std::time(nullptr);
  if (Now != Second) {
    Second = Now;
    Text = DateTimeText(QDateTime::fromSecsSinceEpoch(Now));
  }
  return Text;
}

// Moves the older copies of the copy Name + Suffix in Folder up by one as
// far as the first free place among them, the oldest one dropping out as it
// is renamed over where none is free, and the current copy to the first
// older copy: each step renames over the next name, so a copy is only ever
// replaced by the one before it. A rotation cut short (the program killed
// between two steps) leaves a free place where the last step took a copy
// away: the next rotation fills it and pushes nothing out. Stops at the
// first failure and answers its errno, with the path of the copy that could
// not be moved in FailedName. CurrentMoved tells whether the current copy
// has become the first older copy.
int RotateOlderCopies(const TDestFolder& Folder, const QString& Name, const QString& Suffix, int Retain,
                      int& Rotated, bool& CurrentMoved, QString& FailedName)
{
  CurrentMoved = false;
  int Free = 1;
  while (Free < Retain && EntryExists(Folder, OlderCopyName(Name, Free, Suffix)))
    ++Free;
  for (int K = Free; K >= 2; --K) {
    const QString From = OlderCopyName(Name, K - 1, Suffix);
    if (const int Error = RenameEntry(Folder, From, OlderCopyName(Name, K, Suffix))) {
      FailedName = Folder.DisplayPath(From);
      return Error;
    }
    ++Rotated;
  }
  const QString Current = Name + Suffix;
  if (const int Error = RenameEntry(Folder, Current, OlderCopyName(Name, 1, Suffix))) {
    FailedName = Folder.DisplayPath(Current);
    return Error;
  }
  ++Rotated;
  CurrentMoved = true;
  return 0;
}

// Whether the copy Name of Folder holds what Held holds: the same size,
// the same time and the same bytes. A link is not followed.
bool SameBytes(const TDestFolder& Folder, const QString& Name, const TWriteFileStream& Held)
{
  const TUniqueFd Current(openat(Folder.Handle(), EncodeFileName(Name).constData(),
                                 O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  struct stat Old, New;
  if (!Current.IsValid() || fstat(Current.Get(), &Old) != 0 || fstat(Held.Handle(), &New) != 0 ||
      !S_ISREG(Old.st_mode) || Old.st_size != New.st_size || Old.st_mtim.tv_sec != New.st_mtim.tv_sec ||
      Old.st_mtim.tv_nsec != New.st_mtim.tv_nsec)
    return false;
  TUniqueFd Written;
  if (Held.OpenForReading(Written) != 0)
    return false;
  constexpr std::size_t Piece = 1 << 16;
  const auto Buffers = std::make_unique<char[]>(2 * Piece);
  char* const A = Buffers.get();
  char* const B = A + Piece;
  for (off_t At = 0; At < Old.st_size;) {
    const ssize_t Got = pread(Current.Get(), A, Piece, At);
    if (Got <= 0 || pread(Written.Get(), B, std::size_t(Got), At) != Got ||
        std::memcmp(A, B, std::size_t(Got)) != 0)
      return false;
    At += Got;
  }
  return true;
}

} // namespace

// Whether Folder has been removed since it was entered: what was put into it
// went with it.
bool IsRemoved(const TDestFolder& Folder)
{
  struct stat Info;
  return fstat(Folder.Handle(), &Info) == 0 && Info.st_nlink == 0;
}

void TPass::JudgeDestination()
{
  // The destination's file system tells which names it takes.
  if (!FTree.IsOpen() && FTree.Open(FJob.Dest, false) != 0)
    return;
  TUniqueFd Dest;
  if (FTree.OpenExisting(QString(), Dest) != 0)
    return;
  FRulesKnown = true;
  const TDestNameRules Rules =
      FJob.NameRules ? FJob.NameRules->RulesOf(FJob.Dest, Dest.Get()) : DestNameRulesOf(Dest.Get());
  if (!Rules.FoldsCase && !Rules.FatNames && !Rules.Utf8Only && FJob.Given.isEmpty())
    return;
  FNames = std::make_unique<TStoredNames>(
      Rules, [this](const QString& Name) { return CopyChoiceFor(Name, FJob.Compress, FNoComp).Suffix; },
      FJob.Given,
      [this](const QString& Relative) {
        TUniqueFd Folder;
        return FTree.OpenExisting(Relative, Folder) == 0 ? EntryNamesOf(Folder.Get()) : QStringList();
      });
  FRules = Rules;
}

QString TPass::RelativeTarget(TPassFile& File)
{
  if (!FRulesKnown)
    JudgeDestination();
  const QString Relative = TargetPathFor(QString(), FJob.DrvId, File.Source);
  if (!FNames || !Relative.endsWith(File.Name))
    return Relative;
  const QString Above = Relative.chopped(File.Name.size());
  const QString StoredBase =
      TStoredNames::ReplacedPath(Above.endsWith(u'/') ? Above.chopped(1) : Above, FRules);
  const QString Below = FNames->PathOf(FJob.Base, StoredBase, File.Name);
  const QString Stored = StoredBase.isEmpty() ? Below : StoredBase + u'/' + Below;
  File.Renamed = Stored != Relative;
  return Stored;
}

void TPass::FitName(TPassFile& File, const QString& SubFolder)
{
  const QString& Suffix = File.Choice.Suffix;
  if (FitsEntryName(File.FileName + Suffix))
    return;
  File.Renamed = true;
  // The name cut to fit, else numbered so: not a name another entry of the
  // source folder has as its own, nor one whose copy in the destination is
  // another file's (its header names the file it was made of), nor one
  // given to another file in this pass, so that a name once given stays
  // its file's whatever comes later. Where names are given (TStoredNames),
  // the name given is cut: names that differ only beyond the cut stay apart
  // there too.
  const QString Folder = JoinPath(FJob.Dest, SubFolder);
  for (int N = 1;; ++N) {
    const QString Name =
        N == 1 ? FittedLocalName({File.FileName, Suffix}) : NumberedLocalName({File.FileName, Suffix}, N);
    const QString Own = Name.chopped(Suffix.size());
    const QString Copy = JoinPath(Folder, Name);
    const QString Key = FNames && FRules.FoldsCase ? Copy.toCaseFolded() : Copy;
    struct stat Info;
    if (FFitted.contains(Key) ||
        fstatat(File.SourceFolder->Get(), EncodeFileName(Own).constData(), &Info, AT_SYMLINK_NOFOLLOW) == 0)
      continue;
    if (lstat(EncodeFileName(Copy).constData(), &Info) == 0 && NameGivenByHeader(Copy) != File.SourceName)
      continue;
    FFitted.insert(Key);
    File.FileName = Own;
    return;
  }
}

int TPass::EnterSource(const QString& Folder, std::shared_ptr<const TUniqueFd>& Handle)
{
  if (!FSourceFolder || FSourcePath != Folder) {
    // The monitored folder's path is the user's own, links and all, as the
    // watch takes it.
    auto Opened = std::make_shared<const TUniqueFd>(
        open(EncodeFileName(Folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!Opened->IsValid())
      return errno;
    FSourceTimesTell = ChangeTimesLastOn(Opened->Get());
    FSourceFolder = std::move(Opened);
    FSourcePath = Folder;
  }
  Handle = FSourceFolder;
  return 0;
}

bool TPass::Prepare(TPassFile& File)
{
  if (!IsSafePendingName(File.Name)) {
    File.Outcome = foVanished;
    return false;
  }
  File.Source = JoinPath(FJob.Base, File.Name);
  const qsizetype Last = File.Source.lastIndexOf(u'/');
  File.SourceName = File.Source.mid(Last + 1);
  if (const int Error = EnterSource(Last <= 0 ? u"/"_s : File.Source.left(Last), File.SourceFolder)) {
    SourceError(File, Error);
    return false;
  }
  File.TimesTell = FSourceTimesTell;
  File.Choice = CopyChoiceFor(File.Source, FJob.Compress, FNoComp);
  // The copy beneath the destination: its folder and its name there.
  QString Relative = RelativeTarget(File);
  const qsizetype Slash = Relative.lastIndexOf(u'/');
  const QString SubFolder = Slash < 0 ? QString() : Relative.left(Slash);
  File.FileName = Relative.mid(Slash + 1);
  FitName(File, SubFolder);
  Relative = Relative.left(Slash + 1) + File.FileName;
  File.Final = JoinPath(FJob.Dest, Relative) + File.Choice.Suffix;
  if (!FClaims.Claim(File.Final)) {
    File.Outcome = foBusy;
    return false;
  }
  File.Claimed = true;
  // A folder is made in the destination only for a file that is there to
  // be copied: the first file of a folder is opened here, before the
  // folder is entered, the others by the worker that copies them.
  const bool Entered = FTree.IsOpen() && FEntered && SubFolder == FEnteredFolder;
  if (!Entered && !OpenSource(File))
    return false;
  // The pass's tree is opened by its first copy, never made: a destination
  // that is not there is not available. The folders beneath are made where
  // missing and entered without following a link, and the copy, the older
  // copies and the current one are reached through the folder's descriptor
  // from then on.
  int FolderError = FTree.IsOpen() ? 0 : FTree.Open(FJob.Dest, false);
  const bool Opened = FolderError == 0;
  if (Opened)
    FolderError = FTree.Enter(SubFolder, true, File.Folder);
  FEntered = FolderError == 0;
  FEnteredFolder = SubFolder;
  File.Prepared = true;
  if (FolderError != 0) {
    File.Code = WithOperation(coCopy, CopyErrorCode(ckError, ceCreateDirectory));
    File.Error = FolderError;
    // A folder in the way (a link, a file) is named, and what it is.
    File.Detail = Opened ? FTree.EnterFailure(SubFolder, FolderError) : SystemErrorMessage(FolderError);
    File.Copied = true; // ended with Code
    return false;
  }
  return true;
}

void TPass::SourceError(TPassFile& File, int Error) const
{
  if (Error < 0 || Error == ENOENT || Error == ENOTDIR || Error == ELOOP || Error == EINVAL) {
    File.Outcome = foVanished; // gone, or no regular file (any more)
    return;
  }
  File.Code = WithOperation(coCopy, CopyErrorCode(ckError, ceOpenFile));
  File.Error = Error;
  File.Detail = SystemErrorMessage(Error);
  File.ErrorName = File.Source;
  File.Copied = true; // ended with Code
}

void TPass::CompareWithLastCopy(TPassFile& File, int Fd) const
{
  struct stat Info;
  if (fstat(Fd, &Info) != 0)
    return;
  File.Identity = CopiedStateOf(Info);
  // Without a lasting change time, a rewrite that keeps the size and sets
  // the time back looks as the file did: nothing proves such a file
  // unchanged, and it is copied again (a copy of the same bytes then takes
  // the current one's place without moving it up).
  if (!File.TimesTell || !FJob.Records)
    return;
  File.Unchanged = FJob.Records->MayHold(File.Final, File.Identity, false);
  File.HeldAsIs = !File.Unchanged && FJob.Records->MayHold(File.Final, File.Identity, true);
}

bool TPass::OpenSource(TPassFile& File) const
{
  // Only regular files are copied: a link is never followed and a fifo
  // never waited on. The file is read as it was found when it was opened.
  File.Opened = std::make_unique<TOpenedSource>();
  if (const int Error = OpenSourceFileAt(File.SourceFolder->Get(), File.SourceName, 0, -1, *File.Opened)) {
    File.Opened.reset();
    SourceError(File, Error);
    return false;
  }
  CompareWithLastCopy(File, File.Opened->Fd.Get());
  const auto Known = FJob.Known.constFind(File.Name);
  if (Known != FJob.Known.cend())
    File.Seen = *Known;
  File.Seen.State = {std::int64_t(File.Opened->Data.FileSize), File.Opened->Data.LastWriteTime};
  // As its last copy took it: whoever holds it open has not changed it.
  return File.Unchanged || ReadyToCopy(File);
}

bool TPass::ReadyToCopy(TPassFile& File) const
{
  // Not as the monitoring saw it last, or held open by a writer: still
  // being written.
  const auto Known = FJob.Known.constFind(File.Name);
  const bool IsKnown = Known != FJob.Known.cend();
  bool Writing = IsKnown && Known->State != File.Seen.State;
  if (Writing) {
    File.Seen.Changed = FJob.Now;
    File.Seen.MovedIn = false;
  } else if (!IsKnown) {
    // Pending from before the start (the settings, the pending file): its
    // change time, which no writer sets back, tells how long it has stayed
    // as it is (where the file system keeps none, its modification time).
    const std::int64_t Quiet = (WallClockNanoseconds() - File.Identity.ChangeTime) / 1'000'000'000;
    File.Seen.Changed = FJob.Now - std::max<std::int64_t>(Quiet, 0);
  }
  if (!Writing) {
    const TWriterState Writer = FileWriterState(File.Opened->Fd.Get());
    Writing = Writer == wsWriting || (Writer == wsUnknown && IsKnown && Known->Open);
    // Where the system cannot tell, the close the watcher saw may be that of
    // another descriptor than the writer's: the file counts as whole once
    // it has stayed as it is for a while. One moved in came whole.
    if (Writer == wsUnknown && !Writing && FJob.Settle > 0 && !File.Seen.MovedIn &&
        FJob.Now - File.Seen.Changed < FJob.Settle)
      Writing = File.Settling = true;
  }
  if (!Writing)
    return true;
  if (FJob.Overdue.contains(File.Name)) {
    File.TakenOpen = true; // it has waited long enough: as it is now
    return true;
  }
  // It counts as whole before the next pass, by when its writer may have
  // begun the next version: copied as it is now, a copy that proves whole
  // once the file has stayed so until then.
  if (File.Settling && FJob.NextPass > 0 && FJob.Now + FJob.NextPass > File.Seen.Changed + FJob.Settle) {
    File.TakenOpen = true;
    return true;
  }
  File.Opened.reset();
  File.Outcome = foWriting;
  return false;
}

std::optional<TCopyRecord> TPass::RecordInPlace(const TPassFile& File) const
{
  struct stat Info;
  if (!FJob.Records || File.Folder.Handle() < 0 ||
      fstatat(File.Folder.Handle(), EncodeFileName(File.FileName + File.Choice.Suffix).constData(), &Info,
              AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(Info.st_mode))
    return std::nullopt;
  return FJob.Records->RecordOf(File.Final, Info, InodesLastOn(File.Folder.Handle()));
}

bool TPass::CurrentIsAVersion(const TPassFile& File) const
{
  const std::optional<TCopyRecord> Record = RecordInPlace(File);
  if (Record ? Record->TakenOpen : FJob.TakenOpen.contains(File.Final))
    return false;
  return !SameBytes(File.Folder, File.FileName + File.Choice.Suffix, *File.Held);
}

bool TPass::StillToCopy(TPassFile& File) const
{
  // Its last copy is in place and holds it whole: nothing new to copy.
  const std::optional<TCopyRecord> Record = RecordInPlace(File);
  if (Record && Record->HoldsWhole(File.Identity)) {
    File.Opened.reset();
    File.Outcome = foUnchanged;
    return false;
  }
  // The copy there is not that one: the file is copied as any.
  File.Unchanged = false;
  return ReadyToCopy(File);
}

bool TPass::KeptAsVersion(TPassFile& File) const
{
  if (File.TakenOpen)
    return false; // ready only as it has waited too long
  const std::optional<TCopyRecord> Record = RecordInPlace(File);
  if (!Record || !Record->TakenOpen || !Record->Holds(File.Identity) ||
      !FJob.Records->NoteWhole(File.Final, File.Identity.State))
    return false;
  File.Opened.reset();
  File.Outcome = foUnchanged;
  return true;
}

void TPass::Copy(TPassFile& File, const TRunning& Running) const
{
  if (!File.Opened && !OpenSource(File))
    return;
  if (File.Unchanged && !StillToCopy(File))
    return;
  if (File.HeldAsIs && KeptAsVersion(File))
    return;
  TWinCopyThread Copy(File.Source, File.Folder.Entry(File.FileName + File.Choice.Suffix), nullptr,
                      File.Choice.Options, WatchdogBufferSize);
  Copy.SetOpenedSource(std::move(File.Opened));
  // A file that has waited long enough is copied as it is when it is
  // opened: what a writer appends meanwhile waits for the next copy.
  Copy.SetSourceAsOpened(FJob.Overdue.contains(File.Name));
  // Every copy is held until the pass's thread puts it in place; one that
  // replaces the current copy waits until the older copies have moved up.
  Copy.SetHoldReplaced(true);
  Copy.SetHoldAll(true);
  if (Running)
    Running(&Copy);
  Copy.RunHere();
  if (Running)
    Running(nullptr);
  File.Copied = true;
  File.Code = Copy.ErrorCode();
  File.ErrorType = Copy.ErrorType();
  File.Error = Copy.SysError();
  File.Detail = Copy.SysErrorMsg();
  File.Held = Copy.TakeHeld();
  // A source that changed while it was read may have failed the copy (it
  // grew past its size): that is a change too, not a failure.
  const bool Look = File.Code == 0 || CopyErrorNumber(File.Code) == ceReadFile;
  struct stat After;
  const bool Found = Look && fstatat(File.SourceFolder->Get(), EncodeFileName(File.SourceName).constData(),
                                     &After, AT_SYMLINK_NOFOLLOW) == 0;
  File.Changed = Look && (!Found || FileStateOf(After) != File.Seen.State);
  // A file that has waited long enough is copied as it is: a copy that came
  // out complete is taken, whatever was written meanwhile.
  if (File.Changed && Found && File.Code == 0 && FJob.Overdue.contains(File.Name)) {
    File.Changed = false;
    File.TakenOpen = true;
  }
  if (File.Changed) {
    File.Seen.MovedIn = false;
    if (Found)
      File.Seen.State = FileStateOf(After);
  } else if (File.Held && (File.Code == 0 || CopyErrorKind(File.Code) == ckError2)) {
    // The data are complete also where a metadata step failed (counted as
    // an error all the same): the copy goes in place.
    Place(File);
  }
  if (File.Held)
    File.Held->Discard(); // a copy not put in place leaves nothing behind
  File.Held.reset();
}

void TPass::Place(TPassFile& File) const
{
  TWriteFileStream& Held = *File.Held;
  const QString FinalName = File.FileName + File.Choice.Suffix;
  // The new copy is on the disk before the current one moves aside.
  int Error = Held.Replacing() ? Held.CheckWriteBack(false) : 0;
  bool CurrentMoved = false;
  if (Error == 0 && FJob.Retain > 0 && Held.Replacing() && CurrentIsAVersion(File))
    Error = RotateOlderCopies(File.Folder, File.FileName, File.Choice.Suffix, FJob.Retain, File.Rotated,
                              CurrentMoved, File.ErrorName);
  // Noted before it takes its place: a kill at any moment leaves the
  // records telling the copy in place.
  struct stat Copy;
  const bool Noted = Error == 0 && FJob.Records && fstat(Held.Handle(), &Copy) == 0;
  if (Noted)
    FJob.Records->NoteComing(File.Final, CopyRecordOf(File.Identity, Copy, File.TakenOpen));
  if (Error == 0) {
    Error = Held.Commit();
    File.ErrorName = File.Final;
    if (Error != 0 && CurrentMoved && !EntryExists(File.Folder, FinalName))
      (void)RenameEntry(File.Folder, OlderCopyName(File.FileName, 1, File.Choice.Suffix),
                        FinalName); // back where it was
  }
  if (Noted)
    FJob.Records->NoteEnd(File.Final, Error == 0);
  if (Error != 0) {
    Held.Discard();
    File.Code = WithOperation(File.ErrorType, CopyErrorCode(ckError, ceRenameTemporary));
    File.Error = Error;
    File.Detail = SystemErrorMessage(Error);
  }
}

void TPass::Finish(TPassFile& File)
{
  struct TRelease
  {
    TPassFile& File;
    TTargetClaims& Claims;
    ~TRelease()
    {
      if (File.Claimed)
        Claims.Release(File.Final);
      File.Claimed = false;
    }
  } Release{File, FClaims};
  const QString Shown = LogName(File.Source);
  if (File.Outcome == foWriting) {
    // Said once while the file is being written.
    if (!File.Seen.Told)
      File.Line = MonitorLogLine(
          LineTime(), FJob.Id,
          File.Settling
              ? FormatSafe(
                    WatchdogText("\"%s\" may still be open for writing (the system cannot tell for this "
                                 "file); it is copied once it has not changed for %s"),
                    {Shown, CountdownText(true, FJob.Settle)})
              : FormatSafe(
                    WatchdogText("\"%s\" is still being written and will be copied once it is complete"),
                    {Shown}));
    File.Seen.Told = true;
    return;
  }
  if (!File.Copied)
    return; // vanished, busy or cancelled: its outcome says so
  int Code = File.Code;
  if (CopyErrorNumber(Code) == ceUserBreak && CopyErrorKind(Code) == ckNone && Code != 0) {
    File.Outcome = foCancelled;
    return;
  }
  if (CopyErrorNumber(Code) == ceFileNotFound) {
    File.Outcome = foVanished;
    return;
  }
  if (File.ErrorName.isEmpty())
    File.ErrorName = File.Folder.Handle() < 0 ? ParentFolder(File.Final) : File.Final;
  File.Line = CopyLogLine(
      LineTime(), FJob.Id,
      File.Renamed ? FormatSafe(WatchdogText("%s (stored as %s)"), {Shown, LogName(File.Final)}) : Shown,
      FJob.Dest, File.Rotated);
  if (File.Changed) {
    File.Line +=
        u"\r\n  *** "_s +
        FormatSafe(WatchdogText("\"%s\" changed while it was copied and will be copied again"), {Shown});
    File.Outcome = foWriting;
    File.Seen.Told = true;
    return;
  }
  if (Code == 0) {
    File.Outcome = foCopied;
    if (File.TakenOpen && FJob.Overdue.contains(File.Name))
      File.Line += u"\r\n  "_s +
                   FormatSafe(WatchdogText("\"%s\" was still being written after %s of waiting: copied as it "
                                           "is, and its next copy takes the place of this one"),
                              {Shown, CountdownText(true, FJob.WaitLimit)});
    return;
  }
  File.Failure = CopyErrorMessage(Code, LogName(File.ErrorName), File.Detail);
  File.Line += u"\r\n  *** "_s + File.Failure;
  File.Outcome = IsPassing(Code, File.Error) ? foRetry : foFailed;
  // A file given up before that fails the same way again: the log has said
  // so already.
  if (const auto Before = FJob.GivenUp.constFind(File.Name);
      Before != FJob.GivenUp.cend() && *Before == File.Failure)
    File.Line.clear();
}

void TPass::MarkLost(TPassFile& File) const
{
  File.Outcome = foRetry;
  File.Line +=
      u"\r\n  *** "_s +
      FormatSafe(WatchdogText("The destination folder \"%s\" was removed while \"%s\" was copied into it; "
                              "the file will be copied again"),
                 {LogName(File.Folder.Path()), LogName(File.Source)});
}

// The runs of the restore runner that read zip archives: loading the zip
// page's source, restoring its selection, opening one of its entries, and
// the directory page's runs on a folder inside an archive.
//
// Every entry is written by the reader beneath a destination tree, which
// confines its name (ExtractToFolder, or PrepareExtract for an entry written
// on a worker of the run's pool); names are confined here only to look at
// what stands at the destination before, never to write.
#include "restore/core/RestoreRunner.h"

#include "common/AesLib.h"
#include "common/ExtSysUtils.h"
#include "common/KeldraUtils.h"
#include "common/PathUtils.h"
#include "common/StringUtils.h"
#include "engine/Containers.h"
#include "engine/DestinationTree.h"
#include "engine/ExtFileUtils.h"
#include "engine/FileErrors.h"
#include "engine/FilePropUtils.h"
#include "engine/FileWorkPool.h"
#include "engine/TextFilter.h"
#include "engine/ZipRead.h"

#include <QHash>

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

namespace {

const QString EntryMarker = QStringLiteral("  ->  ");

// A failure other than EZipError while an archive is read.
constexpr int ArchiveFailure = WithOperation(coZip, CopyErrorCode(ckError, ceReadFile));

// The entry being read goes to the status window at most this often.
constexpr std::chrono::milliseconds StatusInterval(50);

// An entry of at most this many bytes is written on the run's own thread in
// its turn (see RestoreEntry).
constexpr std::int64_t SmallEntrySize = 0x4000;

// An entry's name as the user reads it: the reader lists '\' delimiters.
QString ShownName(QString EntryName)
{
  return EntryName.replace(u'\\', u'/');
}

TDateTime LocalTimeOf(TFileTime Time)
{
  TDateTime Value = 0;
  return FileTimeToLocalDateTime(Time, Value) ? Value : 0;
}

QString FoundText(int Count)
{
  return RestoreText("Found: ") +
         CountPhrase(RestoreText("No files"), RestoreText("1 file"), RestoreText("%u files"), Count, true);
}

// The line of the zip page's list for an entry whose name ExtractToFolder
// refuses: a ".." part or a control character.
QString RefusedText(const QString& EntryName)
{
  return CopyErrorMessage(ceExtract, LogName(ShownName(EntryName)));
}

// The detail of an archive's failure for the log and the error list: the
// reader's message, which names the archive (and the entry), with the
// system's or the reader's reason.
QString ZipFailureDetail(const EZipError& E)
{
  return E.SysErrorMsg().isEmpty() ? E.Message() : E.Message() + QStringLiteral(": ") + E.SysErrorMsg();
}

// Runs Step, a step of an entry's extraction, and answers 0, or the copy
// error code of its failure with the detail for the log in Detail.
template <class TStep> int ExtractStep(TStep&& Step, QString& Detail)
{
  try {
    Step();
    return 0;
  } catch (const EZipError& E) {
    Detail = ZipFailureDetail(E);
    return E.ZipError();
  } catch (const std::exception& E) {
    Detail = QString::fromUtf8(E.what());
    return ArchiveFailure;
  }
}

// Detail of a failure to open Archive, naming it: the error of every file
// that was to come from it.
QString ArchiveDetail(const QString& Archive, const QString& Detail)
{
  const QString Named = QStringLiteral("\"") + LogName(Archive) + u'"';
  return Detail.isEmpty() ? Named : Named + QStringLiteral(": ") + Detail;
}

} // namespace

// --- Passwords and entries ---

QString& TRestoreRunner::ZipPassword()
{
  return FRun->Request.Zip ? FRun->Request.Zip->Password : FRun->ZipPassword;
}

int TRestoreRunner::ZipKeyMode() const
{
  return FRun->Request.Zip ? FRun->Request.Zip->KeyMode : 0;
}

TPasswordAnswer TRestoreRunner::AskZipPassword(const QString& Prompt, bool ShowSkip)
{
  QString Password;
  const TPasswordAnswer Answer = FUi.AskPassword(Prompt, ShowSkip, Password);
  if (Answer == paOk) {
    Wipe(ZipPassword());
    ZipPassword().swap(Password);
  }
  Wipe(Password);
  return Answer;
}

int TRestoreRunner::OpenArchive(const QString& Path, const QString& Name, std::unique_ptr<TZipRead>& Zip,
                                QString& Detail, std::shared_ptr<const TZipDirectory> Directory)
{
  Zip.reset();
  for (;;) {
    int Code = 0;
    try {
      if (!Zip) {
        Zip = std::make_unique<TZipRead>(Path, ZipPassword(), ZipKeyMode(), RestoreBufferSize);
        TZipRead* Reader = Zip.get();
        Reader->SetOverwriteReadOnly(FSettings.OverwriteReadOnly);
        Reader->SetOnProgress([this](TFileAction, std::int64_t Count, bool) { CopyProgress(Count); });
        // Asked while an entry's worker runs: stop cancels it, pause holds it.
        Reader->SetOnTimeout([this, Reader] {
          if (TWorkerThread* Worker = Reader->ZipThread())
            Worker->SetPaused(FControl.Paused());
          return FControl.Stopped();
        });
        if (FRun->Request.Kind == rkZipLoad)
          Reader->SetOnReadDirStatus(
              [this, Last = std::chrono::steady_clock::time_point()](int, const QString& Entry) mutable {
                const auto Now = std::chrono::steady_clock::now();
                if (Now - Last >= StatusInterval) {
                  Last = Now;
                  FUi.Status(FRun->StatusLine, ShownName(Entry));
                }
              });
      } else {
        Zip->InitEncryption(ZipPassword(), ZipKeyMode());
      }
      // The directory the zip page lists serves while the archive is the
      // file it was read from: a second one would double what a large
      // archive takes.
      if (!Zip->ReuseDirectory(std::exchange(Directory, nullptr)))
        Zip->ReadDirectory();
      return 0;
    } catch (const EZipError& E) {
      Code = E.ZipError();
      Detail = E.SysErrorMsg();
    } catch (const std::exception& E) {
      Code = ArchiveFailure;
      Detail = QString::fromUtf8(E.what());
    }
    // Only enciphered names fail this way: they did not fit the password.
    if (!Zip || (Code & 0xFF) != ceDecryption)
      return Code;
    Wipe(ZipPassword());
    if (AskZipPassword(
            FormatSafe(RestoreText("The password entered for\n%s\nis invalid! Please try again!"), {Name}),
            false) != paOk)
      return Code;
  }
}

int TRestoreRunner::EntryIndex(const TZipRead& Zip, const TFileTransferInfo& Info)
{
  return Zip.Filename(Info.DirIndex) == Info.FSource ? Info.DirIndex : Zip.IndexOf(Info.FSource);
}

bool TRestoreRunner::EntryMayReplace(const TZipRead& Zip, int Index, TDestinationTree& Dest)
{
  if (FSettings.Overwrite.Mode == omAlways)
    return true;
  QString Relative;
  if (!ConfineToFolder(QString(), Zip.Filename(Index), Relative))
    return true; // the extraction refuses it
  const qsizetype Cut = Relative.lastIndexOf(u'/');
  TDestFolder Folder;
  // A folder that is missing holds nothing to keep; one that cannot be
  // entered fails the extraction, which says why.
  if (Dest.Enter(Cut < 0 ? QString() : Relative.left(Cut), false, Folder) != 0)
    return true;
  return OverwriteAllowedIn(Folder, Relative.mid(Cut + 1),
                            EntryWriteTime(*Zip.Directory()[std::size_t(Index)].Header));
}

int TRestoreRunner::ExtractEntry(TZipRead& Zip, int Index, TDestinationTree& Dest, bool ShowSkip,
                                 QString& Detail)
{
  const bool Enciphered = Zip.IsEncrypted(Index);
  bool Again = false;
  for (;;) {
    if (Enciphered && (Again || ZipPassword().isEmpty())) {
      const QString Prompt =
          FormatSafe(Again ? RestoreText("The password entered for\n%s\nis invalid! Please try again!")
                           : RestoreText("To restore encrypted file:\n%s\nrequires a password!"),
                     {ShortenPathText(ShownName(Zip.Filename(Index)), 50)});
      switch (AskZipPassword(Prompt, ShowSkip)) {
      case paCancel:
        return rsCancelled;
      case paSkip:
        return rsSkipped;
      case paOk:
        Zip.InitEncryption(ZipPassword(), ZipKeyMode());
        break;
      }
    }
    const int Code =
        ExtractStep([&] { (void)Zip.ExtractToFolder(Index, Dest, FSettings.ResetArchiveBit); }, Detail);
    // On a full disk the old files of the batch may hold the space this one
    // needs: they go once their new files are in place, and it is tried
    // again.
    if (FailedForSpace(Code) && Dest.MakeRoom())
      continue;
    if (Code == 0 || !Enciphered || (Code & 0xFF) != ceDecryption || FControl.Stopped())
      return Code;
    Wipe(ZipPassword());
    Again = true;
  }
}

void TRestoreRunner::FinishReplacing(TDestinationTree& Tree, int Operation)
{
  for (const TReplaceFailure& Failure : Tree.Finish()) {
    --FRun->Result.Restored;
    CountFileError(Failure.Path, WithOperation(Operation, CopyErrorCode(ckError, Failure.Number)),
                   SystemErrorText(Failure.Error));
  }
}

// --- Entries side by side ---

std::unique_ptr<TFileWorkPool> TRestoreRunner::MakePool()
{
  if (TFileWorkPool::WorkerCount(FFileWorkers) <= 1)
    return nullptr;
  auto Pool = std::make_unique<TFileWorkPool>(FFileWorkers);
  TFileWorkPool* Workers = Pool.get();
  // Called while the run waits for the next file in order.
  Pool->SetPoll([this, Workers] {
    if (FControl.Stopped()) {
      if (!FRun->StopSeen)
        FRun->StopSeen = FRun->ReportNext = true;
      Workers->Cancel();
    } else {
      Workers->SetPaused(FControl.Paused());
      Workers->DeliverHeadProgress();
    }
  });
  return Pool;
}

std::unique_ptr<TFileWorkPool> TRestoreRunner::MakeZipPool(TZipRead& Zip)
{
  std::unique_ptr<TFileWorkPool> Pool = MakePool();
  // A reader for each worker and one more for the small entries the run's
  // own thread writes.
  if (Pool)
    Zip.PrepareWorkers(Pool->Workers() + 1);
  return Pool;
}

void TRestoreRunner::NoteStopBetweenFiles()
{
  if (FControl.Stopped())
    FRun->StopSeen = true;
}

bool TRestoreRunner::FileGoesOn(TFileWorkPool* Pool)
{
  const bool Waited = std::exchange(FRun->ReportNext, false);
  return GoOn(Pool) || Waited;
}

void TRestoreRunner::NameFileWaitedFor(const QString& Shown)
{
  // After a stop the files still in hand are dropped: none is named. A file
  // named is the run's current one: a stop from now on ends the run after
  // it, and it ends as on one worker.
  if (FControl.Stopped())
    return;
  FUi.CurrentFile(Shown);
  FRun->ReportNext = true;
}

void TRestoreRunner::InOrder(TFileWorkPool* Pool, std::function<void()> Lines)
{
  if (!Pool) {
    Lines();
    return;
  }
  // Whatever comes after a stop is dropped, as the run ends there.
  Pool->Submit(nullptr, [this, Pool, Lines = std::move(Lines)] {
    if (GoOn(Pool))
      Lines();
    NoteStopBetweenFiles();
  });
}

bool TRestoreRunner::GoOn(TFileWorkPool* Pool)
{
  if (Pool)
    Pool->SetPaused(FControl.Paused());
  const bool Go = !FControl.Stopped() && FControl.WaitWhilePaused();
  if (!Go)
    FRun->StopSeen = true;
  if (Pool) {
    if (Go) {
      Pool->SetPaused(false);
      // A file tried again once the files before it are in place goes
      // before the next file looks at the destination.
      Pool->Settle();
    } else {
      Pool->Cancel();
    }
  }
  return Go;
}

void TRestoreRunner::EndPool(TFileWorkPool* Pool)
{
  if (!Pool)
    return;
  Pool->Drain();
  if (FControl.Stopped())
    Pool->Discard();
}

bool TRestoreRunner::RestoreEntry(TFileWorkPool* Pool, TZipRead& Zip, int Index, TDestinationTree& Dest,
                                  bool ShowSkip, const QString& Shown, const std::function<void()>& Head,
                                  const std::function<bool(int, const QString&)>& Outcome)
{
  // An entry that may ask for its password goes one by one, after every
  // entry before it.
  if (Pool && (!Zip.OnWorker(Index) || Zip.Busy(Index, Dest)))
    Pool->Drain();
  if (!Pool || !Zip.OnWorker(Index)) {
    FUi.CurrentFile(Shown);
    Head();
    if (!EntryMayReplace(Zip, Index, Dest)) {
      LogNotReplaced();
      return true;
    }
    QString Detail;
    const int Code = ExtractEntry(Zip, Index, Dest, ShowSkip, Detail);
    return Outcome(Code, Detail);
  }
  // The rule looks at the destination now: no entry still on its way
  // writes there (Busy).
  if (!EntryMayReplace(Zip, Index, Dest)) {
    InOrder(Pool, [this, Shown, Head] {
      FUi.CurrentFile(Shown);
      Head();
      LogNotReplaced();
    });
    return true;
  }
  auto Job = std::make_shared<TZipExtractJob>();
  Job->OnProgress = [this](TFileAction, std::int64_t Count, bool) { CopyProgress(Count); };
  QString Detail;
  bool Ready = false;
  const int Code =
      ExtractStep([&] { Ready = Zip.PrepareExtract(Index, Dest, FSettings.ResetArchiveBit, *Job); }, Detail);
  if (!Ready) {
    InOrder(Pool, [this, Shown, Head, Outcome, Code, Detail] {
      FUi.CurrentFile(Shown);
      Head();
      Outcome(Code, Detail);
    });
    return true;
  }
  const std::int64_t Size = Zip.Directory().Header(std::size_t(Index)).USize;
  // A new file in a folder the run made goes in place on its worker; a
  // small one goes there with the small entries after it, in a batch, where
  // more than one worker shares them.
  Job->PlaceEarly = Job->Absent && Job->Folder.Made();
  // Any other small entry is written on this thread in its turn: inflating
  // it costs less than handing it over, even in a batch, and a file that
  // replaces one waits for the flush of the batch, which files written
  // beside it would only make longer.
  const bool Small = Size <= SmallEntrySize;
  const bool Here = Small && !(Job->PlaceEarly && Pool->Workers() > 1);
  std::function<void(int)> Work;
  if (!Here)
    Work = [&Zip, Pool, Job](int Slot) { Zip.RunExtract(*Job, Slot, Pool); };
  auto Done = [this, Pool, &Zip, Index, &Dest, ShowSkip, Job, Shown, Head, Outcome, Size, Here] {
    // A paused run holds before the next entry; a stopped one
    // ends after the entry it reported last, or waited for:
    // the rest never go in place (their files remove
    // themselves).
    if (!FileGoesOn(Pool))
      return;
    if (Here)
      Zip.RunExtract(*Job, Pool->Workers());
    QString Detail;
    const int Code = ExtractStep(
        [&] {
          (void)Zip.FinishExtract(*Job, Dest);
          CopyProgress(-Size);
          CopyProgress(Size);
        },
        Detail);
    if (FailedForSpace(Code)) {
      // The old files of the batch go, and the entries written beside it
      // may be what took the space, for a moment: it is tried again, on
      // this thread, once they are in place, before any entry after them.
      (void)Dest.MakeRoom();
      Pool->AfterInHand([this, &Zip, Index, &Dest, ShowSkip, Shown, Head, Outcome] {
        if (FControl.Stopped() || !FControl.WaitWhilePaused())
          return;
        FUi.CurrentFile(Shown);
        Head();
        QString Detail;
        const int Code = ExtractEntry(Zip, Index, Dest, ShowSkip, Detail);
        Outcome(Code, Detail);
        NoteStopBetweenFiles();
      });
      return;
    }
    Head();
    Outcome(Code, Detail);
    NoteStopBetweenFiles();
  };
  auto Begin = [this, Shown] { NameFileWaitedFor(Shown); };
  if (Small && !Here)
    Pool->SubmitSmall(std::move(Work), std::move(Done), std::move(Begin));
  else
    Pool->Submit(std::move(Work), std::move(Done), std::move(Begin));
  return true;
}

// --- The zip page's source ---

void TRestoreRunner::LoadZipSource()
{
  TZipSource* Zip = FRun->Request.Zip.get();
  if (!Zip)
    return;
  Zip->List.Clear();
  Wipe(Zip->Password);
  Zip->DirMode = FRun->Request.ZipDir;
  const QString Folder = ParentFolder(FRun->Source);
  const QString Name = FileNameOf(FRun->Source);
  switch (CheckArchivePassword(Folder, Name)) {
  case 1:
    break;
  case 3:
    FUi.ShowError(FormatSafe(RestoreText("No matching zip archive found in\n%s"), {Folder}));
    return;
  default:
    return;
  }
  int Count = 0;
  if (Zip->DirMode) {
    LoadFolderArchives(Folder, Name, QString(), Count);
    SelectNewestVersions(Zip->List);
  } else {
    LoadZipArchive(Folder, Name, Count);
  }
  FUi.Status(QString(), QString());
  if (FControl.Stopped()) {
    FUi.ShowError(RestoreText("Canceled by user"));
    return;
  }
  FRun->Result.Started = true;
  FRun->Result.Total = Count;
}

int TRestoreRunner::CheckArchivePassword(const QString& Folder, const QString& ArchiveName)
{
  TZipSource& Zip = *FRun->Request.Zip;
  Zip.KeyMode = 0;
  // The first regular file of the name (a link to one counts: the user named it).
  QString Path;
  TSearchRec F;
  for (int Found = FindFirst(JoinPath(Folder, ArchiveName), faAnyFile & ~faDirectory, F);
       Found == 0 && Path.isEmpty(); Found = FindNext(F))
    if (IsRegularFile(JoinPath(Folder, F.Name), true))
      Path = JoinPath(Folder, F.Name);
  FindClose(F);
  if (Path.isEmpty())
    return 3;
  int KeyMode = -1;
  bool Names = false;
  try {
    Names = ZipHasEncryptedNames(Path, KeyMode);
  } catch (const std::exception&) {
    // Unreadable: reading its directory says so.
  }
  Zip.KeyMode = std::max(KeyMode, 0);
  // Without a password the reader would list the enciphered names.
  if (!Names || !Zip.Password.isEmpty())
    return 1;
  const QString Prompt = FormatSafe(RestoreText("The zip archive \"%s\" \nhas encrypted filenames "
                                                "and\nrequires a password to read the directory!"),
                                    {ArchiveName});
  return AskZipPassword(Prompt, false) == paOk ? 1 : 2;
}

void TRestoreRunner::LoadZipArchive(const QString& Folder, const QString& ArchiveName, int& Count)
{
  if (FControl.Stopped())
    return;
  TFileTransferList& List = FRun->Request.Zip->List;
  const QString Path = JoinPath(Folder, ArchiveName);
  FRun->StatusLine = RestoreText("File") + QStringLiteral(": ") + ArchiveName;
  FUi.Status(FRun->StatusLine, QString());
  TFileAttributeData Data;
  (void)GetFileAttributeData(Path, Data, true); // unreadable: no time shown; opening it reports the error
  List.AddItem(ArchiveName, ftRoot, Folder, QString(), 0, 0);
  List.AddItem(QStringLiteral("./"), ftZipName, Path, QString(), LocalTimeOf(Data.LastWriteTime),
               int(Data.FileAttributes));
  std::unique_ptr<TZipRead> Zip;
  QString Detail;
  if (const int Code = OpenArchive(Path, ArchiveName, Zip, Detail)) {
    FUi.ShowError(CopyErrorMessage(Code & 0xFFF) + QStringLiteral(": \r\n") + Path);
    return;
  }

  // One folder item per folder, its files after it, whatever the order in
  // which the archive lists them.
  struct TFolder
  {
    QString Path;
    std::vector<int> Entries;
  };
  std::vector<TFolder> Folders;
  QHash<QString, std::size_t> FolderOf;
  std::size_t Last = 0; // the folder of the entry before: mostly that of the next one too
  std::vector<int> Refused;
  const std::shared_ptr<const TZipDirectory> Shared = Zip->SharedDirectory();
  const TZipDirectory& Entries = *Shared;
  QString Relative;
  for (int Index = 0; Index < int(Entries.size()) && !FControl.Stopped(); ++Index) {
    if (Entries.Header(std::size_t(Index)).IsDir)
      continue;
    if (!ConfineToFolder(QString(), Entries.Name(std::size_t(Index)), Relative)) {
      Refused.push_back(Index);
      continue;
    }
    const QStringView FolderPath =
        QStringView(Relative).left(std::max<qsizetype>(Relative.lastIndexOf(u'/'), 0));
    if (Folders.empty() || Folders[Last].Path != FolderPath) {
      auto Found = FolderOf.find(FolderPath.toString());
      if (Found == FolderOf.end()) {
        Found = FolderOf.insert(FolderPath.toString(), Folders.size());
        Folders.push_back({FolderPath.toString(), {}});
      }
      Last = *Found;
    }
    Folders[Last].Entries.push_back(Index);
  }
  // The list keeps the directory: its files are read from it when shown.
  const int Archive = Folders.empty() ? -1 : List.AddArchive(Shared, QString());
  List.Reserve(List.Count() + int(Folders.size()) + int(Entries.size()));
  for (const TFolder& Each : Folders) {
    List.AddItem(QStringLiteral("./") + Each.Path, ftDir, Each.Path, Each.Path, 0, 0, 0, 0, 0, false, false,
                 false, true);
    for (const int Index : Each.Entries)
      List.AddZipEntry(Archive, Index);
    Count += int(Each.Entries.size());
  }
  for (const int Index : Refused)
    List.AddItem(RefusedText(Entries[std::size_t(Index)].Name), ftError, Entries[std::size_t(Index)].Name,
                 QString(), 0, 0);
  FUi.Status(FRun->StatusLine, FoundText(Count));
}

void TRestoreRunner::LoadFolderArchives(const QString& BaseFolder, const QString& ArchiveName,
                                        const QString& SubPath, int& Count)
{
  if (FControl.Stopped())
    return;
  TFileTransferList& List = FRun->Request.Zip->List;
  const QString Dir = JoinPath(BaseFolder, SubPath);
  TFileAttributeData Data;
  (void)GetFileAttributeData(Dir, Data, true); // unreadable: no time shown; listing it reports the error
  if (SubPath.isEmpty())
    List.AddItem(ShortenPathText(WithTrailingDelimiter(BaseFolder), 50), ftRoot, BaseFolder, QString(), 0, 0);
  const int FolderItem = List.AddItem(QStringLiteral("./") + SubPath, ftDir, WithTrailingDelimiter(Dir),
                                      SubPath, LocalTimeOf(Data.LastWriteTime), int(Data.FileAttributes), 0,
                                      0, 0, false, false, false, true);
  FRun->StatusLine = RestoreText("Directory") + QStringLiteral(": ") + ShortenPathText(Dir, 75);
  FUi.Status(FRun->StatusLine, FoundText(Count));

  bool AnyFile = false;
  bool Failed = false;
  TSearchRec F;
  for (int Found = FindFirst(JoinPath(Dir, ReplaceExtension(ArchiveName, QStringLiteral("zip"))),
                             faAnyFile & ~faDirectory, F);
       Found == 0 && !Failed && !FControl.Stopped(); Found = FindNext(F)) {
    const QString Archive = JoinPath(Dir, F.Name);
    // A link in a backup is never followed; the main program's time stamp
    // file is no archive.
    if (!IsRegularFile(Archive, false) || F.Name.compare(u"$TimeStamp.keldrau", Qt::CaseInsensitive) == 0)
      continue;
    List.AddItem(Archive, ftZipName, Archive, SubPath, LocalTimeOf(F.FindData.LastWriteTime), int(F.Attr));
    std::unique_ptr<TZipRead> Zip;
    QString Detail;
    if (const int Code = OpenArchive(Archive, ArchiveName, Zip, Detail)) {
      // This folder and those below it are left out; the list says why.
      List.AddItem(CopyErrorMessage(Code, LogName(Archive), Detail), ftError, Archive, QString(), 0, 0);
      Failed = true;
      break;
    }
    // The files of the archive's top folder: a folder of backups keeps one
    // archive per folder. Empty files are files too.
    const TZipDirectory& Entries = Zip->Directory();
    int ArchiveRef = -1; // the list keeps the directory of an archive it shows files of
    for (int Index = 0; Index < int(Entries.size()); ++Index) {
      const TZipDirEntry& Entry = Entries[std::size_t(Index)];
      if (Entry.Header->IsDir || Entry.Name.contains(u'\\'))
        continue;
      QString Dest;
      if (!ConfineToFolder(SubPath, Entry.Name, Dest)) {
        List.AddItem(RefusedText(Entry.Name), ftError, Entry.Name, QString(), 0, 0);
        continue;
      }
      if (ArchiveRef < 0)
        ArchiveRef = List.AddArchive(Zip->SharedDirectory(), SubPath);
      List.AddZipEntry(ArchiveRef, Index);
      AnyFile = true;
      ++Count;
    }
  }
  FindClose(F);
  if (!AnyFile && !SubPath.isEmpty())
    List.SetFileType(FolderItem, ftEmpty);
  FUi.Status(FRun->StatusLine, FoundText(Count));
  if (Failed)
    return;

  // Subfolders; a link to a folder is not entered.
  for (int Found = FindFirst(JoinPath(Dir, QStringLiteral("*")), faAnyFile, F);
       Found == 0 && !FControl.Stopped(); Found = FindNext(F))
    if ((F.Attr & faDirectory) && !(F.Attr & faSymLink))
      LoadFolderArchives(BaseFolder, ArchiveName, JoinPath(SubPath, F.Name), Count);
  FindClose(F);
}

// --- The zip page's restore and opening ---

void TRestoreRunner::RestoreFromZip()
{
  TDestinationTree Tree;
  if (!CheckTargetNoFile())
    return;
  const TFileTransferList* Items = FRun->Request.ZipItems.get();
  // One archive into the target itself: every name written goes through
  // Tree, which can then tell the names free in the folders it makes.
  int ArchiveCount = 0;
  bool IntoFolders = false;
  for (int Index = 0; Items && Index < Items->Count(); ++Index)
    if (Items->GetFileType(Index) == ftZipName) {
      ++ArchiveCount;
      IntoFolders = IntoFolders || !Items->GetFileTransferInfo(Index).FDest.isEmpty();
    }
  if (ArchiveCount == 1 && !IntoFolders)
    Tree.TrackNames();
  if (const int Error = Tree.Open(FRun->Target, true)) {
    FailBeforeStart(CopyErrorMessage(ceCreateDirectory, FRun->Target, SystemErrorText(Error)));
    return;
  }
  TRestoreResult& R = FRun->Result;
  R.Started = true;
  Tree.BatchReplacing();
  // The total first, so that the counter shows progress against it and a
  // stop counts what was not reached: the selected files of the archives
  // listed, and the items that cannot be restored. Only the kinds and the
  // choices are read: the full records are made for the asking.
  for (int Index = 0, Archives = 0; Items && Index < Items->Count(); ++Index) {
    const TFileType Type = Items->GetFileType(Index);
    Archives += Type == ftZipName;
    R.Total += Type == ftError || (Items->GetSelected(Index) && !IsFolderEntry(Type, true) &&
                                   IsFileEntry(Type) && Archives > 0);
  }
  ShowRestoredCount();

  // The archive item whose files follow, opened when the first of them comes.
  int Archive = -1;
  int Opened = -1;
  std::unique_ptr<TZipRead> Zip;
  TDestinationTree FolderTree; // a folder of archives: the archive's folder
  FolderTree.BatchReplacing();
  TDestinationTree* Dest = &Tree;
  int ArchiveError = 0;
  QString ArchiveDetail;

  std::unique_ptr<TFileWorkPool> Pool; // for the archive opened

  for (int Index = 0; Items && Index < Items->Count(); ++Index) {
    if (!GoOn(Pool.get()))
      break;
    const TFileTransferInfo& Info = Items->GetFileTransferInfo(Index);
    if (Info.FType == ftZipName) {
      Archive = Index;
      continue;
    }
    if (Info.FType == ftError) {
      // An entry that cannot be restored, or an archive that could not be read.
      InOrder(Pool.get(), [this, Source = Info.FSource, Text = Items->Strings(Index)] {
        CountError(RestoreText("Error restoring file: "), ShownName(Source), Text);
      });
      continue;
    }
    if (!Info.IsSelected)
      continue;
    if (IsFolderEntry(Info.FType, true)) {
      // Empty folders of a loaded source are restored too.
      TDestFolder Folder;
      if (const int Error = Tree.Enter(Info.FDest, true, Folder))
        InOrder(Pool.get(), [this, Dest = Info.FDest, Text = Tree.EnterFailure(Info.FDest, Error)] {
          CountFolderError(Dest, ceCreateDirectory, Text);
        });
      continue;
    }
    if (!IsFileEntry(Info.FType) || Archive < 0)
      continue;

    if (Opened != Archive) {
      // The entries of the archive before are done with it, and its batch
      // goes in place: on a nearly full disk a file that fails for want of
      // space finds no old file of another archive's batch in its way.
      EndPool(Pool.get());
      Pool.reset();
      (void)Tree.MakeRoom();
      (void)FolderTree.MakeRoom();
      if (FControl.Stopped())
        break;
      Opened = Archive;
      const TFileTransferInfo ArchiveInfo = Items->GetFileTransferInfo(Archive);
      AddLog(RestoreText("Restore files from zip archive") + QStringLiteral(": ") +
             LogName(ArchiveInfo.FSource));
      ArchiveDetail.clear();
      ArchiveError = OpenArchive(ArchiveInfo.FSource, FileNameOf(ArchiveInfo.FSource), Zip, ArchiveDetail,
                                 Items->DirectoryOf(Index));
      if (ArchiveError > 0)
        ArchiveDetail = ::ArchiveDetail(ArchiveInfo.FSource, ArchiveDetail);
      Dest = &Tree;
      if (ArchiveError == 0 && !ArchiveInfo.FDest.isEmpty()) {
        // The files go to the archive's folder: entered without following a
        // link, then the root of a tree of its own, through its descriptor.
        TDestFolder Folder;
        if (const int Error = Tree.Enter(ArchiveInfo.FDest, true, Folder)) {
          ArchiveError = WithOperation(coZip, CopyErrorCode(ckError, ceCreateDirectory));
          ArchiveDetail = Tree.EnterFailure(ArchiveInfo.FDest, Error);
        } else if (const int Error = FolderTree.Open(Folder)) {
          ArchiveError = WithOperation(coZip, CopyErrorCode(ckError, ceCreateDirectory));
          ArchiveDetail = SystemErrorText(Error);
        }
        Dest = &FolderTree;
      }
      if (ArchiveError == 0)
        Pool = MakeZipPool(*Zip);
    }
    const QString Shown = ShownName(Info.FSource);
    const auto Head = [this, Shown] {
      AddLog(EntryMarker + RestoreLine(Shown));
    };
    const auto Outcome = [this, &R, Path = Info.FDest](int Code, const QString& Detail) {
      if (Code == rsCancelled) {
        LogCancelled(false);
        return false;
      }
      if (Code == rsSkipped) {
        LogSkipped();
      } else if (Code == 0) {
        ++R.Restored;
        ShowRestoredCount();
      } else {
        CountFileError(Path, Code, Detail);
      }
      return true;
    };
    const int Entry = ArchiveError == 0 ? EntryIndex(*Zip, Info) : -1;
    if (Entry >= 0) {
      if (!RestoreEntry(Pool.get(), *Zip, Entry, *Dest, true, Shown, Head, Outcome))
        break;
      continue;
    }
    const int Code =
        ArchiveError != 0 ? ArchiveError : WithOperation(coZip, CopyErrorCode(ckError, ceFileNotFound));
    InOrder(Pool.get(), [this, Shown, Head, Outcome, Code, Detail = ArchiveDetail] {
      FUi.CurrentFile(Shown);
      Head();
      Outcome(Code, Detail);
    });
  }
  EndPool(Pool.get());
  Pool.reset();
  FinishReplacing(Tree, coZip);
  FinishReplacing(FolderTree, coZip);
  Finish(skZip);
}

void TRestoreRunner::OpenZipEntry()
{
  const TFileTransferList* Items = FRun->Request.ZipItems.get();
  if (!Items || Items->Count() < 2 || !FRun->Request.Zip)
    return;
  const QString Archive = Items->GetFileTransferInfo(0).FSource;
  const TFileTransferInfo& Info = Items->GetFileTransferInfo(1);
  if (Info.Encrypted && ZipPassword().isEmpty() &&
      AskZipPassword(FormatSafe(RestoreText("To view encrypted file:\n%s\nrequires a password!"),
                                {ShortenPathText(ShownName(Info.FSource), 50)}),
                     false) != paOk)
    return;
  std::unique_ptr<TZipRead> Zip;
  QString Detail;
  int Code = OpenArchive(Archive, FileNameOf(Archive), Zip, Detail);
  if (Code == 0) {
    TDestinationTree Tree;
    const int Entry = EntryIndex(*Zip, Info);
    if (Entry < 0) {
      Code = WithOperation(coZip, CopyErrorCode(ckError, ceFileNotFound));
    } else if (const int Error = Tree.Open(FRun->Target, true)) {
      Code = WithOperation(coZip, CopyErrorCode(ckError, ceCreateDirectory));
      Detail = SystemErrorText(Error);
    } else {
      try {
        FRun->Result.OpenFile = Zip->ExtractToFolder(Entry, Tree, false);
        FRun->Result.Started = true;
      } catch (const EZipError& E) {
        Code = E.ZipError();
        Detail = ZipFailureDetail(E);
      }
    }
  }
  if ((Code & 0xFF) == ceDecryption && Info.Encrypted) {
    Wipe(ZipPassword());
    FUi.ShowError(FormatSafe(RestoreText("The password entered for file:\n%s\nis invalid!"),
                             {ShownName(Info.FSource)}));
  } else if (Code != 0) {
    FUi.ShowError(CopyErrorMessage(Code, LogName(ShownName(Info.FSource)), Detail));
  }
}

// --- Folders inside an archive on the directory page ---

void TRestoreRunner::OpenArchiveEntry(const QString& Archive, const QString& Name, TDestinationTree& Tree)
{
  std::unique_ptr<TZipRead> Zip;
  QString Detail;
  int Code = OpenArchive(Archive, FileNameOf(Archive), Zip, Detail);
  int Entry = -1;
  if (Code == 0 && (Entry = Zip->IndexOf(SlashesToBackslashes(Name))) < 0)
    Code = WithOperation(coZip, CopyErrorCode(ckError, ceFileNotFound));
  if (Code == 0)
    Code = ExtractEntry(*Zip, Entry, Tree, false, Detail);
  if (Code > 0) {
    FUi.ShowError(CopyErrorMessage(Code, LogName(Archive + u'/' + Name), Detail));
    return;
  }
  QString Written;
  if (Code != 0 || !ConfineToFolder(FRun->Target, Zip->Filename(Entry), Written))
    return; // the password question was cancelled
  FRun->Result.Restored = 1;
  FRun->Result.OpenFile = Written;
}

void TRestoreRunner::RestoreSelectedFromArchive(const QString& Archive, const QString& Inner)
{
  TDestinationTree Tree;
  if (!OpenTarget(Tree, false))
    return;
  Tree.BatchReplacing();
  TRestoreResult& R = FRun->Result;
  R.Started = true;
  AddLog(RestoreText("Restore files from zip archive") + QStringLiteral(": ") + LogName(Archive));
  std::unique_ptr<TZipRead> Zip;
  QString OpenDetail;
  const int OpenCode = OpenArchive(Archive, FileNameOf(Archive), Zip, OpenDetail);
  if (OpenCode > 0)
    OpenDetail = ArchiveDetail(Archive, OpenDetail);

  const QStringList& Files = FRun->Request.Files;
  R.Total = int(Files.size());
  const std::unique_ptr<TFileWorkPool> Pool = OpenCode == 0 ? MakeZipPool(*Zip) : nullptr;
  for (const QString& File : Files) {
    if (!GoOn(Pool.get()))
      break;
    // The inner path is kept below the destination.
    const QString Name = JoinPath(Inner, File);
    const auto Head = [this, Name] {
      AddLog(EntryMarker + RestoreLine(Name));
    };
    const auto Outcome = [this, &R, Name](int Code, const QString& Detail) {
      if (Code == rsCancelled) {
        LogCancelled(false);
        return false;
      }
      if (Code > 0) {
        CountFileError(Name, Code, Detail);
      } else if (Code == 0) {
        ++R.Restored;
        ShowRestoredCount();
      }
      return true;
    };
    const int Entry = OpenCode == 0 ? Zip->IndexOf(SlashesToBackslashes(Name)) : -1;
    if (Entry >= 0) {
      if (!RestoreEntry(Pool.get(), *Zip, Entry, Tree, false, Name, Head, Outcome))
        break;
      continue;
    }
    const int Code = OpenCode != 0 ? OpenCode : WithOperation(coZip, CopyErrorCode(ckError, ceFileNotFound));
    InOrder(Pool.get(), [this, Name, Head, Outcome, Code, Detail = OpenDetail] {
      FUi.CurrentFile(Name);
      Head();
      Outcome(Code, Detail);
    });
  }
  EndPool(Pool.get());
  FinishReplacing(Tree, coZip);
  Finish(skFiles);
}

void TRestoreRunner::RestoreZipFolder(const QString& Archive, const QString& Inner)
{
  TDestinationTree Tree;
  if (!OpenTarget(Tree, true))
    return;
  Tree.BatchReplacing();
  TRestoreResult& R = FRun->Result;
  R.Started = true;
  AddLog(RestoreText("Restore files from zip archive") + QStringLiteral(": ") + LogName(Archive));
  std::unique_ptr<TZipRead> Zip;
  QString Detail;
  if (const int Code = OpenArchive(Archive, FileNameOf(Archive), Zip, Detail)) {
    CountFileError(Archive, Code, Detail);
    Finish(skFiles);
    return;
  }

  // The files, with the folders of their names; their number first.
  const TZipDirectory& Entries = Zip->Directory();
  const auto Restored = [&](const TZipDirEntry& Entry) {
    return !Entry.Header->IsDir &&
           FFilter->MatchesFilter(Entry.Name.mid(Entry.Name.lastIndexOf(u'\\') + 1)) &&
           IsEntryInFolder(Entry.Name, Inner);
  };
  R.Total = int(std::count_if(Entries.begin(), Entries.end(), Restored));
  ShowRestoredCount();
  const std::unique_ptr<TFileWorkPool> Pool = MakeZipPool(*Zip);
  for (int Index = 0; Index < int(Entries.size()); ++Index) {
    if (!GoOn(Pool.get()))
      break;
    const TZipDirEntry& Entry = Entries[std::size_t(Index)];
    if (!Restored(Entry))
      continue;
    const QString Name = ShownName(Entry.Name);
    const auto Head = [this, Name] {
      AddLog(EntryMarker + RestoreLine(Name));
    };
    const auto Outcome = [this, &R, &Archive, Name](int Code, const QString& Detail) {
      if (Code == 0) {
        ++R.Restored;
        ShowRestoredCount();
      } else if (Code == rsCancelled) {
        LogCancelled(false);
        return false; // the folders still follow
      } else if (Code == rsSkipped) {
        LogSkipped();
      } else if (Code > 0 && !FControl.Stopped()) {
        CountFileError(Archive + u':' + Name, Code, Detail);
      }
      return true;
    };
    if (!RestoreEntry(Pool.get(), *Zip, Index, Tree, true, Name, Head, Outcome))
      break;
  }
  EndPool(Pool.get());
  // Every file in place before the folders get their times: a rename
  // changes its folder's time.
  FinishReplacing(Tree, coZip);

  // The folder entries: made, then given their times and attributes, so
  // that no folder made later changes the time of one above it.
  std::vector<int> Made;
  for (int Index = 0; Index < int(Entries.size()) && !FControl.Stopped(); ++Index) {
    const TZipDirEntry& Entry = Entries[std::size_t(Index)];
    if (!Entry.Header->IsDir || !IsEntryInFolder(Entry.Name, Inner))
      continue;
    try {
      [[maybe_unused]] const QString Path = Zip->ExtractToFolder(Index, Tree, false);
      Made.push_back(Index);
    } catch (const EZipError& E) {
      CountFolderError(Archive + u':' + ShownName(Entry.Name), E.ZipError(), ZipFailureDetail(E));
    }
  }
  for (const int Index : Made) {
    const TPkHeader& H = *Entries[std::size_t(Index)].Header;
    QString Relative;
    TDestFolder Folder;
    if (!ConfineToFolder(QString(), Entries[std::size_t(Index)].Name, Relative) ||
        Tree.Enter(Relative, false, Folder) != 0)
      continue;
    // The folder's own descriptor: no link on the way is followed.
    const int Fd = Folder.Handle();
    int Code = 0;
    TFileTimestamps Exact;
    Exact.Valid = true;
    Exact.LastWriteTime = H.ExactTime;
    int Error =
        H.ExactTime != 0 ? SetFileTimesOf(Fd, Exact, false, false) : SetFileDosTimeOf(Fd, H.TimeStamp);
    if (Error != 0)
      Code = ceSetTimestamp;
    else if ((Error = SetFileAttrOf(Fd, H.Attr)) != 0)
      Code = ceSetAttributes;
    if (Code != 0)
      CountFolderError(Archive + u':' + ShownName(Entries[std::size_t(Index)].Name), Code,
                       SystemErrorText(Error));
  }
  if (!FSettings.EmptyDirs) {
    FUi.CurrentFile(RestoreText("Delete empty directories"));
    (void)Tree.RemoveEmptyFolders(); // how many were removed is not reported
  }
  Finish(skFiles);
}

void TRestoreRunner::PreviewZipEntries(const QString& Archive, const QString& Inner)
{
  FUi.Status(Archive, QString());
  std::unique_ptr<TZipRead> Zip;
  QString Detail;
  if (const int Code = OpenArchive(Archive, FileNameOf(Archive), Zip, Detail)) {
    FUi.Status(QString(), QString());
    FUi.ShowError(CopyErrorMessage(Code, LogName(Archive), Detail));
    return;
  }
  TRestorePreview Preview;
  int Files = 0;
  std::int64_t Bytes = 0;
  std::size_t FolderLine = 0;
  QString Folder;
  const auto StartFolder = [&](const QString& Path) {
    TPreviewLine Line;
    Line.IsFolder = true;
    Line.Text = QStringLiteral("./") + Path;
    FolderLine = Preview.Lines.size();
    Folder = Path;
    Preview.Lines.push_back(Line);
  };
  // A folder line for every folder entry, and before files of another
  // folder than the last: archives need not list their folders.
  for (const TZipDirEntry& Entry : Zip->Directory()) {
    if (FControl.Stopped())
      break;
    QString Relative;
    if (!IsEntryInFolder(Entry.Name, Inner) || !ConfineToFolder(QString(), Entry.Name, Relative))
      continue;
    const TPkHeader& H = *Entry.Header;
    if (H.IsDir) {
      StartFolder(Relative);
      continue;
    }
    const qsizetype Cut = Relative.lastIndexOf(u'/');
    TPreviewLine Line;
    Line.Text = Relative.mid(Cut + 1);
    if (!FFilter->MatchesFilter(Line.Text))
      continue;
    if (Preview.Lines.empty() || Relative.left(std::max<qsizetype>(Cut, 0)) != Folder)
      StartFolder(Relative.left(std::max<qsizetype>(Cut, 0)));
    Line.DateText = LocalDateTimeText(ZipEntryDateTime(H));
    Line.SizeText = FormatSizeBySettings(H.USize, false);
    Preview.Lines.push_back(Line);
    ++Preview.Lines[FolderLine].FileCount;
    ++Files;
    Bytes += H.USize;
  }
  FUi.Status(QString(), QString());
  Preview.Title = RestoreText("Files selected for restore");
  Preview.Base = FRun->Source;
  Preview.Hint = PreviewHint(Files, Bytes);
  Preview.NotEmpty = !FSettings.EmptyDirs;
  FUi.ShowPreview(Preview);
}

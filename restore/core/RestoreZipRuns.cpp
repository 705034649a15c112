// The runs of the restore runner that restore from zip archives: the zip
// page's restore of its selection and opening of one of its entries, and
// the directory page's runs on a folder inside an archive.
#include "restore/core/RestoreRunner.h"

#include "common/AesLib.h"
#include "common/ExtSysUtils.h"
#include "common/KeldraUtils.h"
#include "common/PathUtils.h"
#include "common/StringUtils.h"
#include "engine/DestinationTree.h"
#include "engine/FileErrors.h"
#include "engine/FilePropUtils.h"
#include "engine/FileWorkPool.h"
#include "engine/TextFilter.h"
#include "engine/ZipRead.h"
#include "engine/ZipReadNames.h"
#include "restore/core/RestoreRunnerParts.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <exception>
#include <functional>

using namespace RestoreParts;

namespace {

const QString EntryMarker = QStringLiteral("  ->  ");

// Detail of a failure to open Archive, naming it: the error of every file
// that was to come from it.
QString ArchiveDetail(const QString& Archive, const QString& Detail)
{
  const QString Named = QStringLiteral("\"") + LogName(Archive) + u'"';
  return Detail.isEmpty() ? Named : Named + QStringLiteral(": ") + Detail;
}

// The zip page's items by the folders they restore to (their FDest), each
// name once.
using TItemFolders = QHash<QString, QSet<QString>>;

TItemFolders GroupItemNames(const TFileTransferList& Items)
{
  TItemFolders Folders;
  for (int Index = 0; Index < Items.Count(); ++Index) {
    if (Items.GetFileType(Index) == ftError)
      continue;
    QString Folder;
    for (const QString& Name : Items.GetFileTransferInfo(Index).FDest.split(u'/', Qt::SkipEmptyParts)) {
      Folders[Folder].insert(Name);
      Folder = JoinPath(Folder, Name);
    }
  }
  return Folders;
}

// The names the zip page's items restore to in the folders beneath Under (a
// folder of archives, or the target itself), as a destination that stores
// names apart asks for them: the items are grouped once, at the first
// folder asked, for every tree of the run (Grouped).
TStoredPaths::TNamesIn ItemNamesIn(std::shared_ptr<const TFileTransferList> Items, const QString& Under,
                                   std::shared_ptr<std::unique_ptr<TItemFolders>> Grouped)
{
  return [Items = std::move(Items), Under, Grouped = std::move(Grouped)](const QString& Folder) {
    if (!*Grouped)
      *Grouped = std::make_unique<TItemFolders>(GroupItemNames(*Items));
    std::vector<TLocalName> Names;
    for (const QString& Name : (*Grouped)->value(JoinPath(Under, Folder)))
      Names.push_back({Name, QString()});
    return Names;
  };
}

} // namespace

// --- The zip page's restore and opening ---

// The archive whose items the zip page's restore goes through.
struct TRestoreRunner::TArchiveInHand
{
  int Archive = -1; // the archive item whose files follow
  int Opened = -1;  // the archive item opened, when the first of its files came
  std::unique_ptr<TZipRead> Zip;
  TDestinationTree FolderTree; // a folder of archives: the archive's folder
  TDestinationTree* Dest = nullptr;
  // The names of the items beneath a folder (ItemNamesIn), where the
  // destination stores names apart.
  std::function<TStoredPaths::TNamesIn(const QString& Under)> NamesUnder;
  int Error = 0; // why the archive could not be opened
  QString Detail;
  std::unique_ptr<TFileWorkPool> Pool; // for the archive opened
};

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
  TRestoreResult& R = FRun->Tally.Result;
  R.Started = true;
  Tree.BatchReplacing();
  // The total first, so that the counter shows progress against it and a
  // stop counts what was not reached: the selected files of the archives
  // listed, and the items that cannot be restored. Only the kinds and the
  // choices are read: the full records are made for the asking.
  for (int Index = 0, Archives = 0; Items && Index < Items->Count(); ++Index) {
    const TFileType Type = Items->GetFileType(Index);
    Archives += Type == ftZipName;
    R.Total += Type == ftError ||
               (Items->GetSelected(Index) && !IsFolderEntry(Type, true) && IsFileEntry(Type) && Archives > 0);
  }
  FRun->Tally.ShowRestoredCount();

  TArchiveInHand In;
  In.FolderTree.BatchReplacing();
  In.Dest = &Tree;
  In.NamesUnder = [Items = FRun->Request.ZipItems,
                   Grouped = std::make_shared<std::unique_ptr<TItemFolders>>()](const QString& Under) {
    return ItemNamesIn(Items, Under, Grouped);
  };
  Tree.StoreNamesApart(In.NamesUnder(QString()));
  for (int Index = 0; Items && Index < Items->Count(); ++Index) {
    if (!FRun->Order.GoOn(In.Pool.get()) || !RestoreZipItem(*Items, Index, Tree, In))
      break;
  }
  FRun->Order.End(In.Pool.get());
  In.Pool.reset();
  FRun->Placing.FinishReplacing(Tree, coZip);
  FRun->Placing.FinishReplacing(In.FolderTree, coZip);
  Finish(skZip);
}

bool TRestoreRunner::RestoreZipItem(const TFileTransferList& Items, int Index, TDestinationTree& Tree,
                                    TArchiveInHand& In)
{
  const TFileTransferInfo& Info = Items.GetFileTransferInfo(Index);
  if (Info.FType == ftZipName) {
    In.Archive = Index;
    return true;
  }
  TFileWorkPool* Pool = In.Pool.get();
  if (Info.FType == ftError) {
    // An entry that cannot be restored, or an archive that could not be
    // read: the list's text shows its names escaped already.
    FRun->Order.InOrder(Pool, [this, Source = Info.FSource, Text = Items.Strings(Index)] {
      FRun->Tally.CountShownError(RestoreText("Error restoring file: "), ShownName(Source), Text);
    });
    return true;
  }
  if (!Info.IsSelected)
    return true;
  if (IsFolderEntry(Info.FType, true)) {
    // Empty folders of a loaded source are restored too.
    TDestFolder Folder;
    const QString Stored = Tree.StoredPath(Info.FDest);
    if (const int Error = Tree.Enter(Stored, true, Folder))
      FRun->Order.InOrder(Pool, [this, Stored, Text = Tree.EnterFailure(Stored, Error)] {
        FRun->Tally.CountFolderError(Stored, ceCreateDirectory, Text);
      });
    return true;
  }
  if (!IsFileEntry(Info.FType) || In.Archive < 0)
    return true;
  if (In.Opened != In.Archive && !OpenItemArchive(Items, Index, Tree, In))
    return false;
  Pool = In.Pool.get();
  const QString Shown = ShownName(Info.FSource);
  const auto Head = [this, Line = EntryHead(*In.Dest, Info.FSource, Shown)] { FRun->Tally.AddLog(Line); };
  const auto Outcome = [this, Path = Info.FDest](int Code, const QString& Detail) {
    return ZipItemOutcome(Path, Code, Detail);
  };
  const int Entry = In.Error == 0 ? EntryIndex(*In.Zip, Info) : -1;
  if (Entry >= 0)
    return RestoreEntry(Pool, *In.Zip, Entry, *In.Dest, true, Shown, Head, Outcome);
  const int Code = In.Error != 0 ? In.Error : WithOperation(coZip, CopyErrorCode(ckError, ceFileNotFound));
  FRun->Order.InOrder(Pool, [this, Shown, Head, Outcome, Code, Detail = In.Detail] {
    FUi.CurrentFile(Shown);
    Head();
    Outcome(Code, Detail);
  });
  return true;
}

bool TRestoreRunner::ZipItemOutcome(const QString& Path, int Code, const QString& Detail)
{
  if (Code == rsCancelled) {
    FRun->Tally.LogCancelled(false);
    return false;
  }
  if (Code == rsSkipped) {
    FRun->Tally.LogSkipped();
  } else if (Code == 0) {
    ++FRun->Tally.Result.Restored;
    FRun->Tally.ShowRestoredCount();
  } else {
    FRun->Tally.CountFileError(Path, Code, Detail);
  }
  return true;
}

bool TRestoreRunner::OpenItemArchive(const TFileTransferList& Items, int Index, TDestinationTree& Tree,
                                     TArchiveInHand& In)
{
  // The entries of the archive before are done with it, and its batch goes
  // in place: on a nearly full disk a file that fails for want of space
  // finds no old file of another archive's batch in its way.
  FRun->Order.End(In.Pool.get());
  In.Pool.reset();
  (void)Tree.MakeRoom();
  (void)In.FolderTree.MakeRoom();
  if (FControl.Stopped())
    return false;
  In.Opened = In.Archive;
  const TFileTransferInfo ArchiveInfo = Items.GetFileTransferInfo(In.Archive);
  LogArchiveStart(ArchiveInfo.FSource);
  In.Detail.clear();
  In.Error = OpenArchive(ArchiveInfo.FSource, FileNameOf(ArchiveInfo.FSource), In.Zip, In.Detail,
                         Items.DirectoryOf(Index));
  if (In.Error > 0)
    In.Detail = ArchiveDetail(ArchiveInfo.FSource, In.Detail);
  In.Dest = &Tree;
  if (In.Error == 0 && !ArchiveInfo.FDest.isEmpty()) {
    // The files go to the archive's folder: entered without following a
    // link, then the root of a tree of its own, through its descriptor.
    TDestFolder Folder;
    const QString Stored = Tree.StoredPath(ArchiveInfo.FDest);
    if (const int Error = Tree.Enter(Stored, true, Folder)) {
      In.Error = WithOperation(coZip, CopyErrorCode(ckError, ceCreateDirectory));
      In.Detail = Tree.EnterFailure(Stored, Error);
    } else if (const int Error = In.FolderTree.Open(Folder)) {
      In.Error = WithOperation(coZip, CopyErrorCode(ckError, ceCreateDirectory));
      In.Detail = SystemErrorText(Error);
    } else {
      In.FolderTree.StoreNamesApart(In.NamesUnder(ArchiveInfo.FDest));
    }
    In.Dest = &In.FolderTree;
  }
  if (In.Error == 0)
    In.Pool = MakeZipPool(*In.Zip);
  return true;
}

QString TRestoreRunner::EntryHead(TDestinationTree& Dest, const QString& EntryName, const QString& Shown)
{
  const QString Line = EntryMarker + FRun->Tally.RestoreLine(Shown);
  QString Relative;
  if (!Dest.StoresNamesApart() || !ConfineToFolder(QString(), EntryName, Relative))
    return Line;
  const QString Stored = Dest.StoredPath(Relative);
  return Stored == Relative ? Line : StoredAsLine(Line, JoinPath(Dest.Root(), Stored));
}

void TRestoreRunner::LogArchiveStart(const QString& Archive)
{
  FRun->Tally.AddLog(RestoreText("Restore files from zip archive") + QStringLiteral(": ") + LogName(Archive));
}

bool TRestoreRunner::StartArchiveRun(TDestinationTree& Tree, bool AskNotEmpty, const QString& Archive)
{
  if (!OpenTarget(Tree, AskNotEmpty))
    return false;
  Tree.BatchReplacing();
  FRun->Tally.Result.Started = true;
  LogArchiveStart(Archive);
  return true;
}

void TRestoreRunner::OpenZipEntry()
{
  const TFileTransferList* Items = FRun->Request.ZipItems.get();
  if (!Items || Items->Count() < 2 || !FRun->Request.Zip)
    return;
  const QString Archive = Items->GetFileTransferInfo(0).FSource;
  const TFileTransferInfo& Info = Items->GetFileTransferInfo(1);
  if (Info.Encrypted && FRun->Keys.ZipPassword().isEmpty() &&
      FRun->Keys.AskZipPassword(FormatSafe(RestoreText("To view encrypted file:\n%s\nrequires a password!"),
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
        FRun->Tally.Result.OpenFile = Zip->ExtractToFolder(Entry, Tree, false);
        FRun->Tally.Result.Started = true;
      } catch (const EZipError& E) {
        Code = E.ZipError();
        Detail = ZipFailureDetail(E);
      }
    }
  }
  if ((Code & 0xFF) == ceDecryption && Info.Encrypted) {
    Wipe(FRun->Keys.ZipPassword());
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
  FRun->Tally.Result.Restored = 1;
  FRun->Tally.Result.OpenFile = Written;
}

void TRestoreRunner::RestoreSelectedFromArchive(const QString& Archive, const QString& Inner)
{
  TDestinationTree Tree;
  if (!StartArchiveRun(Tree, false, Archive))
    return;
  TRestoreResult& R = FRun->Tally.Result;
  std::unique_ptr<TZipRead> Zip;
  QString OpenDetail;
  const int OpenCode = OpenArchive(Archive, FileNameOf(Archive), Zip, OpenDetail);
  if (OpenCode > 0)
    OpenDetail = ArchiveDetail(Archive, OpenDetail);

  const QStringList& Files = FRun->Request.Files;
  R.Total = int(Files.size());
  const std::unique_ptr<TFileWorkPool> Pool = OpenCode == 0 ? MakeZipPool(*Zip) : nullptr;
  if (OpenCode == 0)
    Tree.StoreNamesApart(ZipNamesIn(Zip->SharedDirectory()));
  for (const QString& File : Files) {
    if (!FRun->Order.GoOn(Pool.get()))
      break;
    // The inner path is kept below the destination.
    const QString Name = JoinPath(Inner, File);
    const int Entry = OpenCode == 0 ? Zip->IndexOf(SlashesToBackslashes(Name)) : -1;
    const auto Head = [this, Line = Entry >= 0 ? EntryHead(Tree, Zip->Filename(Entry), Name)
                                               : EntryMarker + FRun->Tally.RestoreLine(Name)] {
      FRun->Tally.AddLog(Line);
    };
    const auto Outcome = [this, &R, Name](int Code, const QString& Detail) {
      if (Code == rsCancelled) {
        FRun->Tally.LogCancelled(false);
        return false;
      }
      if (Code > 0) {
        FRun->Tally.CountFileError(Name, Code, Detail);
      } else if (Code == 0) {
        ++R.Restored;
        FRun->Tally.ShowRestoredCount();
      }
      return true;
    };
    if (Entry >= 0) {
      if (!RestoreEntry(Pool.get(), *Zip, Entry, Tree, false, Name, Head, Outcome))
        break;
      continue;
    }
    const int Code = OpenCode != 0 ? OpenCode : WithOperation(coZip, CopyErrorCode(ckError, ceFileNotFound));
    FRun->Order.InOrder(Pool.get(), [this, Name, Head, Outcome, Code, Detail = OpenDetail] {
      FUi.CurrentFile(Name);
      Head();
      Outcome(Code, Detail);
    });
  }
  FRun->Order.End(Pool.get());
  FRun->Placing.FinishReplacing(Tree, coZip);
  Finish(skFiles);
}

void TRestoreRunner::RestoreZipFolder(const QString& Archive, const QString& Inner)
{
  TDestinationTree Tree;
  if (!StartArchiveRun(Tree, true, Archive))
    return;
  TRestoreResult& R = FRun->Tally.Result;
  std::unique_ptr<TZipRead> Zip;
  QString Detail;
  if (const int Code = OpenArchive(Archive, FileNameOf(Archive), Zip, Detail)) {
    FRun->Tally.CountFileError(Archive, Code, Detail);
    Finish(skFiles);
    return;
  }

  Tree.StoreNamesApart(ZipNamesIn(Zip->SharedDirectory()));
  // The files, with the folders of their names; their number first.
  const TZipDirectory& Entries = Zip->Directory();
  const auto Restored = [&](const TZipDirEntry& Entry) {
    return !Entry.Header->IsDir &&
           FFilter->MatchesFilter(Entry.Name.mid(Entry.Name.lastIndexOf(u'\\') + 1)) &&
           IsEntryInFolder(Entry.Name, Inner);
  };
  R.Total = int(std::count_if(Entries.begin(), Entries.end(), Restored));
  FRun->Tally.ShowRestoredCount();
  const std::unique_ptr<TFileWorkPool> Pool = MakeZipPool(*Zip);
  for (int Index = 0; Index < int(Entries.size()); ++Index) {
    if (!FRun->Order.GoOn(Pool.get()))
      break;
    const TZipDirEntry& Entry = Entries[std::size_t(Index)];
    if (!Restored(Entry))
      continue;
    const QString Name = ShownName(Entry.Name);
    const auto Head = [this, Line = EntryHead(Tree, Entry.Name, Name)] { FRun->Tally.AddLog(Line); };
    const auto Outcome = [this, &R, &Archive, Name](int Code, const QString& Detail) {
      if (Code == 0) {
        ++R.Restored;
        FRun->Tally.ShowRestoredCount();
      } else if (Code == rsCancelled) {
        FRun->Tally.LogCancelled(false);
        return false; // the folders still follow
      } else if (Code == rsSkipped) {
        FRun->Tally.LogSkipped();
      } else if (Code > 0 && !FControl.Stopped()) {
        FRun->Tally.CountFileError(Archive + u':' + Name, Code, Detail);
      }
      return true;
    };
    if (!RestoreEntry(Pool.get(), *Zip, Index, Tree, true, Name, Head, Outcome))
      break;
  }
  FRun->Order.End(Pool.get());
  // Every file in place before the folders get their times: a rename
  // changes its folder's time.
  FRun->Placing.FinishReplacing(Tree, coZip);
  RestoreZipFolderEntries(*Zip, Tree, Archive, Inner);
  RemoveEmptyFolders(Tree);
  Finish(skFiles);
}

void TRestoreRunner::RestoreZipFolderEntries(TZipRead& Zip, TDestinationTree& Tree, const QString& Archive,
                                             const QString& Inner)
{
  // The folder entries: made, then given their times and attributes, so
  // that no folder made later changes the time of one above it.
  const TZipDirectory& Entries = Zip.Directory();
  std::vector<int> Made;
  for (int Index = 0; Index < int(Entries.size()) && !FControl.Stopped(); ++Index) {
    const TZipDirEntry& Entry = Entries[std::size_t(Index)];
    if (!Entry.Header->IsDir || !IsEntryInFolder(Entry.Name, Inner))
      continue;
    try {
      [[maybe_unused]] const QString Path = Zip.ExtractToFolder(Index, Tree, false);
      Made.push_back(Index);
    } catch (const EZipError& E) {
      FRun->Tally.CountFolderError(Archive + u':' + ShownName(Entry.Name), E.ZipError(), ZipFailureDetail(E));
    }
  }
  for (const int Index : Made) {
    const TPkHeader& H = *Entries[std::size_t(Index)].Header;
    QString Relative;
    TDestFolder Folder;
    if (!ConfineToFolder(QString(), Entries[std::size_t(Index)].Name, Relative) ||
        Tree.Enter(Tree.StoredPath(Relative), false, Folder) != 0)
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
      FRun->Tally.CountFolderError(Archive + u':' + ShownName(Entries[std::size_t(Index)].Name), Code,
                                   SystemErrorText(Error));
  }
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

// The zip page's restore of its selection and opening of one of its
// entries.
#include "restore/core/ZipRestore.h"

#include "common/AesLib.h"
#include "common/ExtSysUtils.h"
#include "common/KeldraUtils.h"
#include "common/PathUtils.h"
#include "common/StringUtils.h"
#include "engine/ReplaceBatch.h"
#include "engine/StoredNamesApart.h"
#include "engine/DestinationTree.h"
#include "engine/FileErrors.h"
#include "engine/FileWorkPool.h"
#include "engine/ZipRead.h"
#include "restore/core/RestoreRunnerParts.h"

#include <QHash>
#include <QSet>

#include <functional>

using namespace RestoreParts;

namespace {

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

TZipRestore::TZipRestore(TRunContext& Run) : FRun(Run), FEntries(Run) {}

// The archive whose items the zip page's restore goes through.
struct TZipRestore::TArchiveInHand
{
  int Archive = -1; // the archive item whose files follow
  int Opened = -1;  // the archive item opened, when the first of its files came
  std::unique_ptr<TZipRead> Zip;
  // A folder of archives: the archive's folder, with its batch and names,
  // open on the folder (FDest) FolderOf; empty when it is not open.
  TReplaceBatch FolderBatch;
  TStoredNamesApart FolderNames;
  TDestinationTree FolderTree{&FolderBatch, &FolderNames};
  const TEntryDest InFolder{FolderTree, FolderBatch, FolderNames};
  QString FolderOf;
  const TEntryDest* Dest = nullptr; // where the archive's files go: the target, or InFolder
  // The names of the items beneath a folder (ItemNamesIn), where the
  // destination stores names apart.
  std::function<TStoredPaths::TNamesIn(const QString& Under)> NamesUnder;
  int Error = 0; // why the archive could not be opened
  QString Detail;
  std::unique_ptr<TFileWorkPool> Pool; // for the archive opened
};

void TZipRestore::RestoreFromZip()
{
  TReplaceBatch Batch;
  TStoredNamesApart Names;
  TDestinationTree Tree(&Batch, &Names);
  if (!FRun.CheckTargetNoFile())
    return;
  const TFileTransferList* Items = FRun.Request().ZipItems.get();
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
  if (const int Error = Tree.Open(FRun.Target(), true)) {
    FRun.FailBeforeStart(CopyErrorMessage(ceCreateDirectory, FRun.Target(), SystemErrorText(Error)));
    return;
  }
  FRun.Tally().Start();
  Batch.BatchReplacing();
  // The total first, so that the counter shows progress against it and a
  // stop counts what was not reached: the selected files of the archives
  // listed, and the items that cannot be restored. Only the kinds and the
  // choices are read: the full records are made for the asking.
  int Total = 0;
  for (int Index = 0, Archives = 0; Items && Index < Items->Count(); ++Index) {
    const TFileType Type = Items->GetFileType(Index);
    Archives += Type == ftZipName;
    Total += Type == ftError ||
             (Items->GetSelected(Index) && !IsFolderEntry(Type, true) && IsFileEntry(Type) && Archives > 0);
  }
  FRun.Tally().SetTotal(Total);
  FRun.Tally().ShowRestoredCount();

  const TEntryDest Target{Tree, Batch, Names};
  TArchiveInHand In;
  In.FolderBatch.BatchReplacing();
  In.Dest = &Target;
  In.NamesUnder = [Items = FRun.Request().ZipItems,
                   Grouped = std::make_shared<std::unique_ptr<TItemFolders>>()](const QString& Under) {
    return ItemNamesIn(Items, Under, Grouped);
  };
  Names.StoreNamesApart(Tree.NameRules(), In.NamesUnder(QString()));
  for (int Index = 0; Items && Index < Items->Count(); ++Index) {
    if (!FRun.Order().GoOn(In.Pool.get()) || !RestoreZipItem(*Items, Index, Target, In))
      break;
  }
  FRun.Order().End(In.Pool.get());
  In.Pool.reset();
  FRun.Placing().FinishReplacing(Batch, coZip);
  FRun.Placing().FinishReplacing(In.FolderBatch, coZip);
  FRun.Finish(skZip);
}

bool TZipRestore::RestoreZipItem(const TFileTransferList& Items, int Index, const TEntryDest& Target,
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
    FRun.Order().InOrder(Pool, [this, Source = Info.FSource, Text = Items.Strings(Index)] {
      FRun.Tally().CountShownError(RestoreText("Error restoring file: "), ShownName(Source), Text);
    });
    return true;
  }
  if (!Info.IsSelected)
    return true;
  if (IsFolderEntry(Info.FType, true)) {
    // Empty folders of a loaded source are restored too.
    TDestFolder Folder;
    const QString Stored = Target.Names.StoredPath(Info.FDest);
    if (const int Error = Target.Tree.Enter(Stored, true, Folder))
      FRun.Order().InOrder(Pool, [this, Stored, Text = Target.Tree.EnterFailure(Stored, Error)] {
        FRun.Tally().CountFolderError(Stored, ceCreateDirectory, Text);
      });
    return true;
  }
  if (!IsFileEntry(Info.FType) || In.Archive < 0)
    return true;
  if (In.Opened != In.Archive && !OpenItemArchive(Items, Index, Target, In))
    return false;
  Pool = In.Pool.get();
  const QString Shown = ShownName(Info.FSource);
  const auto Head = [this, Line = FEntries.EntryHead(*In.Dest, Info.FSource, Shown)] {
    FRun.Tally().AddLog(Line);
  };
  const auto Outcome = [this, Path = Info.FDest](int Code, const QString& Detail) {
    return ZipItemOutcome(Path, Code, Detail);
  };
  const int Entry = In.Error == 0 ? TArchiveEntries::EntryIndex(*In.Zip, Info) : -1;
  if (Entry >= 0)
    return FEntries.RestoreEntry(Pool, *In.Zip, Entry, *In.Dest, true, Shown, Head, Outcome);
  const int Code = In.Error != 0 ? In.Error : WithOperation(coZip, CopyErrorCode(ckError, ceFileNotFound));
  FRun.Order().InOrder(Pool, [this, Shown, Head, Outcome, Code, Detail = In.Detail] {
    FRun.Ui().CurrentFile(Shown);
    Head();
    Outcome(Code, Detail);
  });
  return true;
}

bool TZipRestore::ZipItemOutcome(const QString& Path, int Code, const QString& Detail)
{
  if (Code == rsCancelled) {
    FRun.Tally().LogCancelled(false);
    return false;
  }
  if (Code == rsSkipped) {
    FRun.Tally().LogSkipped();
  } else if (Code == 0) {
    FRun.Tally().CountRestored();
  } else {
    FRun.Tally().CountFileError(Path, Code, Detail);
  }
  return true;
}

bool TZipRestore::OpenItemArchive(const TFileTransferList& Items, int Index, const TEntryDest& Target,
                                  TArchiveInHand& In)
{
  // The entries of the archive before are done with it, and its batch goes
  // in place: on a nearly full disk a file that fails for want of space
  // finds no old file of another archive's batch in its way.
  FRun.Order().End(In.Pool.get());
  In.Pool.reset();
  (void)Target.Batch.MakeRoom();
  (void)In.FolderBatch.MakeRoom();
  if (FRun.Control().Stopped())
    return false;
  In.Opened = In.Archive;
  const TFileTransferInfo ArchiveInfo = Items.GetFileTransferInfo(In.Archive);
  FEntries.LogArchiveStart(ArchiveInfo.FSource);
  In.Detail.clear();
  In.Error = FEntries.OpenArchive(ArchiveInfo.FSource, FileNameOf(ArchiveInfo.FSource), In.Zip, In.Detail,
                                  Items.DirectoryOf(Index));
  if (In.Error > 0)
    In.Detail = ArchiveDetail(ArchiveInfo.FSource, In.Detail);
  In.Dest = &Target;
  if (In.Error == 0 && !ArchiveInfo.FDest.isEmpty()) {
    // The files go to the archive's folder: entered without following a
    // link, then the root of a tree of its own, through its descriptor. The
    // archives of one folder share it, so that it knows the files each of
    // them wrote: an entry that lands on one is refused, as within an
    // archive.
    if (In.FolderOf != ArchiveInfo.FDest) {
      In.FolderOf.clear();
      TDestFolder Folder;
      const QString Stored = Target.Names.StoredPath(ArchiveInfo.FDest);
      if (const int Error = Target.Tree.Enter(Stored, true, Folder)) {
        In.Error = WithOperation(coZip, CopyErrorCode(ckError, ceCreateDirectory));
        In.Detail = Target.Tree.EnterFailure(Stored, Error);
      } else if (const int Error = In.FolderTree.Open(Folder)) {
        In.Error = WithOperation(coZip, CopyErrorCode(ckError, ceCreateDirectory));
        In.Detail = SystemErrorText(Error);
      } else {
        In.FolderNames.StoreNamesApart(In.FolderTree.NameRules(), In.NamesUnder(ArchiveInfo.FDest));
        In.FolderOf = ArchiveInfo.FDest;
      }
    }
    In.Dest = &In.InFolder;
  }
  if (In.Error == 0)
    In.Pool = FEntries.MakeZipPool(*In.Zip);
  return true;
}

void TZipRestore::OpenZipEntry()
{
  const TFileTransferList* Items = FRun.Request().ZipItems.get();
  if (!Items || Items->Count() < 2 || !FRun.Request().Zip)
    return;
  const QString Archive = Items->GetFileTransferInfo(0).FSource;
  const TFileTransferInfo& Info = Items->GetFileTransferInfo(1);
  if (Info.Encrypted && FRun.Keys().ZipPassword().isEmpty() &&
      FRun.Keys().AskZipPassword(FormatSafe(RestoreText("To view encrypted file:\n%s\nrequires a password!"),
                                            {ShortenPathText(ShownName(Info.FSource), 50)}),
                                 false) != paOk)
    return;
  std::unique_ptr<TZipRead> Zip;
  QString Detail;
  int Code = FEntries.OpenArchive(Archive, FileNameOf(Archive), Zip, Detail);
  if (Code == 0) {
    TDestinationTree Tree;
    const int Entry = TArchiveEntries::EntryIndex(*Zip, Info);
    if (Entry < 0) {
      Code = WithOperation(coZip, CopyErrorCode(ckError, ceFileNotFound));
    } else if (const int Error = Tree.Open(FRun.Target(), true)) {
      Code = WithOperation(coZip, CopyErrorCode(ckError, ceCreateDirectory));
      Detail = SystemErrorText(Error);
    } else {
      try {
        FRun.Tally().RestoredOpenFile(Zip->ExtractToFolder(Entry, Tree, false));
        FRun.Tally().Start();
      } catch (const EZipError& E) {
        Code = E.ZipError();
        Detail = ZipFailureDetail(E);
      }
    }
  }
  if ((Code & 0xFF) == ceDecryption && Info.Encrypted) {
    Wipe(FRun.Keys().ZipPassword());
    FRun.Ui().ShowError(FormatSafe(RestoreText("The password entered for file:\n%s\nis invalid!"),
                                   {ShownName(Info.FSource)}));
  } else if (Code != 0) {
    FRun.Ui().ShowError(CopyErrorMessage(Code, LogName(ShownName(Info.FSource)), Detail));
  }
}

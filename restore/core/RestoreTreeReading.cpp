// Reading the backup's tree: a whole-folder restore lists it once, a level
// at a time and side by side on the workers, before it restores it; its
// preview lists it the same way.
#include "restore/core/RestoreRunner.h"

#include "common/PathUtils.h"
#include "common/StringUtils.h"
#include "engine/DestinationTree.h"
#include "engine/FileData.h"
#include "engine/FileWorkPool.h"
#include "engine/TextFilter.h"
#include "restore/core/BackupListing.h"
#include "restore/core/RestoreRunnerParts.h"

#include <algorithm>

using namespace RestoreParts;

namespace {

// A whole-directory run reads the backup's folders of a level this many at
// a time.
constexpr std::size_t FoldersReadAtOnce = 256;

// The entries of the folder Dir, as FindFirst and FindNext give them.
std::vector<TSearchRec> FolderEntries(const QString& Dir)
{
  std::vector<TSearchRec> Entries;
  (void)ReadFolder(Dir, faAnyFile, Entries);
  return Entries;
}

} // namespace

namespace RestoreParts {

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

} // namespace RestoreParts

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
  if (RunInArchive(true, &TRestoreRunner::PreviewZipEntries))
    return;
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

// The walk of a whole backup folder: its tree read once, a level at a time
// and side by side on the workers, before it is restored (its preview lists
// it the same way); its folders entered one after another beneath the
// destination, each folder's files restored in their order, and the folders
// given their times once every file is in place.
#include "restore/core/WholeFolderRun.h"

#include "common/ExtSysUtils.h"
#include "common/PathUtils.h"
#include "common/StringUtils.h"
#include "common/TextEncoding.h"
#include "common/UniqueFd.h"
#include "engine/ReplaceBatch.h"
#include "engine/StoredNamesApart.h"
#include "engine/Containers.h"
#include "engine/DestinationTree.h"
#include "engine/ExtFileUtils.h"
#include "engine/FileData.h"
#include "engine/FileErrors.h"
#include "engine/FilePropUtils.h"
#include "engine/FileWorkPool.h"
#include "engine/OpenedSource.h"
#include "engine/TextFilter.h"
#include "restore/core/ArchiveFolderRun.h"
#include "restore/core/BackupListing.h"
#include "restore/core/RestoreRunnerParts.h"

#include <QSet>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <fcntl.h>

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

// What the headers of the files of Entries, the folder Dir, tell where it
// matters to the names they restore to (LookAtHeader), by their places in
// Entries: a container's whose name may be a name given to it
// (MayBeGivenName), then one's that decides whether it restores to one name
// with another file (HeadersThatDecide). No file is read twice.
std::vector<std::pair<std::size_t, THeaderLook>>
HeaderLooksOf(const QString& Dir, const std::vector<TSearchRec>& Entries, const TCandidateRules& Rules)
{
  std::vector<std::size_t> Places;
  std::vector<QString> Names;
  for (std::size_t I = 0; I < Entries.size(); ++I)
    if (!(Entries[I].Attr & faDirectory)) {
      Places.push_back(I);
      Names.push_back(Entries[I].Name);
    }
  std::vector<THeaderLook> Looks(Names.size());
  bool Containers = false;
  for (std::size_t I = 0; I < Names.size(); ++I)
    if (RestoredFileOf(Names[I], Rules.Unpack).Compressed) {
      Containers = true;
      if (MayBeGivenName(Names[I]))
        Looks[I] = LookAtHeader(Dir, Names[I]);
    }
  if (Containers)
    for (const std::size_t I : HeadersThatDecide(Names, Looks, Rules))
      Looks[I] = LookAtHeader(Dir, Names[I]);
  std::vector<std::pair<std::size_t, THeaderLook>> Read;
  for (std::size_t I = 0; I < Names.size(); ++I)
    if (Looks[I].Kind != hkNotRead)
      Read.emplace_back(Places[I], std::move(Looks[I]));
  return Read;
}

} // namespace

TWholeFolderRun::TWholeFolderRun(TRunContext& Run) : FRun(Run), FWorkers(Run) {}

struct TWholeFolderRun::TFolderTime
{
  QString Parent; // the folder above, beneath the target, as stored
  TSearchRec Rec; // the folder's name as stored, its times and attributes in the backup
};

void TWholeFolderRun::RestoreDirectory()
{
  if (FRun.RunInArchive(true, [this](const QString& Archive, const QString& Inner) {
        TArchiveFolderRun(FRun).RestoreZipFolder(Archive, Inner);
      }))
    return;
  TReplaceBatch Batch;
  TDestinationTree Tree(&Batch, &FNames);
  Tree.TrackNames();
  if (!FRun.CheckSourceFolder(FRun.Source()) || !FRun.CheckTargetOutsideSource() ||
      !FRun.OpenTarget(Tree, true))
    return;
  FRun.Tally().Start();
  FNames.StoreNamesApart(Tree.NameRules(),
                         [Source = FRun.Source(), Rules = FRun.Rules()](const QString& Folder) {
                           return RestoredNamesIn(JoinPath(Source, Folder), Rules);
                         });
  TBackupListing Listing;
  std::unique_ptr<TFileWorkPool> Pool = FRun.Order().Make(FRun.FileWorkers());
  // Into a new destination whose empty folders go at the end, the folders
  // are made as the backup's are read, while no file is written yet; not
  // where they take names other than the backup's.
  const bool MakeAhead = Pool && !FRun.Settings().EmptyDirs && Tree.RootMade() && !FNames.StoresNamesApart();
  FRun.Tally().SetTotal(ListTree(Listing, Pool.get(), MakeAhead ? &Tree : nullptr));
  FRun.Tally().ShowRestoredCount();
  FRun.Placing().Place(Tree, Batch);
  std::vector<TFolderTime> Times;
  FWorkers.Pool = Pool.get();
  RestoreFolder(Tree, Listing, 0, QString(), Times);
  FRun.Order().End(Pool.get());
  FWorkers.Pool = nullptr;
  // Every file in place before the folders get their times, as a rename
  // changes its folder's time.
  FRun.Placing().Settle(coCopy);
  SetFolderTimes(Tree, Times, FRun.Control().Stopped() ? nullptr : Pool.get());
  Pool.reset();
  FRun.RemoveEmptyFolders(Tree);
  FRun.Finish(skFiles);
}

void TWholeFolderRun::SetFolderTimes(const TDestinationTree& Tree, const std::vector<TFolderTime>& Times,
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
      FRun.Tally().CountFolderError(JoinPath(Times[I].Parent, Times[I].Rec.Name),
                                    Error > 0 ? ceSetTimestamp : ceSetAttributes,
                                    SystemErrorText(std::abs(Error)));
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

// A folder of the walk, as each of its files needs it.
struct TWholeFolderRun::TWalkFolder
{
  QString Sub;        // the backup folder beneath the source
  QString SrcDir;     // the backup folder's path
  TDestFolder Folder; // where its files go
  bool Moved = false; // the folder is stored under another path than Sub
  // The backup folder opened once, as its path leads: each container is
  // then opened by its name alone, not by its whole path, here or by the
  // worker that unpacks it.
  std::shared_ptr<const TUniqueFd> Source;
  // Case folded, on a pool: the names another program's .gz keeps (see
  // RestoreFolder).
  QSet<QString> GzNames;
};

// A file of the walk on its way: what it is, its path in the backup, the
// name it takes and the lines it logs before its outcome.
struct TWholeFolderRun::TWalkFile
{
  TFileCopyInfo Kind;
  QString SourceFull;
  QString DestName;
  QStringList Lines;
  // The name it would take were names not stored apart, and its first line
  // without the note of where it is stored (NoteStoredName).
  QString Own;
  QString Line;
  bool Moved = false;
  // Why it cannot be restored, found when it was looked at (a copy error
  // code), and the system's text.
  int Failed = 0;
  QString FailedDetail;
};

bool TWholeFolderRun::RestoreFolder(TDestinationTree& Tree, TBackupListing& Listing, int Index,
                                    const QString& Sub, std::vector<TFolderTime>& Times)
{
  TWalkFolder Walk;
  Walk.Sub = Sub;
  Walk.SrcDir = JoinPath(FRun.Source(), Sub);
  const QString DestSub = FNames.StoredPath(Sub);
  Walk.Moved = DestSub != Sub;
  // Lines go in the order of the files: without a pool at once, with one
  // after the files before are done.
  TFileWorkPool* const Pool = FWorkers.Pool;
  if (const int Error = Tree.Enter(DestSub, true, Walk.Folder)) {
    // A link or a file where the folder should be, or a disk full or gone:
    // nothing is written through it, and nothing below it is restored. The
    // run counts its files as not tried.
    FRun.Order().InOrder(
        Pool, [this, DestSub, Text = Tree.EnterFailure(DestSub, Error), Files = FilesBelow(Listing, Index)] {
          FRun.Tally().CountFolderError(DestSub, ceCreateDirectory, Text);
          FRun.Tally().CountNotTried(Files);
        });
    return false;
  }

  TFolderCandidates Candidates(FRun.Rules(), FRun.Filter());
  Listing.OfferFiles(Index, Candidates);
  Listing.ReleaseFiles(Index);
  for (const auto& [Left, Kept] : Candidates.SameName())
    FRun.Order().InOrder(Pool, [this, Line = TRunTally::SameNameLine(JoinPath(Walk.SrcDir, Left), Kept)] {
      FRun.Tally().AddLog(Line);
    });

  Walk.Source = std::make_shared<const TUniqueFd>(
      open(EncodeFileName(Walk.SrcDir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Another program's .gz keeps its name. Where another file of the folder
  // is restored to that name, the .gz is looked at before it goes to a
  // worker, so that the files after it see the name it takes on its way.
  if (Pool)
    for (const TCandidateList::TEntry& Entry : Candidates.List())
      if (IsGzFile(Entry.Name))
        Walk.GzNames.insert(FNames.StoredName(Sub, Entry.Name).toCaseFolded());
  for (const TCandidateList::TEntry& Entry : Candidates.List()) {
    if (!FRun.Order().GoOn(Pool))
      break;
    // Cancel at the password ends this folder and the folders below it.
    if (!RestoreFolderFile(Walk, Entry))
      return true;
  }
  if (FRun.Control().Stopped() || !FRun.Settings().SubDirs)
    return true;

  // The folders below are entered from the destination's root: this one's
  // descriptor goes (its files on their way keep it), so that a deep tree
  // holds no descriptor a level.
  Walk = TWalkFolder();
  RestoreSubfolders(Tree, Listing, Index, Sub, Times);
  return true;
}

int TWholeFolderRun::FilesBelow(TBackupListing& Listing, int Index) const
{
  TFolderCandidates Candidates(FRun.Rules(), FRun.Filter());
  Listing.OfferFiles(Index, Candidates);
  Listing.ReleaseFiles(Index);
  int Files = Candidates.List().Count();
  for (const int Child : Listing.Subfolders(Index))
    Files += FilesBelow(Listing, Child);
  return Files;
}

void TWholeFolderRun::RestoreSubfolders(TDestinationTree& Tree, TBackupListing& Listing, int Index,
                                        const QString& Sub, std::vector<TFolderTime>& Times)
{
  for (const int Child : Listing.Subfolders(Index)) {
    if (FRun.Control().Stopped())
      break;
    const TBackupListing::TFolder& Found = Listing.Folder(Child);
    if (!RestoreFolder(Tree, Listing, Child, JoinPath(Sub, Found.Name), Times))
      continue;
    TFolderTime& Time = Times.emplace_back();
    Time.Parent = FNames.StoredPath(Sub);
    Time.Rec.Name = FNames.StoredName(Sub, Found.Name);
    Time.Rec.Attr = Found.Attr;
    Time.Rec.FindData = Found.FindData;
  }
}

void TWholeFolderRun::TellLines(const QStringList& Lines)
{
  for (const QString& Line : Lines)
    FRun.Tally().AddLog(Line);
}

std::function<void(int, const QString&)> TWholeFolderRun::OutcomeOf(const QString& Source,
                                                                    const QString& Dest)
{
  return [this, Source, Dest](int Code, const QString& Detail) {
    FRun.CountOutcome(Source, Code, Detail, Dest);
  };
}

TWholeFolderRun::TWalkFile TWholeFolderRun::WalkFileOf(const TWalkFolder& Walk,
                                                       const TCandidateList::TEntry& Entry)
{
  TWalkFile File;
  File.Kind = Entry.Info;
  File.SourceFull = JoinPath(Walk.SrcDir, Entry.Info.Source);
  File.Own = Entry.Name;
  File.DestName = FNames.StoredName(Walk.Sub, File.Own);
  File.Line = FRun.Tally().RestoreLine(MakeRelativePath(FRun.Target(), File.SourceFull));
  File.Moved = Walk.Moved;
  // The file's lines before its outcome, told with it: in their turn, or
  // once a file tried again is done.
  File.Lines << File.Line;
  if (Entry.Info.NotPacked)
    File.Lines << TRunTally::NotPackedLine(File.SourceFull);
  return File;
}

bool TWholeFolderRun::FailedAtLook(const TWalkFolder& Walk, const TWalkFile& File)
{
  if (File.Failed == 0)
    return false;
  FRun.Order().InOrder(FWorkers.Pool, [this, File, Dest = Walk.Folder.DisplayPath(File.DestName)] {
    TellLines(File.Lines);
    FRun.Tally().CountFileError(File.SourceFull, File.Failed, File.FailedDetail, Dest);
  });
  return true;
}

bool TWholeFolderRun::RestoreFolderFile(TWalkFolder& Walk, const TCandidateList::TEntry& Entry)
{
  TFileWorkPool* const Pool = FWorkers.Pool;
  TWalkFile File = WalkFileOf(Walk, Entry);
  const QString Named = File.Own;
  bool Told = false;
  int Code;
  QString Detail;
  try {
    bool Kept = false; // the rule kept the file under its name
    if (UnpacksOnWorker(Walk, File)) {
      if (FWorkers.OnItsWay(Walk.Folder, File.DestName))
        Pool->Drain();
      NoteStoredName(File, Walk.Folder);
      if (FRun.Placing().OverwriteAllowedIn(Walk.Folder, File.DestName, File.Kind.FTimeStamp)) {
        RestoreGzOnWorker(Walk, File);
        return true;
      }
      Kept = true;
    }
    std::unique_ptr<TOpenedSource> Opened = LookAtFolderFile(Walk, File);
    NoteStoredName(File, Walk.Folder);
    if (FailedAtLook(Walk, File) || KeptByRule(Walk, File, Kept && File.Own == Named))
      return true;
    if (Pool && !File.Kind.Encrypted) {
      FWorkers.RestoreOnWorker(
          File.Kind, File.SourceFull, Walk.Folder, File.DestName,
          [this, Lines = File.Lines] { TellLines(Lines); },
          OutcomeOf(File.SourceFull, Walk.Folder.DisplayPath(File.DestName)), std::move(Opened));
      return true;
    }
    // An enciphered file may ask for its password: after every file
    // before it, on this thread.
    if (Pool)
      Pool->Drain();
    TellLines(File.Lines);
    Told = true;
    FRun.Ui().CurrentFile(Walk.Folder.DisplayPath(File.DestName));
    Code = File.Kind.Encrypted ? FRun.RestoreEncrypted(File.Kind, File.SourceFull, Walk.Folder, File.DestName,
                                                       true, Detail, std::move(Opened))
                               : FRun.RestoreWithThread(File.Kind, File.SourceFull, Walk.Folder,
                                                        File.DestName, false, Detail, std::move(Opened));
  } catch (const std::exception& E) {
    FRun.Order().InOrder(Pool, [this, Lines = Told ? QStringList() : File.Lines, SourceFull = File.SourceFull,
                                What = QString::fromUtf8(E.what())] {
      TellLines(Lines);
      FRun.Tally().CountError(RestoreText("Error restoring file: "), SourceFull, What);
    });
    return true;
  }
  if (Code == rsCancelled) {
    FRun.Tally().LogCancelled(true);
    return false;
  }
  FRun.CountOutcome(File.SourceFull, Code, Detail, Walk.Folder.DisplayPath(File.DestName));
  return true;
}

bool TWholeFolderRun::KeptByRule(const TWalkFolder& Walk, const TWalkFile& File, bool Kept)
{
  // A file on its way to the same name goes in place first: the rule looks
  // at what stands there (unless it kept the file already).
  TFileWorkPool* const Pool = FWorkers.Pool;
  if (!Kept && Pool && FWorkers.OnItsWay(Walk.Folder, File.DestName))
    Pool->Drain();
  if (!Kept && FRun.Placing().OverwriteAllowedIn(Walk.Folder, File.DestName, File.Kind.FTimeStamp))
    return false;
  FRun.Order().InOrder(Pool, [this, Lines = File.Lines] {
    TellLines(Lines);
    FRun.Tally().LogNotReplaced();
  });
  return true;
}

bool TWholeFolderRun::UnpacksOnWorker(const TWalkFolder& Walk, const TWalkFile& File) const
{
  // The usual file, a small .gz of the backup's own, is opened and read by
  // the worker that unpacks it (RestoreGzAgain when it is not one), where
  // more than one worker writes batches: with one, this thread would wait
  // for it, and reads the file itself.
  const TFileCopyInfo& Kind = File.Kind;
  const TFileWorkPool* Pool = FWorkers.Pool;
  return Pool && Pool->Workers() > 1 && Kind.Compressed && !Kind.ZipCompressed && !Kind.Encrypted &&
         Kind.FSize <= SmallFileSize &&
         (Walk.GzNames.isEmpty() ||
          !Walk.GzNames.contains((File.DestName + u'.' + ExtensionOf(Kind.Source)).toCaseFolded()));
}

std::unique_ptr<TOpenedSource> TWholeFolderRun::LookAtFolderFile(const TWalkFolder& Walk, TWalkFile& File)
{
  // Only a header read or a password question needs to know the file is a
  // regular one; a copy thread refuses anything else by itself. A gzip
  // member is opened and looked at once for both, and its copy thread reads
  // it from there.
  TFileCopyInfo& Kind = File.Kind;
  std::unique_ptr<TOpenedSource> Opened;
  const bool Regular = Kind.Compressed && !Kind.ZipCompressed
                           ? LookAtWalkMember(*Walk.Source, File, Opened)
                           : !(Kind.Compressed || Kind.Encrypted) || IsRegularFile(File.SourceFull, false);
  if (!Regular)
    Kind.Encrypted = false;
  // A zip whose header the listing read is what it found.
  if (Kind.ZipCompressed && !(Regular && Kind.HeaderRead)) {
    TGzFileInfo Info;
    const int ZipKind = Regular ? GetZipFileInfo(File.SourceFull, Info) : 2;
    if (ZipKind == 0) {
      Kind.Encrypted = Info.Encrypted;
    } else if (ZipKind == 3) {
      // What it is cannot be told (for want of a descriptor, say): copied
      // as it is, a backup's zip would pass for the file restored.
      File.Failed = WithOperation(coUnzip, CopyErrorCode(ckError, ceReadFile));
      File.FailedDetail = SystemErrorText(Info.ReadError);
    } else {
      // Not a single-file zip: copied as it is, under its own extension.
      Kind.Compressed = Kind.ZipCompressed = Kind.Encrypted = false;
      File.DestName += u'.' + ExtensionOf(Kind.Source);
      File.Own += u'.' + ExtensionOf(Kind.Source);
    }
  }
  return Opened;
}

void TWholeFolderRun::RestoreGzOnWorker(const TWalkFolder& Walk, const TWalkFile& File)
{
  // Looked at again on this thread in its turn where the worker finds it no
  // copy of the backup's own, and restored as the run restores a file it
  // looks at first.
  auto Again = [this, File, Folder = Walk.Folder, Source = Walk.Source] {
    RestoreGzAgain(File, Folder, *Source);
  };
  FWorkers.RestoreOnWorker(
      File.Kind, File.SourceFull, Walk.Folder, File.DestName,
      [this, Lines = File.Lines] { TellLines(Lines); },
      OutcomeOf(File.SourceFull, Walk.Folder.DisplayPath(File.DestName)), nullptr, Walk.Source,
      std::move(Again));
}

void TWholeFolderRun::RestoreGzAgain(TWalkFile File, const TDestFolder& Folder, const TUniqueFd& SourceFolder)
{
  // The rule looked at the name the file was taken for; another name it
  // looks at now.
  const QString Taken = File.DestName;
  std::unique_ptr<TOpenedSource> Opened;
  (void)LookAtWalkMember(SourceFolder, File, Opened);
  NoteStoredName(File, Folder);
  const bool Renamed = File.DestName != Taken;
  if (!Renamed || !FWorkers.OnItsWay(Folder, File.DestName)) {
    RestoreLookedAt(File, Folder, Renamed, std::move(Opened));
    return;
  }
  // A file on its way to that name goes in place first.
  FWorkers.Pool->AfterInHand([this, File, Folder, Renamed] {
    if (FRun.Control().Stopped() || !FRun.Control().WaitWhilePaused())
      return;
    RestoreLookedAt(File, Folder, Renamed, nullptr);
    FRun.Order().NoteStopBetweenFiles();
  });
}

void TWholeFolderRun::RestoreLookedAt(const TWalkFile& File, const TDestFolder& Folder, bool Renamed,
                                      std::unique_ptr<TOpenedSource> Opened)
{
  int Code = 0;
  QString Detail, Failure;
  try {
    if (Renamed && !FRun.Control().Stopped())
      FRun.Ui().CurrentFile(Folder.DisplayPath(File.DestName));
    if (Renamed && !FRun.Placing().OverwriteAllowedIn(Folder, File.DestName, File.Kind.FTimeStamp))
      Code = rsNotReplaced;
    else
      Code = FRun.RestoreWithThread(File.Kind, File.SourceFull, Folder, File.DestName, false, Detail,
                                    std::move(Opened));
  } catch (const std::exception& E) {
    Failure = QString::fromUtf8(E.what());
  }
  TellLines(File.Lines);
  if (Failure.isEmpty())
    FRun.CountOutcome(File.SourceFull, Code, Detail, Folder.DisplayPath(File.DestName));
  else
    FRun.Tally().CountError(RestoreText("Error restoring file: "), File.SourceFull, Failure);
}

bool TWholeFolderRun::LookAtWalkMember(const TUniqueFd& SourceFolder, TWalkFile& File,
                                       std::unique_ptr<TOpenedSource>& Opened)
{
  // Another program's .gz keeps its extension, whatever name it is stored
  // under.
  const qsizetype Named = File.DestName.size();
  const bool Regular = TWorkerFiles::LookAtGzMember(SourceFolder, File.SourceFull, File.Kind, File.DestName,
                                                    File.Lines, Opened);
  File.Own += File.DestName.mid(Named);
  return Regular;
}

void TWholeFolderRun::NoteStoredName(TWalkFile& File, const TDestFolder& Folder) const
{
  File.Lines.first() = File.Moved || File.DestName != File.Own
                           ? StoredAsLine(File.Line, Folder.DisplayPath(File.DestName))
                           : File.Line;
}

int TWholeFolderRun::ListTree(TBackupListing& Listing, TFileWorkPool* Pool, TDestinationTree* MakeIn)
{
  // A level of the tree at a time: its folders are read side by side on the
  // workers, in parts of FoldersReadAtOnce (what is read and not listed yet
  // stays small), then listed in their order.
  struct TLevelFolder
  {
    int Index;
    QString Sub;
    std::vector<TSearchRec> Entries;
    std::vector<std::pair<std::size_t, THeaderLook>> Looks; // HeaderLooksOf
    int Made = -1;                                          // MakeAhead's answer, when asked
    TDestinationTree::TFileId Identity;
  };
  std::vector<TLevelFolder> Level;
  Level.push_back({0, QString(), {}, {}, -1, {}});
  int Count = 0;
  while (!Level.empty() && !FRun.Control().Stopped()) {
    std::vector<TLevelFolder> Next;
    for (std::size_t Start = 0; Start < Level.size() && !FRun.Control().Stopped();
         Start += FoldersReadAtOnce) {
      const std::size_t End = std::min(Level.size(), Start + FoldersReadAtOnce);
      const auto Read = [this, &Level, MakeIn](std::size_t From, std::size_t To) {
        for (std::size_t I = From; I < To; ++I) {
          const QString Dir = JoinPath(FRun.Source(), Level[I].Sub);
          Level[I].Entries = FolderEntries(Dir);
          Level[I].Looks = HeaderLooksOf(Dir, Level[I].Entries, FRun.Rules());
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
      for (std::size_t I = Start; I < End && !FRun.Control().Stopped(); ++I) {
        Count += ListFolder(Level[I].Index, Level[I].Entries, Level[I].Looks, Listing);
        std::vector<TSearchRec>().swap(Level[I].Entries);
        std::vector<std::pair<std::size_t, THeaderLook>>().swap(Level[I].Looks);
        for (const int Child : Listing.Subfolders(Level[I].Index))
          Next.push_back({Child, JoinPath(Level[I].Sub, Listing.Folder(Child).Name), {}, {}, -1, {}});
      }
    }
    Level = std::move(Next);
  }
  return Count;
}

int TWholeFolderRun::ListFolder(int Index, const std::vector<TSearchRec>& Entries,
                                const std::vector<std::pair<std::size_t, THeaderLook>>& Looks,
                                TBackupListing& Listing)
{
  // The folder's files as RestoreFolder counts them, and the folders it
  // enters: one listing for both, kept for the restore.
  TFolderCandidates Candidates(FRun.Rules(), FRun.Filter());
  auto NextLook = Looks.cbegin();
  const THeaderLook NotRead;
  for (std::size_t I = 0; I < Entries.size(); ++I) {
    if (!FRun.Control().WaitWhilePaused())
      break;
    const TSearchRec& F = Entries[I];
    if (!(F.Attr & faDirectory)) {
      const THeaderLook& Look =
          NextLook != Looks.cend() && NextLook->first == I ? (NextLook++)->second : NotRead;
      Listing.AddFile(Index, F.Name, Look, F.FindData.LastWriteTime, F.Size);
      Candidates.Offer(F.Name, F.FindData.LastWriteTime, F.Size, Look);
    } else if (FRun.Settings().SubDirs) {
      (void)Listing.AddFolder(Index, {F.Name, F.Attr, F.FindData});
    }
  }
  return Candidates.Counted();
}

void TWholeFolderRun::PreviewFolder(const QString& Sub, std::vector<TPreviewLine>& Lines, int& Files,
                                    std::int64_t& Bytes)
{
  const QString Dir = JoinPath(FRun.Source(), Sub);
  FRun.Ui().Status(Dir, FoundText(Files));
  // One listing for the files and the folders below, read as a run reads it.
  const std::vector<TSearchRec> Entries = FolderEntries(Dir);
  const std::vector<std::pair<std::size_t, THeaderLook>> Looks = HeaderLooksOf(Dir, Entries, FRun.Rules());
  TFolderCandidates Candidates(FRun.Rules(), FRun.Filter());
  QStringList Folders;
  auto NextLook = Looks.cbegin();
  for (std::size_t I = 0; I < Entries.size(); ++I) {
    if (!FRun.Control().WaitWhilePaused())
      break;
    const TSearchRec& F = Entries[I];
    if (!(F.Attr & faDirectory))
      Candidates.Offer(F.Name, F.FindData.LastWriteTime, F.Size,
                       NextLook != Looks.cend() && NextLook->first == I ? (NextLook++)->second
                                                                        : THeaderLook());
    else if (FRun.Settings().SubDirs)
      Folders << F.Name;
  }
  AppendFolderPreview(Sub, Candidates, FRun.Rules().BakMode, Lines, Files, Bytes);
  for (const QString& Folder : Folders) {
    if (FRun.Control().Stopped())
      break;
    PreviewFolder(JoinPath(Sub, Folder), Lines, Files, Bytes);
  }
}

void TWholeFolderRun::PreviewDirectory()
{
  if (FRun.RunInArchive(true, [this](const QString& Archive, const QString& Inner) {
        TArchiveFolderRun(FRun).PreviewZipEntries(Archive, Inner);
      }))
    return;
  if (!FRun.CheckSourceFolder(FRun.Source()))
    return;
  TRestorePreview Preview;
  int Files = 0;
  std::int64_t Bytes = 0;
  PreviewFolder(QString(), Preview.Lines, Files, Bytes);
  FRun.Ui().Status(QString(), QString());
  Preview.Title = RestoreText("Files selected for restore");
  Preview.Base = FRun.Source();
  Preview.Hint = PreviewHint(Files, Bytes, FRun.Rules().BakMode == 2 ? FRun.Rules().BakDate : QDate());
  Preview.NotEmpty = !FRun.Settings().EmptyDirs;
  FRun.Ui().ShowPreview(Preview);
}

// Restoring the newest versions of the files over the set folders of a
// backup schedule.
#include "restore/core/ScheduleRun.h"

#include "common/ExtSysUtils.h"
#include "common/KeldraUtils.h"
#include "common/PathUtils.h"
#include "common/StringUtils.h"
#include "engine/Containers.h"
#include "engine/DestNames.h"
#include "engine/DestinationTree.h"
#include "engine/ReplaceBatch.h"
#include "engine/StoredNamesApart.h"
#include "engine/ExtFileUtils.h"
#include "engine/FileData.h"
#include "engine/FileErrors.h"
#include "restore/core/RestoreRunnerParts.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>

using namespace RestoreParts;

namespace {

// Name, the relative path of a container whose header holds the name
// Stored, as its file restores: without its extension, or the name stored
// where the container bears a name given to it (NameGivenFrom).
QString UnpackedName(const QString& Name, const QString& Stored)
{
  // Given is empty unless the header names the file. Then "docs/a.txt.gz" becomes "docs/a.txt".
  // Otherwise the folder part through the last '/' is kept: with Given "b.txt" the result is
  // "docs/b.txt", and with no '/' (index -1, left(0)) it is just "b.txt".
  const QString Given = NameGivenFrom(FileNameOf(Name), Stored);
  return Given.isEmpty() ? StripExtension(Name) : Name.left(Name.lastIndexOf(u'/') + 1) + Given;
}

// The path Name (relative, '/' between its names) is stored under beneath
// its destination: its folders and its name as Names stores them.
QString StoredPathOf(TStoredNamesApart& Names, const QString& Name)
{
  // For "x/y/z.txt", Sub is "x/y" and the name is "z.txt". With no '/', Cut is -1, Sub is empty
  // and mid(0) is the whole name.
  const qsizetype Cut = Name.lastIndexOf(u'/');
  const QString Sub = Cut < 0 ? QString() : Name.left(Cut);
  return JoinPath(Names.StoredPath(Sub), Names.StoredName(Sub, Name.mid(Cut + 1)));
}

// The names a schedule's files restore to, by folder, as a destination that
// stores names apart asks for them: each file's relative path it restores to
// (Restored, TScheduleRun::LandingOf), with the folders on its way.
TStoredPaths::TNamesIn ScheduleNamesIn(const std::vector<QString>& Restored)
{
  // The hash sits behind a shared_ptr, so the returned lambda keeps it alive after this function
  // returns and copies of the lambda share one hash.
  auto Folders = std::make_shared<QHash<QString, std::vector<TLocalName>>>();
  for (const QString& Name : Restored) {
    QString Folder;
    const QStringList Parts = Name.split(u'/', Qt::SkipEmptyParts);
    // Each part is filed under its parent path, the top level under "". For "a/b.txt", "" gets a
    // and "a" gets b.txt. A folder shared by several files is pushed once per file.
    for (const QString& Part : Parts) {
      (*Folders)[Folder].push_back({Part, QString()});
      Folder = JoinPath(Folder, Part);
    }
  }
  // A folder never seen yields an empty list through QHash::value.
  return [Folders](const QString& Folder) { return Folders->value(Folder); };
}

} // namespace

TScheduleRun::TScheduleRun(TRunContext& Run) : FRun(Run) {}

void TScheduleRun::ScanSetFolder(const QString& Line, const QString& Base, const QString& Sub,
                                 TScheduleCandidates& Candidates)
{
  const QString Dir = JoinPath(Base, Sub);
  FRun.Ui().Status(Line, FoundText(Candidates.List().Count()));
  QStringList Folders;
  TSearchRec F;
  // Subfolders are only collected here and descended after FindClose, so a level's search handle
  // is closed before the next level opens one.
  for (int Found = FindFirst(JoinPath(Dir, QStringLiteral("*")), faAnyFile, F); Found == 0;
       Found = FindNext(F)) {
    // A false from the pause wait ends this folder's listing; the stop check below then skips its
    // subfolders.
    if (!FRun.Control().WaitWhilePaused())
      break;
    if (F.Attr & faDirectory)
      Folders << F.Name;
    else
      Candidates.Offer(JoinPath(Sub, F.Name), F.Name, JoinPath(Dir, F.Name), F.FindData.LastWriteTime,
                       F.Size);
  }
  FindClose(F);
  for (const QString& Folder : Folders) {
    if (FRun.Control().Stopped())
      break;
    ScanSetFolder(Line, Base, JoinPath(Sub, Folder), Candidates);
  }
}

bool TScheduleRun::SearchSchedule(TScheduleCandidates& Candidates)
{
  // An empty SubDirMask matches every entry of the source.
  const auto MaskOf = [](const QString& Mask) { return Mask.isEmpty() ? QStringLiteral("*") : Mask; };
  FRun.Ui().CurrentFile(RestoreText("Searching for files"));
  TSearchRec Set;
  for (int Found = FindFirst(JoinPath(FRun.Source(), MaskOf(FRun.Settings().SubDirMask)), faAnyFile, Set);
       Found == 0; Found = FindNext(Set)) {
    if (!FRun.Control().WaitWhilePaused())
      break;
    // Only directories of the source are set folders; files at its top are ignored.
    if (!(Set.Attr & faDirectory))
      continue;
    const QString SetFolder = JoinPath(FRun.Source(), Set.Name);
    const QString Line = FormatSafe(RestoreText("Scan for files in \"%s\""), {SetFolder});
    // Without a DriveId the whole set folder is scanned. With one, only its folders matching
    // DriveId are, each as Base, so relative names start below the drive folder.
    if (FRun.Settings().DriveId.isEmpty()) {
      ScanSetFolder(Line, SetFolder, QString(), Candidates);
      continue;
    }
    // Files beside the drive folders belong to no drive.
    TSearchRec Drive;
    for (int InSet = FindFirst(JoinPath(SetFolder, FRun.Settings().DriveId), faAnyFile, Drive);
         InSet == 0 && FRun.Control().WaitWhilePaused(); InSet = FindNext(Drive))
      if (Drive.Attr & faDirectory)
        ScanSetFolder(Line, JoinPath(SetFolder, Drive.Name), QString(), Candidates);
    FindClose(Drive);
  }
  FindClose(Set);
  FRun.Ui().Status(QString(), QString());
  FRun.Ui().CurrentFile(QString());
  // A stop during the search returns false, and the caller leaves before the tally starts or
  // finishes.
  return !FRun.Control().Stopped();
}

void TScheduleRun::RestoreFromSchedule()
{
  const bool Preview = FRun.Request().Preview;
  if (IsInZipPath(FRun.Source())) {
    FRun.FailBeforeStart(RestoreText("Zip archives are not supported to restore files from schedule!"));
    return;
  }
  // A preview writes nothing, so only a real run checks that the target lies outside the source.
  if (!FRun.CheckSourceFolder(FRun.Source()) || (!Preview && !FRun.CheckTargetOutsideSource()))
    return;
  TScheduleCandidates Candidates(FRun.Filter(), FRun.Settings().RestoreDate);
  if (!SearchSchedule(Candidates))
    return;
  const TCandidateList& List = Candidates.List();
  if (List.IsEmpty()) {
    FRun.FailBeforeStart(RestoreText("No matching files for Restore found!"));
    return;
  }
  // The preview returns before the tally starts, so it logs no summary.
  if (Preview) {
    TRestorePreview View;
    std::int64_t Bytes = 0;
    View.Lines = SchedulePreviewLines(List, Bytes);
    View.Title = RestoreText("Files selected for restore");
    View.Base = FRun.Source();
    View.Hint = PreviewHint(List.Count(), Bytes);
    FRun.Ui().ShowPreview(View);
    return;
  }

  TReplaceBatch Batch;
  TStoredNamesApart Names;
  TDestinationTree Tree(&Batch, &Names);
  if (!FRun.OpenTarget(Tree, true))
    return;
  const int Count = List.Count();
  if (!FRun.Ui().Confirm(RestoreText("Restore files") + QStringLiteral("\r\n") +
                         FormatSafe(RestoreText("%s found - start restore?"),
                                    {CountPhrase(RestoreText("No files"), RestoreText("1 file"),
                                                 RestoreText("%u files"), Count, true)})))
    return;

  // Of two files that restore to one name (a.txt in one set and a.txt.gz in
  // another, or a copy whose header gives that name back) one is restored,
  // and the other is neither restored nor counted.
  TLanding Landing = LandingOf(List);
  // Offered in list order, so the indices KeptFor gives back are List indices. A header error's
  // empty name is offered too.
  TSameNameFiles SameName;
  for (int Index = 0; Index < Count; ++Index) {
    const QString& Restored = Landing.Names[std::size_t(Index)];
    SameName.Offer(Restored, List[Index].Info.FTimeStamp, Restored == List[Index].Name);
  }
  // The stored names are set up from every landing name before anything is placed or restored.
  Names.StoreNamesApart(Tree.NameRules(), ScheduleNamesIn(Landing.Names));
  FRun.Placing().Place(Tree, Batch);
  FRun.Tally().Start();
  // A stop leaves the files not reached counted: the total is what was found.
  FRun.Tally().SetTotal(Count - SameName.LeftOut());
  for (int Index = 0; Index < Count; ++Index) {
    if (FRun.Control().Stopped() || !FRun.Control().WaitWhilePaused())
      break;
    if (const int Kept = SameName.KeptFor(Index); Kept >= 0) {
      FRun.Tally().LogSameName(List[Index].Info.Source, List[Kept].Info.Source);
      continue;
    }
    // A file looked at to know its name is not read again.
    const TLookedAt File = Landing.Looked.contains(Index) ? Landing.Looked.take(Index) : LookAt(List[Index]);
    // Only a cancelled password question ends the loop early; errors and kept files go on to the
    // next file.
    if (!RestoreScheduleFile(Tree, Names, List[Index], File, Index, Count))
      break;
  }
  // Settle and Finish run even after a stop or cancel breaks the loop, so the batch placed is
  // settled either way.
  FRun.Placing().Settle(coCopy);
  FRun.Control().SetProgress(100);
  FRun.Finish(skSchedule);
}

TScheduleRun::TLookedAt TScheduleRun::LookAt(const TCandidateList::TEntry& Entry)
{
  // The entry's name, kind and size stand unless a header says otherwise; only a regular file is
  // opened.
  TLookedAt File;
  File.Kind = Entry.Info;
  File.Name = Entry.Name;
  File.Size = Entry.Info.FSize;
  const QString& Path = Entry.Info.Source;
  const bool Regular = IsRegularFile(Path, false);
  TGzFileInfo Info;
  try {
    if (Regular && FRun.Settings().Unpack.Gz && (IsGzFile(Path) || IsGzeFile(Path))) {
      if (!GetGzFileInfo(Path, Info)) {
        File.HeaderError = RestoreText("Error reading gz-header: ");
      } else if (!Info.SizeSubfield) {
        File.NotPacked = true;
      } else {
        File.Kind.Compressed = true;
        File.Kind.Encrypted = Info.Encrypted;
        File.Name = UnpackedName(File.Name, Info.Filename);
        File.Size = Info.USize;
      }
    } else if (Regular && FRun.Settings().Unpack.Zip && IsZipFile(Path)) {
      const int ZipKind = GetZipFileInfo(Path, Info);
      // Zip kind 0 is taken as a packed copy, kind 1 is restored as it is, and any other kind is a
      // header error.
      if (ZipKind == 0) {
        File.Kind.Compressed = File.Kind.ZipCompressed = true;
        File.Kind.Encrypted = Info.Encrypted;
        File.Name = UnpackedName(File.Name, Info.Filename);
        File.Size = Info.USize;
      } else if (ZipKind != 1) {
        File.HeaderError = RestoreText("Error reading zip-header: ");
      }
    } else if (Regular && FRun.Settings().Unpack.Enc && IsEncFile(Path)) {
      File.Kind.Encrypted = true;
      File.Name = StripExtension(File.Name);
      // The restored size is the file's size less 30 bytes, not below 0: 130 gives 100, 20 gives
      // 0.
      File.Size = std::max<std::int64_t>(File.Kind.FSize - 30, 0);
    }
  } catch (const EExtFileStreamError&) {
    // A stream error while reading a header is recorded like an unreadable header, so the file
    // counts as one error and the run goes on.
    File.HeaderError = RestoreText("Error reading gz-header: ");
  }
  return File;
}

TScheduleRun::TLanding TScheduleRun::LandingOf(const TCandidateList& List)
{
  const int Count = List.Count();
  TLanding Landing;
  Landing.Names.resize(std::size_t(Count));
  const auto Look = [this, &List, &Landing](int Index) {
    TLookedAt File = LookAt(List[Index]);
    // A header error gives no landing name, so that file takes no name in the same-name check.
    Landing.Names[std::size_t(Index)] = File.HeaderError.isEmpty() ? File.Name : QString();
    Landing.Looked.insert(Index, std::move(File));
  };
  // Until its header is read, a container may restore to its name without
  // its extension (the suite's copy) or to its name as it is (another
  // program's file, an archive of several files). Takers counts the
  // candidates that may restore to each name.
  QHash<QString, int> Takers;
  for (int Index = 0; Index < Count; ++Index) {
    const QString& Name = List[Index].Name;
    const TRestoredFile File = RestoredFileOf(Name, FRun.Settings().Unpack);
    Landing.Names[std::size_t(Index)] = File.Name;
    // Headers that may give a name back are read in the first pass. When the pause wait returns
    // false, the default name is kept.
    if (File.Compressed && MayBeGivenName(FileNameOf(Name)) && FRun.Control().WaitWhilePaused())
      Look(Index);
    if (const QString& Restored = Landing.Names[std::size_t(Index)]; !Restored.isEmpty())
      ++Takers[Restored];
    // A container not looked at also counts as a taker of its own name, since it may restore as it
    // is.
    if (File.Name != Name && !Landing.Looked.contains(Index))
      ++Takers[Name];
  }
  for (int Index = 0; Index < Count; ++Index) {
    const QString& Name = List[Index].Name;
    const QString& Restored = Landing.Names[std::size_t(Index)];
    // Example: "a.txt" in one set and "a.txt.gz" in another, where RestoredFileOf names the latter
    // "a.txt". Takers["a.txt"] is then 2, so the .gz header is read here to tell the two apart.
    if (Restored != Name && !Landing.Looked.contains(Index) &&
        (Takers.value(Restored) > 1 || Takers.value(Name) > 1) && FRun.Control().WaitWhilePaused())
      Look(Index);
  }
  return Landing;
}

bool TScheduleRun::RestoreScheduleFile(TDestinationTree& Tree, TStoredNamesApart& Names,
                                       const TCandidateList::TEntry& Entry, const TLookedAt& File, int Index,
                                       int Count)
{
  const QString& Path = Entry.Info.Source;
  FRun.Ui().CurrentFile(Entry.Name);

  const TFileCopyInfo& Kind = File.Kind;
  const std::int64_t Size = File.Size;
  const QString Stored = StoredPathOf(Names, File.Name);
  // The log names the stored path only when it differs from the restored name and the header was
  // read.
  FRun.Tally().AddLog(
      Stored == File.Name || !File.HeaderError.isEmpty()
          ? FRun.Tally().RestoreLine(Entry.Name)
          : StoredAsLine(FRun.Tally().RestoreLine(Entry.Name), JoinPath(FRun.Target(), Stored)));
  if (File.NotPacked)
    FRun.Tally().LogNotPacked(Path);
  // Bytes go to the total before any outcome, so files in error or kept still count toward the
  // schedule's total size.
  FRun.Tally().AddTotalBytes(Size);
  if (!File.HeaderError.isEmpty()) {
    FRun.Tally().CountHeaderError(File.HeaderError, Path);
    return true;
  }

  // The overwrite rule is checked on the full stored path against the backup file's time stamp.
  if (!FRun.Placing().OverwriteAllowedFor(JoinPath(FRun.Target(), Stored), Kind.FTimeStamp)) {
    FRun.Tally().LogNotReplaced();
    return true;
  }
  const qsizetype StoredCut = Stored.lastIndexOf(u'/');
  const QString DestSub = StoredCut < 0 ? QString() : Stored.left(StoredCut);
  TDestFolder Folder;
  // A folder that cannot be entered counts as this file's error, not the folder's, and the run
  // goes on.
  if (const int Error = Tree.Enter(DestSub, true, Folder)) {
    FRun.Tally().CountFileError(Path, ceCreateDirectory, Tree.EnterFailure(DestSub, Error));
    return true;
  }
  QString DestName = Stored.mid(StoredCut + 1);
  // Index 0 of 4 gives lround(-1) = -1, raised to 0; Index 2 of 4 gives 49.
  FRun.Control().SetProgress(std::max(0, int(std::lround(100.0 * Index / Count - 1))));
  QString Detail;
  int Code;
  try {
    Code = Kind.Encrypted ? FRun.RestoreEncrypted(Kind, Path, Folder, DestName, true, Detail)
                          : FRun.RestoreWithThread(Kind, Path, Folder, DestName, false, Detail);
  } catch (const std::exception& E) {
    FRun.Tally().CountError(RestoreText("Error restoring file: "), Path, QString::fromUtf8(E.what()));
    return true;
  }
  if (Code == rsCancelled) {
    FRun.Tally().LogCancelled(false);
    return false;
  }
  if (Code == 0) {
    FRun.Tally().CountRestored(Size);
  } else {
    // Every other code goes to the context with the display path of the destination.
    FRun.CountOutcome(Path, Code, Detail, Folder.DisplayPath(DestName));
  }
  return true;
}

// Loading the zip page's source: one archive, or the archives of one name
// in a folder and its subfolders, listed for the window.
#include "restore/core/ZipLoad.h"

#include "common/AesLib.h"
#include "common/ExtSysUtils.h"
#include "common/KeldraUtils.h"
#include "common/PathUtils.h"
#include "common/StringUtils.h"
#include "engine/Containers.h"
#include "engine/ExtFileUtils.h"
#include "engine/FileErrors.h"
#include "engine/FilePropUtils.h"
#include "engine/ZipRead.h"
#include "restore/core/RestoreRunnerParts.h"

#include <QHash>

#include <algorithm>
#include <exception>

using namespace RestoreParts;

namespace {

TDateTime LocalTimeOf(TFileTime Time)
{
  TDateTime Value = 0;
  return FileTimeToLocalDateTime(Time, Value) ? Value : 0;
}

// The line of the zip page's list for an entry whose name ExtractToFolder
// refuses for the reason Why (a ".." part, a NUL), as the log shows it.
QString RefusedText(const QString& EntryName, TNameRefusal Why)
{
  return CopyErrorMessage(ceExtract, LogName(ShownName(EntryName)), NameRefusalText(Why));
}

// An entry whose name is refused, and why.
struct TRefusedEntry
{
  int Index;
  TNameRefusal Why;
};

// The entries of one folder of an archive.
struct TEntryFolder
{
  QString Path;
  std::vector<int> Entries;
};

// The file entries of Entries by folder, one item per folder in the order
// the folders come first, whatever the order in which the archive lists
// them; the entries whose names are refused in Refused. Ends early when
// Control stops.
void GroupByFolder(const TZipDirectory& Entries, const TRunControl& Control,
                   std::vector<TEntryFolder>& Folders, std::vector<TRefusedEntry>& Refused)
{
  QHash<QString, std::size_t> FolderOf;
  std::size_t Last = 0; // the folder of the entry before: mostly that of the next one too
  QString Relative;
  for (int Index = 0; Index < int(Entries.size()) && !Control.Stopped(); ++Index) {
    if (Entries.Header(std::size_t(Index)).IsDir)
      continue;
    if (TNameRefusal Why; !ConfineToFolder(QString(), Entries.Name(std::size_t(Index)), Relative, Why)) {
      Refused.push_back({Index, Why});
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
}

// Lists the files of Zip's top folder into List, as files of its folder
// SubPath: a folder of backups keeps one archive per folder. Empty files are
// files too. Whether there was any; Count counts them.
bool ListTopFiles(const TZipRead& Zip, const QString& SubPath, TFileTransferList& List, int& Count)
{
  const TZipDirectory& Entries = Zip.Directory();
  bool AnyFile = false;
  int ArchiveRef = -1; // the list keeps the directory of an archive it shows files of
  for (int Index = 0; Index < int(Entries.size()); ++Index) {
    const TZipDirEntry& Entry = Entries[std::size_t(Index)];
    if (Entry.Header->IsDir || Entry.Name.contains(u'\\'))
      continue;
    QString Dest;
    if (TNameRefusal Why; !ConfineToFolder(SubPath, Entry.Name, Dest, Why)) {
      List.AddItem(RefusedText(Entry.Name, Why), ftError, Entry.Name, QString(), 0, 0);
      continue;
    }
    if (ArchiveRef < 0)
      ArchiveRef = List.AddArchive(Zip.SharedDirectory(), SubPath);
    List.AddZipEntry(ArchiveRef, Index);
    AnyFile = true;
    ++Count;
  }
  return AnyFile;
}

} // namespace

TZipLoad::TZipLoad(TRunContext& Run) : FRun(Run), FEntries(Run) {}

void TZipLoad::LoadZipSource()
{
  TZipSource* Zip = FRun.Request().Zip.get();
  if (!Zip)
    return;
  Zip->List.Clear();
  Wipe(Zip->Password);
  Zip->DirMode = FRun.Request().ZipDir;
  const QString Folder = ParentFolder(FRun.Source());
  const QString Name = FileNameOf(FRun.Source());
  switch (CheckArchivePassword(Folder, Name)) {
  case 1:
    break;
  case 3:
    FRun.Ui().ShowError(FormatSafe(RestoreText("No matching zip archive found in\n%s"), {Folder}));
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
  FRun.Ui().Status(QString(), QString());
  if (FRun.Control().Stopped()) {
    FRun.Ui().ShowError(RestoreText("Canceled by user"));
    return;
  }
  FRun.Tally().Start();
  FRun.Tally().SetTotal(Count);
}

int TZipLoad::CheckArchivePassword(const QString& Folder, const QString& ArchiveName)
{
  TZipSource& Zip = *FRun.Request().Zip;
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
  return FRun.Keys().AskZipPassword(Prompt, false) == paOk ? 1 : 2;
}

void TZipLoad::LoadZipArchive(const QString& Folder, const QString& ArchiveName, int& Count)
{
  if (FRun.Control().Stopped())
    return;
  TFileTransferList& List = FRun.Request().Zip->List;
  const QString Path = JoinPath(Folder, ArchiveName);
  FRun.ShowStatusLine(RestoreText("File") + QStringLiteral(": ") + ArchiveName, QString());
  TFileAttributeData Data;
  (void)GetFileAttributeData(Path, Data, true); // unreadable: no time shown; opening it reports the error
  List.AddItem(ArchiveName, ftRoot, Folder, QString(), 0, 0);
  List.AddItem(QStringLiteral("./"), ftZipName, Path, QString(), LocalTimeOf(Data.LastWriteTime),
               int(Data.FileAttributes));
  std::unique_ptr<TZipRead> Zip;
  QString Detail;
  if (const int Code = FEntries.OpenArchive(Path, ArchiveName, Zip, Detail)) {
    FRun.Ui().ShowError(CopyErrorMessage(Code & 0xFFF) + QStringLiteral(": \r\n") + Path);
    return;
  }

  std::vector<TEntryFolder> Folders;
  std::vector<TRefusedEntry> Refused;
  const std::shared_ptr<const TZipDirectory> Shared = Zip->SharedDirectory();
  const TZipDirectory& Entries = *Shared;
  GroupByFolder(Entries, FRun.Control(), Folders, Refused);
  // The list keeps the directory: its files are read from it when shown.
  const int Archive = Folders.empty() ? -1 : List.AddArchive(Shared, QString());
  List.Reserve(List.Count() + int(Folders.size()) + int(Entries.size()));
  for (const TEntryFolder& Each : Folders) {
    List.AddItem(QStringLiteral("./") + Each.Path, ftDir, Each.Path, Each.Path, 0, 0, 0, 0, 0, false, false,
                 false, true);
    for (const int Index : Each.Entries)
      List.AddZipEntry(Archive, Index);
    Count += int(Each.Entries.size());
  }
  for (const auto& [Index, Why] : Refused)
    List.AddItem(RefusedText(Entries[std::size_t(Index)].Name, Why), ftError,
                 Entries[std::size_t(Index)].Name, QString(), 0, 0);
  FRun.Ui().Status(FRun.StatusLine(), FoundText(Count));
}

void TZipLoad::LoadFolderArchives(const QString& BaseFolder, const QString& ArchiveName,
                                  const QString& SubPath, int& Count)
{
  if (FRun.Control().Stopped())
    return;
  TFileTransferList& List = FRun.Request().Zip->List;
  const QString Dir = JoinPath(BaseFolder, SubPath);
  TFileAttributeData Data;
  (void)GetFileAttributeData(Dir, Data, true); // unreadable: no time shown; listing it reports the error
  if (SubPath.isEmpty())
    List.AddItem(ShortenPathText(WithTrailingDelimiter(BaseFolder), 50), ftRoot, BaseFolder, QString(), 0, 0);
  const int FolderItem = List.AddItem(QStringLiteral("./") + SubPath, ftDir, WithTrailingDelimiter(Dir),
                                      SubPath, LocalTimeOf(Data.LastWriteTime), int(Data.FileAttributes), 0,
                                      0, 0, false, false, false, true);
  FRun.ShowStatusLine(RestoreText("Directory") + QStringLiteral(": ") + ShortenPathText(Dir, 75),
                      FoundText(Count));

  bool AnyFile = false;
  bool Failed = false;
  TSearchRec F;
  for (int Found = FindFirst(JoinPath(Dir, ReplaceExtension(ArchiveName, QStringLiteral("zip"))),
                             faAnyFile & ~faDirectory, F);
       Found == 0 && !Failed && !FRun.Control().Stopped(); Found = FindNext(F)) {
    const QString Archive = JoinPath(Dir, F.Name);
    // A link in a backup is never followed; the main program's time stamp
    // file is no archive.
    if (!IsRegularFile(Archive, false) || F.Name.compare(u"$TimeStamp.keldrau", Qt::CaseInsensitive) == 0)
      continue;
    List.AddItem(Archive, ftZipName, Archive, SubPath, LocalTimeOf(F.FindData.LastWriteTime), int(F.Attr));
    std::unique_ptr<TZipRead> Zip;
    QString Detail;
    if (const int Code = FEntries.OpenArchive(Archive, ArchiveName, Zip, Detail)) {
      // This folder and those below it are left out; the list says why.
      List.AddItem(CopyErrorMessage(Code, LogName(Archive), Detail), ftError, Archive, QString(), 0, 0);
      Failed = true;
      break;
    }
    AnyFile = ListTopFiles(*Zip, SubPath, List, Count) || AnyFile;
  }
  FindClose(F);
  if (!AnyFile && !SubPath.isEmpty())
    List.SetFileType(FolderItem, ftEmpty);
  FRun.Ui().Status(FRun.StatusLine(), FoundText(Count));
  if (Failed)
    return;

  // Subfolders; a link to a folder is not entered.
  for (int Found = FindFirst(JoinPath(Dir, QStringLiteral("*")), faAnyFile, F);
       Found == 0 && !FRun.Control().Stopped(); Found = FindNext(F))
    if ((F.Attr & faDirectory) && !(F.Attr & faSymLink))
      LoadFolderArchives(BaseFolder, ArchiveName, JoinPath(SubPath, F.Name), Count);
  FindClose(F);
}

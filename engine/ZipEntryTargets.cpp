#include "engine/ZipEntryTargets.h"

#include "common/PathUtils.h"
#include "common/TextEncoding.h"
#include "common/Translate.h"
#include "engine/Containers.h"
#include "engine/FileErrors.h"
#include "engine/ZipError.h"

#include <cerrno>
#include <sys/stat.h>

TZipEntryTargets::TZipEntryTargets(const QString& ArchiveName) : FArchiveName(ArchiveName) {}

TZipEntryTargets::~TZipEntryTargets() = default;

void TZipEntryTargets::NoteSourcesIn(TDestinationTree& Dest, int Handle, int LastSegment)
{
  if (!FSourcesRead) {
    FSourcesRead = true;
    struct stat Info;
    if (fstat(Handle, &Info) == 0)
      FSources.emplace_back(Info.st_dev, Info.st_ino);
    for (int Segment = 0; Segment < LastSegment; ++Segment)
      if (stat(EncodeFileName(ZipSegmentName(FArchiveName, Segment)).constData(), &Info) == 0)
        FSources.emplace_back(Info.st_dev, Info.st_ino);
  }
  for (const auto& [Device, Inode] : FSources)
    Dest.NeverOver(Device, Inode);
}

void TZipEntryTargets::Refuse(const QString& Why)
{
  ++FRefused;
  throw EZipError(ZipErrorText(TextId("Error reading from \"%s\""), FArchiveName),
                  CopyErrorCode(ckError, ceExtract), Why);
}

void TZipEntryTargets::Confine(const QString& Name, TDestinationTree& Dest, TZipExtractJob& Job)
{
  TNameRefusal Why = nrNone;
  if (!ConfineToFolder(QString(), Name, Job.Relative, Why))
    Refuse(NameRefusalText(Why));
  // Where the destination refuses a name or folds case, the entry takes the
  // name its folder stores it under.
  Job.Relative = StoredPathIn(Dest, Job.Relative);
}

bool TZipEntryTargets::EnterFolders(const TZipDirEntry& Entry, TDestinationTree& Dest, TZipExtractJob& Job)
{
  // The folders are entered one by one without following a link, so that a
  // link already standing in the destination cannot lead the file elsewhere;
  // the file is then made through the folder entered last.
  const QString& Relative = Job.Relative;
  const bool IsDir = Entry.Header->IsDir;
  const qsizetype Slash = IsDir ? Relative.size() : Relative.lastIndexOf(u'/');
  Job.FileName = Relative.mid(Slash + 1);
  const QString Folder = Slash < 0 ? QString() : Relative.left(Slash);
  const int Error = Dest.Enter(Folder, true, Job.Folder);
  if (Error == ENAMETOOLONG)
    Refuse(FormatSafe(UnitsText("\"%s\" lies more than %u folders deep"),
                      {Entry.Name, unsigned(TDestinationTree::MaxFolderDepth)}));
  if (Error != 0) {
    // A link or a file in a folder's place is refused as a name leading
    // out would be; the message names the folder and what it is.
    const bool InTheWay = Error == ELOOP || Error == ENOTDIR;
    if (InTheWay)
      ++FRefused;
    throw EZipError(ZipErrorText(TextId("Error writing to \"%s\""), JoinPath(Dest.Root(), Relative)),
                    CopyErrorCode(ckError, InTheWay ? ceExtract : ceCreateDirectory),
                    Dest.EnterFailure(Folder, Error));
  }
  Job.Path = Job.Folder.DisplayPath(Job.FileName);
  return !IsDir;
}

void TZipEntryTargets::TakeTarget(const TZipDirEntry& Entry, TDestinationTree& Dest, TZipExtractJob& Job)
{
  // A file this run wrote stays: the later entry is the one refused. What
  // the name shows goes to the writer, which then looks no more. A name
  // the tree knows to be free needs no look.
  const bool Free = Dest.TakeFree(Job.Folder, Job.FileName);
  Job.Target = Job.Folder.Entry(Job.FileName);
  if (FJudge)
    Job.Target.SetJudge(FJudge(EntryWriteTime(*Entry.Header)));
  QString Earlier;
  if (Free)
    Job.Target.SetFoundAbsent();
  else
    Earlier = Dest.WrittenBy(Job.Folder, Job.Target);
  Job.Absent = Job.Target.FoundAbsent();
  if (!Earlier.isEmpty()) {
    ++FRefused;
    // Said once: the message names both entries and the file.
    throw EZipError(FormatSafe(UnitsText("%s was not extracted: %s was extracted to the same file \"%s\""),
                               {ZipEntryText(Entry.Name, FArchiveName), Earlier, Job.Path}),
                    CopyErrorCode(ckError, ceFileExists));
  }
}

TDestinationTree& TZipEntryTargets::FolderTree(const QString& Root)
{
  if (!FFolderTree || FFolderTree->Root() != Root) {
    auto Tree = std::make_unique<TDestinationTree>();
    if (const int Error = Tree->Open(Root, false))
      throw EZipError(ZipErrorText(TextId("Error writing to \"%s\""), Root),
                      CopyErrorCode(ckError, ceCreateDirectory), SystemErrorMessage(Error));
    FFolderTree = std::move(Tree);
  }
  return *FFolderTree;
}

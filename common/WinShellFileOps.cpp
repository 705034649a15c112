#include "common/WinShell.h"

#include "common/PathUtils.h"
#include "common/SafeWrite.h"
#include "common/TempFile.h"
#include "common/TextEncoding.h"
#include "common/WinShellTrash.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

struct TFd
{
  int Fd;
  explicit TFd(int Fd) : Fd(Fd) {}
  ~TFd()
  {
    if (Fd >= 0)
      close(Fd);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
};

QByteArray Child(const QByteArray& Folder, const QByteArray& Name)
{
  return Folder.endsWith('/') ? Folder + Name : Folder + '/' + Name;
}

QByteArray ParentOf(const QByteArray& Path)
{
  const qsizetype Cut = Path.lastIndexOf('/');
  return Cut <= 0 ? QByteArray("/") : Path.left(Cut);
}

// The names in a folder, "." and ".." left out; the folder itself is not
// followed when it is a link.
int ListFolder(const QByteArray& Folder, std::vector<QByteArray>& Names)
{
  const int Fd = open(Folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (Fd < 0)
    return errno;
  DIR* Dir = fdopendir(Fd);
  if (!Dir) {
    const int Error = errno;
    close(Fd);
    return Error;
  }
  int Error = 0;
  while (true) {
    errno = 0;
    const dirent* Entry = readdir(Dir);
    if (!Entry) {
      Error = errno;
      break;
    }
    if (strcmp(Entry->d_name, ".") != 0 && strcmp(Entry->d_name, "..") != 0)
      Names.emplace_back(Entry->d_name);
  }
  closedir(Dir);
  return Error;
}

// Op on each entry of the folder Source and its namesake in Dest, up to the
// first error, which is the answer.
template <class TOp> int ForEachEntry(const QByteArray& Source, const QByteArray& Dest, TOp&& Op)
{
  std::vector<QByteArray> Names;
  if (const int Error = ListFolder(Source, Names))
    return Error;
  for (const QByteArray& Name : Names)
    if (const int Error = Op(Child(Source, Name), Child(Dest, Name)))
      return Error;
  return 0;
}

// Path made absolute-clean: '//' collapsed, trailing '/' dropped. EINVAL for
// an empty or relative path and for "." or ".." components.
[[nodiscard]] int CleanPath(const QString& Path, QString& Clean)
{
  if (!Path.startsWith(u'/'))
    return EINVAL;
  const QStringList Parts = Path.split(u'/', Qt::SkipEmptyParts);
  for (const QString& Part : Parts)
    if (Part == u"." || Part == u"..")
      return EINVAL;
  Clean = u'/' + Parts.join(u'/');
  return 0;
}

// Where a clean path lies once the links of its folders are resolved; the
// last component is kept as it is, so a link names itself. Empty when the
// parent folder does not exist.
QString PhysicalPath(const QString& Clean)
{
  if (Clean == u"/")
    return Clean;
  const qsizetype Cut = Clean.lastIndexOf(u'/');
  const QString Folder = Cut == 0 ? QStringLiteral("/") : Clean.left(Cut);
  struct stat Info;
  if (stat(EncodeFileName(Folder).constData(), &Info) != 0)
    return QString();
  const QString Parent = ResolvedDiskPath(Folder);
  return (Parent == u"/" ? Parent : Parent + u'/') + Clean.mid(Cut + 1);
}

// Path made clean (CleanPath) and where it lies (PhysicalPath): EINVAL for
// its form, ENOENT when its folder does not exist.
[[nodiscard]] int LocatePath(const QString& Path, QString& Clean, QString& Physical)
{
  if (const int Error = CleanPath(Path, Clean))
    return Error;
  Physical = PhysicalPath(Clean);
  return Physical.isEmpty() ? ENOENT : 0;
}

// The root, a top-level folder, the home folder or a folder that holds it,
// named Clean or lying at Physical.
bool IsProtected(const QString& Clean, const QString& Physical)
{
  const QString Home = QFileInfo(KnownFolderPath(FOLDERID_Profile)).canonicalFilePath();
  return Clean.count(u'/') < 2 || Physical.count(u'/') < 2 || (!Home.isEmpty() && IsInFolder(Physical, Home));
}

// Checks a path that is to be deleted or moved away: EINVAL for its form,
// EPERM for the root, a top-level folder, the home folder and the folders
// that hold it, ENOENT when it does not exist.
[[nodiscard]] int CheckRemovable(const QString& Path, QByteArray& Encoded)
{
  QString Clean, Physical;
  if (const int Error = LocatePath(Path, Clean, Physical))
    return Error;
  if (IsProtected(Clean, Physical))
    return EPERM;
  Encoded = EncodeFileName(Clean);
  struct stat Info;
  return lstat(Encoded.constData(), &Info) == 0 ? 0 : errno;
}

// Copies a whole tree. A file or link of a new name is made whole under that
// name at once: a file grows unnamed where the file system allows it (a
// killed copy leaves no temporary behind) and takes its name complete. One
// that replaces a file waits beside it, named, until Commit renames it into
// place. Discard takes back all that was done.
class TTreeCopy
{
public:
  explicit TTreeCopy(const TCopyWatch& Watch = {}) : FWatch(Watch) {}
  int Copy(const QByteArray& Source, const QByteArray& Dest);
  int Commit();
  void Discard();

private:
  // A replacing file waits in File (detached, so that a large tree does not
  // hold a descriptor per file), a replacing link under the name LinkTemp;
  // a new one is Placed at once.
  struct TItem
  {
    TTempFile File;
    QByteArray LinkTemp;
    QByteArray Final;
    bool Replaces;
    bool Placed;
  };
  std::vector<std::pair<QByteArray, mode_t>> FCreatedFolders;
  std::vector<TItem> FItems;
  TCopyWatch FWatch;

  bool Stopped() const { return FWatch.Stop && FWatch.Stop->load(std::memory_order_relaxed); }
  void Count(off_t Bytes) const
  {
    if (FWatch.Copied)
      FWatch.Copied->fetch_add(Bytes, std::memory_order_relaxed);
  }
  int CopyData(int In, int Out, off_t& Copied) const;
  int CopyFile(const QByteArray& Source, const QByteArray& Dest, bool Replaces, TTempFile& Temp) const;
  static int CopyLink(const QByteArray& Source, const QByteArray& Dest, bool Replaces, QByteArray& Temp);
};

int TTreeCopy::Copy(const QByteArray& Source, const QByteArray& Dest)
{
  if (Stopped())
    return ECANCELED;
  struct stat From, To;
  if (lstat(Source.constData(), &From) != 0)
    return errno;
  const bool Exists = lstat(Dest.constData(), &To) == 0;
  if (!Exists && errno != ENOENT)
    return errno;
  if (S_ISDIR(From.st_mode)) {
    if (Exists && !S_ISDIR(To.st_mode))
      return ENOTDIR;
    if (!Exists) {
      // Made writable for the copy; the mode of the source follows at commit.
      if (mkdir(Dest.constData(), 0700) != 0)
        return errno;
      FCreatedFolders.emplace_back(Dest, From.st_mode & 0777);
    }
    return ForEachEntry(Source, Dest,
                        [this](const QByteArray& From, const QByteArray& Into) { return Copy(From, Into); });
  }
  if (Exists && S_ISDIR(To.st_mode))
    return EISDIR;
  TTempFile File;
  QByteArray LinkTemp;
  int Error = ENOTSUP;
  if (S_ISREG(From.st_mode))
    Error = CopyFile(Source, Dest, Exists, File);
  else if (S_ISLNK(From.st_mode))
    Error = CopyLink(Source, Dest, Exists, LinkTemp);
  if (!Error)
    FItems.push_back({Exists ? std::move(File) : TTempFile(), LinkTemp, Dest, Exists, !Exists});
  return Error;
}

int TTreeCopy::CopyData(int In, int Out, off_t& Copied) const
{
  // A watched copy goes in pieces small enough to be stopped and shown.
  const size_t Piece = FWatch.Copied || FWatch.Stop ? size_t(4) << 20 : size_t(1) << 30;
  Copied = 0;
  while (true) {
    if (Stopped())
      return ECANCELED;
    const ssize_t Done = copy_file_range(In, nullptr, Out, nullptr, Piece, 0);
    if (Done > 0) {
      Copied += Done;
      Count(Done);
      continue;
    }
    if (Done == 0)
      return 0;
    if (errno == EINTR)
      continue;
    if (Copied > 0 || (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP))
      return errno;
    break;
  }
  // File systems that cannot copy between each other in the kernel.
  std::vector<char> Buffer(512 * 1024);
  while (true) {
    if (Stopped())
      return ECANCELED;
    const ssize_t Got = read(In, Buffer.data(), Buffer.size());
    if (Got < 0 && errno == EINTR)
      continue;
    if (Got < 0)
      return errno;
    if (Got == 0)
      return 0;
    if (const int Error = WriteAll(Out, Buffer.data(), size_t(Got)))
      return Error;
    Copied += Got;
    Count(Got);
  }
}

int TTreeCopy::CopyFile(const QByteArray& Source, const QByteArray& Dest, bool Replaces,
                        TTempFile& Temp) const
{
  TFd In(open(Source.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat From;
  if (In.Fd < 0 || fstat(In.Fd, &From) != 0)
    return errno;
  if (!S_ISREG(From.st_mode))
    return ENOTSUP;
  if (const int Error = Temp.Create(Dest, Replaces))
    return Error;
  const int Out = Temp.Fd();
  off_t Copied = 0;
  int Error = CopyData(In.Fd, Out, Copied);
  struct stat To;
  if (!Error && fstat(Out, &To) != 0)
    Error = errno;
  // The copy must hold every byte the source had.
  if (!Error && (Copied != From.st_size || To.st_size != From.st_size))
    Error = EIO;
  const timespec Times[2] = {From.st_atim, From.st_mtim};
  if (!Error && (fchmod(Out, From.st_mode & 0777) != 0 || futimens(Out, Times) != 0))
    Error = errno;
  if (Error)
    return Error;
  // A new name is taken by the whole file, and only while nothing holds it.
  return Replaces ? Temp.Detach() : Temp.Commit(false);
}

int TTreeCopy::CopyLink(const QByteArray& Source, const QByteArray& Dest, bool Replaces, QByteArray& Temp)
{
  QByteArray Target(PATH_MAX, '\0');
  const ssize_t Size = readlink(Source.constData(), Target.data(), size_t(Target.size()));
  if (Size < 0)
    return errno;
  if (Size == Target.size())
    return ENAMETOOLONG;
  Target.truncate(Size);
  // A link is made whole in one step: a new one under its own name.
  if (!Replaces)
    return symlink(Target.constData(), Dest.constData()) == 0 ? 0 : errno;
  for (int Attempt = 0; Attempt < 100; ++Attempt) {
    Temp = Child(ParentOf(Dest), ".keldra." + QByteArray::number(QRandomGenerator::global()->generate(), 16));
    if (symlink(Target.constData(), Temp.constData()) == 0)
      return 0;
    if (errno != EEXIST)
      break;
  }
  const int Error = errno;
  Temp.clear();
  return Error;
}

int TTreeCopy::Commit()
{
  for (TItem& Item : FItems) {
    if (Item.Placed)
      continue;
    if (Item.LinkTemp.isEmpty()) {
      if (const int Error = Item.File.Commit(true))
        return Error;
    } else if (rename(Item.LinkTemp.constData(), Item.Final.constData()) != 0) {
      return errno;
    }
    Item.Placed = true;
  }
  // Inner folders first, so a folder that loses its write right comes last.
  for (auto Folder = FCreatedFolders.rbegin(); Folder != FCreatedFolders.rend(); ++Folder)
    if (chmod(Folder->first.constData(), Folder->second) != 0)
      return errno;
  return 0;
}

void TTreeCopy::Discard()
{
  for (TItem& Item : FItems)
    if (!Item.Placed && Item.LinkTemp.isEmpty())
      Item.File.Discard();
    else if (!Item.Placed)
      unlink(Item.LinkTemp.constData());
    else if (!Item.Replaces)
      unlink(Item.Final.constData());
  for (auto Folder = FCreatedFolders.rbegin(); Folder != FCreatedFolders.rend(); ++Folder)
    rmdir(Folder->first.constData());
}

// The error a move or copy of Source onto Dest would meet: a folder onto a
// non-folder or the other way round. Links count as non-folders.
[[nodiscard]] int FindConflict(const QByteArray& Source, const QByteArray& Dest)
{
  struct stat From, To;
  if (lstat(Source.constData(), &From) != 0)
    return errno;
  if (lstat(Dest.constData(), &To) != 0)
    return errno == ENOENT ? 0 : errno;
  if (S_ISDIR(From.st_mode) != S_ISDIR(To.st_mode))
    return S_ISDIR(From.st_mode) ? ENOTDIR : EISDIR;
  if (!S_ISDIR(From.st_mode))
    return 0;
  return ForEachEntry(Source, Dest, FindConflict);
}

// Moves by renaming, merging a folder into an existing one entry by entry.
// Moved tells whether anything was moved, so that EXDEV on the first rename
// can still turn into a copy.
[[nodiscard]] int MoveByRename(const QByteArray& Source, const QByteArray& Dest, bool& Moved)
{
  struct stat From, To;
  if (lstat(Source.constData(), &From) != 0)
    return errno;
  if (lstat(Dest.constData(), &To) == 0 && S_ISDIR(From.st_mode) && S_ISDIR(To.st_mode)) {
    if (const int Error =
            ForEachEntry(Source, Dest, [&Moved](const QByteArray& From, const QByteArray& Into) {
              return MoveByRename(From, Into, Moved);
            }))
      return Error;
    if (rmdir(Source.constData()) != 0)
      return errno;
    Moved = true;
    return 0;
  }
  if (rename(Source.constData(), Dest.constData()) != 0)
    return errno;
  Moved = true;
  return 0;
}

[[nodiscard]] int CopyTree(const QByteArray& Source, const QByteArray& Dest, const TCopyWatch& Watch = {})
{
  TTreeCopy Copy(Watch);
  int Error = Copy.Copy(Source, Dest);
  if (!Error)
    Error = Copy.Commit();
  if (Error)
    Copy.Discard();
  return Error;
}

// Checks Dest and that it does not lie in Source.
[[nodiscard]] int PrepareDest(const QString& Source, const QString& Dest, QByteArray& Encoded)
{
  QString Clean, Physical;
  if (const int Error = LocatePath(Dest, Clean, Physical))
    return Error;
  if (IsInFolder(PhysicalPath(Source), Physical) || LiesInFolderOnDisk(Source, Clean))
    return EINVAL;
  Encoded = EncodeFileName(Clean);
  return 0;
}

[[nodiscard]] int MoveItem(const QString& Source, const QString& Dest)
{
  QByteArray From, To;
  if (const int Error = CheckRemovable(Source, From))
    return Error;
  if (const int Error = PrepareDest(DecodeFileName(From), Dest, To))
    return Error;
  if (const int Error = FindConflict(From, To))
    return Error;
  bool Moved = false;
  const int RenameError = MoveByRename(From, To, Moved);
  if (RenameError != EXDEV || Moved)
    return RenameError;
  if (const int Error = CopyTree(From, To))
    return Error;
  // The copy must be on disk before the source goes.
  TFd Folder(open(ParentOf(To).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (Folder.Fd < 0 || syncfs(Folder.Fd) != 0)
    return errno;
  std::error_code Failure;
  std::filesystem::remove_all(From.toStdString(), Failure);
  return Failure.value();
}

[[nodiscard]] int CopyItem(const QString& Source, const QString& Dest, const TCopyWatch& Watch = {})
{
  QString Clean;
  QByteArray To;
  if (const int Error = CleanPath(Source, Clean))
    return Error;
  if (const int Error = PrepareDest(Clean, Dest, To))
    return Error;
  return CopyTree(EncodeFileName(Clean), To, Watch);
}

[[nodiscard]] int DeleteItem(const QString& Folder, bool ToTrash)
{
  QByteArray Path;
  if (const int Error = CheckRemovable(Folder, Path))
    return Error;
  if (ToTrash)
    return MoveToTrash(Path);
  // remove_all deletes links themselves and never descends through them.
  std::error_code Failure;
  std::filesystem::remove_all(Path.toStdString(), Failure);
  return Failure.value();
}

} // namespace

int FileOperationRun(const QString& Source, const QString& Dest, int Operation, std::uint32_t Flags)
{
  switch (Operation) {
  case FO_DELETE:
    return DeleteItem(Source, (Flags & FOF_ALLOWUNDO) != 0);
  case FO_COPY:
    return CopyItem(Source, Dest);
  default:
    return MoveItem(Source, Dest);
  }
}

int FileOperationMove(const QString& Source, const QString& Dest)
{
  return FileOperationRun(Source, Dest, FO_MOVE, 0);
}

int FileOperationCopy(const QString& Source, const QString& Dest, const TCopyWatch& Watch)
{
  return CopyItem(Source, Dest, Watch);
}

bool IsProtectedPath(const QString& Path)
{
  QString Clean;
  if (CleanPath(Path, Clean) != 0)
    return true;
  const QString Physical = PhysicalPath(Clean);
  return IsProtected(Clean, Physical.isEmpty() ? Clean : Physical);
}

int FileOperationDeleteFolder(const QString& Folder, bool ToRecycleBin)
{
  return FileOperationRun(Folder, QString(), FO_DELETE, ToRecycleBin ? FOF_ALLOWUNDO : 0);
}

#include "common/WinShellTrash.h"

#include "common/FileUtils.h"
#include "common/SafeWrite.h"
#include "common/TextEncoding.h"
#include "common/WinShell.h"


#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int FolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

QByteArray ParentOf(const QByteArray& Path)
{
  const qsizetype Cut = Path.lastIndexOf('/');
  return Cut <= 0 ? QByteArray("/") : Path.left(Cut);
}

// Makes Path and the folders above it that are missing, mode 0700 like the
// base folders of the user's data.
[[nodiscard]] int MakeFolders(const QByteArray& Path)
{
  if (mkdir(Path.constData(), 0700) == 0 || errno == EEXIST)
    return 0;
  if (errno != ENOENT || Path == ParentOf(Path))
    return errno;
  if (const int Error = MakeFolders(ParentOf(Path)))
    return Error;
  return mkdir(Path.constData(), 0700) == 0 || errno == EEXIST ? 0 : errno;
}

// The device that holds Path, or would hold it once made: that of the
// nearest existing folder above it.
[[nodiscard]] bool DeviceOf(QByteArray Path, dev_t& Device)
{
  struct stat Info;
  while (stat(Path.constData(), &Info) != 0) {
    if ((errno != ENOENT && errno != ENOTDIR) || Path == "/")
      return false;
    Path = ParentOf(Path);
  }
  Device = Info.st_dev;
  return true;
}

// The mount point of the file system Device that holds the resolved path
// Physical: the highest folder above it that is still on Device.
QByteArray TopFolderOf(const QByteArray& Physical, dev_t Device)
{
  QByteArray Top = ParentOf(Physical);
  struct stat Info;
  while (Top != "/" && stat(ParentOf(Top).constData(), &Info) == 0 && Info.st_dev == Device)
    Top = ParentOf(Top);
  return Top;
}

// Opens the folder Name in Parent, made with mode 0700 when missing. Other
// users may write into Parent, so a link is never followed and the folder
// must belong to this user.
[[nodiscard]] int OpenOwnFolder(int Parent, const QByteArray& Name, TUniqueFd& Folder)
{
  if (mkdirat(Parent, Name.constData(), 0700) != 0 && errno != EEXIST)
    return errno;
  Folder = TUniqueFd(openat(Parent, Name.constData(), FolderFlags | O_NOFOLLOW));
  struct stat Info;
  if (!Folder.IsValid() || fstat(Folder.Get(), &Info) != 0)
    return errno;
  return Info.st_uid == geteuid() ? 0 : EACCES;
}

// The trash for an item whose resolved path is Physical and whose folder
// lies on Device, and the path its info file records.
[[nodiscard]] int OpenTrashFor(const QByteArray& Physical, dev_t Device, TUniqueFd& Trash,
                               QByteArray& Original)
{
  const QString DataHome = KnownFolderPath(FOLDERID_LocalAppData);
  dev_t HomeDevice;
  if (!DataHome.isEmpty()) {
    const QByteArray Home = EncodeFileName(DataHome) + "/Trash";
    if (DeviceOf(Home, HomeDevice) && HomeDevice == Device) {
      if (const int Error = MakeFolders(Home))
        return Error;
      Trash = TUniqueFd(open(Home.constData(), FolderFlags));
      if (!Trash.IsValid())
        return errno;
      Original = Physical;
      return 0;
    }
  }

  const QByteArray Top = TopFolderOf(Physical, Device);
  const TUniqueFd TopFd(open(Top.constData(), FolderFlags));
  if (!TopFd.IsValid())
    return errno;
  const QByteArray Uid = QByteArray::number(getuid());
  // The shared trash counts only when it is a sticky folder, so that no user
  // can remove or replace another user's folder in it.
  const TUniqueFd Shared(openat(TopFd.Get(), ".Trash", FolderFlags | O_NOFOLLOW));
  struct stat Info;
  const bool UseShared = Shared.IsValid() && fstat(Shared.Get(), &Info) == 0 && (Info.st_mode & S_ISVTX) &&
                         OpenOwnFolder(Shared.Get(), Uid, Trash) == 0;
  if (const int Error = UseShared ? 0 : OpenOwnFolder(TopFd.Get(), ".Trash-" + Uid, Trash))
    return Error;
  if (fstat(Trash.Get(), &Info) != 0)
    return errno;
  if (Info.st_dev != Device)
    return EXDEV;
  Original = Physical.mid(Top == "/" ? 1 : Top.size() + 1);
  return 0;
}

// The text of an info file: the path percent-encoded byte by byte, so that
// any name (a '%', a line break, bytes of any encoding) reads back exactly,
// and the local time of deletion.
QByteArray InfoText(const QByteArray& Original)
{
  const time_t Now = time(nullptr);
  tm Local;
  char Date[32];
  localtime_r(&Now, &Local);
  strftime(Date, sizeof Date, "%Y-%m-%dT%H:%M:%S", &Local);
  return "[Trash Info]\nPath=" + Original.toPercentEncoding("/") + "\nDeletionDate=" + Date + '\n';
}

// Renames without replacing anything: EEXIST when To is taken.
[[nodiscard]] int RenameNoReplace(int FromFolder, const QByteArray& From, int ToFolder, const QByteArray& To)
{
  if (renameat2(FromFolder, From.constData(), ToFolder, To.constData(), RENAME_NOREPLACE) == 0)
    return 0;
  if (errno != EINVAL)
    return errno;
  // A file system that cannot refuse to replace; a real EINVAL (a folder
  // into itself) comes back from the plain rename.
  struct stat Info;
  if (fstatat(ToFolder, To.constData(), &Info, AT_SYMLINK_NOFOLLOW) == 0)
    return EEXIST;
  return renameat(FromFolder, From.constData(), ToFolder, To.constData()) == 0 ? 0 : errno;
}

// Writes the info file under the first free name (Name, Name.2, ...) and then
// moves the item to files/ under the same name. A name taken in either folder
// moves on to the next; every other failure ends at once.
[[nodiscard]] int PlaceInTrash(int FromFolder, const QByteArray& Name, int Files, int Info,
                               const QByteArray& Text)
{
  for (int Number = 1;; ++Number) {
    const QByteArray TrashName = Number == 1 ? Name : Name + '.' + QByteArray::number(Number);
    const QByteArray InfoName = TrashName + ".trashinfo";
    TUniqueFd Out(
        openat(Info, InfoName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!Out.IsValid()) {
      if (errno == EEXIST)
        continue;
      return errno;
    }
    int Error = WriteAll(Out.Get(), Text.constData(), size_t(Text.size()));
    if (const int CloseError = Out.Close(); !Error)
      Error = CloseError;
    if (!Error)
      Error = RenameNoReplace(FromFolder, Name, Files, TrashName);
    if (!Error)
      return 0;
    unlinkat(Info, InfoName.constData(), 0);
    if (Error != EEXIST)
      return Error;
  }
}

} // namespace

int MoveToTrash(const QByteArray& Path)
{
  const QByteArray Parent = ParentOf(Path);
  const QByteArray Name = Path.mid(Path.lastIndexOf('/') + 1);
  const TUniqueFd From(open(Parent.constData(), FolderFlags));
  struct stat Folder, Item;
  if (!From.IsValid() || fstat(From.Get(), &Folder) != 0 ||
      fstatat(From.Get(), Name.constData(), &Item, AT_SYMLINK_NOFOLLOW) != 0)
    return errno;
  const std::unique_ptr<char, decltype(&free)> Resolved(realpath(Parent.constData(), nullptr), &free);
  if (!Resolved)
    return errno;
  QByteArray Physical(Resolved.get());
  if (!Physical.endsWith('/'))
    Physical += '/';
  Physical += Name;

  TUniqueFd Trash, Files, Info;
  QByteArray Original;
  if (const int Error = OpenTrashFor(Physical, Folder.st_dev, Trash, Original))
    return Error;
  if (const int Error = OpenOwnFolder(Trash.Get(), "files", Files))
    return Error;
  if (const int Error = OpenOwnFolder(Trash.Get(), "info", Info))
    return Error;
  return PlaceInTrash(From.Get(), Name, Files.Get(), Info.Get(), InfoText(Original));
}

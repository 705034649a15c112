#include "common/TempFile.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <vector>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The numbers a temporary name takes: as many writers of one target at a
// time, dead or alive.
constexpr int MaxNames = 100;

std::atomic<int> NamedOnlyState{-1};

QByteArray NameAt(const QByteArray& Prefix, int Number)
{
  return Prefix + QByteArray::number(Number);
}

// ".<name>.keldra-" beside Target, the name cut (at a character boundary)
// so that the numbered name still fits a file name.
QByteArray TempPrefix(const QByteArray& Target)
{
  constexpr qsizetype NameMax = 255;
  constexpr qsizetype Added = 11; // ".", ".keldra-", two digits
  const qsizetype Slash = Target.lastIndexOf('/');
  QByteArray Name = Target.mid(Slash + 1);
  if (Name.size() > NameMax - Added) {
    qsizetype Cut = NameMax - Added;
    while (Cut > 0 && (static_cast<unsigned char>(Name[Cut]) & 0xC0) == 0x80)
      --Cut;
    Name.truncate(Cut);
  }
  return Target.left(Slash + 1) + '.' + Name + ".keldra-";
}

QByteArray FolderOf(const QByteArray& Target)
{
  const qsizetype Slash = Target.lastIndexOf('/');
  return Slash < 0 ? QByteArray(".") : Slash == 0 ? QByteArray("/") : Target.left(Slash);
}

QByteArray FdPath(int Fd)
{
  return "/proc/self/fd/" + QByteArray::number(Fd);
}

bool SameFile(const struct stat& A, const struct stat& B)
{
  return A.st_dev == B.st_dev && A.st_ino == B.st_ino;
}

// Whether Path still names the file open as Fd.
bool StillNamed(int Fd, const QByteArray& Path)
{
  struct stat Open, Named;
  return fstat(Fd, &Open) == 0 && lstat(Path.constData(), &Named) == 0 && SameFile(Open, Named);
}

enum TProbe
{
  prAbsent,
  prRemoved,
  prKept
};

// Removes the temporary file Path when its writer is gone: a regular file
// whose lock can be taken. The lock is held while the name is checked and
// removed, so a writer that takes the name meanwhile finds its file gone
// (it checks after locking) and a live writer's file is never touched.
TProbe RemoveIfStale(const QByteArray& Path)
{
  TUniqueFd Fd(open(Path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!Fd.IsValid())
    return errno == ENOENT ? prAbsent : prKept;
  struct stat Info;
  if (fstat(Fd.Get(), &Info) != 0 || !S_ISREG(Info.st_mode) || flock(Fd.Get(), LOCK_EX | LOCK_NB) != 0)
    return prKept;
  if (StillNamed(Fd.Get(), Path))
    unlink(Path.constData());
  return prRemoved;
}

// RemoveIfStale for the entry Name of the folder Folder.
void RemoveIfStaleAt(int Folder, const char* Name)
{
  TUniqueFd Fd(openat(Folder, Name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat Info, Named;
  if (!Fd.IsValid() || fstat(Fd.Get(), &Info) != 0 || !S_ISREG(Info.st_mode) ||
      flock(Fd.Get(), LOCK_EX | LOCK_NB) != 0)
    return;
  if (fstatat(Folder, Name, &Named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(Info, Named))
    unlinkat(Folder, Name, 0);
}

// Whether Name is a temporary name: "." + a name + ".keldra-" + a number
// below MaxNames.
bool IsTemporaryName(const char* Name)
{
  static constexpr char Marker[] = ".keldra-";
  const size_t Length = strlen(Name);
  if (Name[0] != '.')
    return false;
  size_t Digits = 0;
  while (Digits < Length && Name[Length - 1 - Digits] >= '0' && Name[Length - 1 - Digits] <= '9')
    ++Digits;
  const size_t MarkerLength = sizeof Marker - 1;
  if (Digits == 0 || Digits > 2 || Length < 2 + MarkerLength + Digits)
    return false;
  return memcmp(Name + Length - Digits - MarkerLength, Marker, MarkerLength) == 0 && atoi(Name + Length - Digits) < MaxNames;
}

// Removes the stale temporary files of one target, up to the first free
// number.
void RemoveStale(const QByteArray& Prefix)
{
  for (int Number = 0; Number < MaxNames; ++Number)
    if (RemoveIfStale(NameAt(Prefix, Number)) == prAbsent)
      return;
}

// The lock that tells a live writer's file from a dead one's. File systems
// without locks keep their temporary files unlocked; as nobody can take
// their lock either, they are never taken for stale.
[[nodiscard]] bool TakeLock(int Fd)
{
  return flock(Fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
}

} // namespace

void RemoveStaleTemporaries(int Folder)
{
  // The names first, then the removals: the listing is not changed under
  // its reader.
  TUniqueFd Copy(fcntl(Folder, F_DUPFD_CLOEXEC, 0));
  DIR* Dir = Copy.IsValid() ? fdopendir(Copy.Get()) : nullptr;
  if (!Dir)
    return;
  (void)Copy.Release();
  std::vector<std::string> Names;
  while (const dirent* Entry = readdir(Dir))
    if (IsTemporaryName(Entry->d_name))
      Names.emplace_back(Entry->d_name);
  closedir(Dir);
  for (const std::string& Name : Names)
    RemoveIfStaleAt(Folder, Name.c_str());
}

bool TTempFile::NamedOnly()
{
  int State = NamedOnlyState.load();
  if (State < 0) {
    const char* Value = std::getenv("KELDRA_NO_TMPFILE");
    State = Value && std::strcmp(Value, "1") == 0 ? 1 : 0;
    int Unset = -1;
    NamedOnlyState.compare_exchange_strong(Unset, State);
    State = NamedOnlyState.load();
  }
  return State != 0;
}

void TTempFile::SetNamedOnly(bool NamedOnly)
{
  NamedOnlyState.store(NamedOnly ? 1 : 0);
}

TTempFile::TTempFile(TTempFile&& Other) noexcept
    : FTarget(std::move(Other.FTarget)), FPrefix(std::move(Other.FPrefix)), FName(std::move(Other.FName)),
      FFd(std::move(Other.FFd)), FDevice(Other.FDevice), FInode(Other.FInode), FChanged(Other.FChanged),
      FFlushed(Other.FFlushed), FCommitted(Other.FCommitted)
{
  Other.FName.clear();
  Other.FCommitted = true;
}

TTempFile& TTempFile::operator=(TTempFile&& Other) noexcept
{
  if (this != &Other) {
    Discard();
    FTarget = std::move(Other.FTarget);
    FPrefix = std::move(Other.FPrefix);
    FName = std::move(Other.FName);
    FFd = std::move(Other.FFd);
    FDevice = Other.FDevice;
    FInode = Other.FInode;
    FChanged = Other.FChanged;
    FFlushed = Other.FFlushed;
    FCommitted = Other.FCommitted;
    Other.FName.clear();
    Other.FCommitted = true;
  }
  return *this;
}

int TTempFile::Create(const QByteArray& Target, bool Named, mode_t Mode)
{
  Discard();
  FTarget = Target;
  FMode = Mode;
  FPrefix = TempPrefix(Target);
  FName.clear();
  FFlushed = false;
  FCommitted = false;
  if (Target.isEmpty() || Target.endsWith('/'))
    return EISDIR;
  RemoveStale(FPrefix);
  if (!Named && !NamedOnly()) {
    FFd = TUniqueFd(open(FolderOf(Target).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, FMode));
    if (FFd.IsValid()) {
      // Locked from the start, so that the name Commit gives it for a moment
      // is never taken for a dead writer's.
      (void)TakeLock(FFd.Get());
      return 0;
    }
    // EISDIR: a kernel that does not know O_TMPFILE.
    if (errno != EOPNOTSUPP && errno != EISDIR)
      return errno;
  }
  return CreateNamed();
}

int TTempFile::CreateNamed()
{
  for (int Number = 0; Number < MaxNames; ++Number) {
    const QByteArray Path = NameAt(FPrefix, Number);
    TUniqueFd Fd(open(Path.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, FMode));
    if (!Fd.IsValid()) {
      if (errno == EEXIST)
        continue;
      return errno;
    }
    // Another writer that took this file for stale before it was locked
    // holds the lock or has removed it: the next number then.
    struct stat Info;
    if (!TakeLock(Fd.Get()) || fstat(Fd.Get(), &Info) != 0 || Info.st_nlink == 0)
      continue;
    FFd = std::move(Fd);
    FName = Path;
    return 0;
  }
  return EEXIST;
}

QByteArray TTempFile::OpenPath() const
{
  return FFd.IsValid() ? FdPath(FFd.Get()) : FName;
}

int TTempFile::Flush()
{
  if (FFlushed || !FFd.IsValid())
    return 0;
  // Every close(2) of a descriptor reports delayed write errors, a
  // duplicate's as well.
  TUniqueFd Copy(fcntl(FFd.Get(), F_DUPFD_CLOEXEC, 0));
  if (!Copy.IsValid())
    return errno;
  if (const int Error = Copy.Close())
    return Error;
  FFlushed = true;
  return 0;
}

int TTempFile::LinkTo(const QByteArray& Path) const
{
  if (linkat(AT_FDCWD, FdPath(FFd.Get()).constData(), AT_FDCWD, Path.constData(), AT_SYMLINK_FOLLOW) == 0)
    return 0;
  const int Error = errno;
  // Without /proc: AT_EMPTY_PATH, which needs a privilege on older kernels.
  if (Error == ENOENT && linkat(FFd.Get(), "", AT_FDCWD, Path.constData(), AT_EMPTY_PATH) == 0)
    return 0;
  return Error;
}

int TTempFile::Link()
{
  if (!FName.isEmpty())
    return 0;
  if (!FFd.IsValid())
    return EBADF;
  for (int Number = 0; Number < MaxNames; ++Number) {
    const QByteArray Path = NameAt(FPrefix, Number);
    const int Error = LinkTo(Path);
    if (Error == 0) {
      FName = Path;
      return 0;
    }
    if (Error != EEXIST)
      return Error;
  }
  return EEXIST;
}

int TTempFile::Detach()
{
  if (const int Error = Link())
    return Error;
  struct stat Info;
  if (fstat(FFd.Get(), &Info) != 0)
    return errno;
  FDevice = Info.st_dev;
  FInode = Info.st_ino;
  FChanged = Info.st_ctim;
  FFlushed = true;
  return FFd.Close();
}

// Opens and locks the detached file again, checking that its name still
// holds it: another writer of the same target may have taken it for stale.
int TTempFile::Reclaim(TUniqueFd& Held) const
{
  Held = TUniqueFd(open(FName.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat Info;
  if (!Held.IsValid() || fstat(Held.Get(), &Info) != 0)
    return errno;
  if (Info.st_dev != FDevice || Info.st_ino != FInode || Info.st_ctim.tv_sec != FChanged.tv_sec ||
      Info.st_ctim.tv_nsec != FChanged.tv_nsec)
    return ENOENT;
  return TakeLock(Held.Get()) ? 0 : EBUSY;
}

int TTempFile::Commit(bool Replace)
{
  if (FCommitted)
    return 0;
  TUniqueFd Detached;
  if (FFd.IsValid()) {
    if (const int Error = Flush())
      return Error;
  } else if (FName.isEmpty()) {
    return EBADF;
  } else if (const int Error = Reclaim(Detached)) {
    return Error;
  }
  int Error = 0;
  if (FName.isEmpty() && !Replace) {
    // An unnamed file takes the target's name in one step, which fails
    // where the target exists.
    Error = LinkTo(FTarget);
  } else if ((Error = Link()) == 0) {
    if (Replace) {
      if (rename(FName.constData(), FTarget.constData()) != 0)
        Error = errno;
    } else if (renameat2(AT_FDCWD, FName.constData(), AT_FDCWD, FTarget.constData(), RENAME_NOREPLACE) != 0) {
      Error = errno;
      // File systems without the flag: the same test, not atomic.
      struct stat Existing;
      if (Error == EINVAL && lstat(FTarget.constData(), &Existing) == 0)
        Error = EEXIST;
      else if (Error == EINVAL)
        Error = rename(FName.constData(), FTarget.constData()) == 0 ? 0 : errno;
    }
  }
  if (Error)
    return Error;
  FCommitted = true;
  FName.clear();
  // The data were flushed: what close says no longer matters.
  (void)FFd.Close();
  return 0;
}

void TTempFile::Discard()
{
  if (FCommitted) {
    (void)FFd.Close();
    return;
  }
  if (!FName.isEmpty()) {
    TUniqueFd Detached;
    // The name goes while the lock is held.
    if (FFd.IsValid() || Reclaim(Detached) == 0)
      unlink(FName.constData());
    FName.clear();
  }
  (void)FFd.Close();
  FCommitted = true;
}

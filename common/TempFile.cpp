#include "common/TempFile.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <mutex>
#include <fcntl.h>
#include <string>
#include <vector>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace {

// The numbers a temporary name takes: as many writers of one target at a
// time, dead or alive.
constexpr int MaxNames = 100;

// A temporary's name tells its target apart by a tag of the target's whole
// name: characters no destination refuses or takes for one another (digits
// and lower-case letters: a file system that folds case folds none of them
// onto another), 5 bits each.
constexpr char TagDigits[] = "0123456789abcdefghijklmnopqrstuv";
constexpr qsizetype TagLength = 20;
constexpr char Marker[] = ".keldra-";
constexpr qsizetype MarkerLength = sizeof Marker - 1;
// A file on its way out: ".keldra-gone-" and a tag of its own.
constexpr char GoneMarker[] = ".keldra-gone-";
constexpr qsizetype GoneMarkerLength = sizeof GoneMarker - 1;

std::atomic<int> NamedOnlyState{-1};

QByteArray NameAt(const QByteArray& Prefix, int Number)
{
  return Prefix + QByteArray::number(Number);
}

// TagLength characters of TagDigits for the first bits of Bytes.
QByteArray TagOf(const QByteArray& Bytes)
{
  QByteArray Tag(TagLength, '0');
  for (qsizetype Index = 0; Index < TagLength; ++Index) {
    const qsizetype Bit = Index * 5;
    const unsigned Pair = (unsigned(static_cast<unsigned char>(Bytes[Bit / 8])) << 8) |
                          static_cast<unsigned char>(Bytes[Bit / 8 + 1]);
    Tag[Index] = TagDigits[(Pair >> (11 - Bit % 8)) & 0x1F];
  }
  return Tag;
}

// ".<name>.keldra-<tag>-" for the entry Name: the tag is made from the whole
// name, so that names a destination takes for one file (they differ in case
// only) or that agree as far as the name is cut give temporaries of their
// own; the name itself is cut (at a character boundary) so that the
// numbered name fits a file name.
QByteArray TempPrefix(const QByteArray& Name)
{
  constexpr qsizetype NameMax = 255;
  constexpr qsizetype Added = 1 + MarkerLength + TagLength + 1 + 2; // ".", the mark, "-", two digits
  QByteArray Kept = Name;
  if (Kept.size() > NameMax - Added) {
    qsizetype Cut = NameMax - Added;
    while (Cut > 0 && (static_cast<unsigned char>(Kept[Cut]) & 0xC0) == 0x80)
      --Cut;
    Kept.truncate(Cut);
  }
  return '.' + Kept + Marker + TagOf(QCryptographicHash::hash(Name, QCryptographicHash::Sha256)) + '-';
}

// A name that no writer makes again, for a file on its way out.
QByteArray GoneName()
{
  QByteArray Random(16, '\0');
  QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(Random.data()), 4);
  return GoneMarker + TagOf(Random);
}

QByteArray FolderOf(const QByteArray& Target)
{
  const qsizetype Slash = Target.lastIndexOf('/');
  return Slash < 0 ? QByteArray(".") : Slash == 0 ? QByteArray("/") : Target.left(Slash);
}

// The path of a descriptor. The one use left is linking an unnamed file
// (O_TMPFILE) into its folder: linkat(2) through this path with
// AT_SYMLINK_FOLLOW is the way an unprivileged process names such a file
// where AT_EMPTY_PATH needs CAP_DAC_READ_SEARCH;
// and reading a file back through OpenPath.
QByteArray FdPath(int Fd)
{
  return "/proc/self/fd/" + QByteArray::number(Fd);
}

bool SameFile(const struct stat& A, const struct stat& B)
{
  return A.st_dev == B.st_dev && A.st_ino == B.st_ino;
}

// Removes the entry Name of Folder, a file held open (and locked) through
// Held, which is closed first: some file systems cannot remove a file that
// is open (exfat-fuse's daemon aborts there). While it is held, the file
// takes a name of its own that no writer makes, so that the name it had
// may be taken anew meanwhile without harm; once closed, it goes under that
// name. A file that cannot be renamed stays, for a later sweep.
void RemoveClosed(int Folder, const QByteArray& Name, TUniqueFd& Held)
{
  const QByteArray Gone = GoneName();
  const bool Renamed = renameat(Folder, Name.constData(), Folder, Gone.constData()) == 0;
  (void)Held.Close();
  if (Renamed)
    (void)unlinkat(Folder, Gone.constData(), 0);
}

enum TProbe
{
  prAbsent,
  prRemoved,
  prKept
};

// Removes the temporary file Name of the folder Folder when its writer is
// gone: a regular file whose lock can be taken. The lock is held while the
// name is checked and the file takes its way out, so a writer that takes
// the name meanwhile finds its file gone (it checks after locking) and a
// live writer's file is never touched.
TProbe RemoveIfStaleAt(int Folder, const char* Name)
{
  TUniqueFd Fd(openat(Folder, Name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!Fd.IsValid())
    return errno == ENOENT ? prAbsent : prKept;
  struct stat Info, Named;
  if (fstat(Fd.Get(), &Info) != 0 || !S_ISREG(Info.st_mode) || flock(Fd.Get(), LOCK_EX | LOCK_NB) != 0)
    return prKept;
  if (fstatat(Folder, Name, &Named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(Info, Named))
    RemoveClosed(Folder, Name, Fd);
  return prRemoved;
}

bool AllTagDigits(const char* Text, qsizetype Length)
{
  for (qsizetype Index = 0; Index < Length; ++Index)
    if (!std::strchr(TagDigits, Text[Index]) || Text[Index] == '\0')
      return false;
  return true;
}

enum TTemporaryKind
{
  tkNone,
  tkWriters, // a writer's, alive or dead
  tkGone     // on its way out
};

// What kind of temporary name Name is: "." + a name + ".keldra-" + a tag +
// "-" + a number below MaxNames, or, as earlier versions named them, the
// same without the tag and its "-"; ".keldra-gone-" + a tag.
TTemporaryKind KindOfName(const char* Name)
{
  const auto Length = qsizetype(strlen(Name));
  if (Length == 0 || Name[0] != '.')
    return tkNone;
  if (Length == GoneMarkerLength + TagLength && memcmp(Name, GoneMarker, size_t(GoneMarkerLength)) == 0 &&
      AllTagDigits(Name + GoneMarkerLength, TagLength))
    return tkGone;
  qsizetype Digits = 0;
  while (Digits < Length && Name[Length - 1 - Digits] >= '0' && Name[Length - 1 - Digits] <= '9')
    ++Digits;
  if (Digits == 0 || Digits > 2 || atoi(Name + Length - Digits) >= MaxNames)
    return tkNone;
  const qsizetype End = Length - Digits;
  if (End >= 2 + MarkerLength && memcmp(Name + End - MarkerLength, Marker, size_t(MarkerLength)) == 0)
    return tkWriters;
  const qsizetype Tagged = MarkerLength + TagLength + 1;
  if (End >= 2 + Tagged && Name[End - 1] == '-' && AllTagDigits(Name + End - 1 - TagLength, TagLength) &&
      memcmp(Name + End - Tagged, Marker, size_t(MarkerLength)) == 0)
    return tkWriters;
  return tkNone;
}

// Removes the stale temporary files of one target, up to the first free
// number.
void RemoveStale(int Folder, const QByteArray& Prefix)
{
  for (int Number = 0; Number < MaxNames; ++Number)
    if (RemoveIfStaleAt(Folder, NameAt(Prefix, Number).constData()) == prAbsent)
      return;
}

// The lock that tells a live writer's file from a dead one's. File systems
// without locks keep their temporary files unlocked; as nobody can take
// their lock either, they are never taken for stale.
[[nodiscard]] bool TakeLock(int Fd)
{
  return flock(Fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
}

// The file systems, by device, found to refuse hard links: a new name is
// not tried by a link there again.
std::mutex LinklessMutex;
std::vector<dev_t> Linkless;

bool RefusesLinks(dev_t Device)
{
  const std::lock_guard Lock(LinklessMutex);
  return Device != 0 && std::find(Linkless.begin(), Linkless.end(), Device) != Linkless.end();
}

void NoteRefusesLinks(dev_t Device)
{
  const std::lock_guard Lock(LinklessMutex);
  if (Device != 0 && std::find(Linkless.begin(), Linkless.end(), Device) == Linkless.end())
    Linkless.push_back(Device);
}

// Whether Now is still the empty file Made, as its maker left it.
bool Untouched(const struct stat& Made, const struct stat& Now)
{
  return SameFile(Made, Now) && Now.st_size == 0 && S_ISREG(Now.st_mode);
}

} // namespace

QByteArray TemporaryNameOf(const QByteArray& Target, int Number)
{
  return NameAt(TempPrefix(Target), Number);
}

bool IsTemporaryFileName(const QByteArray& Name)
{
  return KindOfName(Name.constData()) != tkNone;
}

void RemoveStaleTemporaries(int Folder)
{
  // The names first, then the removals: the listing is not changed under
  // its reader.
  TUniqueFd Copy(fcntl(Folder, F_DUPFD_CLOEXEC, 0));
  DIR* Dir = Copy.IsValid() ? fdopendir(Copy.Get()) : nullptr;
  if (!Dir)
    return;
  (void)Copy.Release();
  std::vector<std::pair<std::string, TTemporaryKind>> Names;
  while (const dirent* Entry = readdir(Dir))
    if (const TTemporaryKind Kind = KindOfName(Entry->d_name); Kind != tkNone)
      Names.emplace_back(Entry->d_name, Kind);
  closedir(Dir);
  for (const auto& [Name, Kind] : Names) {
    // A file on its way out is nobody's: its remover died, or is about to
    // remove it itself.
    if (Kind == tkGone)
      (void)unlinkat(Folder, Name.c_str(), 0);
    else
      RemoveIfStaleAt(Folder, Name.c_str());
  }
}

void RemoveStaleTemporariesOf(const QByteArray& Target)
{
  const TUniqueFd Folder(open(FolderOf(Target).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (Folder.IsValid())
    RemoveStale(Folder.Get(), TempPrefix(Target.mid(Target.lastIndexOf('/') + 1)));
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
    : FOwnFolder(std::move(Other.FOwnFolder)), FFolder(Other.FFolder), FShownFolder(std::move(Other.FShownFolder)),
      FTarget(std::move(Other.FTarget)), FPrefix(std::move(Other.FPrefix)), FName(std::move(Other.FName)),
      FShown(std::move(Other.FShown)), FFd(std::move(Other.FFd)), FDevice(Other.FDevice), FInode(Other.FInode),
      FChanged(Other.FChanged), FFlushed(Other.FFlushed), FCommitted(Other.FCommitted),
      FCloseSilent(Other.FCloseSilent), FFolderSwept(Other.FFolderSwept), FMode(Other.FMode)
{
  Other.FName.clear();
  Other.FShown.clear();
  Other.FFolder = -1;
  Other.FCommitted = true;
}

TTempFile& TTempFile::operator=(TTempFile&& Other) noexcept
{
  if (this != &Other) {
    Discard();
    FOwnFolder = std::move(Other.FOwnFolder);
    FFolder = Other.FFolder;
    FShownFolder = std::move(Other.FShownFolder);
    FTarget = std::move(Other.FTarget);
    FPrefix = std::move(Other.FPrefix);
    FName = std::move(Other.FName);
    FShown = std::move(Other.FShown);
    FFd = std::move(Other.FFd);
    FDevice = Other.FDevice;
    FInode = Other.FInode;
    FChanged = Other.FChanged;
    FFlushed = Other.FFlushed;
    FCommitted = Other.FCommitted;
    FCloseSilent = Other.FCloseSilent;
    FFolderSwept = Other.FFolderSwept;
    FMode = Other.FMode;
    Other.FName.clear();
    Other.FShown.clear();
    Other.FFolder = -1;
    Other.FCommitted = true;
  }
  return *this;
}

void TTempFile::SetName(const QByteArray& Entry)
{
  FName = Entry;
  FShown = Entry.isEmpty() ? QByteArray() : FShownFolder + Entry;
}

int TTempFile::Create(const QByteArray& Target, bool Named, mode_t Mode)
{
  Discard();
  if (Target.isEmpty() || Target.endsWith('/'))
    return EISDIR;
  // The folder as the path names it, links followed; the file's own steps
  // then go through its descriptor.
  TUniqueFd Folder(open(FolderOf(Target).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!Folder.IsValid())
    return errno;
  const qsizetype Slash = Target.lastIndexOf('/');
  const int Error = CreateAt(Folder.Get(), Target.mid(Slash + 1), Named, Mode);
  FOwnFolder = std::move(Folder);
  FShownFolder = Target.left(Slash + 1);
  SetName(FName);
  return Error;
}

int TTempFile::CreateAt(int Folder, const QByteArray& Name, bool Named, mode_t Mode)
{
  Discard();
  (void)FOwnFolder.Close();
  FShownFolder.clear();
  FFolder = Folder;
  FTarget = Name;
  FMode = Mode;
  FPrefix.clear();
  SetName({});
  FFlushed = false;
  FCommitted = false;
  if (Name.isEmpty() || Name.contains('/'))
    return EISDIR;
  bool Checked = false;
  if (!Named && !NamedOnly()) {
    // A file without a name cannot be taken for a dead writer's: Link locks
    // it before it is named.
    if (!FFolderSwept) {
      RemoveStale(FFolder, Prefix());
      Checked = true;
    }
    FFd = TUniqueFd(openat(FFolder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, FMode));
    if (FFd.IsValid())
      return 0;
    // EISDIR: a kernel that does not know O_TMPFILE.
    if (errno != EOPNOTSUPP && errno != EISDIR)
      return errno;
  }
  // A named file looks for its target's stale temporaries in any case.
  if (!Checked)
    RemoveStale(FFolder, Prefix());
  return CreateNamed();
}

const QByteArray& TTempFile::Prefix()
{
  // Made when a name is first needed: an unnamed file that takes its
  // target's name by a link never needs one.
  if (FPrefix.isEmpty())
    FPrefix = TempPrefix(FTarget);
  return FPrefix;
}

int TTempFile::CreateNamed()
{
  for (int Number = 0; Number < MaxNames; ++Number) {
    const QByteArray Entry = NameAt(Prefix(), Number);
    TUniqueFd Fd(openat(FFolder, Entry.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, FMode));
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
    FDevice = Info.st_dev;
    SetName(Entry);
    return 0;
  }
  return EEXIST;
}

QByteArray TTempFile::OpenPath() const
{
  return FFd.IsValid() ? FdPath(FFd.Get()) : FShown;
}

bool TTempFile::CloseReportsNothing(int Fd)
{
  // Their regular files have no flush step, the one place where close(2)
  // reports a write.
  static constexpr unsigned long Silent[] = {
      0xEF53,     // ext2, ext3, ext4
      0x58465342, // XFS
      0x9123683E, // Btrfs
      0x01021994, // tmpfs
  };
  struct statfs Info;
  if (fstatfs(Fd, &Info) != 0)
    return false;
  for (const unsigned long Type : Silent)
    if ((unsigned long)Info.f_type == Type)
      return true;
  return false;
}

int TTempFile::Flush()
{
  if (FFlushed || !FFd.IsValid())
    return 0;
  if (FCloseSilent) {
    FFlushed = true;
    return 0;
  }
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

int TTempFile::LinkTo(const QByteArray& Entry) const
{
  // The descriptor itself (AT_EMPTY_PATH) where the kernel lets this process
  // link it: with CAP_DAC_READ_SEARCH, or as the file's opener where newer
  // kernels allow that. It spares the walk through /proc for each file.
  // Elsewhere it fails with ENOENT; once the path did the work then, the
  // path alone.
  static std::atomic<bool> EmptyPathRefused{false};
  if (!EmptyPathRefused.load(std::memory_order_relaxed)) {
    if (linkat(FFd.Get(), "", FFolder, Entry.constData(), AT_EMPTY_PATH) == 0)
      return 0;
    if (errno != ENOENT)
      return errno;
  }
  // The descriptor's path, links followed, is how an unprivileged process
  // gives an unnamed file a name; the name it gets is in the folder's
  // descriptor all the same.
  if (linkat(AT_FDCWD, FdPath(FFd.Get()).constData(), FFolder, Entry.constData(), AT_SYMLINK_FOLLOW) == 0) {
    EmptyPathRefused.store(true, std::memory_order_relaxed);
    return 0;
  }
  const int Error = errno;
  // Without /proc: AT_EMPTY_PATH, which needs CAP_DAC_READ_SEARCH.
  if (Error == ENOENT && EmptyPathRefused.load(std::memory_order_relaxed) &&
      linkat(FFd.Get(), "", FFolder, Entry.constData(), AT_EMPTY_PATH) == 0)
    return 0;
  return Error;
}

int TTempFile::Link()
{
  if (!FName.isEmpty())
    return 0;
  if (!FFd.IsValid())
    return EBADF;
  // Locked before it has a name, so that the name is never taken for a dead
  // writer's.
  (void)TakeLock(FFd.Get());
  bool Swept = false;
  for (int Number = 0; Number < MaxNames; ++Number) {
    const QByteArray Entry = NameAt(Prefix(), Number);
    const int Error = LinkTo(Entry);
    if (Error == 0) {
      SetName(Entry);
      return 0;
    }
    if (Error != EEXIST)
      return Error;
    // The name of a live writer, or of a dead one: those of the same target
    // whose lock is free go (as before a named file is made), once.
    if (!Swept) {
      Swept = true;
      RemoveStale(FFolder, Prefix());
      Number = -1;
    }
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
  const int Error = FFd.Close();
  // A writer may hold many detached files: one made by its path keeps no
  // descriptor of its folder either, and opens it again by the path.
  if (FOwnFolder.IsValid()) {
    (void)FOwnFolder.Close();
    FFolder = -1;
  }
  return Error;
}

int TTempFile::ReopenFolder()
{
  if (FFolder >= 0)
    return 0;
  FOwnFolder = TUniqueFd(open(FolderOf(FShownFolder + FTarget).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!FOwnFolder.IsValid())
    return errno;
  FFolder = FOwnFolder.Get();
  return 0;
}

// Opens and locks the detached file again, checking that its name still
// holds it: another writer of the same target may have taken it for stale.
int TTempFile::Reclaim(TUniqueFd& Held) const
{
  Held = TUniqueFd(openat(FFolder, FName.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat Info;
  if (!Held.IsValid() || fstat(Held.Get(), &Info) != 0)
    return errno;
  if (Info.st_dev != FDevice || Info.st_ino != FInode || Info.st_ctim.tv_sec != FChanged.tv_sec ||
      Info.st_ctim.tv_nsec != FChanged.tv_nsec)
    return ENOENT;
  return TakeLock(Held.Get()) ? 0 : EBUSY;
}

int TTempFile::Prepare(TUniqueFd& Detached)
{
  if (FFd.IsValid())
    return Flush();
  if (FName.isEmpty())
    return EBADF;
  if (const int Error = ReopenFolder())
    return Error;
  return Reclaim(Detached);
}

void TTempFile::Placed()
{
  FCommitted = true;
  SetName({});
  // The data were flushed: what close says no longer matters.
  (void)FFd.Close();
}

int TTempFile::Commit(bool Replace)
{
  if (FCommitted)
    return 0;
  TUniqueFd Detached;
  if (const int Error = Prepare(Detached))
    return Error;
  int Error = 0;
  if (FName.isEmpty() && !Replace) {
    // An unnamed file takes the target's name in one step, which fails
    // where the target exists.
    Error = LinkTo(FTarget);
  } else if ((Error = Link()) == 0) {
    if (!Replace)
      Error = PlaceNew(FFd.IsValid() ? FFd : Detached);
    else if (renameat(FFolder, FName.constData(), FFolder, FTarget.constData()) != 0)
      Error = errno;
  }
  if (Error)
    return Error;
  Placed();
  return 0;
}

int TTempFile::PlaceNew(TUniqueFd& Held)
{
  if (renameat2(FFolder, FName.constData(), FFolder, FTarget.constData(), RENAME_NOREPLACE) == 0)
    return 0;
  if (errno != EINVAL)
    return errno;
  // File systems without the flag (FUSE on the older library: exfat-fuse,
  // ntfs-3g; NFS). A link takes a name only while it is free, as the flag
  // does.
  if (const int Error = PlaceByLink(Held); Error != EOPNOTSUPP)
    return Error;
  return PlaceOverOwn();
}

int TTempFile::PlaceByLink(TUniqueFd& Held)
{
  if (RefusesLinks(FDevice))
    return EOPNOTSUPP;
  if (linkat(FFolder, FName.constData(), FFolder, FTarget.constData(), 0) != 0) {
    const int Error = errno;
    if (Error == EPERM || Error == ENOSYS || Error == EOPNOTSUPP) {
      NoteRefusesLinks(FDevice);
      return EOPNOTSUPP;
    }
    return Error == EMLINK ? EOPNOTSUPP : Error;
  }
  // In place under both names: the temporary one goes.
  RemoveClosed(FFolder, FName, Held);
  return 0;
}

int TTempFile::PlaceOverOwn()
{
  // Without links either (exfat-fuse, FAT through FUSE): the name is taken
  // by an empty file of this writer's, made only while the name is free,
  // and the file replaces it by a rename while it stands there as made. No
  // other program can make a file at the name meanwhile; one that opens the
  // empty file between the last look and the rename loses what it writes
  // there. It is closed before it is replaced: some file systems cannot
  // replace an open file.
  struct stat Made, Now;
  {
    TUniqueFd Own(
        openat(FFolder, FTarget.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!Own.IsValid())
      return errno;
    if (fstat(Own.Get(), &Made) != 0)
      return errno;
  }
  // Another program that wrote into it meanwhile, or put another file in
  // its place, keeps what it made.
  if (fstatat(FFolder, FTarget.constData(), &Now, AT_SYMLINK_NOFOLLOW) != 0 || !Untouched(Made, Now))
    return EEXIST;
  if (renameat(FFolder, FName.constData(), FFolder, FTarget.constData()) == 0)
    return 0;
  const int Error = errno;
  if (fstatat(FFolder, FTarget.constData(), &Now, AT_SYMLINK_NOFOLLOW) == 0 && Untouched(Made, Now))
    (void)unlinkat(FFolder, FTarget.constData(), 0);
  return Error;
}

int TTempFile::CommitWeighed(const TWeigh& Weigh, struct stat& Replaced, bool LookFirst)
{
  if (FCommitted)
    return 0;
  TUniqueFd Detached;
  if (const int Error = Prepare(Detached))
    return Error;
  // A file that is likely kept is looked at first: it is then never moved.
  if (LookFirst) {
    if (fstatat(FFolder, FTarget.constData(), &Replaced, AT_SYMLINK_NOFOLLOW) != 0)
      return errno;
    if (const int Decision = Weigh(Replaced))
      return Decision;
  }
  if (const int Error = Link())
    return Error;
  int Error = 0;
  if (renameat2(FFolder, FName.constData(), FFolder, FTarget.constData(), RENAME_EXCHANGE) == 0) {
    Error = WeighExchanged(Weigh, Replaced, FFd.IsValid() ? FFd : Detached);
  } else if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == ENOENT) {
    // No exchange here (FUSE on the older library, NFS), or nothing to
    // exchange with: the look, then the rename. Where another program puts
    // a file at the name between the two, that file is replaced.
    if (fstatat(FFolder, FTarget.constData(), &Replaced, AT_SYMLINK_NOFOLLOW) != 0)
      Error = errno;
    else if ((Error = Weigh(Replaced)) == 0 &&
             renameat(FFolder, FName.constData(), FFolder, FTarget.constData()) != 0)
      Error = errno;
  } else {
    Error = errno;
  }
  if (Error)
    return Error;
  Placed();
  return 0;
}

int TTempFile::WeighExchanged(const TWeigh& Weigh, struct stat& Replaced, const TUniqueFd& Held)
{
  // The name shows this file now, and the temporary name holds the file the
  // exchange took out of it, which is weighed: the very file this one
  // replaces, whatever stood there a moment ago.
  const char* Own = FName.constData();
  const char* Target = FTarget.constData();
  int Decision = fstatat(FFolder, Own, &Replaced, AT_SYMLINK_NOFOLLOW) == 0 ? Weigh(Replaced) : errno;
  if (Decision == 0 && S_ISDIR(Replaced.st_mode))
    Decision = EISDIR;
  if (Decision == 0) {
    // It goes, as a rename over it would have taken it.
    (void)unlinkat(FFolder, Own, 0);
    return 0;
  }
  // Kept: it takes its name back.
  if (renameat2(FFolder, Own, FFolder, Target, RENAME_EXCHANGE) != 0) {
    (void)renameat(FFolder, Own, FFolder, Target);
    // What stands at the temporary name, if anything, is not this file.
    SetName({});
    return Decision;
  }
  struct stat Mine, Back;
  if (fstat(Held.Get(), &Mine) == 0 && fstatat(FFolder, Own, &Back, AT_SYMLINK_NOFOLLOW) == 0 &&
      !SameFile(Mine, Back)) {
    // Another program put a file at the name while this one stood there,
    // and the exchange brought that file here: it takes the name, and the
    // file kept goes as that program's rename took it.
    if (renameat2(FFolder, Own, FFolder, Target, RENAME_EXCHANGE) == 0)
      (void)unlinkat(FFolder, Own, 0);
    SetName({});
  }
  return Decision;
}

void TTempFile::Discard()
{
  if (FCommitted) {
    (void)FFd.Close();
    return;
  }
  if (!FName.isEmpty()) {
    // The file takes its way out while the lock is held, and goes once
    // closed.
    TUniqueFd Detached;
    if (FFd.IsValid())
      RemoveClosed(FFolder, FName, FFd);
    else if (ReopenFolder() == 0 && Reclaim(Detached) == 0)
      RemoveClosed(FFolder, FName, Detached);
    SetName({});
  }
  (void)FFd.Close();
  FCommitted = true;
}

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
// For the moments a writer's file takes its target's place, it takes other
// names of its number, its mark in front of it: "p<n>" once the file is
// whole, just before an empty file of the writer's takes the free name
// (PlaceOverOwn), and "x<n>", a second name, under which it is exchanged with
// the file at the name, which stands there while it is weighed
// (ExchangeWeighed). A sweep tells by them what a killed writer left.
constexpr char PlacingMark = 'p';
constexpr char ExchangeMark = 'x';
// The longest name a temporary keeps whole: ".", ".keldra-", the tag, "-",
// a mark and two digits are added to it.
constexpr qsizetype KeptMax = 255 - (1 + MarkerLength + TagLength + 1 + 3);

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

// The name of a writer's file of the number Number under the mark Mark.
QByteArray MarkedNameAt(const QByteArray& Prefix, char Mark, int Number)
{
  return Prefix + Mark + QByteArray::number(Number);
}

// ".<name>.keldra-<tag>-" for the entry Name: the tag is made from the whole
// name, so that names a destination takes for one file (they differ in case
// only) or that agree as far as the name is cut give temporaries of their
// own; the name itself is cut (at a character boundary) so that the
// numbered name fits a file name.
QByteArray TempPrefix(const QByteArray& Name)
{
  QByteArray Kept = Name;
  if (Kept.size() > KeptMax) {
    qsizetype Cut = KeptMax;
    while (Cut > 0 && (static_cast<unsigned char>(Kept[Cut]) & 0xC0) == 0x80)
      --Cut;
    Kept.truncate(Cut);
  }
  return '.' + Kept + Marker + TagOf(QCryptographicHash::hash(Name, QCryptographicHash::Sha256)) + '-';
}

// The target of the temporaries that begin with Prefix: the name in it, or
// the one of Long (names of the folder longer than a temporary keeps) that
// it was cut from; empty where there is none.
QByteArray TargetOfPrefix(const QByteArray& Prefix, const std::vector<QByteArray>& Long)
{
  const QByteArray Kept = Prefix.mid(1, Prefix.size() - 1 - MarkerLength - TagLength - 1);
  if (TempPrefix(Kept) == Prefix)
    return Kept;
  for (const QByteArray& Name : Long)
    if (Name.startsWith(Kept) && TempPrefix(Name) == Prefix)
      return Name;
  return {};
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

// Opens the temporary file Name of the folder Folder into Held and locks
// it where its writer is gone: a regular file whose lock can be taken, which
// the name still holds once locked. The caller removes it (or puts it in
// place) while it holds the lock, so a writer that takes the name meanwhile
// finds its file gone (it checks after locking) and a live writer's file is
// never touched. prRemoved, Held open, then, and where it went meanwhile;
// else prAbsent (nothing there) or prKept (a live writer's, no regular file).
TProbe LockStale(int Folder, const char* Name, TUniqueFd& Held)
{
  TUniqueFd Fd(openat(Folder, Name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!Fd.IsValid())
    return errno == ENOENT ? prAbsent : prKept;
  struct stat Info, Named;
  if (fstat(Fd.Get(), &Info) != 0 || !S_ISREG(Info.st_mode) || flock(Fd.Get(), LOCK_EX | LOCK_NB) != 0)
    return prKept;
  if (fstatat(Folder, Name, &Named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(Info, Named))
    Held = std::move(Fd);
  return prRemoved;
}

// Removes the temporary file Name of the folder Folder when its writer is
// gone (LockStale).
TProbe RemoveIfStaleAt(int Folder, const char* Name)
{
  TUniqueFd Held;
  const TProbe Probe = LockStale(Folder, Name, Held);
  if (Held.IsValid())
    RemoveClosed(Folder, Name, Held);
  return Probe;
}

// The placing name Name of the folder Folder holds a writer's whole file,
// which made an empty file of its own at the name of its target Target
// (empty where it is not known) right after, made only while the name was
// free. Where that writer is gone: an empty file at the name is its own,
// and the file takes its place; elsewhere the file goes.
TProbe SettlePlacingAt(int Folder, const char* Name, const QByteArray& Target)
{
  TUniqueFd Held;
  const TProbe Probe = LockStale(Folder, Name, Held);
  if (!Held.IsValid())
    return Probe;
  struct stat Found;
  if (!Target.isEmpty() && fstatat(Folder, Target.constData(), &Found, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISREG(Found.st_mode) && Found.st_size == 0)
    // One that cannot be replaced now (another program has it open, on a
    // file system that cannot replace an open file) waits for the next try.
    return renameat(Folder, Name, Folder, Target.constData()) == 0 ? prRemoved : prKept;
  RemoveClosed(Folder, Name, Held);
  return prRemoved;
}

// The exchange name Name of the folder Folder holds a writer's file under a
// second name (its own name Own holds it as well) until it is exchanged
// with the file at the name of its target Target (empty where it is not
// known), and then that file, while it is weighed. Where the writer is gone
// (the lock of the file at Own is free): its own file's second name goes; a
// file it took out of the name gets the name back, where the name still
// holds the writer's file or nothing. Anything else stays.
TProbe SettleExchangedAt(int Folder, const char* Name, const char* Own, const QByteArray& Target)
{
  struct stat Parked, Mine, Now;
  if (fstatat(Folder, Name, &Parked, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? prAbsent : prKept;
  TUniqueFd Held;
  if (LockStale(Folder, Own, Held) != prRemoved || !Held.IsValid() || fstat(Held.Get(), &Mine) != 0)
    return prKept;
  if (SameFile(Parked, Mine)) {
    (void)unlinkat(Folder, Name, 0);
    return prRemoved;
  }
  if (Target.isEmpty())
    return prKept;
  const char* Place = Target.constData();
  if (fstatat(Folder, Place, &Now, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT && renameat2(Folder, Name, Folder, Place, RENAME_NOREPLACE) == 0 ? prRemoved
                                                                                            : prKept;
  if (!SameFile(Now, Mine) || renameat2(Folder, Name, Folder, Place, RENAME_EXCHANGE) != 0)
    return prKept;
  // The exchange brought what the name held at that moment: the writer's
  // file, unless another program put one there just then, which gets its
  // name back.
  if (fstatat(Folder, Name, &Now, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(Now, Mine)) {
    (void)renameat2(Folder, Name, Folder, Place, RENAME_EXCHANGE);
    return prKept;
  }
  (void)unlinkat(Folder, Name, 0);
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
  tkWriters,   // a writer's, alive or dead
  tkExchanged, // a writer's under its exchange name, or the file it weighs
  tkPlacing,   // a writer's whole file, under its placing name
  tkGone       // on its way out
};

// What kind of temporary name Name is: "." + a name + ".keldra-" + a tag +
// "-" + a number below MaxNames, the number marked or not, or, as earlier
// versions named them, the same without the tag and its "-";
// ".keldra-gone-" + a tag. Prefix takes the length of a tagged name's part
// in front of its number and mark.
TTemporaryKind KindOfName(const char* Name, qsizetype* Prefix = nullptr)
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
  qsizetype End = Length - Digits;
  if (End >= 2 + MarkerLength && memcmp(Name + End - MarkerLength, Marker, size_t(MarkerLength)) == 0)
    return tkWriters;
  TTemporaryKind Kind = tkWriters;
  if (End > 0 && (Name[End - 1] == PlacingMark || Name[End - 1] == ExchangeMark))
    Kind = Name[--End] == PlacingMark ? tkPlacing : tkExchanged;
  const qsizetype Tagged = MarkerLength + TagLength + 1;
  if (End >= 2 + Tagged && Name[End - 1] == '-' && AllTagDigits(Name + End - 1 - TagLength, TagLength) &&
      memcmp(Name + End - Tagged, Marker, size_t(MarkerLength)) == 0) {
    if (Prefix)
      *Prefix = End;
    return Kind;
  }
  return tkNone;
}

// Removes the stale temporary files of the target Target (Prefix: their
// names' part in front of the number), up to the first free number; a file
// that a writer took out of the name to weigh it gets its name back first.
void RemoveStale(int Folder, const QByteArray& Prefix, const QByteArray& Target)
{
  struct stat Info;
  for (int Number = 0; Number < MaxNames; ++Number) {
    const QByteArray Own = NameAt(Prefix, Number);
    if (fstatat(Folder, Own.constData(), &Info, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)
      return;
    (void)SettleExchangedAt(Folder, MarkedNameAt(Prefix, ExchangeMark, Number).constData(), Own.constData(),
                            Target);
    (void)RemoveIfStaleAt(Folder, Own.constData());
  }
}

// The lock that tells a live writer's file from a dead one's. File systems
// without locks keep their temporary files unlocked; as nobody can take
// their lock either, they are never taken for stale.
[[nodiscard]] bool TakeLock(int Fd)
{
  return flock(Fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
}

// The file systems, by device, found to refuse hard links, and those found
// to refuse an exchange of two names: neither is tried there again.
std::mutex RefusalsMutex;
std::vector<dev_t> Linkless, Unexchanging;

bool Refuses(const std::vector<dev_t>& Devices, dev_t Device)
{
  const std::lock_guard Lock(RefusalsMutex);
  return Device != 0 && std::find(Devices.begin(), Devices.end(), Device) != Devices.end();
}

void NoteRefusal(std::vector<dev_t>& Devices, dev_t Device)
{
  const std::lock_guard Lock(RefusalsMutex);
  if (Device != 0 && std::find(Devices.begin(), Devices.end(), Device) == Devices.end())
    Devices.push_back(Device);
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
  struct TFound
  {
    TTemporaryKind Kind;
    QByteArray Name;
    qsizetype Prefix;
  };
  std::vector<TFound> Names;
  std::vector<QByteArray> Long; // the targets of temporaries whose names are cut
  while (const dirent* Entry = readdir(Dir)) {
    qsizetype Prefix = 0;
    if (const TTemporaryKind Kind = KindOfName(Entry->d_name, &Prefix); Kind != tkNone)
      Names.push_back({Kind, Entry->d_name, Prefix});
    else if (strlen(Entry->d_name) > size_t(KeptMax))
      Long.emplace_back(Entry->d_name);
  }
  closedir(Dir);
  // A file a writer took out of its name gets it back while the writer's
  // own name still tells it apart; a writer's whole file goes in place of
  // its empty file before a file there could be taken for anything else.
  const auto Rank = [](const TFound& Found) {
    return Found.Kind == tkExchanged ? 0 : Found.Kind == tkPlacing ? 1 : 2;
  };
  std::stable_sort(Names.begin(), Names.end(),
                   [&](const TFound& A, const TFound& B) { return Rank(A) < Rank(B); });
  for (const auto& [Kind, Name, Prefix] : Names) {
    const char* Entry = Name.constData();
    switch (Kind) {
    case tkExchanged:
      (void)SettleExchangedAt(Folder, Entry, (Name.left(Prefix) + Name.mid(Prefix + 1)).constData(),
                              TargetOfPrefix(Name.left(Prefix), Long));
      break;
    case tkPlacing:
      (void)SettlePlacingAt(Folder, Entry, TargetOfPrefix(Name.left(Prefix), Long));
      break;
    case tkGone:
      // A file on its way out is nobody's: its remover died, or is about to
      // remove it itself.
      (void)unlinkat(Folder, Entry, 0);
      break;
    default:
      (void)RemoveIfStaleAt(Folder, Entry);
    }
  }
}

void SettleTemporariesOf(int Folder, const QByteArray& Name)
{
  if (Name.isEmpty() || Name.contains('/'))
    return;
  const QByteArray Prefix = TempPrefix(Name);
  RemoveStale(Folder, Prefix, Name);
  for (int Number = 0; Number < MaxNames; ++Number)
    if (SettlePlacingAt(Folder, MarkedNameAt(Prefix, PlacingMark, Number).constData(), Name) == prAbsent)
      return;
}

void SettleTemporariesOf(const QByteArray& Path)
{
  const TUniqueFd Folder(open(FolderOf(Path).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (Folder.IsValid())
    SettleTemporariesOf(Folder.Get(), Path.mid(Path.lastIndexOf('/') + 1));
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
      RemoveStale(FFolder, Prefix(), FTarget);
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
    RemoveStale(FFolder, Prefix(), FTarget);
  return CreateNamed();
}

QByteArray TTempFile::MarkedName(char Mark)
{
  // The name may carry a mark already.
  const qsizetype Number = Prefix().size();
  const bool Marked = FName.size() > Number && (FName[Number] < '0' || FName[Number] > '9');
  return Prefix() + Mark + FName.mid(Number + (Marked ? 1 : 0));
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
      RemoveStale(FFolder, Prefix(), FTarget);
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
  if (Refuses(Linkless, FDevice))
    return EOPNOTSUPP;
  if (linkat(FFolder, FName.constData(), FFolder, FTarget.constData(), 0) != 0) {
    const int Error = errno;
    if (Error == EPERM || Error == ENOSYS || Error == EOPNOTSUPP) {
      NoteRefusal(Linkless, FDevice);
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
  // replace an open file. The whole file takes its placing name first: a
  // writer killed before the rename leaves it beside its empty file, by
  // which the next sweep or writer of the name tells that empty file from a
  // user's own and replaces it with the file (SettlePlacingAt).
  const QByteArray Placing = MarkedName(PlacingMark);
  if (FName != Placing) {
    // This number's placing name, where a writer of the target that had the
    // number before left it (a live one is taking the name right now); in a
    // folder swept in this run none is left, and the look is spared.
    if (!FFolderSwept && SettlePlacingAt(FFolder, Placing.constData(), FTarget) == prKept)
      return EEXIST;
    if (renameat(FFolder, FName.constData(), FFolder, Placing.constData()) != 0)
      return errno;
    SetName(Placing);
  }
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
  if (!ExchangeWeighed(Weigh, Replaced, FFd.IsValid() ? FFd : Detached, Error)) {
    // No exchange here (FUSE on the older library, NFS), or no second name
    // for the file: the look, then the rename. Where another program puts
    // a file at the name between the two, that file is replaced.
    if (fstatat(FFolder, FTarget.constData(), &Replaced, AT_SYMLINK_NOFOLLOW) != 0)
      Error = errno;
    else if ((Error = Weigh(Replaced)) == 0 &&
             renameat(FFolder, FName.constData(), FFolder, FTarget.constData()) != 0)
      Error = errno;
  }
  if (Error)
    return Error;
  Placed();
  return 0;
}

bool TTempFile::ExchangeWeighed(const TWeigh& Weigh, struct stat& Replaced, const TUniqueFd& Held, int& Error)
{
  // The file is exchanged under a second name, which then holds the file
  // taken out of the name while it is weighed; its own name, kept to the
  // end, tells a sweep after a kill which of the two is this writer's, and
  // its lock that the writer lives (SettleExchangedAt).
  if (Refuses(Linkless, FDevice) || Refuses(Unexchanging, FDevice))
    return false;
  const QByteArray Exchanged = MarkedName(ExchangeMark);
  if (linkat(FFolder, FName.constData(), FFolder, Exchanged.constData(), 0) != 0) {
    if (errno == EPERM || errno == ENOSYS || errno == EOPNOTSUPP)
      NoteRefusal(Linkless, FDevice);
    // EEXIST: what a killed writer took out of the name and could not give
    // back stands there.
    return false;
  }
  if (renameat2(FFolder, Exchanged.constData(), FFolder, FTarget.constData(), RENAME_EXCHANGE) != 0) {
    Error = errno;
    (void)unlinkat(FFolder, Exchanged.constData(), 0);
    if (Error == EINVAL || Error == ENOSYS || Error == EOPNOTSUPP) {
      NoteRefusal(Unexchanging, FDevice);
      return false;
    }
    return true; // ENOENT: nothing to exchange with
  }
  Error = WeighExchanged(Weigh, Replaced, Held, Exchanged);
  return true;
}

int TTempFile::WeighExchanged(const TWeigh& Weigh, struct stat& Replaced, const TUniqueFd& Held,
                              const QByteArray& Exchanged)
{
  // The name shows this file now, and its second name the file the
  // exchange took out of it, which is weighed: the very file this one
  // replaces, whatever stood there a moment ago.
  const char* Parked = Exchanged.constData();
  const char* Target = FTarget.constData();
  int Decision = fstatat(FFolder, Parked, &Replaced, AT_SYMLINK_NOFOLLOW) == 0 ? Weigh(Replaced) : errno;
  if (Decision == 0 && S_ISDIR(Replaced.st_mode))
    Decision = EISDIR;
  if (Decision == 0) {
    // It goes, as a rename over it would have taken it, and this file keeps
    // the target's name alone.
    (void)unlinkat(FFolder, Parked, 0);
    (void)unlinkat(FFolder, FName.constData(), 0);
    return 0;
  }
  // Kept: it takes its name back.
  if (renameat2(FFolder, Parked, FFolder, Target, RENAME_EXCHANGE) != 0) {
    (void)renameat(FFolder, Parked, FFolder, Target);
    return Decision;
  }
  struct stat Mine, Back;
  if (fstat(Held.Get(), &Mine) == 0 && fstatat(FFolder, Parked, &Back, AT_SYMLINK_NOFOLLOW) == 0 &&
      !SameFile(Mine, Back)) {
    // Another program put a file at the name while this one stood there,
    // and the exchange brought that file here: it takes the name, and the
    // file kept goes as that program's rename took it.
    if (renameat2(FFolder, Parked, FFolder, Target, RENAME_EXCHANGE) == 0)
      (void)unlinkat(FFolder, Parked, 0);
    return Decision;
  }
  (void)unlinkat(FFolder, Parked, 0);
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

#include "platform/dirwatch/InotifyDirWatch.h"

#include "common/ExtSysUtils.h"
#include "common/FileUtils.h"
#include "common/TextEncoding.h"
#include "common/Translate.h"
#include "platform/dirwatch/InotifyEvents.h"
#include "platform/dirwatch/ModifyThrottle.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <unordered_map>

#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

using TWallNs = std::int64_t; // nanoseconds since 1970, as file times are kept

TWallNs WallNow()
{
  timespec Now;
  clock_gettime(CLOCK_REALTIME, &Now);
  return TWallNs(Now.tv_sec) * 1'000'000'000 + Now.tv_nsec;
}

TWallNs WallNs(const statx_timestamp& Time)
{
  return TWallNs(Time.tv_sec) * 1'000'000'000 + Time.tv_nsec;
}

// The two halves of a rename are queued one after the other; a move-from
// whose partner has not come within this time was a move out of the tree.
constexpr auto MoveWait = std::chrono::milliseconds(10);
// File systems keep times as coarse as 2 s (FAT), and the kernel stamps
// files from a clock that lags behind the real one.
constexpr TWallNs TimeSlack = 2'000'000'000;
// Changes found by a scan go to the owner in portions of this many.
constexpr std::size_t FlushEvery = 4096;
constexpr std::size_t RecordSize = sizeof(inotify_event) + NAME_MAX + 1;

QByteArray Join(const QByteArray& Folder, const char* Name)
{
  return Folder.isEmpty() ? QByteArray(Name) : Folder + '/' + Name;
}

// Path is Folder or lies beneath it.
bool IsBelow(const QByteArray& Path, const QByteArray& Folder)
{
  return Path.startsWith(Folder) && (Path.size() == Folder.size() || Path[Folder.size()] == '/');
}

} // namespace

class TInotifyDirWatchThread::TWorker
{
public:
  TWorker(const TDirWatchSettings& Settings, std::shared_ptr<TDirWatchSink> Sink);

  void Run();
  void RequestStop()
  {
    FStop = true;
    Wake();
  }
  void Hold(bool Value)
  {
    FHeld = Value;
    Wake();
  }
  // The thread has left Run; reports nothing more.
  void MarkEnded();
  bool WaitEnded(int Milliseconds);
  // Reports an exception that ended Run.
  void Failed(const char* What);

private:
  enum TScanMode
  {
    smWatchOnly,  // add watches, report nothing
    smAllAdded,   // report every entry as added
    smAllMovedIn, // report every entry as moved in
    smNewerThan   // after an overflow: compare with what was known (FKnown)
  };
  // A folder waiting to be scanned. Expected is the name it had before an
  // overflow when its parent kept its watch: a folder under that name has
  // not moved itself.
  struct TScanItem
  {
    QByteArray Path;
    std::optional<QByteArray> Expected;
    bool AllNew = false; // reached through a folder new to the worker
  };
  struct TMove
  {
    std::uint32_t Cookie;
    std::uint32_t Mask;
    QByteArray Path;
    TModifyThrottle::TTime Due;
  };

  void Wake();
  QByteArray FullPath(const QByteArray& Path) const { return Path.isEmpty() ? FRoot : FRoot + '/' + Path; }
  int TimeoutMs() const;
  void ReadQueue();
  void HandleEvent(const inotify_event& Event, const char* Name, TWallNs ReadStart);
  void MovedOut();
  void Overflow(TWallNs ReadStart);
  void Scan(const QByteArray& Start, TScanMode Mode, TWallNs Since);
  void ReportNewer(int DirFd, const char* Name, const QByteArray& Path, TWallNs Since);
  void ReportGone(const std::unordered_map<int, QByteArray>& Before);
  void RestoreFullMask(const std::vector<std::pair<int, QByteArray>>& Added);
  void Report(std::uint32_t Mask, bool Paired, const QByteArray& Path);
  void Push(TWatchAction Action, const QString& Name);
  void HandleDeadlines();
  // At a stop: reports what the queue held then, a move out waiting for its
  // partner and the modifications held back, so that no change made before
  // the stop goes unreported.
  void Drain();
  void FlushOut();
  void Fatal(int Code, const QString& Text);

  const TDirWatchSettings FSettings;
  const QByteArray FRoot;
  const std::uint32_t FMask;
  // The mask while folders are listed: listing a folder is a read of it, and
  // with IN_ACCESS the scan of a large tree would fill the queue with its own
  // reads and cause the next overflow.
  const std::uint32_t FScanMask;
  const std::shared_ptr<TDirWatchSink> FSink;
  TUniqueFd FInotify;
  TUniqueFd FWakeFd;
  std::atomic<bool> FStop = false;
  std::atomic<bool> FHeld = false;
  bool FEnd = false;      // a fatal error ended the watch
  qint64 FReadBytes = 0;  // read from the queue so far

  std::mutex FEndLock;
  std::condition_variable FEndSignal;
  bool FEnded = false;

  std::unordered_map<int, QByteArray> FPaths; // watch -> folder relative to the root
  // During the scan after an overflow: the folders watched before it.
  std::unordered_map<int, QByteArray> FKnown;
  int FRootWd = -1;
  std::vector<char> FBuffer;
  std::optional<TMove> FMove; // a move-from waiting for its move-to
  TModifyThrottle FThrottle;
  std::vector<TDirChange> FOut;
  // Everything that changed before this moment has been read from the queue
  // or found by a scan.
  TWallNs FCaughtUp;
};

TInotifyDirWatchThread::TWorker::TWorker(const TDirWatchSettings& Settings,
                                         std::shared_ptr<TDirWatchSink> Sink)
    : FSettings(Settings), FRoot(EncodeFileName(Settings.Directory)),
      FMask(InotifyMaskOf(Settings.Options, Settings.WatchSubTree)), FScanMask(FMask & ~IN_ACCESS),
      FSink(std::move(Sink)), FBuffer(std::size_t(std::max(Settings.BufferSize, 1)) * RecordSize),
      FCaughtUp(WallNow())
{
  const auto Refuse = [this](int Code) {
    const QString Text =
        Code == ENOSPC || Code == EMFILE
            ? DirWatchErrorText(Code, FSettings.Directory)
            : FormatSafe(UnitsText("Error trying to create file handle for \"%s\". Error code: %d"),
                         {FSettings.Directory, Code});
    throw EDirWatchError(Text, Code);
  };
  FInotify = TUniqueFd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!FInotify.IsValid())
    Refuse(errno);
  FWakeFd = TUniqueFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!FWakeFd.IsValid())
    Refuse(errno);
  FRootWd = inotify_add_watch(FInotify.Get(), FRoot.constData(), FMask & ~IN_DONT_FOLLOW);
  if (FRootWd < 0)
    Refuse(errno);
  FPaths[FRootWd] = QByteArray();
  if (FSettings.WatchSubTree)
    Scan(QByteArray(), smWatchOnly, 0);
}

void TInotifyDirWatchThread::TWorker::Wake()
{
  const std::uint64_t One = 1;
  // A full counter already wakes the worker.
  [[maybe_unused]] const ssize_t Written = write(FWakeFd.Get(), &One, sizeof One);
}

void TInotifyDirWatchThread::TWorker::MarkEnded()
{
  {
    const std::lock_guard Lock(FEndLock);
    FEnded = true;
  }
  FEndSignal.notify_all();
}

bool TInotifyDirWatchThread::TWorker::WaitEnded(int Milliseconds)
{
  std::unique_lock Lock(FEndLock);
  return FEndSignal.wait_for(Lock, std::chrono::milliseconds(Milliseconds), [this] { return FEnded; });
}

void TInotifyDirWatchThread::TWorker::Failed(const char* What)
{
  FSink->Error(EFAULT, FormatSafe(UnitsText("Error watching \"%s\": %s"), {FSettings.Directory, What}), true);
}

void TInotifyDirWatchThread::TWorker::Run()
{
  while (!FStop && !FEnd) {
    pollfd Fds[2] = {{FWakeFd.Get(), POLLIN, 0}, {FHeld ? -1 : FInotify.Get(), POLLIN, 0}};
    if (poll(Fds, 2, TimeoutMs()) < 0 && errno != EINTR) {
      const int Code = errno;
      Fatal(Code, DirWatchErrorText(Code, FSettings.Directory));
      break;
    }
    if (Fds[0].revents & POLLIN) {
      std::uint64_t Count;
      [[maybe_unused]] const ssize_t Read = read(FWakeFd.Get(), &Count, sizeof Count);
    }
    if (FStop)
      break;
    if (Fds[1].revents & POLLIN)
      ReadQueue();
    if (!FEnd)
      HandleDeadlines();
    FlushOut();
  }
  if (FStop && !FEnd)
    Drain();
  FlushOut();
}

void TInotifyDirWatchThread::TWorker::Drain()
{
  int Queued = 0;
  if (ioctl(FInotify.Get(), FIONREAD, &Queued) != 0)
    Queued = 0;
  // Only what was there at the stop: a queue that goes on filling never
  // keeps the worker.
  for (qint64 Left = Queued; Left > 0 && !FEnd;) {
    const qint64 Before = FReadBytes;
    ReadQueue();
    if (FReadBytes == Before)
      break;
    Left -= FReadBytes - Before;
  }
  if (FMove && !FEnd)
    MovedOut();
  // Past every interval: each held name falls due.
  for (QString& Name : FThrottle.TakeDue(TModifyThrottle::TClock::now() + std::chrono::hours(1)))
    FOut.push_back({waModified, std::move(Name)});
}

int TInotifyDirWatchThread::TWorker::TimeoutMs() const
{
  std::optional<TModifyThrottle::TTime> Due = FThrottle.NextDue();
  if (FMove && (!Due || FMove->Due < *Due))
    Due = FMove->Due;
  if (!Due)
    return -1;
  const auto Left = std::chrono::ceil<std::chrono::milliseconds>(*Due - TModifyThrottle::TClock::now());
  return int(std::clamp<std::int64_t>(Left.count(), 0, INT_MAX));
}

void TInotifyDirWatchThread::TWorker::ReadQueue()
{
  const TWallNs ReadStart = WallNow();
  ssize_t Length;
  do
    Length = read(FInotify.Get(), FBuffer.data(), FBuffer.size());
  while (Length < 0 && errno == EINTR);
  if (Length < 0) {
    const int Code = errno;
    if (Code != EAGAIN)
      Fatal(Code, DirWatchErrorText(Code, FSettings.Directory));
    return;
  }
  FReadBytes += Length;
  // Every change read is handled, also after a stop came: the queue no
  // longer holds it, and the drain at the stop reads only what is left.
  for (std::size_t Pos = 0; Pos + sizeof(inotify_event) <= std::size_t(Length) && !FEnd;) {
    inotify_event Event;
    std::memcpy(&Event, FBuffer.data() + Pos, sizeof Event);
    // The kernel pads the name with NUL bytes; a record without a name has
    // length 0.
    const char* Name = Event.len ? FBuffer.data() + Pos + sizeof Event : "";
    HandleEvent(Event, Name, ReadStart);
    Pos += sizeof Event + Event.len;
  }
  const TWallNs Now = WallNow();
  int Queued = 0;
  if (ioctl(FInotify.Get(), FIONREAD, &Queued) == 0 && Queued == 0)
    FCaughtUp = std::max(FCaughtUp, Now);
}

void TInotifyDirWatchThread::TWorker::HandleEvent(const inotify_event& Event, const char* Name,
                                                  TWallNs ReadStart)
{
  const bool Partner = FMove && (Event.mask & IN_MOVED_TO) && Event.cookie == FMove->Cookie;
  if (FMove && !Partner)
    MovedOut();
  if (Event.mask & IN_Q_OVERFLOW) {
    Overflow(ReadStart);
    return;
  }
  if (Event.mask & IN_IGNORED) {
    if (Event.wd == FRootWd)
      Fatal(ENOENT, DirWatchErrorText(ENOENT, FSettings.Directory));
    FPaths.erase(Event.wd);
    return;
  }
  const auto Folder = FPaths.find(Event.wd);
  if (Folder == FPaths.end())
    return; // a folder that has left the tree
  if (Event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
    // A sub-folder's own end is seen, and handled, in its parent.
    if (Event.wd == FRootWd)
      Fatal(ENOENT, DirWatchErrorText(ENOENT, FSettings.Directory));
    return;
  }
  // A folder's own changes are seen with its name in its parent; the watched
  // folder's own are none of the watch's business.
  if (!*Name)
    return;
  const QByteArray Path = Join(Folder->second, Name);
  const bool IsDir = Event.mask & IN_ISDIR;
  if (Partner) {
    const TMove Move = std::move(*FMove);
    FMove.reset();
    bool WasWatched = false;
    if (IsDir && FSettings.WatchSubTree)
      for (auto& [Wd, Watched] : FPaths)
        if (IsBelow(Watched, Move.Path)) {
          WasWatched = WasWatched || Watched.size() == Move.Path.size();
          Watched = Path + Watched.mid(Move.Path.size());
        }
    Report(Move.Mask, true, Move.Path);
    Report(Event.mask, true, Path);
    // A folder made and renamed before its creation was read has no watch
    // under either name: it gets one now, and what landed in it is added.
    if (IsDir && FSettings.WatchSubTree && !WasWatched)
      Scan(Path, smAllAdded, 0);
    return;
  }
  if (Event.mask & IN_MOVED_FROM) {
    FMove = TMove{Event.cookie, Event.mask, Path, TModifyThrottle::TClock::now() + MoveWait};
    return;
  }
  Report(Event.mask, false, Path);
  if (IsDir && FSettings.WatchSubTree && (Event.mask & (IN_CREATE | IN_MOVED_TO)))
    Scan(Path, (Event.mask & IN_MOVED_TO) ? smAllMovedIn : smAllAdded, 0);
}

void TInotifyDirWatchThread::TWorker::MovedOut()
{
  const TMove Move = std::move(*FMove);
  FMove.reset();
  if ((Move.Mask & IN_ISDIR) && FSettings.WatchSubTree) {
    for (auto It = FPaths.begin(); It != FPaths.end();) {
      if (IsBelow(It->second, Move.Path)) {
        inotify_rm_watch(FInotify.Get(), It->first);
        It = FPaths.erase(It);
      } else
        ++It;
    }
  }
  Report(Move.Mask, false, Move.Path);
}

void TInotifyDirWatchThread::TWorker::Overflow(TWallNs ReadStart)
{
  // Changes were dropped only after the queue was full, which was after the
  // worker had last read everything.
  const TWallNs Since = FCaughtUp - TimeSlack;
  // Every folder is added again and compared with what was known: a folder
  // whose watch is new was made or moved in meanwhile and is reported whole,
  // whatever the times of its files (a move keeps them); a known watch under
  // another name was renamed; watches that no scan reaches have left the
  // tree. Times only tell which files of known folders changed.
  FKnown = std::move(FPaths);
  FPaths.clear();
  Scan(QByteArray(), smNewerThan, Since);
  const auto Before = std::exchange(FKnown, {});
  if (FStop || FEnd)
    return;
  ReportGone(Before);
  // A later overflow drops changes only after this one was read.
  FCaughtUp = std::max(FCaughtUp, ReadStart);
  FlushOut();
  FSink->Error(ErrorNotifyEnumDir, DirWatchErrorText(ErrorNotifyEnumDir, FSettings.Directory), false);
}

void TInotifyDirWatchThread::TWorker::Scan(const QByteArray& Start, TScanMode Mode, TWallNs Since)
{
  std::vector<TScanItem> Folders{{Start, Mode == smNewerThan ? std::optional(Start) : std::nullopt, false}};
  std::vector<std::pair<int, QByteArray>> Added;
  bool LimitReported = false;
  while (!Folders.empty() && !FStop) {
    const TScanItem Item = std::move(Folders.back());
    Folders.pop_back();
    const QByteArray& Folder = Item.Path;
    const QByteArray Full = FullPath(Folder);
    // The watched folder itself may be reached through a link; links inside
    // the tree are never followed.
    const bool IsRoot = Folder.isEmpty();
    const int Wd =
        inotify_add_watch(FInotify.Get(), Full.constData(), IsRoot ? FScanMask & ~IN_DONT_FOLLOW : FScanMask);
    if (Wd < 0) {
      if (IsRoot) {
        Fatal(ENOENT, DirWatchErrorText(ENOENT, FSettings.Directory));
        return;
      }
      if (errno == ENOSPC && !LimitReported) {
        LimitReported = true;
        FlushOut();
        FSink->Error(ENOSPC, DirWatchErrorText(ENOSPC, FSettings.Directory), false);
      }
      // Otherwise gone again, no folder any more, or not readable: nothing
      // to watch there.
      continue;
    }
    FPaths[Wd] = Folder;
    Added.emplace_back(Wd, Folder);
    if (IsRoot)
      FRootWd = Wd;
    bool AllNew = Mode == smAllAdded || Mode == smAllMovedIn || Item.AllNew;
    std::optional<QByteArray> Old; // its name before the overflow
    if (Mode == smNewerThan && !IsRoot && !Item.AllNew) {
      const auto Known = FKnown.find(Wd);
      if (Known == FKnown.end()) {
        AllNew = true;
        Report(IN_CREATE | IN_ISDIR, false, Folder);
      } else {
        Old = Known->second;
        if (*Old != Folder && Old != Item.Expected) {
          Report(IN_MOVED_FROM | IN_ISDIR, true, *Old);
          Report(IN_MOVED_TO | IN_ISDIR, true, Folder);
        }
      }
    } else if (Mode == smNewerThan && Item.AllNew)
      Report(IN_CREATE | IN_ISDIR, false, Folder);
    else if (IsRoot)
      Old = QByteArray();
    if (Mode == smWatchOnly && !FSettings.WatchSubTree)
      continue;
    const int DirFd = open(Full.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (IsRoot ? 0 : O_NOFOLLOW));
    if (DirFd < 0)
      continue;
    const std::unique_ptr<DIR, int (*)(DIR*)> Dir(fdopendir(DirFd), closedir);
    if (!Dir) {
      close(DirFd);
      continue;
    }
    while (const dirent* Entry = readdir(Dir.get())) {
      const char* Name = Entry->d_name;
      if (std::strcmp(Name, ".") == 0 || std::strcmp(Name, "..") == 0)
        continue;
      bool IsDir = Entry->d_type == DT_DIR;
      if (Entry->d_type == DT_UNKNOWN) {
        struct stat Info;
        IsDir = fstatat(DirFd, Name, &Info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(Info.st_mode);
      }
      const QByteArray Path = Join(Folder, Name);
      if (IsDir && FSettings.WatchSubTree)
        Folders.push_back(
            {Path, Old ? std::optional(Join(*Old, Name)) : std::nullopt, Mode == smNewerThan && AllNew});
      if (Mode == smAllAdded || Mode == smAllMovedIn)
        Report((Mode == smAllAdded ? IN_CREATE : IN_MOVED_TO) | (IsDir ? IN_ISDIR : 0), false, Path);
      else if (Mode == smNewerThan && !IsDir) {
        if (AllNew)
          Report(IN_CREATE, false, Path);
        else
          ReportNewer(DirFd, Name, Path, Since);
      }
    }
  }
  RestoreFullMask(Added);
}

// Folders are listed under FScanMask; once listed they watch everything asked
// for again. A folder that is no longer the one scanned under its name keeps
// the watch it has, and a folder the worker does not know yet gets its watch
// when its creation is read.
void TInotifyDirWatchThread::TWorker::RestoreFullMask(const std::vector<std::pair<int, QByteArray>>& Added)
{
  if (FScanMask == FMask)
    return;
  for (const auto& [Wd, Folder] : Added) {
    const auto Watched = FPaths.find(Wd);
    if (Watched == FPaths.end() || Watched->second != Folder)
      continue;
    const bool IsRoot = Folder.isEmpty();
    const int Now = inotify_add_watch(FInotify.Get(), FullPath(Folder).constData(),
                                      IsRoot ? FMask & ~IN_DONT_FOLLOW : FMask);
    if (Now >= 0 && !FPaths.contains(Now))
      inotify_rm_watch(FInotify.Get(), Now);
  }
}

// The known folders that no scan reached after an overflow: deleted or moved
// out, each reported once at the top of what went.
void TInotifyDirWatchThread::TWorker::ReportGone(const std::unordered_map<int, QByteArray>& Before)
{
  std::vector<QByteArray> Gone;
  for (const auto& [Wd, Path] : Before)
    if (!FPaths.contains(Wd)) {
      inotify_rm_watch(FInotify.Get(), Wd);
      Gone.push_back(Path);
    }
  std::sort(Gone.begin(), Gone.end());
  const auto IsGone = [&Gone](const QByteArray& Path) {
    return std::binary_search(Gone.begin(), Gone.end(), Path);
  };
  for (const QByteArray& Path : Gone) {
    bool Below = false;
    for (qsizetype Slash = Path.lastIndexOf('/'); Slash > 0 && !Below;
         Slash = Path.lastIndexOf('/', Slash - 1))
      Below = IsGone(Path.left(Slash));
    if (!Below && !Path.isEmpty())
      Report(IN_DELETE | IN_ISDIR, false, Path);
  }
}

void TInotifyDirWatchThread::TWorker::ReportNewer(int DirFd, const char* Name, const QByteArray& Path,
                                                  TWallNs Since)
{
  struct statx Info;
  if (statx(DirFd, Name, AT_SYMLINK_NOFOLLOW, STATX_MTIME | STATX_CTIME | STATX_BTIME, &Info) != 0)
    return;
  const bool Born = (Info.stx_mask & STATX_BTIME) && WallNs(Info.stx_btime) >= Since;
  const bool Changed = std::max(WallNs(Info.stx_mtime), WallNs(Info.stx_ctime)) >= Since;
  // Whatever the options, a file changed while changes were lost is
  // reported, so nothing is missed.
  if (Changed || Born)
    Push(Born && (FSettings.Options & WatchOptionBit(woFileName)) ? waAdded : waModified,
         DecodeFileName(Path));
}

void TInotifyDirWatchThread::TWorker::Report(std::uint32_t Mask, bool Paired, const QByteArray& Path)
{
  if (const std::optional<TWatchAction> Action = WatchActionOf(Mask, Paired, FSettings.Options))
    Push(*Action, DecodeFileName(Path));
}

void TInotifyDirWatchThread::TWorker::Push(TWatchAction Action, const QString& Name)
{
  if (Action == waModified) {
    if (!FThrottle.Offer(Name, TModifyThrottle::TClock::now()))
      return;
  } else if (FThrottle.TakeHeld(Name))
    FOut.push_back({waModified, Name});
  FOut.push_back({Action, Name});
  if (FOut.size() >= FlushEvery)
    FlushOut();
}

void TInotifyDirWatchThread::TWorker::HandleDeadlines()
{
  const auto Now = TModifyThrottle::TClock::now();
  if (FMove && FMove->Due <= Now)
    MovedOut();
  for (QString& Name : FThrottle.TakeDue(Now))
    FOut.push_back({waModified, std::move(Name)});
}

void TInotifyDirWatchThread::TWorker::FlushOut()
{
  if (!FOut.empty())
    FSink->Changes(std::exchange(FOut, {}));
}

void TInotifyDirWatchThread::TWorker::Fatal(int Code, const QString& Text)
{
  if (FEnd)
    return;
  FEnd = true;
  FlushOut();
  FSink->Error(Code, Text, true);
}

// --- TInotifyDirWatchThread ---

TInotifyDirWatchThread::TInotifyDirWatchThread(const TDirWatchSettings& Settings,
                                               std::shared_ptr<TDirWatchSink> Sink)
    : FWorker(std::make_shared<TWorker>(Settings, std::move(Sink)))
{
  FThread = std::thread([Worker = FWorker] {
    try {
      Worker->Run();
    } catch (const std::exception& E) {
      Worker->Failed(E.what());
    }
    Worker->MarkEnded();
  });
}

TInotifyDirWatchThread::~TInotifyDirWatchThread()
{
  Stop();
}

bool TInotifyDirWatchThread::Stop()
{
  if (!FThread.joinable())
    return true;
  FWorker->RequestStop();
  if (FWorker->WaitEnded(StopLimitMs)) {
    FThread.join();
    return true;
  }
  FThread.detach();
  return false;
}

void TInotifyDirWatchThread::HoldReader(bool Hold)
{
  FWorker->Hold(Hold);
}

std::unique_ptr<TDirWatchThread> CreateInotifyDirWatchThread(const TDirWatchSettings& Settings,
                                                             std::shared_ptr<TDirWatchSink> Sink)
{
  return std::make_unique<TInotifyDirWatchThread>(Settings, std::move(Sink));
}

// The batch of replacing files a destination tree's writers hand over until
// one flush makes them durable, and the threads that let go of the files
// they replaced.
#include "engine/ReplaceBatch.h"

#include "common/TextEncoding.h"
#include "common/UniqueFd.h"
#include "engine/DestinationTables.h"
#include "engine/FileErrors.h"

#include <algorithm>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <set>
#include <system_error>
#include <thread>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

// The last descriptor of a file whose name is gone frees the file's blocks
// when it closes, and some file systems wait for the disk there (ext4 mounted
// with discard sends every freed extent to the disk and waits for it): a
// batch of small files replaced one after another would wait for each. The
// releaser closes them on a few threads of its own while the run goes on.
class TReplaceBatch::TReleaser
{
public:
  ~TReleaser()
  {
    {
      const std::lock_guard Lock(FMutex);
      FQuit = true;
    }
    FWork.notify_all();
    for (std::thread& Thread : FThreads)
      Thread.join();
  }

  // Closes Files on the threads, once those handed over before are closed.
  void Add(std::vector<TUniqueFd> Files)
  {
    Wait();
    const std::lock_guard Lock(FMutex);
    FFiles = std::move(Files);
    FNext = 0;
    FLeft = FFiles.size();
    try {
      for (std::size_t Count = std::min(FFiles.size(), Threads); FThreads.size() < Count;)
        FThreads.emplace_back([this] { Loop(); });
    } catch (const std::system_error&) {
      // No thread to be had: they are closed here, as a rename would have.
      if (FThreads.empty()) {
        FFiles.clear();
        FLeft = 0;
        return;
      }
    }
    FWork.notify_all();
  }

  void Wait()
  {
    std::unique_lock Lock(FMutex);
    FDone.wait(Lock, [this] { return FLeft == 0; });
  }

  // Whether files handed over are still open.
  bool Busy()
  {
    const std::lock_guard Lock(FMutex);
    return FLeft > 0;
  }

private:
  void Loop()
  {
    std::unique_lock Lock(FMutex);
    for (;;) {
      FWork.wait(Lock, [this] { return FQuit || FNext < FFiles.size(); });
      if (FNext == FFiles.size())
        return;
      TUniqueFd File = std::move(FFiles[FNext++]);
      Lock.unlock();
      (void)File.Close();
      Lock.lock();
      if (--FLeft == 0)
        FDone.notify_all();
    }
  }

  static constexpr std::size_t Threads = 4;

  std::mutex FMutex;
  std::condition_variable FWork, FDone;
  std::vector<TUniqueFd> FFiles;
  std::size_t FNext = 0;
  std::size_t FLeft = 0; // handed over, not closed yet
  bool FQuit = false;
  std::vector<std::thread> FThreads;
};

// The batch owns the releaser, which only this file knows.
TReplaceBatch::TReplaceBatch() = default;

TReplaceBatch::~TReplaceBatch()
{
  // The tree it was given to put its files in place as it went; a batch
  // given to none puts them in place here.
  try {
    FlushBatch();
  } catch (const std::bad_alloc&) {
    // The files still held are dropped: their old files stay.
  }
}

void TReplaceBatch::Release(std::vector<TUniqueFd> Replaced)
{
  if (Replaced.empty())
    return;
  if (!FReleaser)
    FReleaser = std::make_unique<TReleaser>();
  FReleaser->Add(std::move(Replaced));
}

void TReplaceBatch::WaitReleased()
{
  if (FReleaser)
    FReleaser->Wait();
}

void TReplaceBatch::BatchReplacing(TReplaceLimits Limits)
{
  // Two descriptors a file, and most of them left to the rest of the process.
  const auto ByDescriptors = std::int64_t(DescriptorShare(DescriptorLimit()));
  FBatchFiles = int(std::max<std::int64_t>(1, std::min<std::int64_t>(Limits.Files, ByDescriptors)));
  FBatchBytes = std::max<std::int64_t>(1, Limits.Bytes);
}

void TReplaceBatch::HoldReplaced(TDestFolder&& Folder, const QString& Name,
                                 std::unique_ptr<TWriteFileStream> File, const QString& Source)
{
  THeldFile Held{std::move(Folder), Name, std::move(File), Source, {}, {}};
  struct stat Info;
  if (Held.File->Status(Info) == 0) {
    Held.Written = {Info.st_dev, Info.st_ino};
    if (FWritten)
      FWritten->Set(Info.st_dev, Info.st_ino, Source);
    FHeldBytes += std::max<std::int64_t>(0, Info.st_size);
  }
  // The file its writer found at the name, else what the name shows now.
  if (Held.File->Replacing())
    Held.Replaced = {Held.File->ReplacedDevice(), Held.File->ReplacedInode()};
  else if (fstatat(Held.Folder.Handle(), EncodeFileName(Name).constData(), &Info, AT_SYMLINK_NOFOLLOW) == 0)
    Held.Replaced = {Info.st_dev, Info.st_ino};
  FHeld.push_back(std::move(Held));
  if (int(FHeld.size()) >= FBatchFiles || FHeldBytes >= FBatchBytes)
    FlushBatch(false);
}

std::set<dev_t> TReplaceBatch::FlushFileSystems()
{
  // One flush of each file system written to does the work of a flush per
  // file (which would also flush the disk's cache once per file); it also
  // makes the renames of the batch before durable.
  std::set<dev_t> Tried, Flushed;
  for (const THeldFile& Held : FHeld)
    if (Tried.insert(Held.Written.first).second && syncfs(Held.Folder.Handle()) == 0)
      Flushed.insert(Held.Written.first); // the file's own closes once in place
  for (const auto& [Device, Folder] : FRenamed)
    if (Tried.insert(Device).second)
      (void)syncfs(Folder.Handle());
  FRenamed.clear();
  return Flushed;
}

void TReplaceBatch::FlushBatch(bool Settle)
{
  if (FHeld.empty()) {
    if (Settle) {
      (void)FlushFileSystems();
      WaitReleased();
    }
    return;
  }
  const std::set<dev_t> Flushed = FlushFileSystems();
  // The old files of the batch before are let go first: a batch holds the
  // descriptors of one batch of old files at most.
  WaitReleased();
  std::vector<TUniqueFd> Replaced;
  for (THeldFile& Held : FHeld)
    PutHeldInPlace(Held, Flushed.count(Held.Written.first) != 0, Replaced);
  // The renames are made durable together: at once where the batch settles
  // (the run ends, or wants the space of the old files), else with the
  // flush of the next batch. A failure here cannot leave a partial file
  // (each was durable before its rename), so it is no file's failure.
  Release(std::move(Replaced));
  if (Settle) {
    (void)FlushFileSystems();
    WaitReleased();
  } else {
    for (THeldFile& Held : FHeld)
      if (std::none_of(FRenamed.begin(), FRenamed.end(),
                       [&](const auto& Renamed) { return Renamed.first == Held.Written.first; }))
        FRenamed.emplace_back(Held.Written.first, std::move(Held.Folder));
  }
  FHeld.clear();
  FHeldBytes = 0;
}

void TReplaceBatch::PutHeldInPlace(THeldFile& Held, bool Flushed, std::vector<TUniqueFd>& Replaced)
{
  // The file's own write-back error decides whether it goes in place, and
  // only once durable, so that no name ever shows a file that a crash could
  // leave partial.
  int Number = 0;
  int Error = Held.File->CheckWriteBack(Flushed);
  if (Error != 0) {
    Number = WriteErrorNumber(Error);
  } else {
    // The file the name shows, kept open through the rename, goes later.
    TUniqueFd Old(
        openat(Held.Folder.Handle(), EncodeFileName(Held.Name).constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if ((Error = Held.File->Commit()) != 0)
      Number = Held.File->KeptTaken() ? ceFileExists : ceRenameTemporary;
    else if (Old.IsValid())
      Replaced.push_back(std::move(Old));
  }
  if (Error != 0) {
    Held.File->Discard();
    if (FWritten)
      FWritten->Erase(Held.Written.first, Held.Written.second);
    FFailures.push_back({Held.Folder.DisplayPath(Held.Name), Held.Source, Number, Error});
  }
}

std::vector<TReplaceFailure> TReplaceBatch::Finish()
{
  FlushBatch();
  return std::exchange(FFailures, {});
}

bool TReplaceBatch::MakeRoom()
{
  // Old files still being let go free their space too.
  const bool Held = !FHeld.empty() || (FReleaser && FReleaser->Busy());
  FlushBatch();
  return Held;
}

bool TReplaceBatch::HoldsReplacing(TFileId Replaced) const
{
  return std::any_of(FHeld.begin(), FHeld.end(),
                     [&](const THeldFile& Held) { return Held.Replaced == Replaced; });
}

// The tree's side of its batch, which only this file knows.
TDestinationTree::TDestinationTree(TReplaceBatch* Batch, TStoredNamesApart* Names)
    : FBatch(Batch), FNames(Names)
{
  if (FBatch)
    FBatch->FWritten = &FWritten;
}

TDestinationTree::~TDestinationTree()
{
  if (!FBatch)
    return;
  try {
    FBatch->FlushBatch();
  } catch (const std::bad_alloc&) {
    // The files still held are dropped: their old files stay.
    FBatch->FHeld.clear();
    FBatch->FHeldBytes = 0;
  }
  FBatch->FWritten = nullptr;
}

void TDestinationTree::PutBatchInPlace(bool Settle)
{
  if (FBatch)
    FBatch->FlushBatch(Settle);
}

bool TDestinationTree::BatchReplaces(TFileId Replaced) const
{
  return FBatch && FBatch->HoldsReplacing(Replaced);
}

/*
 * Turns stat results into the size, time, identity and change-time records that passes compare,
 * and reads the wall clock in the same nanosecond count. A per-path cache keeps the destination
 * name rules, and a mutex-guarded set keeps two threads from writing one target.
 */
#include "watchdog/core/BackupJob.h"

#include "common/FileUtils.h"

#include <sys/stat.h>
#include <time.h>

TFileState FileStateOf(const struct stat& Info)
{
  return {std::int64_t(Info.st_size), FileTimeOfTimespec(Info.st_mtim)};
}

TCopiedState CopiedStateOf(const struct stat& Info)
{
  // Change time in nanoseconds, e.g. 2 s and 5 ns gives 2000000005.
  return {FileStateOf(Info), std::uint64_t(Info.st_dev), std::uint64_t(Info.st_ino),
          std::int64_t(Info.st_ctim.tv_sec) * 1'000'000'000 + Info.st_ctim.tv_nsec};
}

std::int64_t WallClockNanoseconds()
{
  timespec Now{};
  clock_gettime(CLOCK_REALTIME, &Now);
  return std::int64_t(Now.tv_sec) * 1'000'000'000 + Now.tv_nsec;
}

TDestNameRules TDestRulesCache::RulesOf(const QString& Path, int Folder)
{
  struct stat Info;
  // A failed fstat gives device 0, which matches only an entry stored after a failed fstat too.
  const std::uint64_t Device = fstat(Folder, &Info) == 0 ? std::uint64_t(Info.st_dev) : 0;
  // Held while it judges: two passes into one destination make its probe
  // files once.
  const std::lock_guard Lock(FLock);
  // A different device means another file system under the same path: the rules are judged again
  // and insert replaces the old entry.
  if (const auto Known = FJudged.constFind(Path); Known != FJudged.cend() && Known->Device == Device)
    return Known->Rules;
  const TDestNameRules Rules = DestNameRulesOf(Folder);
  FJudged.insert(Path, {Device, Rules});
  return Rules;
}

bool TTargetClaims::Claim(const QString& Target)
{
  const std::lock_guard Lock(FLock);
  // A second claim of the same target fails until Release removes it.
  if (FTargets.contains(Target))
    return false;
  FTargets.insert(Target);
  return true;
}

void TTargetClaims::Release(const QString& Target)
{
  const std::lock_guard Lock(FLock);
  FTargets.remove(Target);
}

#include "device/core/DeviceDescriptors.h"

#include "common/UniqueFd.h"
#include "platform/device/TDeviceProvider.h"

#include <dirent.h>

#include <algorithm>
#include <cstring>

namespace {

// What a run holds beside its workers and their files: the destination's
// base and root, the folder entered, the folder made ahead and the one
// above it, and one to spare.
constexpr std::size_t RunReserve = 6;
// A worker's source, and the device folder it opens it through.
constexpr std::size_t PerWorker = 2;
// A file in hand: its copy, and its folder (where no other file shares it).
constexpr std::size_t PerFile = 2;
// What a reader of a device's folders holds: the folder it lists and the
// one above it.
constexpr std::size_t PerReader = 2;

} // namespace

std::size_t FreeDescriptors()
{
  const std::size_t Limit = DescriptorLimit();
  DIR* Open = opendir("/proc/self/fd");
  // Without the list, as if half were taken.
  if (!Open)
    return Limit / 2;
  std::size_t Count = 0;
  while (const dirent* Entry = readdir(Open))
    if (std::strcmp(Entry->d_name, ".") != 0 && std::strcmp(Entry->d_name, "..") != 0)
      ++Count;
  closedir(Open);
  // The list's own descriptor is gone again.
  Count = Count > 0 ? Count - 1 : 0;
  return Limit > Count ? Limit - Count : 0;
}

int AheadReaders(std::size_t Free, std::size_t Limit, int Most)
{
  const std::size_t Kept = FolderDeviceKeptFolders(Limit);
  const std::size_t Room = Free > Kept + RunReserve ? Free - Kept - RunReserve : 0;
  return std::clamp(int(Room / PerReader), 1, std::max(Most, 1));
}

int BackupWorkers(std::size_t Free, std::size_t Limit, int Most)
{
  for (int Workers = std::max(Most, 1); Workers > 0; --Workers) {
    const auto W = std::size_t(Workers);
    const std::size_t InHand = std::max(W, DescriptorShare(Limit));
    if (RunReserve + PerWorker * W + PerFile * InHand <= Free)
      return Workers;
  }
  return 0;
}

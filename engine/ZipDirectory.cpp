/*
 * Keeps a directory's headers and packs their encoded names into one shared block, recording where
 * each name ends. IndexOf turns a header's address back into its index, ReadFrom checks an open
 * file against the recorded file identity, and EntryWriteTime picks an entry's extraction time.
 */
#include "engine/ZipDirectory.h"

#include "engine/FilePropUtils.h"

void TZipDirectory::Add(const TPkHeader& H, const QString& Name)
{
  FHeaders.push_back(H);
  const QByteArray Bytes = EncodeFileName(Name);
  FNames.append(Bytes.constData(), std::size_t(Bytes.size()));
  // For example, names of 3 and 5 bytes give ends 3 and 8.
  FNameEnds.push_back(FNames.size());
}

std::ptrdiff_t TZipDirectory::IndexOf(const TPkHeader& H) const
{
  // Compared as addresses, not with '<', which is unspecified for pointers
  // into different arrays.
  const auto At = reinterpret_cast<std::uintptr_t>(&H);
  const auto First = reinterpret_cast<std::uintptr_t>(FHeaders.data());
  if (FHeaders.empty() || At < First || At >= First + FHeaders.size() * sizeof(TPkHeader))
    return -1;
  return std::ptrdiff_t((At - First) / sizeof(TPkHeader));
}

bool TZipDirectory::ReadFrom(int Handle, struct stat& Info) const
{
  // A directory whose FSize stayed -1 matches no file.
  return FSize >= 0 && fstat(Handle, &Info) == 0 && std::uint64_t(Info.st_dev) == FDev &&
         std::uint64_t(Info.st_ino) == FIno && Info.st_size == FSize && Info.st_mtim.tv_sec == FMTimeSec &&
         Info.st_mtim.tv_nsec == FMTimeNsec;
}

TFileTime EntryWriteTime(const TPkHeader& H)
{
  if (H.ExactTime != 0)
    return H.ExactTime;
  const std::int64_t Unix = DosTimeToUnix(H.TimeStamp);
  return Unix > 0 ? UnixSecondsToFileTime(std::uint32_t(Unix)) : 0;
}

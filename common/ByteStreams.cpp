#include "common/ByteStreams.h"

#include "common/SafeWrite.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <unistd.h>

std::int64_t ReadFully(TByteSource& Source, void* Data, std::int64_t Size)
{
  char* P = static_cast<char*>(Data);
  std::int64_t Done = 0;
  while (Done < Size) {
    const std::int64_t N = Source.Read(P + Done, Size - Done);
    if (N < 0)
      return -1;
    if (N == 0)
      break;
    Done += N;
  }
  return Done;
}

std::int64_t TFdSource::Read(void* Data, std::int64_t Size)
{
  for (;;) {
    const ssize_t N = read(FFd, Data, size_t(std::max<std::int64_t>(Size, 0)));
    if (N >= 0)
      return N;
    if (errno != EINTR) {
      FError = errno;
      return -1;
    }
  }
}

bool TFdSink::Write(const void* Data, std::int64_t Size)
{
  if (Size <= 0)
    return true;
  FError = WriteAll(FFd, Data, size_t(Size));
  return FError == 0;
}

std::int64_t TMemorySource::Read(void* Data, std::int64_t Size)
{
  const std::int64_t N = std::clamp<std::int64_t>(Size, 0, FSize - FPos);
  if (N > 0)
    memcpy(Data, FData + FPos, size_t(N));
  FPos += N;
  return N;
}

bool TMemorySink::Write(const void* Data, std::int64_t Size)
{
  if (Size <= 0)
    return true;
  try {
    FDest.append(static_cast<const char*>(Data), qsizetype(Size));
  } catch (const std::bad_alloc&) {
    FError = ENOMEM;
    return false;
  }
  return true;
}

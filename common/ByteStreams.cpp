#include "common/ByteStreams.h"

#include "common/SafeWrite.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <sys/stat.h>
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

std::int64_t TFileSource::Read(void* Data, std::int64_t Size)
{
  TFdSource Plain(FFd);
  const std::int64_t N = Plain.Read(Data, Size);
  if (N < 0)
    FError = Plain.Error();
  return N;
}

std::int64_t TFileSource::Size()
{
  struct stat St;
  if (fstat(FFd, &St) != 0) {
    FError = errno;
    return -1;
  }
  return St.st_size;
}

std::int64_t TFileSource::Position()
{
  const off_t Pos = lseek(FFd, 0, SEEK_CUR);
  if (Pos < 0)
    FError = errno;
  return Pos;
}

bool TFileSource::Seek(std::int64_t Pos)
{
  if (Pos < 0) {
    FError = EINVAL;
    return false;
  }
  if (lseek(FFd, off_t(Pos), SEEK_SET) < 0) {
    FError = errno;
    return false;
  }
  return true;
}

std::int64_t TMemorySource::Read(void* Data, std::int64_t Size)
{
  const std::int64_t N = std::clamp<std::int64_t>(Size, 0, Remaining());
  if (N > 0)
    memcpy(Data, FData + FPos, size_t(N));
  FPos += N;
  return N;
}

std::int64_t TMemorySource::ReadOrLend(void*, std::int64_t Size, const void*& Data)
{
  const std::int64_t N = std::clamp<std::int64_t>(Size, 0, Remaining());
  Data = FData + std::min(FPos, FSize);
  FPos += N;
  return N;
}

bool TMemorySource::Seek(std::int64_t Pos)
{
  if (Pos < 0) {
    FError = EINVAL;
    return false;
  }
  FPos = Pos;
  return true;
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

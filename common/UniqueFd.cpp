#include "common/UniqueFd.h"

#include <cerrno>
#include <unistd.h>

TUniqueFd& TUniqueFd::operator=(TUniqueFd&& Other) noexcept
{
  if (this != &Other) {
    // As in the destructor: a replaced descriptor has nobody left to tell.
    (void)Close();
    FFd = Other.Release();
  }
  return *this;
}

int TUniqueFd::Release()
{
  const int Fd = FFd;
  FFd = -1;
  return Fd;
}

int TUniqueFd::Close()
{
  if (FFd < 0)
    return 0;
  // The descriptor is gone even when close reports an error: never retry.
  const int Result = close(FFd) == 0 ? 0 : errno;
  FFd = -1;
  return Result == EINTR ? 0 : Result;
}

#include "common/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <sys/resource.h>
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

std::size_t DescriptorLimit()
{
  constexpr rlim_t Most = rlim_t(1) << 20;
  struct rlimit Open;
  if (getrlimit(RLIMIT_NOFILE, &Open) != 0)
    return 1024;
  return std::size_t(Open.rlim_cur == RLIM_INFINITY ? Most : std::min(Open.rlim_cur, Most));
}

std::size_t DescriptorShare(std::size_t Limit)
{
  return Limit / 8;
}

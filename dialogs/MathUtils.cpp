#include "dialogs/MathUtils.h"

#include <algorithm>

std::int64_t PowerOfTwo(int N)
{
  return static_cast<std::int64_t>(std::uint64_t{1} << std::clamp(N, 0, 63));
}

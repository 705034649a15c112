#pragma once

#include <cstdint>

// 2 to the power N, N clamped to 0..63: 63 and more give the single top bit,
// which is the most negative value.
std::int64_t PowerOfTwo(int N);

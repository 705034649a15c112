#pragma once

#include <cstddef>

// Owns one file descriptor and closes it when it goes. Move-only.
class TUniqueFd
{
public:
  TUniqueFd() = default;
  explicit TUniqueFd(int Fd) : FFd(Fd) {}
  TUniqueFd(TUniqueFd&& Other) noexcept : FFd(Other.Release()) {}
  TUniqueFd& operator=(TUniqueFd&& Other) noexcept;
  TUniqueFd(const TUniqueFd&) = delete;
  TUniqueFd& operator=(const TUniqueFd&) = delete;
  // Whoever needs the answer of close (a delayed write error) calls Close
  // itself; a descriptor that goes unclosed has nobody left to tell.
  ~TUniqueFd() { (void)Close(); }

  int Get() const { return FFd; }
  bool IsValid() const { return FFd >= 0; }
  // Gives the descriptor up without closing it.
  int Release();
  // Closes the descriptor: 0, or the errno of close (a delayed write error).
  [[nodiscard]] int Close();

private:
  int FFd = -1;
};

// The descriptors this process may open (the soft limit), at most 2^20;
// 1,024 where the limit cannot be read. Holders of many descriptors (a
// batch of files, a pool's window) keep a share of it.
std::size_t DescriptorLimit();

// The share of Limit (the process's DescriptorLimit) that one holder of many
// descriptors keeps at most: an eighth, so that most of them are left to the
// rest of the process. A batch of held files, the items a pool has in hand
// and the pool's workers are each held to it.
std::size_t DescriptorShare(std::size_t Limit);

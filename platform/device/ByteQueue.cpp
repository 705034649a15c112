/*
 * Implements a ring buffer under one mutex: Push copies into the free span after the queued bytes
 * and wakes the reader through FData, while Pop copies out from FHead and wakes the writer through
 * FRoom. Close and Cancel set flags and wake both condition variables so that no wait outlasts
 * them; queued bytes still drain after Close but not after Cancel.
 */
#include "platform/device/ByteQueue.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

// A capacity of 0 becomes 1, so the modulo by FBuffer.size() below never divides by zero.
TByteQueue::TByteQueue(std::size_t Capacity) : FBuffer(std::max<std::size_t>(Capacity, 1)) {}

bool TByteQueue::Push(const void* Data, std::size_t Size)
{
  auto From = static_cast<const char*>(Data);
  std::unique_lock Lock(FMutex);
  while (Size > 0) {
    FRoom.wait(Lock, [this] { return FCancelled || FClosed || FCount < FBuffer.size(); });
    if (FCancelled)
      return false;
    if (FClosed)
      return true;
    // One piece up to the end of the ring or the free room, whichever is first.
    const std::size_t Tail = (FHead + FCount) % FBuffer.size();
    // With 8 bytes of room, FHead 6 and FCount 1, Tail is 7, so Piece is at most 1 here and the
    // next pass wraps to index 0.
    const std::size_t Piece = std::min({Size, FBuffer.size() - FCount, FBuffer.size() - Tail});
    std::memcpy(FBuffer.data() + Tail, From, Piece);
    FCount += Piece;
    From += Piece;
    Size -= Piece;
    FData.notify_one();
  }
  return true;
}

void TByteQueue::Close(int Error)
{
  const std::lock_guard Lock(FMutex);
  if (FClosed)
    return;
  FClosed = true;
  FCloseError = Error;
  FData.notify_all();
  FRoom.notify_all();
}

std::int64_t TByteQueue::Pop(void* Data, std::int64_t Size, int& Error)
{
  Error = 0;
  std::unique_lock Lock(FMutex);
  FData.wait(Lock, [this] { return FCancelled || FClosed || FCount > 0; });
  if (FCancelled) {
    Error = ECANCELED;
    return -1;
  }
  if (FCount == 0) {
    Error = FCloseError;
    return FCloseError != 0 ? -1 : 0;
  }
  auto To = static_cast<char*>(Data);
  std::size_t Taken = 0;
  std::size_t Want = std::size_t(std::max<std::int64_t>(Size, 0));
  while (Want > 0 && FCount > 0) {
    const std::size_t Piece = std::min({Want, FCount, FBuffer.size() - FHead});
    std::memcpy(To + Taken, FBuffer.data() + FHead, Piece);
    FHead = (FHead + Piece) % FBuffer.size();
    FCount -= Piece;
    Taken += Piece;
    Want -= Piece;
  }
  FRoom.notify_one();
  return std::int64_t(Taken);
}

void TByteQueue::Cancel()
{
  const std::lock_guard Lock(FMutex);
  FCancelled = true;
  FData.notify_all();
  FRoom.notify_all();
}

#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

// A bounded byte buffer between one producer thread and one consumer thread:
// the producer waits while it is full, the consumer while it is empty, so a
// fast device never fills the memory and a slow one never spins the reader.
class TByteQueue
{
public:
  explicit TByteQueue(std::size_t Capacity);

  // Appends all Size bytes, waiting for room as often as needed. False once
  // the queue is cancelled; what was not appended by then is dropped.
  bool Push(const void* Data, std::size_t Size);
  // Ends the data: once the queued bytes are taken, Pop reports the end
  // (Error 0) or a failure with errno Error. Later pushes are dropped.
  void Close(int Error);
  // Up to Size bytes, waiting while the queue is empty and open: the number
  // taken, 0 at the end, -1 on the failure given to Close or ECANCELED after
  // Cancel, with the errno in Error.
  std::int64_t Pop(void* Data, std::int64_t Size, int& Error);
  // Wakes both sides for good: pushes fail and pops give ECANCELED, also
  // when bytes are still queued.
  void Cancel();

private:
  std::mutex FMutex;
  std::condition_variable FRoom;
  std::condition_variable FData;
  std::vector<char> FBuffer;
  std::size_t FHead = 0;  // first queued byte
  std::size_t FCount = 0; // queued bytes
  bool FClosed = false;
  int FCloseError = 0;
  bool FCancelled = false;
};

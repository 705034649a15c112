/*
 * Tests a bounded byte queue shared by a producer and a consumer. Push waits while the ring is
 * full. Pop returns queued bytes in order, then 0 after Close(0), or -1 with the close code in
 * Error. Cancel wakes both sides and drops whatever is still queued.
 */
#include "platform/device/ByteQueue.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

namespace {

// Fills Size bytes whose values depend on position, so a lost, repeated or reordered piece makes
// the received copy differ from Data.
QByteArray Pattern(qsizetype Size)
{
  QByteArray Data(Size, Qt::Uninitialized);
  for (qsizetype I = 0; I < Size; ++I)
    Data[I] = char(I * 131 % 251);
  return Data;
}

TEST(ByteQueue, CarriesEveryByteInOrderThroughASmallRing)
{
  // Odd piece sizes on both sides wrap the ring at every possible offset;
  // the producer has to wait for room again and again.
  const QByteArray Data = Pattern(1 << 20);
  // A 4093-byte ring is smaller than one 7777-byte push, so each push must wait several times for
  // the reader to drain room.
  TByteQueue Queue(4093);
  std::jthread Producer([&] {
    for (qsizetype Pos = 0; Pos < Data.size(); Pos += 7777)
      ASSERT_TRUE(Queue.Push(Data.constData() + Pos, size_t(std::min<qsizetype>(7777, Data.size() - Pos))));
    Queue.Close(0);
  });
  QByteArray Got;
  char Buffer[1000];
  int Error = -1;
  for (;;) {
    const std::int64_t N = Queue.Pop(Buffer, sizeof Buffer, Error);
    ASSERT_GE(N, 0);
    // Zero is the clean end set by Close(0), after every pushed byte has been popped.
    if (N == 0)
      break;
    Got.append(Buffer, N);
  }
  EXPECT_EQ(Error, 0);
  EXPECT_EQ(Got, Data);
}

TEST(ByteQueue, AFailureComesAfterTheBytesQueuedBeforeIt)
{
  TByteQueue Queue(64);
  ASSERT_TRUE(Queue.Push("abc", 3));
  Queue.Close(EIO);
  EXPECT_TRUE(Queue.Push("late", 4)); // dropped: the data have ended
  char Buffer[16];
  int Error = -1;
  EXPECT_EQ(Queue.Pop(Buffer, sizeof Buffer, Error), 3);
  EXPECT_EQ(QByteArray(Buffer, 3), "abc");
  // The three queued bytes come out first; only then does the close code surface as -1 with Error
  // set.
  EXPECT_EQ(Queue.Pop(Buffer, sizeof Buffer, Error), -1);
  EXPECT_EQ(Error, EIO);
}

TEST(ByteQueue, CancelReleasesAWaitingReaderAndAWaitingWriter)
{
  TByteQueue Empty(16);
  std::int64_t Popped = 0;
  int Error = 0;
  std::jthread Reader([&] {
    char Buffer[4];
    Popped = Empty.Pop(Buffer, sizeof Buffer, Error);
  });
  TByteQueue Full(4);
  bool Pushed = true;
  std::jthread Writer([&] { Pushed = Full.Push("0123456789", 10); });

  Empty.Cancel();
  Full.Cancel();
  Reader.join();
  Writer.join();
  EXPECT_EQ(Popped, -1);
  EXPECT_EQ(Error, ECANCELED);
  EXPECT_FALSE(Pushed);
  char Buffer[4];
  EXPECT_EQ(Full.Pop(Buffer, sizeof Buffer, Error), -1) << "queued bytes are dropped by a cancel";
}

} // namespace

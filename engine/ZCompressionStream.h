#pragma once

#include "common/ByteStreams.h"
#include "common/Exceptions.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct z_stream_s;

// zlib levels: zcNone 0 (stored blocks), zcFastest 1, zcDefault zlib's default
// level, zcMax 9.
enum TZCompressionLevel
{
  zcNone,
  zcFastest,
  zcDefault,
  zcMax
};

// A failure inside zlib; the message is zlib's text for its result code.
class EZLibError : public EKeldraError
{
  using EKeldraError::EKeldraError;
};

// A failure of the deflater: zlib's text ("stream error" for a level or window
// bits it refuses), or "Invalid ZStream operation!" for a write after Finish.
class EZCompressionError : public EZLibError
{
  using EZLibError::EZLibError;
};

// Deflates everything written to it and hands the compressed bytes to Dest in
// blocks of 64 KiB (only the last one is shorter). Dest is borrowed; use it
// only after Finish. The output is complete only once Finish succeeded: a
// stream destroyed without it (a cancelled or failed copy) is abandoned, and
// what Dest received is an unfinished fragment. One thread at a time.
class TZCompressionStream : public TByteSink
{
public:
  // zlib's deflate with CompressionLevel, the deflate method, WindowBits as
  // zlib takes them (-15 raw deflate, 15 zlib format, 31 gzip format), memory
  // level 8 and the default strategy. Raises EZCompressionError with zlib's
  // text when zlib refuses them; nothing is written then.
  explicit TZCompressionStream(TByteSink& Dest, TZCompressionLevel CompressionLevel = zcDefault,
                               int WindowBits = 15);
  // Releases zlib's state without writing anything more.
  ~TZCompressionStream() override;

  TZCompressionStream(const TZCompressionStream&) = delete;
  TZCompressionStream& operator=(const TZCompressionStream&) = delete;

  // Compresses Size bytes; every output block that fills up goes to Dest,
  // the rest waits in the block for later writes or Finish. False when Dest
  // failed, with Dest's errno in Error() (ENOSPC or EDQUOT for a full disk);
  // once failed, every further Write and Finish fails with the same errno.
  [[nodiscard]] bool Write(const void* Data, std::int64_t Size) override;

  // Completes the compressed data (a raw deflate stream of no bytes is the two
  // bytes 03 00) and writes what is left to Dest. False when Dest failed, as
  // for Write. A second call answers as the first.
  [[nodiscard]] bool Finish();

  // Uncompressed bytes taken in so far.
  std::int64_t TotalIn() const;
  // (1 - compressed / uncompressed) x 100 of what deflate produced so far; 0
  // when nothing was taken in.
  float CompressionRate() const;

private:
  struct TDeflateEnd
  {
    void operator()(z_stream_s* Stream) const;
  };

  // Writes the used part of the output block to Dest and empties the block.
  [[nodiscard]] bool WriteOutput();

  TByteSink& FStream;
  std::unique_ptr<z_stream_s, TDeflateEnd> FZStream;
  std::unique_ptr<unsigned char[]> FBuffer;
  bool FFinished = false;
};

// Raw deflate (as TZCompressionStream with window bits -15) that compresses
// large inputs on several threads: the input is cut into blocks of
// BlockSize, each deflated on a worker with the last 32 KiB before it as
// dictionary and ended with a sync flush (the last one with the end of the
// stream), and the pieces are joined in order into one standard deflate
// stream. Inputs of at most Threshold bytes, level zcNone and one thread give
// exactly the bytes of TZCompressionStream; so does an input of unknown size
// that ends within Threshold bytes (it is held back until then).
//
// Everything reaches Dest from the calling thread, in order and in pieces of
// 64 KiB as with TZCompressionStream, so Dest needs no locking. At most a
// fixed number of blocks are in memory (twice the workers). The CRC-32 of the
// input is computed on the way (on the workers where there are some). The
// workers belong to the stream: Finish and the destructor end them, an
// abandoned stream (a cancel) stops them within a piece of a block and
// writes nothing more. One calling thread at a time.
class TParallelDeflateStream : public TByteSink
{
public:
  static constexpr std::int64_t BlockSize = std::int64_t(1) << 20;
  static constexpr std::int64_t Threshold = std::int64_t(8) << 20;
  static constexpr int MaxThreads = 8;

  // Threads: 0 for as many as the processors this process may run on, at
  // most MaxThreads; 1 for the one-thread stream; more for that many, at
  // most MaxThreads. SizeHint: the size the input will have, -1 when unknown.
  // Raises EZCompressionError as TZCompressionStream does.
  TParallelDeflateStream(TByteSink& Dest, TZCompressionLevel CompressionLevel, int Threads,
                         std::int64_t SizeHint);
  ~TParallelDeflateStream() override;

  TParallelDeflateStream(const TParallelDeflateStream&) = delete;
  TParallelDeflateStream& operator=(const TParallelDeflateStream&) = delete;

  // As TZCompressionStream::Write; also raises EZCompressionError for a
  // failure of zlib on a worker.
  [[nodiscard]] bool Write(const void* Data, std::int64_t Size) override;
  // As TZCompressionStream::Finish.
  [[nodiscard]] bool Finish();

  // Uncompressed bytes taken in so far.
  std::int64_t TotalIn() const { return FTotalIn; }
  // The CRC-32 of all input; complete after a successful Finish.
  std::uint32_t Crc() const { return FCrc; }
  // True once the input is compressed on workers (then the output differs
  // from the one-thread stream's).
  bool Parallel() const { return FMode == mdParallel; }

  // The number of workers that Threads asks for (see the constructor).
  static int WorkerCount(int Threads);

private:
  struct TBlock;
  enum TMode
  {
    mdSerial,
    mdUndecided,
    mdParallel
  };

  [[nodiscard]] bool SerialWrite(const void* Data, std::int64_t Size);
  void StartWorkers();
  void StopWorkers();
  void WorkerLoop();
  std::unique_ptr<TBlock> NewBlock();
  // Hands Block to the workers, waiting for room first.
  [[nodiscard]] bool Submit(std::unique_ptr<TBlock> Block);
  // Writes out the finished blocks at the front; with Wait, waits for the
  // first one first. False once Dest failed.
  [[nodiscard]] bool Drain(bool Wait);
  [[nodiscard]] bool Output(const unsigned char* Data, std::size_t Size);
  [[nodiscard]] bool FlushOutput();

  TByteSink& FStream;
  TZCompressionLevel FLevel;
  int FThreadCount;
  TMode FMode = mdSerial;
  std::unique_ptr<TZCompressionStream> FSerial;
  std::int64_t FTotalIn = 0;
  std::uint32_t FCrc = 0;
  bool FFinished = false;

  // Calling thread only.
  std::unique_ptr<TBlock> FFill;
  std::deque<std::unique_ptr<TBlock>> FHeld;   // undecided: full blocks kept back
  std::deque<std::unique_ptr<TBlock>> FInFlight; // given to workers, in order
  std::vector<std::unique_ptr<TBlock>> FFree;
  std::vector<unsigned char> FOut;
  std::size_t FOutUsed = 0;

  // Shared with the workers under FLock.
  std::mutex FLock;
  std::condition_variable FWork;
  std::condition_variable FDone;
  std::deque<TBlock*> FJobs;
  std::atomic<bool> FStop{false};
  std::vector<std::jthread> FWorkers;
};

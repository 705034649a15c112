/*
 * Provides deflate compression onto a byte sink, either on one thread (TZCompressionStream, output
 * gathered in a 64 KiB buffer) or split over worker threads (TParallelDeflateStream). The parallel
 * stream cuts the input into blocks and gives each one the last bytes of the block before it as a
 * dictionary. Each block is deflated on its own, ending with a sync flush (the last one with a
 * finish), so their outputs joined in order form one raw deflate stream. The owner thread calls
 * Write and then Finish; it queues blocks, writes the finished outputs in the order they were
 * queued, and combines the per-block CRCs. Input within Threshold bytes is deflated serially, and
 * zlib errors are raised as EZCompressionError.
 */
#include "engine/ZCompressionStream.h"

#include "common/Translate.h"
#include "engine/WorkerThread.h"

#define ZLIB_CONST
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Size of the output block each stream fills before writing to the sink.
constexpr uInt BufferSize = 0x10000;
// zlib counts in 32 bits: larger writes are taken in pieces of this size.
constexpr std::int64_t MaxPiece = std::int64_t(1) << 30;

// Maps the level enum to zlib levels; any value outside the four listed falls back to zlib's
// default.
int ZLevel(TZCompressionLevel Level)
{
  switch (Level) {
  case zcNone:
    return Z_NO_COMPRESSION;
  case zcFastest:
    return Z_BEST_SPEED;
  case zcDefault:
    return Z_DEFAULT_COMPRESSION;
  case zcMax:
    return Z_BEST_COMPRESSION;
  }
  return Z_DEFAULT_COMPRESSION;
}

// zlib errors are negative codes and raise an exception; Z_OK, Z_STREAM_END and other non-negative
// codes are passed back to the caller.
int CheckDeflateResult(int Code)
{
  if (Code < 0)
    throw EZCompressionError(QString::fromLatin1(zError(Code)));
  return Code;
}

// A buffer error only says that zlib could not go on with the space given.
int CheckDeflateResultNoBufErr(int Code)
{
  return Code == Z_BUF_ERROR ? Code : CheckDeflateResult(Code);
}

} // namespace

// The z_stream holds zlib's internal state, which deflateEnd frees before the struct itself is
// deleted.
void TZCompressionStream::TDeflateEnd::operator()(z_stream_s* Stream) const
{
  deflateEnd(Stream);
  delete Stream;
}

TZCompressionStream::TZCompressionStream(TByteSink& Dest, TZCompressionLevel CompressionLevel, int WindowBits)
    : FStream(Dest)
{
  auto Stream = std::make_unique<z_stream>();
  // A failed initialisation leaves nothing to release.
  CheckDeflateResult(
      deflateInit2(Stream.get(), ZLevel(CompressionLevel), Z_DEFLATED, WindowBits, 8, Z_DEFAULT_STRATEGY));
  // Only after a successful init does ownership pass to the deleter that calls deflateEnd; if init
  // throws, the plain unique_ptr frees the struct alone.
  FZStream.reset(Stream.release());
  FBuffer = std::make_unique<unsigned char[]>(BufferSize);
  // The output area is set once here; WriteOutput resets it after each flush.
  FZStream->next_out = FBuffer.get();
  FZStream->avail_out = BufferSize;
}

TZCompressionStream::~TZCompressionStream() = default;

// Returns false once the sink has failed (FError is kept), and throws if called after Finish.
bool TZCompressionStream::Write(const void* Data, std::int64_t Size)
{
  if (FError != 0)
    return false;
  if (FFinished)
    throw EZCompressionError(UnitsText("Invalid ZStream operation!"));
  z_stream& Z = *FZStream;
  const Bytef* Next = static_cast<const Bytef*>(Data);
  while (Size > 0) {
    // Pieces keep avail_in within 32 bits; for example, a 3 GiB write is fed as three 1 GiB
    // pieces.
    const uInt Piece = uInt(std::min(Size, MaxPiece));
    Z.next_in = Next;
    Z.avail_in = Piece;
    while (Z.avail_in > 0) {
      // Z_BUF_ERROR is tolerated here; the loop runs until zlib has taken in the whole piece,
      // emptying the output block each time it fills.
      CheckDeflateResultNoBufErr(deflate(&Z, Z_NO_FLUSH));
      if (Z.avail_out == 0 && !WriteOutput())
        return false;
    }
    Next += Piece;
    Size -= Piece;
  }
  return true;
}

bool TZCompressionStream::Finish()
{
  // A second Finish, or a Finish after a failure, only reports the state.
  if (FFinished || FError != 0) {
    FFinished = true;
    return FError == 0;
  }
  z_stream& Z = *FZStream;
  Z.next_in = nullptr;
  Z.avail_in = 0;
  // The output block always has room here, so zlib makes progress on every
  // call; a buffer error would be a fault and raises.
  while (CheckDeflateResult(deflate(&Z, Z_FINISH)) != Z_STREAM_END)
    if (!WriteOutput())
      break;
  // A failed write is kept in FError, which the result reports.
  if (FError == 0 && Z.avail_out < BufferSize)
    (void)WriteOutput();
  // Marked finished even after a failed write, so later writes throw instead of feeding zlib.
  FFinished = true;
  return FError == 0;
}

bool TZCompressionStream::WriteOutput()
{
  z_stream& Z = *FZStream;
  // Bytes produced since the last flush; the output area is reset before writing, so it is ready
  // again even if the sink fails.
  const std::int64_t Used = BufferSize - Z.avail_out;
  Z.next_out = FBuffer.get();
  Z.avail_out = BufferSize;
  if (FStream.Write(FBuffer.get(), Used))
    return true;
  // A sink that failed without saying why still failed.
  FError = FStream.Error() != 0 ? FStream.Error() : EIO;
  return false;
}

std::int64_t TZCompressionStream::TotalIn() const
{
  return std::int64_t(FZStream->total_in);
}

// Percentage saved; for example, 1000 bytes in and 250 out give 75.
float TZCompressionStream::CompressionRate() const
{
  const z_stream& Z = *FZStream;
  if (Z.total_in == 0)
    return 0;
  return float((1.0 - double(Z.total_out) / double(Z.total_in)) * 100.0);
}

// TParallelDeflateStream
// ----------------------

namespace {

// 32 KiB is the largest distance deflate can refer back, so a longer dictionary would gain
// nothing.
constexpr std::size_t DictionarySize = 0x8000;
// The workers look for a stop between pieces of this size.
constexpr std::size_t WorkPiece = 0x40000;

} // namespace

// One unit of work: its input is filled by the owner thread and its output by one worker.
struct TParallelDeflateStream::TBlock
{
  // The dictionary (the last bytes before the block), then the input.
  std::vector<unsigned char> Data;
  // Bytes at the front of Data copied from the end of the previous block; they are compressed
  // against but not emitted.
  std::size_t DictSize = 0;
  std::size_t Size = 0; // of Data in use
  std::vector<unsigned char> Out;
  std::size_t OutSize = 0;
  std::uint32_t Crc = 0;
  // Only the final block is finished with Z_FINISH; the others end with a sync flush.
  bool Last = false;
  // Under FLock.
  bool Done = false;
  // Set by the worker under FLock together with Done; anything other than Z_OK makes Drain throw.
  int Result = Z_OK;

  std::size_t InSize() const { return Size - DictSize; }
};

namespace {

// Deflates one block into its Out; zlib's result code (Z_OK when done).
int DeflateBlock(z_stream& Z, std::vector<unsigned char>& Out, std::size_t& OutSize, const unsigned char* Dict,
                 std::size_t DictSize, const unsigned char* In, std::size_t InSize, bool Last,
                 const std::atomic<bool>& Stop)
{
  // Each worker reuses one z_stream, so it is reset for every block.
  int R = deflateReset(&Z);
  if (R != Z_OK)
    return R;
  if (DictSize > 0 && (R = deflateSetDictionary(&Z, Dict, uInt(DictSize))) != Z_OK)
    return R;
  // Room for all; a sync flush adds an empty stored block.
  const std::size_t Bound = deflateBound(&Z, uLong(InSize)) + 64;
  if (Out.size() < Bound)
    Out.resize(Bound);
  Z.next_out = Out.data();
  Z.avail_out = uInt(Out.size());
  std::size_t Pos = 0;
  for (;;) {
    // The stop flag is checked between work pieces, so StopWorkers does not wait for a whole
    // block; Z_ERRNO marks the abandoned block.
    if (Stop.load(std::memory_order_relaxed))
      return Z_ERRNO;
    const std::size_t Piece = std::min(WorkPiece, InSize - Pos);
    const bool End = Pos + Piece == InSize;
    // A sync flush ends the block on a byte boundary without setting the final-block bit, so the
    // next block's output can follow it directly.
    const int Flush = !End ? Z_NO_FLUSH : Last ? Z_FINISH : Z_SYNC_FLUSH;
    Z.next_in = In + Pos;
    Z.avail_in = uInt(Piece);
    for (;;) {
      // If the bound was too small, the output doubles and deflate resumes where it stopped.
      if (Z.avail_out == 0) {
        const std::size_t Used = Out.size();
        Out.resize(Used * 2);
        Z.next_out = Out.data() + Used;
        Z.avail_out = uInt(Out.size() - Used);
      }
      R = deflate(&Z, Flush);
      if (R != Z_OK && R != Z_STREAM_END && R != Z_BUF_ERROR)
        return R;
      // A sync flush is complete only when zlib still had output room after taking all input; with
      // no room left, flush data may still be pending.
      const bool Complete = Flush == Z_FINISH     ? R == Z_STREAM_END
                            : Flush == Z_NO_FLUSH ? Z.avail_in == 0
                                                  : Z.avail_in == 0 && Z.avail_out > 0;
      if (Complete)
        break;
    }
    Pos += Piece;
    if (End)
      break;
  }
  // The output length is measured from the write position, which may lie past the bound after
  // growth.
  OutSize = std::size_t(Z.next_out - Out.data());
  return Z_OK;
}

} // namespace

int TParallelDeflateStream::WorkerCount(int Threads)
{
  return ThreadsToUse(Threads, MaxThreads);
}

TParallelDeflateStream::TParallelDeflateStream(TByteSink& Dest, TZCompressionLevel CompressionLevel, int Threads,
                                               std::int64_t SizeHint)
    : FStream(Dest), FLevel(CompressionLevel), FThreadCount(WorkerCount(Threads))
{
  // Stored data gain nothing from threads.
  if (FThreadCount <= 1 || CompressionLevel == zcNone || (SizeHint >= 0 && SizeHint <= Threshold)) {
    FSerial = std::make_unique<TZCompressionStream>(Dest, CompressionLevel, -15);
    FMode = mdSerial;
    return;
  }
  // The level is checked before anything is taken in, as the one-thread
  // stream does.
  z_stream Probe{};
  CheckDeflateResult(deflateInit2(&Probe, ZLevel(CompressionLevel), Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY));
  deflateEnd(&Probe);
  FFill = NewBlock();
  // A known size above Threshold starts the workers at once; a negative (unknown) size leaves the
  // choice to the amount of data actually written.
  if (SizeHint > Threshold) {
    FMode = mdParallel;
    StartWorkers();
  } else {
    FMode = mdUndecided;
  }
}

TParallelDeflateStream::~TParallelDeflateStream()
{
  StopWorkers();
}

std::unique_ptr<TParallelDeflateStream::TBlock> TParallelDeflateStream::NewBlock()
{
  std::unique_ptr<TBlock> Block;
  if (!FFree.empty()) {
    // Reused blocks keep their Data and Out allocations; every field is reset below.
    Block = std::move(FFree.back());
    FFree.pop_back();
  } else {
    Block = std::make_unique<TBlock>();
    // Room for a full dictionary in front of a full block.
    Block->Data.resize(DictionarySize + std::size_t(BlockSize));
  }
  Block->DictSize = 0;
  Block->Size = 0;
  Block->OutSize = 0;
  Block->Crc = 0;
  Block->Last = false;
  Block->Done = false;
  Block->Result = Z_OK;
  return Block;
}

void TParallelDeflateStream::StartWorkers()
{
  // FOut is used only in parallel mode, for gathering block outputs before writing.
  FOut.resize(BufferSize);
  FWorkers.reserve(std::size_t(FThreadCount));
  for (int i = 0; i < FThreadCount; ++i)
    FWorkers.emplace_back([this] { WorkerLoop(); });
}

// FStop is set under the lock so that waiting workers cannot miss it; join waits for each worker
// to leave its loop.
void TParallelDeflateStream::StopWorkers()
{
  {
    std::lock_guard Guard(FLock);
    FStop = true;
  }
  FWork.notify_all();
  for (std::jthread& Worker : FWorkers)
    Worker.join();
  FWorkers.clear();
}

void TParallelDeflateStream::WorkerLoop()
{
  z_stream Z{};
  // Each worker initialises its stream once; if that fails, the failure is reported as the result
  // of every block it takes.
  const int Init = deflateInit2(&Z, ZLevel(FLevel), Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  for (;;) {
    TBlock* Block = nullptr;
    {
      std::unique_lock Guard(FLock);
      FWork.wait(Guard, [this] { return FStop || !FJobs.empty(); });
      // Stopping takes priority over queued jobs, which are left undone.
      if (FStop)
        break;
      Block = FJobs.front();
      FJobs.pop_front();
    }
    int Result = Init;
    std::size_t OutSize = 0;
    std::uint32_t Crc = 0;
    if (Result == Z_OK) {
      const unsigned char* Data = Block->Data.data();
      // The CRC covers only the block's own input, not the dictionary in front of it.
      Crc = std::uint32_t(crc32_z(0, Data + Block->DictSize, Block->InSize()));
      try {
        Result = DeflateBlock(Z, Block->Out, OutSize, Data, Block->DictSize, Data + Block->DictSize,
                              Block->InSize(), Block->Last, FStop);
      } catch (const std::bad_alloc&) {
        // Growing Out may throw; the failure reaches the owner thread as a zlib memory error.
        Result = Z_MEM_ERROR;
      }
    }
    {
      std::lock_guard Guard(FLock);
      Block->OutSize = OutSize;
      Block->Crc = Crc;
      Block->Result = Result;
      Block->Done = true;
    }
    // notify_all, because Drain waits for one particular block, which may not be the one a single
    // woken thread would check.
    FDone.notify_all();
  }
  // deflateEnd is called only on a stream that deflateInit2 set up.
  if (Init == Z_OK)
    deflateEnd(&Z);
}

bool TParallelDeflateStream::SerialWrite(const void* Data, std::int64_t Size)
{
  const bool Ok = FSerial->Write(Data, Size);
  // The serial stream's error is mirrored, so Error() reports it in every mode.
  FError = FSerial->Error();
  return Ok;
}

bool TParallelDeflateStream::Write(const void* Data, std::int64_t Size)
{
  if (FError != 0)
    return false;
  if (FFinished)
    throw EZCompressionError(UnitsText("Invalid ZStream operation!"));
  if (FMode == mdSerial) {
    if (Size > 0) {
      // The serial stream keeps no CRC, so this stream counts the CRC and total input itself for
      // Crc() and TotalIn().
      FCrc = std::uint32_t(crc32_z(FCrc, static_cast<const Bytef*>(Data), std::size_t(Size)));
      FTotalIn += Size;
    }
    return SerialWrite(Data, Size);
  }
  const unsigned char* Next = static_cast<const unsigned char*>(Data);
  while (Size > 0) {
    // A full block leaves only when more input follows: which block is the
    // last one is known only at Finish.
    if (FFill->InSize() == std::size_t(BlockSize)) {
      std::unique_ptr<TBlock> Full = std::move(FFill);
      FFill = NewBlock();
      // The new block's dictionary is the tail of the full block, at most 32 KiB, or the whole
      // input when the block is shorter.
      FFill->DictSize = std::min(DictionarySize, Full->InSize());
      std::memcpy(FFill->Data.data(), Full->Data.data() + Full->Size - FFill->DictSize, FFill->DictSize);
      FFill->Size = FFill->DictSize;
      if (FMode == mdParallel) {
        if (!Submit(std::move(Full)))
          return false;
      } else {
        FHeld.push_back(std::move(Full));
        // More than Threshold bytes come: the held blocks go to the workers.
        if (FTotalIn >= Threshold) {
          FMode = mdParallel;
          StartWorkers();
          while (!FHeld.empty()) {
            std::unique_ptr<TBlock> Held = std::move(FHeld.front());
            FHeld.pop_front();
            if (!Submit(std::move(Held)))
              return false;
          }
        }
      }
    }
    const std::size_t Room = std::size_t(BlockSize) - FFill->InSize();
    const std::size_t Piece = std::size_t(std::min<std::int64_t>(Size, std::int64_t(Room)));
    std::memcpy(FFill->Data.data() + FFill->Size, Next, Piece);
    FFill->Size += Piece;
    FTotalIn += std::int64_t(Piece);
    Next += Piece;
    Size -= std::int64_t(Piece);
  }
  return true;
}

bool TParallelDeflateStream::Finish()
{
  if (FFinished || FError != 0) {
    FFinished = true;
    return FError == 0;
  }
  // The held blocks are fed to the serial stream from their input part only; the serial stream
  // keeps its own window, so their dictionaries are not needed.
  if (FMode == mdUndecided) {
    // The input ended within the threshold: deflated on this thread, as the
    // one-thread stream does.
    FSerial = std::make_unique<TZCompressionStream>(FStream, FLevel, -15);
    FMode = mdSerial;
    FHeld.push_back(std::move(FFill));
    for (const std::unique_ptr<TBlock>& Block : FHeld) {
      const unsigned char* In = Block->Data.data() + Block->DictSize;
      FCrc = std::uint32_t(crc32_z(FCrc, In, Block->InSize()));
      if (!SerialWrite(In, std::int64_t(Block->InSize())))
        break;
    }
    FHeld.clear();
  }
  if (FMode == mdSerial) {
    // The final flush is skipped after an error; Error() then reports the earlier failure.
    if (FError == 0)
      (void)FSerial->Finish();
    FError = FSerial->Error();
    FFinished = true;
    return FError == 0;
  }
  FFill->Last = true;
  // The last block goes out like the others, then every block in flight is waited for in order.
  bool Ok = Submit(std::move(FFill));
  while (Ok && !FInFlight.empty())
    Ok = Drain(true);
  if (Ok)
    (void)FlushOutput();
  // Workers are stopped only after their output has been drained, or after a failure has ended the
  // draining.
  StopWorkers();
  FFinished = true;
  return FError == 0;
}

bool TParallelDeflateStream::Submit(std::unique_ptr<TBlock> Block)
{
  // At most twice as many blocks as workers are in flight, which bounds memory by waiting for the
  // oldest block to finish.
  while (FInFlight.size() >= 2 * std::size_t(FThreadCount))
    if (!Drain(true))
      return false;
  TBlock* Job = Block.get();
  FInFlight.push_back(std::move(Block));
  {
    std::lock_guard Guard(FLock);
    FJobs.push_back(Job);
  }
  FWork.notify_one();
  // Writes out any blocks at the front that are already done, without waiting.
  return Drain(false);
}

// Writes blocks strictly in queue order: a finished block waits behind an unfinished earlier one,
// and with Wait only the first block is waited for.
bool TParallelDeflateStream::Drain(bool Wait)
{
  while (!FInFlight.empty()) {
    TBlock& Block = *FInFlight.front();
    int Result = Z_OK;
    {
      std::unique_lock Guard(FLock);
      if (Wait)
        FDone.wait(Guard, [&Block] { return Block.Done; });
      else if (!Block.Done)
        return true;
      Result = Block.Result;
    }
    Wait = false;
    if (Result != Z_OK)
      throw EZCompressionError(QString::fromLatin1(zError(Result)));
    // Appends the block's CRC to the running CRC of everything before it, using the block's input
    // length.
    FCrc = std::uint32_t(crc32_combine(FCrc, Block.Crc, z_off_t(Block.InSize())));
    const bool Ok = Output(Block.Out.data(), Block.OutSize);
    // The block goes back to the free list even when the write failed.
    FFree.push_back(std::move(FInFlight.front()));
    FInFlight.pop_front();
    if (!Ok)
      return false;
  }
  return true;
}

// Gathers block outputs into FOut and writes whenever 64 KiB are full.
bool TParallelDeflateStream::Output(const unsigned char* Data, std::size_t Size)
{
  while (Size > 0) {
    const std::size_t Piece = std::min(Size, std::size_t(BufferSize) - FOutUsed);
    std::memcpy(FOut.data() + FOutUsed, Data, Piece);
    FOutUsed += Piece;
    Data += Piece;
    Size -= Piece;
    if (FOutUsed == BufferSize && !FlushOutput())
      return false;
  }
  return true;
}

bool TParallelDeflateStream::FlushOutput()
{
  if (FOutUsed == 0)
    return true;
  const std::size_t Used = FOutUsed;
  // Reset before writing, so that a failed write does not leave the same bytes queued to be
  // written again.
  FOutUsed = 0;
  if (FStream.Write(FOut.data(), std::int64_t(Used)))
    return true;
  // A sink that failed without saying why still failed.
  FError = FStream.Error() != 0 ? FStream.Error() : EIO;
  return false;
}

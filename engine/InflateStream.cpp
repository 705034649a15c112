#include "engine/InflateStream.h"

#define ZLIB_CONST
#include <zlib.h>

#ifdef KELDRA_HAVE_ISAL
#include <isa-l/igzip_lib.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

#ifdef KELDRA_HAVE_ISAL
std::atomic<TInflateBackend> Backend{TInflateBackend::Isal};
#else
std::atomic<TInflateBackend> Backend{TInflateBackend::Zlib};
#endif
// Whether a backend was chosen (SetInflateBackend): then it inflates every
// stream, small ones too.
std::atomic<bool> BackendChosen{false};

#ifdef KELDRA_HAVE_ISAL
// Deflate data of at most this many bytes go to zlib by default: ISA-L
// sets up its tables for each stream (some 20,000 instructions, a copy of
// its fixed codes' tables among them), which costs more than zlib takes
// for the whole of such a stream, a small file's.
constexpr std::int64_t SmallStream = 0x800;
#endif

// Input kept in front of each block for what ISA-L hands back at the end of
// the deflate data: its 64-bit bit buffer and its buffer for headers that
// come in pieces.
constexpr std::int64_t TailSize = 1024;

// Input is read in blocks of this size, or of the limit when that is less:
// large reads keep the library in its fast loop and cost a call per half
// MiB, while a small entry takes no more memory than it needs.
constexpr std::int64_t BufferSize = 0x80000;
// zlib counts in 32 bits: larger requests are served in pieces of this size.
constexpr std::int64_t MaxPiece = std::int64_t(1) << 30;

// The inflater's state of the stream this thread ended last, kept for the
// next one: a state takes more memory than a small entry's data, and one
// allocated and freed for each of thousands of small entries grows and trims
// the heap each time.
struct TZlibEnd
{
  void operator()(z_stream* Stream) const
  {
    inflateEnd(Stream);
    delete Stream;
  }
};
thread_local std::unique_ptr<z_stream, TZlibEnd> SpareZlib;
#ifdef KELDRA_HAVE_ISAL
thread_local std::unique_ptr<inflate_state> SpareIsal;
#endif

[[noreturn]] void RaiseZError(int Code)
{
  throw EZDecompressionError(QString::fromLatin1(zError(Code)));
}

} // namespace

bool InflateBackendAvailable(TInflateBackend Which)
{
#ifdef KELDRA_HAVE_ISAL
  (void)Which;
  return true;
#else
  return Which == TInflateBackend::Zlib;
#endif
}

bool SetInflateBackend(TInflateBackend Which)
{
  if (!InflateBackendAvailable(Which))
    return false;
  Backend.store(Which);
  BackendChosen.store(true);
  return true;
}

TInflateBackend InflateBackend()
{
  return Backend.load(std::memory_order_relaxed);
}

void TZDecompressionStream::TInflateEnd::operator()(z_stream_s* Stream) const
{
  if (!SpareZlib)
    SpareZlib.reset(Stream);
  else
    TZlibEnd()(Stream);
}

void TZDecompressionStream::TIsalEnd::operator()(inflate_state* State) const
{
#ifdef KELDRA_HAVE_ISAL
  if (!SpareIsal)
    SpareIsal.reset(State);
  else
    delete State;
#else
  (void)State;
#endif
}

TZDecompressionStream::TZDecompressionStream(TByteSource& Source, std::int64_t ALength, int WindowBits)
    : FStream(Source), SLength(std::max<std::int64_t>(ALength, 0)),
      FBlockSize(std::clamp<std::int64_t>(SLength, 1, BufferSize))
{
#ifdef KELDRA_HAVE_ISAL
  // ISA-L takes raw deflate data with the full window, which is what every
  // reader of the engine inflates. Smaller windows (whose distances zlib
  // checks its own way) and the zlib and gzip wrappers (whose headers ISA-L
  // checks less strictly and reads differently when they come in pieces)
  // stay with zlib, so that errors do not depend on the library.
  const bool Small = SLength <= SmallStream && !BackendChosen.load(std::memory_order_relaxed);
  if (InflateBackend() == TInflateBackend::Isal && WindowBits == -15 && !Small) {
    FIsal.reset(SpareIsal ? SpareIsal.release() : new inflate_state);
    isal_inflate_init(FIsal.get());
    FIsal->crc_flag = ISAL_DEFLATE;
    FIsal->hist_bits = 15;
    FTail = TailSize;
    FBuffer = std::make_unique_for_overwrite<unsigned char[]>(std::size_t(TailSize + FBlockSize));
    return;
  }
#endif
  // A spare state is reset for these window bits (zlib refuses the same
  // bits there as in a new one, and then changes nothing); the buffers it
  // points to are the last stream's.
  if (SpareZlib && inflateReset2(SpareZlib.get(), WindowBits) == Z_OK) {
    FZStream.reset(SpareZlib.release());
    FZStream->next_in = nullptr;
    FZStream->avail_in = 0;
    FZStream->next_out = nullptr;
    FZStream->avail_out = 0;
  } else {
    auto Stream = std::make_unique<z_stream>();
    const int Result = inflateInit2(Stream.get(), WindowBits);
    if (Result != Z_OK)
      RaiseZError(Result); // a failed initialisation leaves nothing to release
    FZStream.reset(Stream.release());
  }
  FBuffer = std::make_unique_for_overwrite<unsigned char[]>(std::size_t(FBlockSize));
}

TZDecompressionStream::~TZDecompressionStream() = default;

std::int64_t TZDecompressionStream::Read(void* Data, std::int64_t Count)
{
  if (FSourceError != 0) {
    FError = FSourceError;
    FSourceError = 0;
    return -1;
  }
  if (Count <= 0 || FEnded)
    return 0;
  return FIsal ? ReadIsal(Data, Count) : ReadZlib(Data, Count);
}

std::int64_t TZDecompressionStream::ReadZlib(void* Data, std::int64_t Count)
{
  z_stream& Z = *FZStream;
  const uInt Wanted = uInt(std::min(Count, MaxPiece));
  Z.next_out = static_cast<Bytef*>(Data);
  Z.avail_out = Wanted;
  while (Z.avail_out > 0) {
    if (Z.avail_in == 0 && !FInputEnded) {
      const std::int64_t Got = SLength > 0 ? FStream.Read(FBuffer.get(), std::min(FBlockSize, SLength)) : 0;
      if (Got < 0) {
        const int Code = FStream.Error() != 0 ? FStream.Error() : EIO;
        if (Z.avail_out < Wanted) {
          FSourceError = Code;
          break;
        }
        FError = Code;
        return -1;
      }
      if (Got == 0)
        FInputEnded = true;
      SLength -= Got;
      Z.next_in = FBuffer.get();
      Z.avail_in = uInt(Got);
    }
    // Without input zlib may still hold output of its last block (a match cut
    // short by the caller's buffer): one more call gets it or answers that
    // nothing is left.
    const int Result = inflate(&Z, Z_NO_FLUSH);
    if (Result == Z_STREAM_END) {
      FEnded = true;
      break;
    }
    if (Result == Z_BUF_ERROR && FInputEnded)
      break;
    if (Result != Z_OK && Result != Z_BUF_ERROR)
      RaiseZError(Result);
  }
  return Wanted - Z.avail_out;
}

#ifdef KELDRA_HAVE_ISAL

bool TZDecompressionStream::FillIsal(int& Code)
{
  inflate_state& S = *FIsal;
  // The last TailSize bytes of all input so far go in front of the block.
  memmove(FBuffer.get(), FBuffer.get() + FFill, size_t(FTail));
  FFill = 0;
  unsigned char* Block = FBuffer.get() + FTail;
  const std::int64_t N = SLength > 0 ? FStream.Read(Block, std::min(FBlockSize, SLength)) : 0;
  if (N < 0) {
    Code = FStream.Error() != 0 ? FStream.Error() : EIO;
    S.next_in = Block;
    S.avail_in = 0;
    return false;
  }
  if (N == 0)
    FInputEnded = true;
  SLength -= N;
  FFill = N;
  FKept = std::min(FKept + N, FTail + N);
  S.next_in = Block;
  S.avail_in = std::uint32_t(N);
  return true;
}

std::int64_t TZDecompressionStream::ReadIsal(void* Data, std::int64_t Count)
{
  inflate_state& S = *FIsal;
  const std::uint32_t Wanted = std::uint32_t(std::min(Count, MaxPiece));
  S.next_out = static_cast<std::uint8_t*>(Data);
  S.avail_out = Wanted;
  if (FFault != 0) {
    const std::uint32_t N = std::uint32_t(std::min<std::int64_t>(FPending, Wanted));
    memcpy(S.next_out, S.tmp_out_buffer + S.tmp_out_valid - FPending, N);
    FPending -= N;
    if (N < Wanted)
      RaiseZError(FFault);
    return Wanted;
  }
  while (S.avail_out > 0) {
    if (S.avail_in == 0 && !FInputEnded) {
      int Code = 0;
      if (!FillIsal(Code)) {
        if (S.avail_out < Wanted) {
          FSourceError = Code;
          break;
        }
        FError = Code;
        return -1;
      }
    }
    const std::uint32_t OutBefore = S.avail_out;
    const std::uint32_t InBefore = S.avail_in;
    const int Result = isal_inflate(&S);
    if (Result == ISAL_NEED_DICT)
      RaiseZError(Z_NEED_DICT);
    if (Result < 0) {
      // ISA-L inflates ahead of the caller's buffer: plain bytes before the
      // fault that do not fit yet come first, as zlib gives them, and the
      // fault comes with the call that reaches it.
      if (S.avail_out > 0)
        RaiseZError(Z_DATA_ERROR);
      FFault = Z_DATA_ERROR;
      FPending = std::max(S.tmp_out_valid - S.tmp_out_processed, 0);
      break;
    }
    if (S.block_state == ISAL_BLOCK_FINISH) {
      FEnded = true;
      break;
    }
    // Input all taken, none to come and nothing more out: the stream is cut
    // short.
    if (FInputEnded && S.avail_in == 0 && S.avail_out == OutBefore && InBefore == 0)
      break;
    // No step at all on input it holds: nothing more comes of it.
    if (S.avail_out == OutBefore && S.avail_in == InBefore && InBefore > 0)
      break;
  }
  return Wanted - S.avail_out;
}

#else

bool TZDecompressionStream::FillIsal(int&)
{
  return false;
}

std::int64_t TZDecompressionStream::ReadIsal(void*, std::int64_t)
{
  return 0;
}

#endif

QByteArrayView TZDecompressionStream::UnusedInput() const
{
  if (!FEnded)
    return {};
#ifdef KELDRA_HAVE_ISAL
  if (FIsal) {
    // What ISA-L holds unread: the rest of the block, whole bytes in its bit
    // buffer.
    const inflate_state& S = *FIsal;
    const std::int64_t Unused =
        std::min<std::int64_t>(std::int64_t(S.avail_in) + S.read_in_length / 8 + S.tmp_in_size, FKept);
    return QByteArrayView(FBuffer.get() + FTail + FFill - Unused, qsizetype(Unused));
  }
#endif
  return QByteArrayView(FZStream->next_in, qsizetype(FZStream->avail_in));
}

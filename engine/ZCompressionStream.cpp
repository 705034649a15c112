#include "engine/ZCompressionStream.h"

#include "common/Translate.h"

#define ZLIB_CONST
#include <zlib.h>

#include <algorithm>
#include <cerrno>

namespace {

constexpr uInt BufferSize = 0x10000;
// zlib counts in 32 bits: larger writes are taken in pieces of this size.
constexpr std::int64_t MaxPiece = std::int64_t(1) << 30;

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
  FZStream.reset(Stream.release());
  FBuffer = std::make_unique<unsigned char[]>(BufferSize);
  FZStream->next_out = FBuffer.get();
  FZStream->avail_out = BufferSize;
}

TZCompressionStream::~TZCompressionStream() = default;

bool TZCompressionStream::Write(const void* Data, std::int64_t Size)
{
  if (FError != 0)
    return false;
  if (FFinished)
    throw EZCompressionError(UnitsText("Invalid ZStream operation!"));
  z_stream& Z = *FZStream;
  const Bytef* Next = static_cast<const Bytef*>(Data);
  while (Size > 0) {
    const uInt Piece = uInt(std::min(Size, MaxPiece));
    Z.next_in = Next;
    Z.avail_in = Piece;
    while (Z.avail_in > 0) {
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
  FFinished = true;
  return FError == 0;
}

bool TZCompressionStream::WriteOutput()
{
  z_stream& Z = *FZStream;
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

float TZCompressionStream::CompressionRate() const
{
  const z_stream& Z = *FZStream;
  if (Z.total_in == 0)
    return 0;
  return float((1.0 - double(Z.total_out) / double(Z.total_in)) * 100.0);
}

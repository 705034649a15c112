#include "engine/InflateStream.h"

#define ZLIB_CONST
#include <zlib.h>

#include <algorithm>
#include <cerrno>

namespace {

constexpr std::int64_t BufferSize = 0x10000;
// zlib counts in 32 bits: larger requests are served in pieces of this size.
constexpr std::int64_t MaxPiece = std::int64_t(1) << 30;

[[noreturn]] void RaiseZError(int Code)
{
  throw EZDecompressionError(QString::fromLatin1(zError(Code)));
}

} // namespace

void TZDecompressionStream::TInflateEnd::operator()(z_stream_s* Stream) const
{
  inflateEnd(Stream);
  delete Stream;
}

TZDecompressionStream::TZDecompressionStream(TByteSource& Source, std::int64_t ALength, int WindowBits)
    : FStream(Source), SLength(std::max<std::int64_t>(ALength, 0))
{
  auto Stream = std::make_unique<z_stream>();
  const int Result = inflateInit2(Stream.get(), WindowBits);
  if (Result != Z_OK)
    RaiseZError(Result); // a failed initialisation leaves nothing to release
  FZStream.reset(Stream.release());
  FBuffer = std::make_unique_for_overwrite<unsigned char[]>(BufferSize);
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
  z_stream& Z = *FZStream;
  const uInt Wanted = uInt(std::min(Count, MaxPiece));
  Z.next_out = static_cast<Bytef*>(Data);
  Z.avail_out = Wanted;
  while (Z.avail_out > 0) {
    if (Z.avail_in == 0 && !FInputEnded) {
      const std::int64_t Got = SLength > 0 ? FStream.Read(FBuffer.get(), std::min(BufferSize, SLength)) : 0;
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

QByteArrayView TZDecompressionStream::UnusedInput() const
{
  if (!FEnded)
    return {};
  return QByteArrayView(FZStream->next_in, qsizetype(FZStream->avail_in));
}

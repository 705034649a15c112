#pragma once

#include "common/ByteStreams.h"
#include "common/Exceptions.h"

#include <QByteArrayView>

#include <cstdint>
#include <memory>

struct z_stream_s;

// A failure of the inflater. The message is zlib's text for its result code:
// "data error" for corrupt input, "stream error" for window bits it refuses,
// "need dictionary" for a zlib stream made with a preset dictionary.
class EZDecompressionError : public EKeldraError
{
  using EKeldraError::EKeldraError;
};

// Inflates deflate data read from Source while taking at most ALength bytes
// from it, so that reading a gz body or a zip entry with its compressed size as
// the limit never runs into the bytes that follow (the gzip trailer, the next
// entry). Source is borrowed and read front to back only. Input is read in
// blocks of 64 KiB, allocated once; plain bytes go straight into the caller's
// buffer. One thread at a time.
class TZDecompressionStream : public TByteSource
{
public:
  // WindowBits as zlib takes them: -15 raw deflate, 15 zlib format, 31 gzip
  // format. ALength 0 (or less) reads nothing at all; a source of unknown
  // length that may be read to its end passes the largest std::int64_t.
  // Raises EZDecompressionError when zlib refuses WindowBits.
  TZDecompressionStream(TByteSource& Source, std::int64_t ALength, int WindowBits = 15);
  ~TZDecompressionStream() override;

  TZDecompressionStream(const TZDecompressionStream&) = delete;
  TZDecompressionStream& operator=(const TZDecompressionStream&) = delete;

  // Inflates up to Count plain bytes into Data and answers how many. 0 at the
  // end of the deflate data, and also when the limit or the source ran out
  // before it: a truncated stream ends early without an error, and the caller
  // notices by Ended, the count or the CRC of the plain data. -1 when Source
  // failed, with its errno in Error(); bytes inflated before such a failure
  // are delivered first and the failure comes with the next call. Corrupt
  // data raise EZDecompressionError "data error".
  [[nodiscard]] std::int64_t Read(void* Data, std::int64_t Count) override;

  // True once the final block of the deflate data was read: a stream that
  // ends without it is cut short, whatever its plain data look like.
  bool Ended() const { return FEnded; }

  // Bytes taken from Source behind the end of the deflate data, when the limit
  // reached past it: they belong to what follows the deflate data, and Source
  // cannot be moved back over them. Valid until the object goes.
  QByteArrayView UnusedInput() const;

private:
  struct TInflateEnd
  {
    void operator()(z_stream_s* Stream) const;
  };

  TByteSource& FStream;
  // Compressed bytes that may still be taken from FStream.
  std::int64_t SLength;
  std::unique_ptr<z_stream_s, TInflateEnd> FZStream;
  std::unique_ptr<unsigned char[]> FBuffer;
  // Inflate reported the end of the deflate data.
  bool FEnded = false;
  // The limit was reached or FStream ended: what zlib holds is all there is.
  bool FInputEnded = false;
  // A failure of FStream not reported yet, because plain bytes came first.
  int FSourceError = 0;
};

#pragma once

#include "common/ByteStreams.h"
#include "common/Exceptions.h"

#include <cstdint>
#include <memory>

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

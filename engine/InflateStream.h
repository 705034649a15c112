#pragma once

#include "common/ByteStreams.h"
#include "common/Exceptions.h"

#include <QByteArrayView>

#include <cstdint>
#include <memory>

struct z_stream_s;
struct inflate_state;

// The library that inflates: ISA-L's, where the suite was built with it, by
// default, but for deflate data of at most 2 KiB, which zlib starts on at a
// smaller cost; zlib's otherwise. Both give the same plain bytes, the same
// errors and take the same input.
enum class TInflateBackend
{
  Zlib,
  Isal
};

// Whether this build holds Backend (zlib always).
bool InflateBackendAvailable(TInflateBackend Backend);
// Chooses the library of the streams made from now on, small ones too, and of
// UpdateCrc32, for tests and benchmarks that compare them; streams already
// made keep theirs.
// False, and nothing changes, where this build does not hold Backend.
bool SetInflateBackend(TInflateBackend Backend);
TInflateBackend InflateBackend();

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
// blocks of 512 KiB (of the limit, when that is less), allocated once; plain
// bytes go straight into the caller's buffer. One thread at a time.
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
  struct TIsalEnd
  {
    void operator()(inflate_state* State) const;
  };

  std::int64_t ReadZlib(void* Data, std::int64_t Count);
  std::int64_t ReadIsal(void* Data, std::int64_t Count);
  // Takes the next block of input into the buffer; false when Source failed
  // (Code set).
  bool FillIsal(int& Code);

  TByteSource& FStream;
  // Compressed bytes that may still be taken from FStream.
  std::int64_t SLength;
  // The bytes of one read from FStream.
  std::int64_t FBlockSize;
  // One of the two is set, after the library chosen when the stream was made.
  std::unique_ptr<z_stream_s, TInflateEnd> FZStream;
  std::unique_ptr<inflate_state, TIsalEnd> FIsal;
  std::unique_ptr<unsigned char[]> FBuffer;
  // ISA-L reads ahead into its bit buffer and may hand input bytes back once
  // the deflate data end; the last bytes of the previous block are kept in
  // front of the current one (FBuffer + FTail), so that all it hands back
  // lies in one piece of memory. FFill: bytes of the current block.
  std::int64_t FTail = 0;
  std::int64_t FFill = 0;
  std::int64_t FKept = 0;
  // A fault ISA-L met ahead of the caller, and the plain bytes before it
  // still to deliver (the last FPending of its own output buffer).
  int FFault = 0;
  std::int32_t FPending = 0;
  // Inflate reported the end of the deflate data.
  bool FEnded = false;
  // The limit was reached or FStream ended: what zlib holds is all there is.
  bool FInputEnded = false;
  // A failure of FStream not reported yet, because plain bytes came first.
  int FSourceError = 0;
};

#pragma once

#include "common/AesLib.h"
#include "common/ByteStreams.h"
#include "engine/CopyWork.h"

#include <cstdint>
#include <memory>

class TReadFileStream;
class TWriteFileStream;

// The one buffer of a copy thread and the loops that move data through it a
// piece at a time. Before each piece a loop waits while the thread is
// paused; each piece goes into the work's CRC-32 and counts and is reported;
// once the thread is cancelled the loop ends with the user break (128). Each
// loop returns a copy error code (0 for success) and keeps the errno behind
// a failure in the work.
class TCopyBuffer
{
public:
  // Size: the buffer's bytes (at least 1).
  TCopyBuffer(TCopyWork& Work, int Size);

  char* Data() const { return FData.get(); }
  std::int64_t Size() const { return FSize; }

  // Count bytes from Source to Dest (nullptr: read only), continuing the CRC
  // and UTotal and reporting acCopy (acPrepare without Dest): 260 when
  // Source fails or ends first, 263 for a full disk, 261 for another write
  // failure. CTotal = UTotal at the end. A count of 0 runs one round that
  // moves nothing.
  [[nodiscard]] int Copy(TByteSource& Source, TByteSink* Dest, std::int64_t Count, bool SpeedLimit);
  // Count bytes from Source to Dest inside the kernel (copy_file_range) in
  // chunks of several MiB, fewer the faster the disk, reporting between
  // chunks; Copy goes on from where the kernel cannot (another file system,
  // a failure). The CRC is not taken.
  [[nodiscard]] int CopyRange(TReadFileStream& Source, TWriteFileStream& Dest, std::int64_t Count,
                              bool SpeedLimit);
  // The two sources compared from their starts, reporting acVerify: 277 for
  // different sizes, 286 for different bytes, 260 when Source fails, 772
  // when Dest fails.
  [[nodiscard]] int Compare(TSeekableSource& Source, TSeekableSource& Dest, bool SpeedLimit);
  // Raw deflate data from Source (taking at most Length bytes) inflated into
  // Dest (nullptr: check only), continuing the CRC and UTotal and reporting
  // acUnCompress with the running UTotal: 260 for corrupt data or a read
  // failure, 261 or 263 for a write failure. CTotal grows by the compressed
  // bytes the deflate data took. Ended, when given, tells whether the
  // deflate data ended with their final block; without it, data that stop
  // before their final block are corrupt (260).
  [[nodiscard]] int Inflate(TByteSource& Source, TByteSink* Dest, std::int64_t Length, bool SpeedLimit,
                            bool* Ended = nullptr);
  // The AES stream of SLength bytes from Source deciphered by Crypting (its
  // key mode set before) as it is read, and inflated (Method 8) or copied
  // (Method 0) into Dest: 267 without an encryption object, for a wrong
  // password or an authentication code that does not match, whatever the
  // inflater made of the data; 260 for a read failure or data that cannot
  // be inflated under a good code; the write codes as above.
  [[nodiscard]] int Decipher(TEncryption* Crypting, TByteSource& Source, TByteSink* Dest,
                             std::int64_t SLength, int Method, bool SpeedLimit);
  // Source read from where it stands to its end into a CRC begun anew,
  // adding to UTotal and reporting acVerify: 268 when it cannot be read.
  [[nodiscard]] int ReadCrc(TByteSource& Source);

private:
  TCopyWork& FWork;
  std::int64_t FSize;
  std::unique_ptr<char[]> FData;
};

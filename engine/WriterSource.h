#pragma once

#include "common/ByteStreams.h"
#include "common/CBFunctions.h"
#include "engine/CopyBuffer.h"
#include "engine/CopyFiles.h"
#include "engine/CopyWork.h"
#include "engine/ZCompressionStream.h"

#include <cstdint>
#include <memory>

// The source a writing thread reads: the file the copy opened by its name
// (TCopyFiles::sSource), or a stream handed over in a TFileData, and the
// bytes it must deliver. It is read into the copy's buffer, counted into the
// work's UTotal and, where asked, its CRC-32. A source that delivers more or
// fewer bytes than its size fails with 260: nothing is cut short silently.
class TWriterSource
{
public:
  TWriterSource(TCopyWork& Work, TCopyBuffer& Buffer, TCopyFiles& Files);

  // The source is Stream, shared with the caller and read only by the
  // worker while it runs (nullptr where the record held none).
  void SetStream(std::shared_ptr<TByteSource> Stream);
  bool IsStream() const { return FIsStream; }
  // 258 for a stream source without a stream, else 0.
  [[nodiscard]] int CheckStream();
  // Takes the size to deliver from the record, once the source is open: a
  // file's as it was found when opened, so that one that grew since is not
  // copied as if it had always been that long; a stream's as the record
  // says, none (-1) where a device reports none or one that cannot be true:
  // such a stream is read to its end.
  void TakeSize();
  // The bytes to deliver; -1 for a stream of unknown size.
  std::int64_t Size() const { return FSize; }
  // The announcement of a step over the whole source (-1: size unknown).
  std::int64_t StepTotal() const { return FSize < 0 ? -1 : -FSize; }
  // The file that the copy may read through its descriptor: the named one,
  // or a stream of known size that reads a local file (a folder device's);
  // nullptr for any other stream.
  TReadFileStream* File() const;

  // One read of up to Count bytes into the buffer (less only at its end):
  // 260 when it fails.
  [[nodiscard]] int Read(std::int64_t Count, std::int64_t& Read);
  // The source read to its end into Dest, reporting Action; with Crc, the
  // CRC-32 continued: 260 when the source fails or delivers a size other
  // than Size, 263 for a full disk, 261 for another write failure, 128 when
  // cancelled.
  [[nodiscard]] int Store(TByteSink& Dest, TFileAction Action, bool SpeedLimit, bool Crc = true);
  // The same deflated at Level into Dest, the compressor's last data written
  // and checked here. A large source is deflated on Threads threads
  // (TParallelDeflateStream), which also take its CRC-32.
  [[nodiscard]] int Deflate(TByteSink& Dest, TZCompressionLevel Level, int Threads, bool SpeedLimit);
  // A small file, File, read in one call and written to Dest: 260 when it
  // does not end at its size.
  [[nodiscard]] int CopySmall(TReadFileStream& File, TByteSink& Dest);

private:
  TCopyWork& FWork;
  TCopyBuffer& FBuffer;
  TCopyFiles& FFiles;
  std::shared_ptr<TByteSource> FStream;
  bool FIsStream = false;
  std::int64_t FSize = 0;
};

#include "engine/WriterSource.h"

#include "common/Translate.h"
#include "engine/Containers.h"
#include "engine/FileErrors.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <unistd.h>
#include <utility>

#define ZLIB_CONST
#include <zlib.h>

TWriterSource::TWriterSource(TCopyWork& Work, TCopyBuffer& Buffer, TCopyFiles& Files)
    : FWork(Work), FBuffer(Buffer), FFiles(Files)
{
}

void TWriterSource::SetStream(std::shared_ptr<TByteSource> Stream)
{
  FStream = std::move(Stream);
  FIsStream = true;
}

int TWriterSource::CheckStream()
{
  if (FStream)
    return 0;
  FWork.SetSysError(EBADF);
  return CopyErrorCode(ckError, ceOpenFile);
}

void TWriterSource::TakeSize()
{
  const std::int64_t Size = FFiles.SourceFileData.FileSize;
  FSize = FIsStream && Size < 0 ? -1 : Size;
}

TReadFileStream* TWriterSource::File() const
{
  if (!FIsStream)
    return FFiles.sSource.get();
  return FSize >= 0 ? dynamic_cast<TReadFileStream*>(FStream.get()) : nullptr;
}

int TWriterSource::Read(std::int64_t Count, std::int64_t& Read)
{
  TByteSource& From = FIsStream ? *FStream : *FFiles.sSource;
  Read = ReadFully(From, FBuffer.Data(), Count);
  if (Read >= 0)
    return 0;
  Read = 0;
  FWork.SetSysError(From.Error() != 0 ? From.Error() : EIO);
  return CopyErrorCode(ckError, ceReadFile);
}

int TWriterSource::Store(TByteSink& Dest, TFileAction Action, bool SpeedLimit, bool Crc)
{
  // One byte more than the size is asked for: a source that delivers it has
  // grown, and one that never ends is not read forever. A source of unknown
  // size ends where it ends; one taken as it was opened, at its size then.
  std::int64_t Remaining =
      FSize < 0 ? std::numeric_limits<std::int64_t>::max() : FSize + (FFiles.SourceAsOpened ? 0 : 1);
  std::int64_t N = 0;
  std::int64_t Want = 0;
  do {
    if (!FWork.Wait())
      return UserBreakCode;
    Want = std::min(FBuffer.Size(), Remaining);
    if (const int Result = Read(Want, N))
      return Result;
    FWork.UTotal += N;
    Remaining -= N;
    FWork.Progress(Action, FWork.UTotal, SpeedLimit);
    if (Crc)
      FWork.Crc = UpdateCrc32(FWork.Crc, FBuffer.Data(), N);
    if (N > 0 && !Dest.Write(FBuffer.Data(), N)) {
      FWork.SetSysError(Dest.Error() != 0 ? Dest.Error() : EIO);
      return CopyErrorCode(ckError, WriteErrorNumber(Dest.Error()));
    }
    if (FWork.Cancelled())
      return UserBreakCode;
  } while (N == Want && Remaining > 0);
  if (FSize >= 0 && FWork.UTotal != FSize) {
    FWork.Text = UnitsText("The size of the source changed while it was read");
    return CopyErrorCode(ckError, ceReadFile);
  }
  return 0;
}

int TWriterSource::Deflate(TByteSink& Dest, TZCompressionLevel Level, int Threads, bool SpeedLimit)
{
  try {
    TParallelDeflateStream Deflater(Dest, Level, Threads, FSize);
    const std::uint32_t CrcBefore = FWork.Crc;
    int Result = Store(Deflater, acCompress, SpeedLimit, false);
    // The last compressed data are written only now: a failure here is a
    // failure of the whole file.
    if (Result == 0 && !Deflater.Finish()) {
      FWork.SetSysError(Deflater.Error());
      Result = CopyErrorCode(ckError, WriteErrorNumber(Deflater.Error()));
    }
    if (Result == 0)
      FWork.Crc = std::uint32_t(crc32_combine(CrcBefore, Deflater.Crc(), z_off_t(Deflater.TotalIn())));
    return Result;
  } catch (const EZCompressionError& E) {
    FWork.Text = E.Message();
    return CopyErrorCode(ckError, ceWriteFile);
  }
}

int TWriterSource::CopySmall(TReadFileStream& File, TByteSink& Dest)
{
  // One byte more than the size is asked for: a regular file gives less
  // than asked only at its end, so one that grew is seen in the same read.
  ssize_t N;
  do
    N = read(File.Handle(), FBuffer.Data(), std::size_t(FSize + (FFiles.SourceAsOpened ? 0 : 1)));
  while (N < 0 && errno == EINTR);
  if (N < 0) {
    FWork.SetSysError(errno);
    return CopyErrorCode(ckError, ceReadFile);
  }
  if (N != FSize) {
    FWork.Text = UnitsText("The size of the source changed while it was read");
    return CopyErrorCode(ckError, ceReadFile);
  }
  FWork.UTotal = N;
  FWork.Progress(acCopy, FWork.UTotal, true);
  if (N > 0 && !Dest.Write(FBuffer.Data(), N))
    return FWork.WriteFailure(Dest);
  return FWork.Cancelled() ? UserBreakCode : 0;
}

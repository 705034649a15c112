#include "engine/CopyBuffer.h"

#include "engine/DecipherSource.h"
#include "engine/Containers.h"
#include "engine/FileErrors.h"
#include "engine/InflateStream.h"
#include "engine/WriteFileStream.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <unistd.h>

namespace {

// A plain copy moves a chunk per kernel call: the first of 8 MiB, then
// twice as much while a call takes less than CopyFastCall and half as much
// once one takes more than CopySlowCall, between the bounds. Each call costs
// the kernel a set-up of its own, so a fast disk is copied in few calls,
// while on a slow one pause, cancel and progress still answer within a
// fraction of a second.
constexpr std::int64_t CopyChunk = std::int64_t(8) << 20;
constexpr std::int64_t MinCopyChunk = std::int64_t(1) << 20;
constexpr std::int64_t MaxCopyChunk = std::int64_t(256) << 20;
constexpr std::chrono::milliseconds CopyFastCall(25);
constexpr std::chrono::milliseconds CopySlowCall(250);

constexpr std::int64_t NoLimit = std::numeric_limits<std::int64_t>::max();

// Counts the bytes a reader takes from Source.
class TCountingSource : public TByteSource
{
public:
  explicit TCountingSource(TByteSource& Source) : FSource(Source) {}
  std::int64_t Read(void* Data, std::int64_t Size) override
  {
    const std::int64_t N = FSource.Read(Data, Size);
    if (N < 0)
      FError = FSource.Error();
    else
      Count += N;
    return N;
  }
  std::int64_t Count = 0;

private:
  TByteSource& FSource;
};

} // namespace

TCopyBuffer::TCopyBuffer(TCopyWork& Work, int Size)
    : FWork(Work), FSize(std::max(Size, 1)), FData(std::make_unique_for_overwrite<char[]>(std::size_t(FSize)))
{
}

int TCopyBuffer::Copy(TByteSource& Source, TByteSink* Dest, std::int64_t Count, bool SpeedLimit)
{
  int Result = 0;
  do {
    if (!FWork.Wait()) {
      Result = UserBreakCode;
      break;
    }
    const std::int64_t N = std::min(Count, FSize);
    const std::int64_t Got = ReadFully(Source, FData.get(), N);
    if (Got != N) {
      if (Got < 0)
        FWork.SetSysError(Source.Error());
      Result = CopyErrorCode(ckError, ceReadFile);
      break;
    }
    FWork.UTotal += N;
    FWork.Progress(Dest ? acCopy : acPrepare, FWork.UTotal, SpeedLimit);
    FWork.Crc = UpdateCrc32(FWork.Crc, FData.get(), N);
    if (Dest && N > 0 && !Dest->Write(FData.get(), N)) {
      Result = FWork.WriteFailure(*Dest);
      break;
    }
    if (FWork.Cancelled()) {
      Result = UserBreakCode;
      break;
    }
    Count -= N;
  } while (Count > 0);
  FWork.CTotal = FWork.UTotal;
  return Result;
}

int TCopyBuffer::CopyRange(TReadFileStream& Source, TWriteFileStream& Dest, std::int64_t Count,
                           bool SpeedLimit)
{
  std::int64_t Chunk = CopyChunk;
  while (Count > 0) {
    if (!FWork.Wait())
      return UserBreakCode;
    const auto Before = std::chrono::steady_clock::now();
    const ssize_t N = copy_file_range(Source.Handle(), nullptr, Dest.Handle(), nullptr,
                                      std::size_t(std::min(Count, Chunk)), 0);
    if (N < 0 && errno == EINTR)
      continue;
    const auto Took = std::chrono::steady_clock::now() - Before;
    if (N == Chunk && Took < CopyFastCall)
      Chunk = std::min(Chunk * 2, MaxCopyChunk);
    else if (Took > CopySlowCall)
      Chunk = std::max(Chunk / 2, MinCopyChunk);
    // Another file system, a kernel without the call, a failure, or a source
    // that ended early: the buffered copy goes on from where this stopped and
    // reports what is wrong.
    if (N <= 0)
      return Copy(Source, &Dest, Count, SpeedLimit);
    FWork.UTotal += N;
    Count -= N;
    FWork.Progress(acCopy, FWork.UTotal, SpeedLimit);
    if (FWork.Cancelled())
      return UserBreakCode;
  }
  FWork.CTotal = FWork.UTotal;
  return 0;
}

int TCopyBuffer::Compare(TSeekableSource& Source, TSeekableSource& Dest, bool SpeedLimit)
{
  const std::int64_t Size = Source.Size();
  FWork.Progress(acVerify, -Size, false);
  if (Size < 0 || !Source.Seek(0)) {
    FWork.SetSysError(Source.Error());
    return CopyErrorCode(ckError, ceReadFile);
  }
  if (Dest.Size() != Size)
    return CopyErrorCode(ckError, ceSizeMismatch);
  if (!Dest.Seek(0)) {
    FWork.SetSysError(Dest.Error());
    return CopyErrorCode(ckWarning, ceReadFile);
  }
  auto Second = std::make_unique<char[]>(std::size_t(FSize));
  std::int64_t Remaining = Size;
  std::int64_t Total = 0;
  do {
    if (!FWork.Wait())
      return UserBreakCode;
    const std::int64_t N = std::min(Remaining, FSize);
    std::int64_t Got = ReadFully(Source, FData.get(), N);
    if (Got != N) {
      if (Got < 0)
        FWork.SetSysError(Source.Error());
      return CopyErrorCode(ckError, ceReadFile);
    }
    Total += N;
    FWork.Progress(acVerify, Total, SpeedLimit);
    Got = ReadFully(Dest, Second.get(), N);
    if (Got != N) {
      if (Got < 0)
        FWork.SetSysError(Dest.Error());
      return CopyErrorCode(ckWarning, ceReadFile);
    }
    if (FWork.Cancelled())
      return UserBreakCode;
    Remaining -= N;
    if (memcmp(FData.get(), Second.get(), std::size_t(N)) != 0)
      return CopyErrorCode(ckError, ceDifferentContent);
  } while (Remaining > 0);
  return 0;
}

int TCopyBuffer::Inflate(TByteSource& Source, TByteSink* Dest, std::int64_t Length, bool SpeedLimit,
                         bool* Ended)
{
  TCountingSource Counted(Source);
  TZDecompressionStream Inflater(Counted, Length, -15);
  int Result = 0;
  std::int64_t N = 0;
  do {
    if (!FWork.Wait()) {
      Result = UserBreakCode;
      break;
    }
    try {
      N = Inflater.Read(FData.get(), FSize);
    } catch (const EZDecompressionError& E) {
      FWork.Text = E.Message();
      Result = CopyErrorCode(ckError, ceReadFile);
      break;
    }
    if (N < 0) {
      FWork.SetSysError(Inflater.Error());
      Result = CopyErrorCode(ckError, ceReadFile);
      break;
    }
    FWork.Crc = UpdateCrc32(FWork.Crc, FData.get(), N);
    FWork.Progress(acUnCompress, FWork.UTotal + N, SpeedLimit);
    if (Dest && N > 0 && !Dest->Write(FData.get(), N)) {
      Result = FWork.WriteFailure(*Dest);
      break;
    }
    FWork.UTotal += N;
    if (FWork.Cancelled()) {
      Result = UserBreakCode;
      break;
    }
  } while (N == FSize);
  FWork.CTotal += Counted.Count - Inflater.UnusedInput().size();
  if (Ended)
    *Ended = Inflater.Ended();
  else if (Result == 0 && !Inflater.Ended())
    Result = CopyErrorCode(ckError, ceReadFile);
  return Result;
}

int TCopyBuffer::Decipher(TEncryption* Crypting, TByteSource& Source, TByteSink* Dest, std::int64_t SLength,
                          int Method, bool SpeedLimit)
{
  if (!Crypting)
    return CopyErrorCode(ckError, ceDecryption);
  TDecipherSource Plain(*Crypting, Source, SLength);
  if (!Plain.Start()) {
    if (FWork.SetSysError(Plain.Error()))
      return CopyErrorCode(ckError, ceReadFile);
    return CopyErrorCode(ckError, ceDecryption);
  }
  int Result = Method == 8 ? Inflate(Plain, Dest, NoLimit, SpeedLimit)
                           : Copy(Plain, Dest, Plain.Remaining(), SpeedLimit);
  const int Number = CopyErrorNumber(Result);
  if (Number == ceUserBreak || Number == ceWriteFile || Number == ceLowDiskSpace)
    return Result;
  // Whatever the inflater made of the data, only the authentication code
  // tells whether they are what was enciphered: read the rest of the cipher
  // text for it.
  while (Plain.Remaining() > 0) {
    if (!FWork.Wait())
      return UserBreakCode;
    const std::int64_t N = Plain.Read(FData.get(), FSize);
    if (N <= 0)
      break;
    if (FWork.Cancelled())
      return UserBreakCode;
  }
  if (!Plain.CheckTrailer()) {
    if (FWork.SetSysError(Plain.Error()))
      return CopyErrorCode(ckError, ceReadFile);
    return CopyErrorCode(ckError, ceDecryption);
  }
  return Result;
}

int TCopyBuffer::ReadCrc(TByteSource& Source)
{
  FWork.Crc = 0;
  std::int64_t N = 0;
  do {
    if (!FWork.Wait())
      return UserBreakCode;
    N = ReadFully(Source, FData.get(), FSize);
    if (N < 0) {
      FWork.SetSysError(Source.Error());
      return CopyErrorCode(ckError, ceVerification);
    }
    FWork.UTotal += N;
    FWork.Progress(acVerify, FWork.UTotal, true);
    FWork.Crc = UpdateCrc32(FWork.Crc, FData.get(), N);
    if (FWork.Cancelled())
      return UserBreakCode;
  } while (N == FSize);
  return 0;
}

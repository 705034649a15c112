/*
 * Worker threads that decode one zip entry into a file, into a caller's sink, or against a
 * reference for comparison. TZipReadThread may read the entry's local header and check an AES
 * password ahead, then sends the data through UnZipEntry. UnZipEntry wraps the destination in
 * TLimitSink: more bytes than the declared uncompressed size, or fewer, end as a read error.
 * TZipCompareThread passes UnZipEntry a TCompareSink instead, which reads the reference piece by
 * piece and stops at the first mismatch. Each Execute hands its copy error code to Finish.
 */
#include "engine/ZipThreads.h"

#include "common/TextEncoding.h"
#include "engine/FilePropUtils.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Passes at most Limit bytes on to Dest (nullptr: counts only); a write that
// would go beyond fails and marks the sink as overrun.
class TLimitSink : public TByteSink
{
public:
  TLimitSink(TByteSink* Dest, std::int64_t Limit) : FDest(Dest), FLeft(Limit) {}
  bool Write(const void* Data, std::int64_t Size) override
  {
    // A write that does not fit is refused whole and nothing of it reaches Dest. Example: with 10
    // bytes left, a 16-byte write overruns, while a 10-byte write leaves 0.
    if (Size > FLeft) {
      Overrun = true;
      FError = EFBIG;
      return false;
    }
    // With no Dest the data are only counted, which lets UnZipEntry check an entry without keeping
    // it.
    if (FDest && !FDest->Write(Data, Size)) {
      FError = FDest->Error();
      return false;
    }
    FLeft -= Size;
    return true;
  }
  std::int64_t Left() const { return FLeft; }
  bool Overrun = false;

private:
  TByteSink* FDest;
  std::int64_t FLeft;
};

// Compares what is written with the next bytes of a reference.
class TCompareSink : public TByteSink
{
public:
  TCompareSink(TSeekableSource& Ref, std::int64_t BufSize)
      : FRef(Ref), FSize(BufSize), FBuffer(std::make_unique<char[]>(std::size_t(BufSize)))
  {
  }
  bool Write(const void* Data, std::int64_t Size) override
  {
    const char* P = static_cast<const char*>(Data);
    while (Size > 0) {
      const std::int64_t N = std::min(Size, FSize);
      // A short read, where the reference ends first, also counts as a reference failure, with
      // error 0 when no read error occurred.
      const std::int64_t Got = ReadFully(FRef, FBuffer.get(), N);
      if (Got != N) {
        RefFailed = true;
        FError = Got < 0 ? FRef.Error() : 0;
        return false;
      }
      // Returning false stops the decoding, so the rest of the entry is not read.
      if (std::memcmp(P, FBuffer.get(), std::size_t(N)) != 0) {
        Different = true;
        return false;
      }
      P += N;
      Size -= N;
    }
    return true;
  }
  bool RefFailed = false;
  bool Different = false;

private:
  TSeekableSource& FRef;
  std::int64_t FSize;
  std::unique_ptr<char[]> FBuffer;
};

// General-purpose flag bits of the zip format: bit 0 marks an enciphered entry, bit 3 sizes stored
// after the data.
constexpr std::uint16_t gpEncrypted = 0x0001;
constexpr std::uint16_t gpDescriptor = 0x0008;

} // namespace

// TZipReadThread
// --------------

TZipReadThread::TZipReadThread(TSeekableSource& ZStream, TDestEntry AFileName, TEncryption* AEncryption,
                               const TZipFileInfo& AZipInfo, bool ASpeedLimit, int ABufSize,
                               TThreadPriority APriority, TFileProgressEvent AOnProgress)
    : TUnZipThread(QString(), std::move(AFileName), AEncryption, ABufSize, APriority), ZSource(ZStream),
      FZipInfo(AZipInfo), FSpeedLimit(ASpeedLimit)
{
  SetOnProgress(std::move(AOnProgress));
  FErrFlag = coZip;
  FFiles.Overwrite = true;
  // The entry's own time is restored as it stands, also one ahead of now.
  FMetadata.CheckTime = false;
}

TZipReadThread::TZipReadThread(TSeekableSource& ZStream, TByteSink& ADest, TEncryption* AEncryption,
                               const TZipFileInfo& AZipInfo, bool ASpeedLimit, int ABufSize,
                               TThreadPriority APriority, TFileProgressEvent AOnProgress)
    : TZipReadThread(ZStream, TDestEntry(), AEncryption, AZipInfo, ASpeedLimit, ABufSize, APriority,
                     std::move(AOnProgress))
{
  // DestName stays empty in this form, which makes ExtractEntry write to FDestSink.
  FDestSink = &ADest;
}

TZipReadThread::TZipReadThread(TSeekableSource& ZStream, TByteSink& ADest, bool ASpeedLimit, int ABufSize,
                               TThreadPriority APriority, TFileProgressEvent AOnProgress)
    : TZipReadThread(ZStream, ADest, nullptr, TZipFileInfo(), ASpeedLimit, ABufSize, APriority,
                     std::move(AOnProgress))
{
  // Only this form reads the local header; until then FZipInfo is the default TZipFileInfo. No
  // encryption is passed, so an enciphered entry ends with ceDecryption.
  RdLocalHeader = true;
}

TZipReadThread::~TZipReadThread()
{
  StopWorker();
}

void TZipReadThread::Execute()
{
  Finish(ExtractEntry());
}

int TZipReadThread::ReadOwnHeader()
{
  if (!RdLocalHeader)
    return 0;
  // The local header's contents replace FZipInfo.
  if (!ReadZipLocalHeader(ZSource, FZipInfo)) {
    SetSysError(ZSource.Error());
    return CopyErrorCode(ckError, ceReadFile);
  }
  // Without the central directory the sizes of such an entry are unknown.
  if (FZipInfo.Flag & gpDescriptor)
    return CopyErrorCode(ckError, ceUnsupportedFormat);
  return 0;
}

int TZipReadThread::CheckPassword()
{
  if (!(FZipInfo.Flag & gpEncrypted) || !FCrypting)
    return 0;
  // ReadHeader consumes the AES header, so the position is restored for DecipherStream to read it
  // again. A false result with no stream error means a wrong password; with an error, it means the
  // header could not be read.
  const std::int64_t Start = ZSource.Position();
  FCrypting->SetKeyMode(FZipInfo.KeyMode);
  const bool Good = FCrypting->ReadHeader(ZSource);
  if (!ZSource.Seek(Start) || (!Good && ZSource.Error() != 0)) {
    SetSysError(ZSource.Error());
    return CopyErrorCode(ckError, ceReadFile);
  }
  return Good ? 0 : CopyErrorCode(ckError, ceDecryption);
}

int TZipReadThread::ExtractEntry()
{
  int Result = ReadOwnHeader();
  if (Result != 0)
    return Result;
  // The sink form skips the password check and the destination file.
  if (DestName.isEmpty()) {
    if (!FDestSink)
      return CopyErrorCode(ckError, ceUndefinedStream);
    return UnZipEntry(FZipInfo, FDestSink);
  }
  // The password is checked before CreateDestStream so that a wrong one creates no destination
  // stream.
  Result = CheckPassword();
  if (Result == 0)
    Result = CreateDestStream();
  if (Result == 0)
    Result = UnZipEntry(FZipInfo, FFiles.sDest.get());
  if (Result != 0) {
    ReleaseStreams();
    return Result;
  }
  TFileTimestamps Times;
  // The exact time where the archive holds one; else the DOS time, whose
  // invalid values leave the file the time of its making.
  const std::int64_t Unix = FZipInfo.ExactTime != 0 ? 0 : DosTimeToUnix(FZipInfo.TimeStamp);
  Times.Valid = FZipInfo.ExactTime != 0 || Unix > 0;
  Times.LastWriteTime =
      FZipInfo.ExactTime != 0 ? FZipInfo.ExactTime : Unix > 0 ? UnixSecondsToFileTime(std::uint32_t(Unix)) : 0;
  Times.LastAccessTime = Times.LastWriteTime;
  return FinishCopy(false, false, false, Times, FEntryAttr);
}

int TZipReadThread::UnZipEntry(const TZipFileInfo& Info, TByteSink* Dest)
{
  TLimitSink Limited(Dest, Info.USize);
  // Each call starts from zero counters; the CRC test below reads FWork.Crc after the copy.
  FWork.Crc = 0;
  FWork.UTotal = 0;
  FWork.CTotal = 0;
  int Result;
  if (!(Info.Flag & gpEncrypted)) {
    DoProgress(acUnCompress, -Info.USize, false);
    // Method 8 is deflate and 0 is stored. A stored entry whose two sizes differ is treated as
    // corrupt.
    if (Info.Method == 8)
      Result = InflateStream(ZSource, &Limited, Info.CSize, true);
    else if (Info.Method == 0 && Info.CSize == Info.USize)
      Result = CopyStream(ZSource, &Limited, Info.USize, true);
    else if (Info.Method == 0)
      Result = CopyErrorCode(ckError, ceReadFile);
    else
      Result = CopyErrorCode(ckError, ceUnsupportedFormat);
    // Only plain entries are checked against the CRC-32 from the entry information.
    if (Result == 0 && FWork.Crc != Info.Crc)
      Result = CopyErrorCode(ckError, ceReadFile);
  } else if (!FCrypting) {
    Result = CopyErrorCode(ckError, ceDecryption);
  } else if (Info.AesMethod != 0 && Info.AesMethod != 8) {
    Result = CopyErrorCode(ckError, ceUnsupportedFormat);
  } else {
    FCrypting->SetKeyMode(Info.KeyMode);
    DoProgress(acDecrypt, -Info.CSize, false);
    // The authentication code vouches for the data; the CRC-32 is not compared
    // (AE-2 entries store none).
    Result = DecipherStream(ZSource, &Limited, Info.CSize, Info.AesMethod, true);
  }
  // An overrun can surface from the decoder as another error. It is checked before Result, and the
  // system error is cleared so that EFBIG is not reported.
  if (Limited.Overrun) {
    // More data than the entry's size: corrupt, whatever else went wrong.
    FWork.SysError = 0;
    return CopyErrorCode(ckError, ceReadFile);
  }
  // Example: with USize 1000 and only 900 bytes delivered, Left is 100 and the entry fails as
  // corrupt.
  if (Result == 0 && Limited.Left() != 0)
    Result = CopyErrorCode(ckError, ceReadFile);
  return Result;
}

// TZipCompareThread
// -----------------

TZipCompareThread::TZipCompareThread(TSeekableSource& ZStream, const QString& ARefFileName,
                                     TEncryption* AEncryption, const TZipFileInfo& AZipInfo, bool ASpeedLimit,
                                     int ABufSize, TThreadPriority APriority, TFileProgressEvent AOnProgress)
    : TZipReadThread(ZStream, TDestEntry(ARefFileName), AEncryption, AZipInfo, ASpeedLimit, ABufSize,
                     APriority, std::move(AOnProgress))
{
}

TZipCompareThread::TZipCompareThread(TSeekableSource& ZStream, TSeekableSource& ARef,
                                     TEncryption* AEncryption, const TZipFileInfo& AZipInfo, bool ASpeedLimit,
                                     int ABufSize, TThreadPriority APriority, TFileProgressEvent AOnProgress)
    : TZipReadThread(ZStream, TDestEntry(), AEncryption, AZipInfo, ASpeedLimit, ABufSize, APriority,
                     std::move(AOnProgress))
{
  // An empty DestName together with FRef makes Execute compare against this stream.
  FRef = &ARef;
}

TZipCompareThread::~TZipCompareThread()
{
  StopWorker();
}

void TZipCompareThread::Execute()
{
  int Result = ReadOwnHeader();
  if (Result == 0 && DestName.isEmpty()) {
    Result = FRef ? CompareEntryData(*FRef) : CopyErrorCode(ckError, ceUndefinedStream);
  } else if (Result == 0) {
    struct stat Info;
    const QByteArray Name = EncodeFileName(DestNameXL);
    // Any stat failure counts as a missing reference file.
    if (stat(Name.constData(), &Info) != 0) {
      Result = CopyErrorCode(ckError, ceFileNotFound);
    } else {
      TUniqueFd Fd(open(Name.constData(), O_RDONLY | O_CLOEXEC));
      // A directory that opens is still rejected: EISDIR is reported for it, and open's errno when
      // opening failed.
      if (!Fd.IsValid() || S_ISDIR(Info.st_mode)) {
        SetSysError(Fd.IsValid() ? EISDIR : errno);
        Result = CopyErrorCode(ckError, ceOpenFile);
      } else {
        TReadFileStream Ref(std::move(Fd));
        Result = CompareEntryData(Ref);
      }
    }
  }
  Finish(Result);
}

int TZipCompareThread::CompareEntryData(TSeekableSource& Reference)
{
  const std::int64_t Size = Reference.Size();
  // The sizes are compared first, so a reference of another length fails without decoding. Seek(0)
  // makes the comparison start at the reference's first byte, wherever the stream stood.
  if (Size < 0 || !Reference.Seek(0)) {
    SetSysError(Reference.Error());
    return CopyErrorCode(ckError, ceReadFile);
  }
  if (Size != FZipInfo.USize)
    return CopyErrorCode(ckError, ceSizeMismatch);
  TCompareSink Sink(Reference, FBuffer.Size());
  int Result = UnZipEntry(FZipInfo, &Sink);
  // A mismatch takes precedence, since the decoder's own error then comes only from the sink
  // refusing the write. A failed reference replaces the decoder's system error with the sink's,
  // which is 0 when the reference simply ended early.
  if (Sink.Different)
    return CopyErrorCode(ckError, ceDifferentContent);
  if (Sink.RefFailed) {
    FWork.SysError = 0;
    SetSysError(Sink.Error());
    return CopyErrorCode(ckError, ceReadFile);
  }
  return Result;
}

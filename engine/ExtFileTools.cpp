#include "engine/ExtFileTools.h"

#include "common/Translate.h"
#include "common/TextEncoding.h"
#include "common/WinApiUtils.h"
#include "engine/DecipherSource.h"
#include "engine/ExtFileUtils.h"
#include "engine/FileErrors.h"
#include "engine/FilePropUtils.h"
#include "engine/InflateStream.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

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

// Lends the thread's pause gate and progress to an encryption object for one
// operation; the object is left without them afterwards, as it was found.
class TBorrowedEncryption
{
public:
  TBorrowedEncryption(TEncryption& Encryption, TPauseGate& Gate, TFileProgressEvent Progress)
      : FEncryption(Encryption)
  {
    FEncryption.SetEvent(&Gate);
    FEncryption.SetOnProgress(std::move(Progress));
  }
  ~TBorrowedEncryption()
  {
    FEncryption.SetEvent(nullptr);
    FEncryption.SetOnProgress(nullptr);
  }
  TBorrowedEncryption(const TBorrowedEncryption&) = delete;
  TBorrowedEncryption& operator=(const TBorrowedEncryption&) = delete;

private:
  TEncryption& FEncryption;
};

// The code of a ReadGzHeader result: the number of a header that cannot be
// read or has no gzip identification stands alone, as the codes table has
// it; a member gzip itself would refuse is a corrupt file.
[[nodiscard]] int GzHeaderCode(int Number)
{
  return CopyErrorCode(Number == ceCorruptFile ? ckError : ckNone, Number);
}

} // namespace

// TCopyThread
// -----------

TCopyThread::TCopyThread(const QString& ASourceName, TDestEntry ADestName, int ABufSize,
                         TThreadPriority APriority)
    : TWorkerThread(APriority), SourceName(ASourceName), DestName(ADestName.DisplayPath()),
      SourceNameXL(LongPathName(ASourceName)), DestNameXL(LongPathName(DestName)),
      FDest(std::move(ADestName)), FBufSize(std::max(ABufSize, 1))
{
  FBuffer = std::make_unique_for_overwrite<char[]>(std::size_t(FBufSize));
}

TCopyThread::~TCopyThread()
{
  StopWorker();
}

QString TCopyThread::TempDir() const
{
  return fTmpDir.isEmpty() ? TempFolder() : fTmpDir;
}

void TCopyThread::SetTempDir(const QString& Value)
{
  if (Value.isEmpty() || !DirectoryExistsXL(Value, true))
    fTmpDir.clear();
  else
    fTmpDir = Value.endsWith(u'/') ? Value : Value + u'/';
}

void TCopyThread::Execute()
{
  Finish(FShellCopy.Contains(scmCopy) ? CopyByShell() : PlainCopy());
}

void TCopyThread::HandleException(const QString& Message)
{
  ReleaseStreams();
  FSysErrMsg = Message;
  FError = WithOperation(FErrFlag, CopyErrorCode(ckError, ceWriteFile));
}

void TCopyThread::Finish(int AError)
{
  ReleaseStreams();
  // A paused thread does not finish; a cancelled gate lets it through, and
  // the code already says whether the work was cancelled.
  (void)FEvent.Wait();
  FRatio = FCompress && UTotal > 0 ? int(std::lrint(double(CTotal) * 1000 / double(UTotal))) : 1000;
  if (FSysError != 0)
    FSysErrMsg = SystemErrorMessage(FSysError);
  if (AError != 0)
    FError = WithOperation(FErrFlag, AError);
}

void TCopyThread::ReleaseStreams()
{
  sDest.reset();
  sSource.reset();
}

bool TCopyThread::SetSysError(int Code)
{
  if (Code == 0)
    return false;
  FSysError = Code;
  return true;
}

int TCopyThread::WriteFailure(const TByteSink& Dest)
{
  SetSysError(Dest.Error());
  return CopyErrorCode(ckError, WriteErrorNumber(Dest.Error()));
}

int TCopyThread::OpenSource(bool Whole)
{
  std::unique_ptr<TOpenedSource> Opened = std::move(FOpened);
  int Error = 0;
  if (!Opened) {
    Opened = std::make_unique<TOpenedSource>();
    Error = OpenSourceFile(SourceNameXL, 0, Whole ? WholeSourceSize : -1, *Opened);
  }
  if (Error != 0) {
    // What is wrong is told in the order the checks come in: no source,
    // then no destination, then a source that cannot be read.
    if (!GetFileData(SourceNameXL, SourceFileData))
      return CopyErrorCode(ckError, ceFileNotFound);
    if (DestName.isEmpty())
      return CopyErrorCode(ckError, ceCreateFile);
    if (Error < 0)
      FSysErrMsg = UnitsText("The source is not a regular file");
    else
      SetSysError(Error);
    return CopyErrorCode(ckError, ceOpenFile);
  }
  // The record as GetFileData gives it, from the open file.
  FileDataFrom(SourceNameXL, Opened->Data, SourceFileData);
  // The copy never replaces the file it reads.
  FDest.SetOwnSource(Opened->Identity.first, Opened->Identity.second);
  if (DestName.isEmpty())
    return CopyErrorCode(ckError, ceCreateFile);
  sSource = std::make_unique<TReadFileStream>(std::move(Opened->Fd));
  // A small container read at once: its header, body and trailer then cost
  // a call each no more, and the file is not read again.
  if (Whole && Opened->Whole) {
    sSource->TakeWhole(std::move(Opened->Head), true);
    return 0;
  }
  // Of the flags F_SETFL changes, the file was opened with O_NONBLOCK alone.
  if (fcntl(sSource->Handle(), F_SETFL, 0) != 0) {
    SetSysError(errno);
    return CopyErrorCode(ckError, ceOpenFile);
  }
  // The first bytes of a larger container serve its header; a copy that
  // reads through the descriptor itself starts at its offset, 0.
  if (Whole && !Opened->Head.isEmpty())
    sSource->TakeWhole(std::move(Opened->Head));
  else
    posix_fadvise(sSource->Handle(), 0, 0, POSIX_FADV_SEQUENTIAL);
  return 0;
}

int TCopyThread::CreateDestStream()
{
  if (DestName.isEmpty())
    return CopyErrorCode(ckError, ceCreateFile);
  try {
    sDest = std::make_unique<TWriteFileStream>(FDest, FOverwrite, FOverwriteReadOnly);
  } catch (const EWriteFileStreamError& E) {
    if (E.IsSourceOfRun())
      return SourceKeptCode;
    SetSysError(E.ErrorCode());
    return CopyErrorCode(ckError, ceCreateFile);
  }
  return 0;
}

int TCopyThread::OpenStreams()
{
  int Result = OpenSource(false);
  if (Result == 0)
    Result = CreateDestStream();
  if (Result != 0)
    ReleaseStreams();
  return Result;
}

int TCopyThread::CopyStream(TByteSource& Source, TByteSink* Dest, std::int64_t Count, bool SpeedLimit)
{
  int Result = 0;
  // A count of 0 runs one round that moves nothing.
  do {
    if (!FEvent.Wait()) {
      Result = UserBreakCode;
      break;
    }
    const std::int64_t N = std::min(Count, FBufSize);
    const std::int64_t Got = ReadFully(Source, FBuffer.get(), N);
    if (Got != N) {
      if (Got < 0)
        SetSysError(Source.Error());
      Result = CopyErrorCode(ckError, ceReadFile);
      break;
    }
    UTotal += N;
    DoProgress(Dest ? acCopy : acPrepare, UTotal, SpeedLimit);
    FCrc = UpdateCrc32(FCrc, FBuffer.get(), N);
    if (Dest && N > 0 && !Dest->Write(FBuffer.get(), N)) {
      Result = WriteFailure(*Dest);
      break;
    }
    if (Cancelled()) {
      Result = UserBreakCode;
      break;
    }
    Count -= N;
  } while (Count > 0);
  CTotal = UTotal;
  return Result;
}

int TCopyThread::CopyFileRange(std::int64_t Count, bool SpeedLimit)
{
  return CopyFileRange(*sSource, Count, SpeedLimit);
}

int TCopyThread::CopyFileRange(TReadFileStream& Source, std::int64_t Count, bool SpeedLimit)
{
  std::int64_t Chunk = CopyChunk;
  while (Count > 0) {
    if (!FEvent.Wait())
      return UserBreakCode;
    const auto Before = std::chrono::steady_clock::now();
    const ssize_t N = copy_file_range(Source.Handle(), nullptr, sDest->Handle(), nullptr,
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
      return CopyStream(Source, sDest.get(), Count, SpeedLimit);
    UTotal += N;
    Count -= N;
    DoProgress(acCopy, UTotal, SpeedLimit);
    if (Cancelled())
      return UserBreakCode;
  }
  CTotal = UTotal;
  return 0;
}

int TCopyThread::CheckSourceEnd()
{
  return CheckSourceEnd(*sSource);
}

int TCopyThread::CheckSourceEnd(TByteSource& Source)
{
  if (FSourceAsOpened)
    return 0;
  char Probe;
  const std::int64_t More = Source.Read(&Probe, 1);
  if (More < 0) {
    SetSysError(Source.Error());
    return CopyErrorCode(ckError, ceReadFile);
  }
  if (More > 0) {
    FSysErrMsg = UnitsText("The size of the source changed while it was read");
    return CopyErrorCode(ckError, ceReadFile);
  }
  return 0;
}

int TCopyThread::CompareStreams(TSeekableSource& Source, TSeekableSource& Dest, bool SpeedLimit)
{
  const std::int64_t Size = Source.Size();
  DoProgress(acVerify, -Size, false);
  if (Size < 0 || !Source.Seek(0)) {
    SetSysError(Source.Error());
    return CopyErrorCode(ckError, ceReadFile);
  }
  if (Dest.Size() != Size)
    return CopyErrorCode(ckError, ceSizeMismatch);
  if (!Dest.Seek(0)) {
    SetSysError(Dest.Error());
    return CopyErrorCode(ckWarning, ceReadFile);
  }
  auto Second = std::make_unique<char[]>(std::size_t(FBufSize));
  std::int64_t Remaining = Size;
  std::int64_t Total = 0;
  do {
    if (!FEvent.Wait())
      return UserBreakCode;
    const std::int64_t N = std::min(Remaining, FBufSize);
    std::int64_t Got = ReadFully(Source, FBuffer.get(), N);
    if (Got != N) {
      if (Got < 0)
        SetSysError(Source.Error());
      return CopyErrorCode(ckError, ceReadFile);
    }
    Total += N;
    DoProgress(acVerify, Total, SpeedLimit);
    Got = ReadFully(Dest, Second.get(), N);
    if (Got != N) {
      if (Got < 0)
        SetSysError(Dest.Error());
      return CopyErrorCode(ckWarning, ceReadFile);
    }
    if (Cancelled())
      return UserBreakCode;
    Remaining -= N;
    if (memcmp(FBuffer.get(), Second.get(), std::size_t(N)) != 0)
      return CopyErrorCode(ckError, ceDifferentContent);
  } while (Remaining > 0);
  return 0;
}

int TCopyThread::InflateStream(TByteSource& Source, TByteSink* Dest, std::int64_t ALength, bool SpeedLimit,
                               bool* Ended)
{
  TCountingSource Counted(Source);
  TZDecompressionStream Inflater(Counted, ALength, -15);
  int Result = 0;
  std::int64_t N = 0;
  do {
    if (!FEvent.Wait()) {
      Result = UserBreakCode;
      break;
    }
    try {
      N = Inflater.Read(FBuffer.get(), FBufSize);
    } catch (const EZDecompressionError& E) {
      FSysErrMsg = E.Message();
      Result = CopyErrorCode(ckError, ceReadFile);
      break;
    }
    if (N < 0) {
      SetSysError(Inflater.Error());
      Result = CopyErrorCode(ckError, ceReadFile);
      break;
    }
    FCrc = UpdateCrc32(FCrc, FBuffer.get(), N);
    DoProgress(acUnCompress, UTotal + N, SpeedLimit);
    if (Dest && N > 0 && !Dest->Write(FBuffer.get(), N)) {
      Result = WriteFailure(*Dest);
      break;
    }
    UTotal += N;
    if (Cancelled()) {
      Result = UserBreakCode;
      break;
    }
  } while (N == FBufSize);
  CTotal += Counted.Count - Inflater.UnusedInput().size();
  if (Ended)
    *Ended = Inflater.Ended();
  else if (Result == 0 && !Inflater.Ended())
    Result = CopyErrorCode(ckError, ceReadFile);
  return Result;
}

int TCopyThread::GUnZipStream(TSeekableSource& Source, TByteSink* Dest, bool SpeedLimit)
{
  return InflateStream(Source, Dest, Source.Size() - Source.Position() - 8, SpeedLimit);
}

int TCopyThread::DecipherStream(TByteSource& Source, TByteSink* Dest, std::int64_t SLength, int Method,
                                bool SpeedLimit)
{
  if (!FCrypting)
    return CopyErrorCode(ckError, ceDecryption);
  TDecipherSource Plain(*FCrypting, Source, SLength);
  if (!Plain.Start()) {
    if (SetSysError(Plain.Error()))
      return CopyErrorCode(ckError, ceReadFile);
    return CopyErrorCode(ckError, ceDecryption);
  }
  int Result = Method == 8 ? InflateStream(Plain, Dest, NoLimit, SpeedLimit)
                           : CopyStream(Plain, Dest, Plain.Remaining(), SpeedLimit);
  const int Number = CopyErrorNumber(Result);
  if (Number == ceUserBreak || Number == ceWriteFile || Number == ceLowDiskSpace)
    return Result;
  // Whatever the inflater made of the data, only the authentication code
  // tells whether they are what was enciphered: read the rest of the cipher
  // text for it.
  while (Plain.Remaining() > 0) {
    if (!FEvent.Wait())
      return UserBreakCode;
    const std::int64_t N = Plain.Read(FBuffer.get(), FBufSize);
    if (N <= 0)
      break;
    if (Cancelled())
      return UserBreakCode;
  }
  if (!Plain.CheckTrailer()) {
    if (SetSysError(Plain.Error()))
      return CopyErrorCode(ckError, ceReadFile);
    return CopyErrorCode(ckError, ceDecryption);
  }
  return Result;
}

int TCopyThread::FinishCopy(bool ACopyStorage, bool ACopyAltStreams, bool ACopyAcl,
                            const TFileTimestamps& Times, std::uint32_t Attr)
{
  if (!sDest) {
    ReleaseStreams();
    return CopyErrorCode(ckError, ceCreateFile);
  }
  sSource.reset();
  const bool FlushLater = FHoldReplaced && sDest->Replacing();
  const bool Hold = FlushLater || FHoldAll;
  sDest->SetFlushLater(FlushLater);
  if (const int Error = sDest->Close(FVerify || FNoWriteCache)) {
    SetSysError(Error);
    ReleaseStreams();
    return CopyErrorCode(ckError, WriteErrorNumber(Error));
  }
  // The metadata go onto the temporary file through its descriptor, so that
  // the destination appears complete in one step and a file held for a batch
  // stays unnamed until it goes in place: a process that dies meanwhile
  // leaves no name behind.
  const int Temp = sDest->Handle();
  int Result = 0;
  if (ACopyAltStreams && SetSysError(CopyAlternateStreamsTo(SourceNameXL, Temp)))
    Result = CopyErrorCode(ckError2, ceAltStreams);
  if (Result == 0 && ACopyStorage)
    Result = CopyDocumentSummary();
  if (Result == 0 && ACopyAcl && SetSysError(CopyFileSecurityTo(SourceNameXL, Temp)))
    Result = CopyErrorCode(ckError2, ceCopyPermissions);
  if (Result == 0 && FCopyTimeStamp && SetSysError(SetFileTimesOf(Temp, Times, FCheckTime, FCopyCrTm)))
    Result = CopyErrorCode(ckError2, ceSetTimestamp);
  if (Result == 0 && FCopyAttr) {
    // Only read-only reaches a file here, as SetFileAttrOf gives it, and a
    // file that has it as wanted is left alone; the mode the stream knows
    // spares asking the file.
    const std::uint32_t Wanted = FResetArchive ? Attr & ~faArchive : Attr;
    if (SetSysError(sDest->SetOwnerWritable(!(Wanted & faReadOnly))))
      Result = CopyErrorCode(ckError2, ceSetAttributes);
  }
  // The data are complete and checked: they take the destination's place
  // even when a metadata step failed.
  if (Hold)
    FHeld = std::move(sDest);
  else if (SetSysError(sDest->Commit()))
    Result = sDest->KeptTaken() ? KeptTakenCode : CopyErrorCode(ckError, ceRenameTemporary);
  ReleaseStreams();
  return Result;
}

int TCopyThread::FinishCopyFromSource(bool ACopyStorage, bool ACopyAltStreams, bool ACopyAcl)
{
  return FinishCopy(ACopyStorage, ACopyAltStreams, ACopyAcl, SourceFileData.TimeStamps,
                    SourceFileData.FileAttr);
}

int TCopyThread::CopyDocumentSummary()
{
  TFileSummary Summary;
  int Error = ReadDocumentSummary(SourceName, Summary);
  if (Error == 0)
    Error = WriteDocumentSummary(DestName, Summary);
  return SetSysError(Error) ? CopyErrorCode(ckError2, ceDocSummary) : 0;
}

int TCopyThread::ReadCryptHeader(TSeekableSource& Source, TEncHeader& Header)
{
  std::uint8_t KeyMode = 0;
  if (!ReadEncHeader(Source, KeyMode, Header))
    return CopyErrorCode(ckNone, ceReadFile);
  if (KeyMode != 0 && FCrypting)
    FCrypting->SetKeyMode(KeyMode);
  return 0;
}

int TCopyThread::DecryptFile()
{
  if (!FCrypting)
    return CopyErrorCode(ckError, ceDecryption);
  int Result = OpenStreams();
  if (Result != 0)
    return Result;
  const std::int64_t Size = sSource->Size();
  TEncHeader Header;
  Result = ReadCryptHeader(*sSource, Header);
  if (Result == 0) {
    // The cipher reports the cipher text it has read: announce that much.
    const std::int64_t Framing = FCrypting->GetHeaderSize() + FCrypting->GetTrailerSize();
    DoProgress(acDecrypt, -std::max<std::int64_t>(Size - sSource->Position() - Framing, 0), true);
    TBorrowedEncryption Borrowed(
        *FCrypting, FEvent,
        [this](TFileAction Action, std::int64_t Count, bool Limit) { DoProgress(Action, Count, Limit); });
    const TOpResult Deciphered = FCrypting->DecryptStreamEx(*sSource, sDest.get(), Size - sSource->Position(),
                                                            true, [this] { return Cancelled(); });
    if (Deciphered == orUserBreak)
      Result = UserBreakCode;
    else if (Deciphered == orError && sDest->Error() != 0)
      Result = WriteFailure(*sDest);
    else if (Deciphered == orError && SetSysError(sSource->Error()))
      Result = CopyErrorCode(ckError, ceReadFile);
    else if (Deciphered == orError)
      Result = CopyErrorCode(ckError, ceDecryption);
  }
  if (Result != 0) {
    ReleaseStreams();
    return Result;
  }
  TFileTimestamps Times = SourceFileData.TimeStamps;
  if (Header.Time != 0)
    Times.LastWriteTime = UnixSecondsToFileTime(Header.Time);
  const std::uint32_t Attr = Header.Attributes == 0xFFFF ? SourceFileData.FileAttr : Header.Attributes;
  return FinishCopy(false, FCopyAltStreams, FCopyAcl, Times, Attr);
}

int TCopyThread::PlainCopy()
{
  int Result = OpenStreams();
  if (Result != 0)
    return Result;
  const std::int64_t Size = SourceFileData.FileSize;
  DoProgress(acCopy, -Size, false);
  // A copy that is verified later needs the CRC-32 of what was read. The
  // file must end where its size said: one byte more means it grew, and a
  // copy of its first bytes is no copy of it.
  Result = FVerify ? CopyStream(*sSource, sDest.get(), Size, true) : CopyFileRange(Size, true);
  if (Result == 0)
    Result = CheckSourceEnd();
  if (Result != 0) {
    ReleaseStreams();
    return Result;
  }
  return FinishCopyFromSource(FCopyStorage, FCopyAltStreams, FCopyAcl);
}

int TCopyThread::CopyByShell()
{
  if (!GetFileData(SourceNameXL, SourceFileData))
    return CopyErrorCode(ckError, ceFileNotFound);
  if (DestName.isEmpty())
    return CopyErrorCode(ckError, ceCreateFile);
  DoProgress(acCopy, -1, false);
  int Result = PlainCopy();
  // The shell fails as a whole; what went wrong stays in the system error.
  const TCopyErrorKind Kind = CopyErrorKind(Result);
  if (Result != 0 && Result != UserBreakCode && Kind != ckError2)
    Result = CopyErrorCode(ckError, ceWriteFile);
  if (Result == 0 && FVerify)
    Result = ReadSourceCrc();
  return Result;
}

int TCopyThread::ReadSourceCrc()
{
  UTotal = 0;
  TOpenedSource Opened;
  if (const int Error = OpenSourceFile(SourceNameXL, 0, -1, Opened)) {
    if (Error < 0)
      FSysErrMsg = UnitsText("The source is not a regular file");
    else
      SetSysError(Error);
    return CopyErrorCode(ckError, ceVerification);
  }
  TReadFileStream Source(std::move(Opened.Fd));
  DoProgress(acVerify, -std::int64_t(Opened.Data.FileSize), false);
  return ReadCrcOf(Source);
}

int TCopyThread::ReadCrcOf(TByteSource& Source)
{
  FCrc = 0;
  std::int64_t N = 0;
  do {
    if (!FEvent.Wait())
      return UserBreakCode;
    N = ReadFully(Source, FBuffer.get(), FBufSize);
    if (N < 0) {
      SetSysError(Source.Error());
      return CopyErrorCode(ckError, ceVerification);
    }
    UTotal += N;
    DoProgress(acVerify, UTotal, true);
    FCrc = UpdateCrc32(FCrc, FBuffer.get(), N);
    if (Cancelled())
      return UserBreakCode;
  } while (N == FBufSize);
  return 0;
}

int TCopyThread::UnZipStream(TSeekableSource& Source, TByteSink* Dest, std::uint32_t& UnixTime)
{
  TZipFileInfo Info;
  if (!ReadZipLocalHeader(Source, Info))
    return CopyErrorCode(ckNone, ceIllegalHeader);
  // Sizes kept in a descriptor behind the data are not in the local header.
  if (Info.Flag & 0x0008)
    return CopyErrorCode(ckError, ceUnsupportedFormat);
  UnixTime = std::uint32_t(DosTimeToUnix(Info.TimeStamp));
  FCrc = 0;
  if (!(Info.Flag & 0x0001)) {
    DoProgress(acUnCompress, -Info.USize, false);
    int Result;
    if (Info.Method == 8)
      Result = InflateStream(Source, Dest, Info.CSize, true);
    else if (Info.Method == 0)
      Result = CopyStream(Source, Dest, Info.USize, true);
    else
      return CopyErrorCode(ckError, ceUnsupportedFormat);
    if (Result == 0 && FCrc != Info.Crc)
      Result = CopyErrorCode(ckError, ceReadFile);
    return Result;
  }
  if (!FCrypting)
    return CopyErrorCode(ckError, ceDecryption);
  if (Info.AesMethod != 0 && Info.AesMethod != 8)
    return CopyErrorCode(ckError, ceUnsupportedFormat);
  // Without an AES extra field the password's length chooses the mode.
  FCrypting->SetKeyMode(Info.KeyMode);
  DoProgress(acUnCompress, -Info.USize, false);
  // The authentication code vouches for the data; the CRC-32 is not compared.
  return DecipherStream(Source, Dest, Info.CSize, Info.AesMethod, true);
}

int TCopyThread::UnZipStream(TSeekableSource& Source, TByteSink* Dest)
{
  std::uint32_t UnixTime = 0;
  return UnZipStream(Source, Dest, UnixTime);
}

// TDecryptThread
// --------------

TDecryptThread::TDecryptThread(const QString& ASourceName, TDestEntry ADestName, TEncryption* AEncryption,
                               int ABufSize, TThreadPriority APriority)
    : TCopyThread(ASourceName, std::move(ADestName), ABufSize, APriority)
{
  FCrypting = AEncryption;
  if (FCrypting)
    FErrFlag = coDecrypt;
}

TDecryptThread::~TDecryptThread()
{
  StopWorker();
}

void TDecryptThread::Execute()
{
  Finish(FCrypting ? DecryptFile() : PlainCopy());
}

// TGUnZipThread
// -------------

TGUnZipThread::TGUnZipThread(const QString& ASourceName, TDestEntry ADestName, TEncryption* AEncryption,
                             int ABufSize, TThreadPriority APriority)
    : TCopyThread(ASourceName, std::move(ADestName), ABufSize, APriority)
{
  FCrypting = AEncryption;
  FErrFlag = coGunzip;
}

TGUnZipThread::~TGUnZipThread()
{
  StopWorker();
}

void TGUnZipThread::Execute()
{
  Finish(GUnZipFile());
}

int TGUnZipThread::GUnZipFile()
{
  int Result = OpenSource(true);
  if (Result != 0) {
    ReleaseStreams();
    return Result;
  }
  QString Name;
  std::uint32_t MTime = 0;
  int KeyMode = -1;
  std::int64_t CSize = 0;
  std::int64_t USize = 0;
  Result = GzHeaderCode(ReadGzHeader(*sSource, Name, MTime, KeyMode, CSize, USize));
  if (Result == 0 && KeyMode >= 0 && !FCrypting)
    Result = CopyErrorCode(ckError, ceDecryption);
  if (Result == 0)
    Result = CreateDestStream();
  if (Result == 0) {
    DoProgress(acUnCompress, -USize, false);
    if (KeyMode < 0) {
      Result = GUnZipMembers(CSize, USize);
    } else {
      // The trailer of an enciphered body holds no CRC; the authentication
      // code vouches for the data.
      FCrypting->SetKeyMode(KeyMode);
      const std::int64_t SLength = sSource->Size() - sSource->Position() - 8;
      Result = DecipherStream(*sSource, sDest.get(), SLength, 8, true);
    }
  }
  if (Result != 0) {
    ReleaseStreams();
    return Result;
  }
  if (MTime != 0)
    SourceFileData.TimeStamps.LastWriteTime = UnixSecondsToFileTime(MTime);
  // A container has no alternate streams or document summary of the file.
  return FinishCopy(false, false, FCopyAcl, SourceFileData.TimeStamps, SourceFileData.FileAttr);
}

int TGUnZipThread::GUnZipMembers(std::int64_t CSize, std::int64_t USize)
{
  std::uint32_t TotalCrc = 0;
  for (;;) {
    const std::int64_t Body = sSource->Position();
    const std::int64_t Before = UTotal;
    FCrc = 0;
    CTotal = 0;
    bool Ended = false;
    int Result = InflateStream(*sSource, sDest.get(), CSize, true, &Ended);
    if (Result != 0)
      return Result;
    // The inflater reads ahead: go back to the end of the deflate data.
    if (Body < 0 || !sSource->Seek(Body + CTotal)) {
      SetSysError(sSource->Error());
      return CopyErrorCode(ckError, ceReadFile);
    }
    const std::int64_t Written = UTotal - Before;
    // The header's size is the member's own only when the member fills the
    // body length the header gave: otherwise more members follow and a size
    // taken from the file's last trailer belongs to the last of them.
    Result = CheckGzTrailer(*sSource, CTotal == CSize ? USize : -1, Written);
    if (Result != 0)
      return Result;
    // Deflate data without their final block (none at all included) are cut
    // short, even where the trailer fits what they gave.
    if (!Ended)
      return CopyErrorCode(ckError, ceCorruptFile);
    // Joined to a CRC of 0 (the first member's start) a CRC stays as it is.
    TotalCrc = TotalCrc == 0 ? FCrc : std::uint32_t(crc32_combine64(TotalCrc, FCrc, Written));
    FCrc = TotalCrc;
    const std::int64_t Next = sSource->Position();
    const std::int64_t End = sSource->Size();
    if (Next < 0 || End < 0) {
      SetSysError(sSource->Error());
      return CopyErrorCode(ckError, ceReadFile);
    }
    if (Next >= End)
      return 0;
    // Another member follows (files joined one after another, parallel
    // compressors): restore it too, or nothing.
    QString Name;
    std::uint32_t MTime = 0;
    int KeyMode = -1;
    // Anything else behind a member (padding, other data) is not restored
    // in part: the file is refused as a whole.
    const int Header = ReadGzHeader(*sSource, Name, MTime, KeyMode, CSize, USize);
    if (Header != 0 && SetSysError(sSource->Error()))
      return CopyErrorCode(ckError, ceReadFile);
    if (Header == ceCorruptFile)
      return GzHeaderCode(Header);
    if (Header != 0 || KeyMode >= 0)
      return CopyErrorCode(ckError, ceUnsupportedFormat);
  }
}

int TGUnZipThread::CheckGzTrailer(TSeekableSource& Source, std::int64_t USize, std::int64_t Written)
{
  unsigned char Trailer[8];
  const std::int64_t Got = ReadFully(Source, Trailer, sizeof Trailer);
  if (Got != std::int64_t(sizeof Trailer)) {
    if (Got < 0)
      SetSysError(Source.Error());
    return CopyErrorCode(ckError, ceReadFile);
  }
  const std::uint32_t Crc = qFromLittleEndian<std::uint32_t>(Trailer);
  const std::uint32_t ISize = qFromLittleEndian<std::uint32_t>(Trailer + 4);
  if (Crc != FCrc || ISize != std::uint32_t(Written))
    return CopyErrorCode(ckError, ceCorruptFile);
  if (USize >= 0 && (std::uint32_t(USize) != ISize || (USize > 0xFFFFFFFF && USize != Written)))
    return CopyErrorCode(ckError, ceCorruptFile);
  return 0;
}

// TUnZipThread
// ------------

TUnZipThread::TUnZipThread(const QString& ASourceName, TDestEntry ADestName, TEncryption* AEncryption,
                           int ABufSize, TThreadPriority APriority)
    : TCopyThread(ASourceName, std::move(ADestName), ABufSize, APriority)
{
  FCrypting = AEncryption;
  FErrFlag = coGunzip;
}

TUnZipThread::~TUnZipThread()
{
  StopWorker();
}

void TUnZipThread::Execute()
{
  Finish(UnZipFile());
}

int TUnZipThread::UnZipFile()
{
  int Result = OpenStreams();
  if (Result == 0)
    Result = UnZipStream(*sSource, sDest.get());
  if (Result != 0) {
    ReleaseStreams();
    return Result;
  }
  // The restored file gets the zip file's own times and attributes.
  return FinishCopyFromSource(false, false, FCopyAcl);
}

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
      FWork(FEvent, StopToken(),
            [this](TFileAction Action, std::int64_t Count, bool SpeedLimit) {
              DoProgress(Action, Count, SpeedLimit);
            }),
      FBuffer(FWork, ABufSize), FFiles(FWork, std::move(ADestName))
{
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
  FRatio = FCompress && FWork.UTotal > 0 ? int(std::lrint(double(FWork.CTotal) * 1000 / double(FWork.UTotal)))
                                         : 1000;
  FSysErrMsg = FWork.Message();
  if (AError != 0)
    FError = WithOperation(FErrFlag, AError);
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

int TCopyThread::FinishCopy(bool ACopyStorage, bool ACopyAltStreams, bool ACopyAcl,
                            const TFileTimestamps& Times, std::uint32_t Attr)
{
  if (const int Error = FFiles.CloseDest(FVerify || FNoWriteCache))
    return Error;
  // The metadata go onto the temporary file through its descriptor, so that
  // the destination appears complete in one step and a file held for a batch
  // stays unnamed until it goes in place: a process that dies meanwhile
  // leaves no name behind.
  TWriteFileStream& Copy = *FFiles.sDest;
  int Result = 0;
  if (ACopyAltStreams && SetSysError(CopyAlternateStreamsTo(SourceNameXL, Copy.Handle())))
    Result = CopyErrorCode(ckError2, ceAltStreams);
  if (Result == 0 && ACopyStorage)
    Result = CopyDocumentSummary();
  if (Result == 0 && ACopyAcl && SetSysError(CopyFileSecurityTo(SourceNameXL, Copy.Handle())))
    Result = CopyErrorCode(ckError2, ceCopyPermissions);
  if (Result == 0)
    Result = FMetadata.GiveTo(FWork, Copy, Times, Attr);
  return FFiles.PutInPlace(Result);
}

int TCopyThread::FinishCopyFromSource(bool ACopyStorage, bool ACopyAltStreams, bool ACopyAcl)
{
  return FinishCopy(ACopyStorage, ACopyAltStreams, ACopyAcl, FFiles.SourceFileData.TimeStamps,
                    FFiles.SourceFileData.FileAttr);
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
  TReadFileStream& Source = *FFiles.sSource;
  TWriteFileStream& Dest = *FFiles.sDest;
  const std::int64_t Size = Source.Size();
  TEncHeader Header;
  Result = ReadCryptHeader(Source, Header);
  if (Result == 0) {
    // The cipher reports the cipher text it has read: announce that much.
    const std::int64_t Framing = FCrypting->GetHeaderSize() + FCrypting->GetTrailerSize();
    DoProgress(acDecrypt, -std::max<std::int64_t>(Size - Source.Position() - Framing, 0), true);
    TBorrowedEncryption Borrowed(*FCrypting, FEvent, FWork.ProgressEvent());
    const TOpResult Deciphered = FCrypting->DecryptStreamEx(Source, &Dest, Size - Source.Position(), true,
                                                            [this] { return Cancelled(); });
    if (Deciphered == orUserBreak)
      Result = UserBreakCode;
    else if (Deciphered == orError && Dest.Error() != 0)
      Result = FWork.WriteFailure(Dest);
    else if (Deciphered == orError && SetSysError(Source.Error()))
      Result = CopyErrorCode(ckError, ceReadFile);
    else if (Deciphered == orError)
      Result = CopyErrorCode(ckError, ceDecryption);
  }
  if (Result != 0) {
    ReleaseStreams();
    return Result;
  }
  TFileTimestamps Times = FFiles.SourceFileData.TimeStamps;
  if (Header.Time != 0)
    Times.LastWriteTime = UnixSecondsToFileTime(Header.Time);
  const std::uint32_t Attr = Header.Attributes == 0xFFFF ? FFiles.SourceFileData.FileAttr : Header.Attributes;
  return FinishCopy(false, FMetadata.AltStreams, FMetadata.Permissions, Times, Attr);
}

int TCopyThread::PlainCopy()
{
  int Result = OpenStreams();
  if (Result != 0)
    return Result;
  const std::int64_t Size = FFiles.SourceFileData.FileSize;
  DoProgress(acCopy, -Size, false);
  // A copy that is verified later needs the CRC-32 of what was read. The
  // file must end where its size said: one byte more means it grew, and a
  // copy of its first bytes is no copy of it.
  Result = FVerify ? CopyStream(*FFiles.sSource, FFiles.sDest.get(), Size, true) : CopyFileRange(Size, true);
  if (Result == 0)
    Result = CheckSourceEnd();
  if (Result != 0) {
    ReleaseStreams();
    return Result;
  }
  return FinishCopyFromSource(FMetadata.Storage, FMetadata.AltStreams, FMetadata.Permissions);
}

int TCopyThread::CopyByShell()
{
  if (!GetFileData(SourceNameXL, FFiles.SourceFileData))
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
  FWork.UTotal = 0;
  TOpenedSource Opened;
  if (const int Error = OpenSourceFile(SourceNameXL, 0, -1, Opened)) {
    if (Error < 0)
      FWork.Text = UnitsText("The source is not a regular file");
    else
      SetSysError(Error);
    return CopyErrorCode(ckError, ceVerification);
  }
  TReadFileStream Source(std::move(Opened.Fd));
  DoProgress(acVerify, -std::int64_t(Opened.Data.FileSize), false);
  return ReadCrcOf(Source);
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
  FWork.Crc = 0;
  if (!(Info.Flag & 0x0001)) {
    DoProgress(acUnCompress, -Info.USize, false);
    int Result;
    if (Info.Method == 8)
      Result = InflateStream(Source, Dest, Info.CSize, true);
    else if (Info.Method == 0)
      Result = CopyStream(Source, Dest, Info.USize, true);
    else
      return CopyErrorCode(ckError, ceUnsupportedFormat);
    if (Result == 0 && FWork.Crc != Info.Crc)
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
  TReadFileStream& Source = *FFiles.sSource;
  Result = GzHeaderCode(ReadGzHeader(Source, Name, MTime, KeyMode, CSize, USize));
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
      const std::int64_t SLength = Source.Size() - Source.Position() - 8;
      Result = DecipherStream(Source, FFiles.sDest.get(), SLength, 8, true);
    }
  }
  if (Result != 0) {
    ReleaseStreams();
    return Result;
  }
  TFileData& Container = FFiles.SourceFileData;
  if (MTime != 0)
    Container.TimeStamps.LastWriteTime = UnixSecondsToFileTime(MTime);
  // A container has no alternate streams or document summary of the file.
  return FinishCopy(false, false, FMetadata.Permissions, Container.TimeStamps, Container.FileAttr);
}

int TGUnZipThread::GUnZipMembers(std::int64_t CSize, std::int64_t USize)
{
  TReadFileStream& Source = *FFiles.sSource;
  std::uint32_t TotalCrc = 0;
  for (;;) {
    const std::int64_t Body = Source.Position();
    const std::int64_t Before = FWork.UTotal;
    FWork.Crc = 0;
    FWork.CTotal = 0;
    bool Ended = false;
    int Result = InflateStream(Source, FFiles.sDest.get(), CSize, true, &Ended);
    if (Result != 0)
      return Result;
    // The inflater reads ahead: go back to the end of the deflate data.
    if (Body < 0 || !Source.Seek(Body + FWork.CTotal)) {
      SetSysError(Source.Error());
      return CopyErrorCode(ckError, ceReadFile);
    }
    const std::int64_t Written = FWork.UTotal - Before;
    // The header's size is the member's own only when the member fills the
    // body length the header gave: otherwise more members follow and a size
    // taken from the file's last trailer belongs to the last of them.
    Result = CheckGzTrailer(Source, FWork.CTotal == CSize ? USize : -1, Written);
    if (Result != 0)
      return Result;
    // Deflate data without their final block (none at all included) are cut
    // short, even where the trailer fits what they gave.
    if (!Ended)
      return CopyErrorCode(ckError, ceCorruptFile);
    // Joined to a CRC of 0 (the first member's start) a CRC stays as it is.
    TotalCrc = TotalCrc == 0 ? FWork.Crc : std::uint32_t(crc32_combine64(TotalCrc, FWork.Crc, Written));
    FWork.Crc = TotalCrc;
    const std::int64_t Next = Source.Position();
    const std::int64_t End = Source.Size();
    if (Next < 0 || End < 0) {
      SetSysError(Source.Error());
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
    const int Header = ReadGzHeader(Source, Name, MTime, KeyMode, CSize, USize);
    if (Header != 0 && SetSysError(Source.Error()))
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
  if (Crc != FWork.Crc || ISize != std::uint32_t(Written))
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
    Result = UnZipStream(*FFiles.sSource, FFiles.sDest.get());
  if (Result != 0) {
    ReleaseStreams();
    return Result;
  }
  // The restored file gets the zip file's own times and attributes.
  return FinishCopyFromSource(false, false, FMetadata.Permissions);
}

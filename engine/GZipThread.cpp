/*
 * Writes one source to one destination in one of four forms: a gzip member, a single-entry zip, an
 * enciphered .enc file or a plain copy. Each writer first opens the streams, then writes a header,
 * streams the body through FSource (deflated, stored or enciphered through a TEncryptingSink), and
 * then patches sizes or writes a trailer. All writers end in CompleteWrite, which can read the
 * result back through FVerifier and then applies the metadata. TWinCopyThread decodes a
 * TCopyOptions bit set into the flags that choose the writer, and its Execute dispatches on them.
 */
#include "engine/GZipThread.h"

#include "common/TextEncoding.h"
#include "common/Translate.h"
#include "engine/FileErrors.h"
#include "engine/FilePropUtils.h"
#include "engine/LeBytes.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int DefaultBufSize = 0x80000;

// Code page 437 bytes of the Windows-1252 bytes 0x80 to 0xFF; 0x20 for none.
constexpr std::array<std::uint8_t, 128> OemTable = [] {
  // Each pair is a source byte from 0x80 up and the byte it maps to; any byte not listed keeps the
  // 0x20 that fill puts in every entry.
  constexpr std::uint8_t Pairs[][2] = {
      {0xA1, 0xAD}, {0xA2, 0x9B}, {0xA3, 0x9C}, {0xA5, 0x9D}, {0xA7, 0x15}, {0xAB, 0xAE}, {0xAC, 0xAA},
      {0xB0, 0xF8}, {0xB1, 0xF1}, {0xB2, 0xFD}, {0xB5, 0xE6}, {0xB6, 0x14}, {0xBB, 0xAF}, {0xBC, 0xAC},
      {0xBD, 0xAB}, {0xBF, 0xA8}, {0xC4, 0x8E}, {0xC5, 0x8F}, {0xC6, 0x92}, {0xC7, 0x80}, {0xC9, 0x90},
      {0xD1, 0xA5}, {0xD6, 0x99}, {0xDC, 0x9A}, {0xDF, 0xE1}, {0xE0, 0x85}, {0xE2, 0x83}, {0xE4, 0x84},
      {0xE5, 0x86}, {0xE6, 0x91}, {0xE7, 0x87}, {0xE8, 0x8A}, {0xE9, 0x82}, {0xEA, 0x88}, {0xEB, 0x89},
      {0xEC, 0x8D}, {0xED, 0xA1}, {0xEE, 0x8C}, {0xEF, 0x8B}, {0xF1, 0xA4}, {0xF2, 0x95}, {0xF3, 0xA2},
      {0xF4, 0x93}, {0xF6, 0x94}, {0xF7, 0xF6}, {0xF9, 0x97}, {0xFA, 0xA3}, {0xFB, 0x96}, {0xFC, 0x81},
      {0xFF, 0x98}};
  std::array<std::uint8_t, 128> Table{};
  Table.fill(0x20);
  for (const auto& Pair : Pairs)
    Table[Pair[0] - 0x80] = Pair[1];
  return Table;
}();

// Names of sources that are no files (device objects) may hold folder parts;
// a container stores the last part only.
QString BaseNamePart(const QString& Name)
{
  // lastIndexOf gives -1 when there is no separator, so the max is -1 and mid(0) returns the whole
  // name; for "a/b\\c" it returns "c".
  const qsizetype Slash = std::max(Name.lastIndexOf(u'/'), Name.lastIndexOf(u'\\'));
  return Name.mid(Slash + 1);
}

// Unix seconds in the 32 bits the headers keep; 0 (no time) before 1970.
std::uint32_t HeaderUnixTime(TFileTime Time)
{
  // Negative Unix seconds (before 1970) clamp to 0, and anything past the 32-bit range clamps to
  // 0xFFFFFFFF instead of wrapping.
  return std::uint32_t(std::clamp<std::int64_t>(FileTimeToUnix(Time), 0, 0xFFFFFFFF));
}

} // namespace

bool IsSingleByteText(QStringView S)
{
  return std::all_of(S.begin(), S.end(), [](QChar C) { return C.unicode() < 0x100; });
}

bool IsOemName(QStringView S)
{
  return std::all_of(S.begin(), S.end(), [](QChar C) {
    const char16_t U = C.unicode();
    // A byte from 0x80 to 0xFF passes only when the table maps it to a byte of 33 or more; this
    // also rejects those left at the 0x20 fill.
    return U < 0x80 || (U < 0x100 && OemTable[U - 0x80] >= 33);
  });
}

QByteArray AnsiToOemName(const QByteArray& S)
{
  QByteArray Result = S;
  for (char& C : Result) {
    const auto B = std::uint8_t(C);
    if (B >= 0x80)
      C = char(OemTable[B - 0x80]);
  }
  return Result;
}

// TGZipThread
// -----------

TGZipThread::TGZipThread(const QString& ASourceName, TDestEntry ADestName, TEncryption* AEncryption,
                         int ABufSize, TThreadPriority APriority)
    : TCopyThread(ASourceName, std::move(ADestName), ABufSize, APriority), FName(BaseNamePart(ASourceName)),
      FSource(FWork, FBuffer, FFiles), FVerifier(FWork, FBuffer)
{
  FCompress = true;
  FCrypting = AEncryption;
  FErrFlag = coGzip;
}

// A BufferSize of 0 gives DefaultBufSize, and a larger one is capped at 0x10000000 before it is
// narrowed to int.
TGZipThread::TGZipThread(const TFileData& ASource, TDestEntry ADestName, TEncryption* AEncryption,
                         TThreadPriority APriority)
    : TCopyThread(ASource.FullPath, std::move(ADestName),
                  ASource.StreamData.BufferSize > 0
                      ? int(std::min<std::uint32_t>(ASource.StreamData.BufferSize, 0x10000000))
                      : DefaultBufSize,
                  APriority),
      FName(BaseNamePart(ASource.FileName)), FSource(FWork, FBuffer, FFiles), FVerifier(FWork, FBuffer)
{
  FFiles.SourceFileData = ASource;
  FSource.SetStream(ASource.StreamData.FileStream);
  FCompress = true;
  FCrypting = AEncryption;
  FErrFlag = coGzip;
}

TGZipThread::~TGZipThread()
{
  StopWorker();
}

void TGZipThread::Execute()
{
  Finish(GZipFile());
}

int TGZipThread::OpenWriteStreams()
{
  // A stream source is already open, so it is only checked and the destination is created
  // separately; a named source goes through OpenStreams. TakeSize runs only once both steps
  // succeed.
  int Result = FSource.IsStream() ? FSource.CheckStream() : OpenStreams();
  if (Result == 0 && FSource.IsStream())
    Result = CreateDestStream();
  if (Result == 0)
    FSource.TakeSize();
  return Result;
}

int TGZipThread::CipherFailure()
{
  // A header or code that could not be written is a failed write.
  if (FFiles.sDest && FFiles.sDest->Error() != 0)
    return FWork.WriteFailure(*FFiles.sDest);
  return CopyErrorCode(ckError, ceEncryption);
}

int TGZipThread::WriteGzHeader(TByteSink& Dest, const QString& Name, std::uint32_t MTime, int KeyMode)
{
  // OS byte 0 says Windows-1252; a name it cannot hold exactly is UTF-8,
  // or the name's own bytes where they are no UTF-8 (DecodeFileName).
  const bool Ansi = IsSingleByteText(Name) && FitsWindows1252(Name);
  const QByteArray NameBytes = Ansi ? EncodeWindows1252(Name) : EncodeFileName(Name);
  const bool Enciphered = KeyMode >= 0;
  TLeBytes H;
  H.U8(0x1F);
  H.U8(0x8B);
  H.U8(8);
  H.U8(std::uint8_t(0x04 | (NameBytes.isEmpty() ? 0 : 0x08) | (Enciphered ? 0x20 : 0)));
  H.U32(MTime);
  H.U8(0);
  H.U8(Ansi ? 0 : 11);
  // XLEN counts the extra field: the subfield id (2 bytes), its length (2) and the two 64-bit
  // sizes (16) give 20; the enciphered form adds 'Q', 'V', a length of 2 and KeyMode, which is 6
  // more, giving 26.
  H.U16(Enciphered ? 26 : 20);
  H.U16(0x0001);
  H.U16(16);
  // These are placeholders for the compressed and uncompressed sizes. With 10 fixed header bytes,
  // XLEN, the subfield id and its length, they start at offset 16, where WriteGzTrailer writes
  // them once the body is done.
  H.U64(0);
  H.U64(0);
  if (Enciphered) {
    H.U8('Q');
    H.U8('V');
    H.U16(2);
    H.U16(std::uint16_t(KeyMode));
  }
  if (!NameBytes.isEmpty())
    H.Data += NameBytes + '\0';
  if (!Dest.Write(H.Data.constData(), H.Data.size()))
    return FWork.WriteFailure(Dest);
  return 0;
}

int TGZipThread::WriteGzTrailer(TWriteFileStream& Dest, std::uint32_t Crc)
{
  TLeBytes T;
  T.U32(Crc);
  // ISIZE keeps only the low 32 bits of the uncompressed total; the full 64-bit sizes go into the
  // extra field instead.
  T.U32(std::uint32_t(FWork.UTotal));
  TLeBytes Sizes;
  Sizes.U64(std::uint64_t(FWork.CTotal));
  Sizes.U64(std::uint64_t(FWork.UTotal));
  if (!Dest.Write(T.Data.constData(), T.Data.size()))
    return FWork.WriteFailure(Dest);
  // The trailer must be written before the seek back to offset 16, because the seek moves the
  // write position away from the file's end.
  if (!Dest.Seek(16) || !Dest.Write(Sizes.Data.constData(), Sizes.Data.size())) {
    SetSysError(Dest.Error() != 0 ? Dest.Error() : errno);
    return CopyErrorCode(ckError, ceWriteFile);
  }
  return 0;
}

int TGZipThread::GZipFile()
{
  int Result = OpenWriteStreams();
  if (Result != 0)
    return Result;
  TWriteFileStream& Dest = *FFiles.sDest;
  const int KeyMode = FCrypting ? FCrypting->KeyMode() : -1;
  Result = WriteGzHeader(Dest, BaseNamePart(FName),
                         HeaderUnixTime(FFiles.SourceFileData.TimeStamps.LastWriteTime), KeyMode);
  if (Result != 0)
    return Result;
  // The body starts after the header, so CTotal includes the cipher's own header and trailer when
  // the data are enciphered.
  const std::int64_t Body = Dest.Position();
  DoProgress(acCompress, FSource.StepTotal(), false);
  if (FCrypting) {
    // The deflated data are enciphered as they come out of the deflater.
    if (!FCrypting->WriteHeader(Dest))
      return CipherFailure();
    TEncryptingSink Cipher(*FCrypting, Dest);
    Result = DeflateStream(Cipher, false);
    if (Result == 0 && !FCrypting->WriteTrailer(Dest))
      Result = CipherFailure();
  } else {
    Result = DeflateStream(Dest, true);
  }
  if (Result != 0)
    return Result;
  FWork.CTotal = Dest.Position() - Body;
  // An enciphered member stores a CRC of 0 in its trailer; a plain one stores the CRC-32 of the
  // uncompressed data.
  Result = WriteGzTrailer(Dest, FCrypting ? 0 : FWork.Crc);
  if (Result != 0)
    return Result;
  return CompleteWrite(&TGZipThread::VerifyGZip, FMetadata.Storage);
}

int TGZipThread::ZipFile(bool Compress)
{
  const TFileData& Source = FFiles.SourceFileData;
  // ZipFile expects the streams to be open already: the TWinCopyThread::Execute zip path calls
  // OpenWriteStreams first.
  const TZipEntryWriter Entry(BaseNamePart(FName), FSource.Size(), FCrypting, Compress,
                              Source.TimeStamps.LastWriteTime, Source.FileAttr);
  TWriteFileStream& Dest = *FFiles.sDest;
  auto HeaderFailure = [this, &Dest] {
    SetSysError(Dest.Error() != 0 ? Dest.Error() : errno);
    return CopyErrorCode(ckError, WriteErrorNumber(Dest.Error()));
  };
  if (!Entry.WriteLocalHeader(Dest))
    return HeaderFailure();
  // Entry.Compress() rather than Compress decides the method, because the entry writer may choose
  // differently from what was asked.
  if (const int Result = WriteZipEntryData(Entry.Compress()))
    return Result;
  const std::uint32_t Crc = Entry.StoredCrc(FWork.Crc);
  const std::int64_t DataEnd = Dest.Position();
  // The local header is patched with the CRC and sizes only once they are known from the written
  // data, and the central directory follows at DataEnd.
  if (!Entry.PatchLocalHeader(Dest, Crc, FWork.UTotal, FWork.CTotal, DataEnd) ||
      !Entry.WriteDirectory(Dest, Crc, FWork.UTotal, FWork.CTotal, DataEnd))
    return HeaderFailure();
  return 0;
}

int TGZipThread::WriteZipEntryData(bool Compress)
{
  TWriteFileStream& Dest = *FFiles.sDest;
  const std::int64_t Start = Dest.Position();
  const std::int64_t Size = FSource.Size();
  int Result = 0;
  if (FCrypting) {
    DoProgress(Size != 0 ? acCompress : acEncrypt, FSource.StepTotal(), false);
    if (!FCrypting->WriteHeader(Dest))
      return CipherFailure();
    TEncryptingSink Cipher(*FCrypting, Dest);
    // An empty source gives an entry of salt, verifier and code alone.
    Result = Size != 0 ? DeflateStream(Cipher, false) : StoreStream(Cipher, acEncrypt, true);
    if (Result == 0 && !FCrypting->WriteTrailer(Dest))
      Result = CipherFailure();
  } else if (Size != 0 && Compress) {
    DoProgress(acCompress, FSource.StepTotal(), false);
    Result = DeflateStream(Dest, true);
  } else {
    DoProgress(acCopy, FSource.StepTotal(), false);
    Result = StoreStream(Dest, acCopy, true);
  }
  if (Result != 0)
    return Result;
  const std::int64_t End = Dest.Position();
  // Position returns a negative value when it fails, which is reported through errno, as no stream
  // error is consulted here.
  if (Start < 0 || End < 0) {
    SetSysError(errno);
    return CopyErrorCode(ckError, ceWriteFile);
  }
  FWork.CTotal = End - Start;
  return 0;
}

int TGZipThread::EncryptFile()
{
  if (!FCrypting)
    return CopyErrorCode(ckError, ceEncryption);
  int Result = OpenWriteStreams();
  if (Result != 0)
    return Result;
  TWriteFileStream& Dest = *FFiles.sDest;
  DoProgress(acEncrypt, FSource.StepTotal(), false);
  TLeBytes H;
  H.U8('Q');
  H.U8('V');
  H.U8('E');
  // The fourth byte of the .enc header combines a fixed value with the key mode, so the format
  // records which key mode enciphered the data.
  H.U8(std::uint8_t(0x42 + 1 + 8 * FCrypting->KeyMode()));
  H.U32(HeaderUnixTime(FFiles.SourceFileData.TimeStamps.LastWriteTime));
  H.U16(std::uint16_t(FFiles.SourceFileData.FileAttr & 0xFFFF));
  if (!Dest.Write(H.Data.constData(), H.Data.size()) || !FCrypting->WriteHeader(Dest))
    return CipherFailure();
  TEncryptingSink Cipher(*FCrypting, Dest);
  // The .enc format keeps no CRC-32: only the verification reads it.
  Result = StoreStream(Cipher, acEncrypt, true, FVerify);
  if (Result == 0 && !FCrypting->WriteTrailer(Dest))
    Result = CipherFailure();
  if (Result != 0)
    return Result;
  FWork.CTotal = FWork.UTotal;
  return CompleteWrite(&TGZipThread::VerifyEncrypted, FMetadata.Storage);
}

int TGZipThread::CopyFile()
{
  int Result = OpenWriteStreams();
  if (Result != 0)
    return Result;
  DoProgress(acCopy, FSource.StepTotal(), false);
  const std::int64_t Size = FSource.Size();
  // A stream that reads a local file of known size (a folder device's) is
  // copied inside the kernel as a named file is.
  TReadFileStream* File = FSource.File();
  // Two cases take the store path: a source that is not a local file, and a copy that will be
  // verified, because only that path yields the CRC-32 the verifier compares. The CRC is computed
  // only when FVerify is set.
  if (!File || FVerify) {
    // Only the verification reads the CRC-32 of what was read: a copy that
    // is not read back goes without it.
    Result = StoreStream(*FFiles.sDest, acCopy, true, FVerify);
  } else if (Size < SmallCopySize && Size < FBuffer.Size()) {
    Result = FSource.CopySmall(*File, *FFiles.sDest);
  } else {
    Result = CopyFileRange(*File, Size, true);
    // The kernel copy is told Size bytes, so CheckSourceEnd then checks that the file really ends
    // there; a file that grew while it was copied fails.
    if (Result == 0)
      Result = CheckSourceEnd(*File);
  }
  if (Result != 0)
    return Result;
  FWork.CTotal = FWork.UTotal;
  return CompleteWrite(&TGZipThread::VerifyCopy, FMetadata.Storage);
}

int TGZipThread::CompleteWrite(int (TGZipThread::*Verifier)(), bool ACopyStorage)
{
  if (FVerify) {
    // Flushed to the disk first, so that the reading back checks the disk.
    if (const int Error = FFiles.sDest->Close(true)) {
      SetSysError(Error);
      return CopyErrorCode(ckError, WriteErrorNumber(Error));
    }
    // The verifier shares FWork with the writer and overwrites its totals and CRC as it reads, so
    // they are saved here and restored afterwards for the metadata step and the caller.
    const std::int64_t KeptU = FWork.UTotal;
    const std::int64_t KeptC = FWork.CTotal;
    const std::uint32_t KeptCrc = FWork.Crc;
    int Result = OpenForVerify();
    if (Result == 0)
      Result = (this->*Verifier)();
    FVerifier.Close();
    FWork.UTotal = KeptU;
    FWork.CTotal = KeptC;
    FWork.Crc = KeptCrc;
    if (Result != 0)
      return Result;
  }
  // Metadata that only a file has do not exist for a stream source.
  const bool Named = !FSource.IsStream();
  // A stream source has no storage data, alternate streams or permissions of its own, so these are
  // forced off even when the options ask for them.
  return FinishCopyFromSource(Named && ACopyStorage, Named && FMetadata.AltStreams,
                              Named && FMetadata.Permissions);
}

// TWinCopyThread
// --------------

TWinCopyThread::TWinCopyThread(const QString& ASourceName, TDestEntry ADestName, TEncryption* AEncryption,
                               TCopyOptions AOptions, int ABufSize, TThreadPriority APriority)
    : TGZipThread(ASourceName, std::move(ADestName), AEncryption, ABufSize, APriority)
{
  TakeOptions(AOptions);
}

TWinCopyThread::TWinCopyThread(const TFileData& ASource, TDestEntry ADestName, TEncryption* AEncryption,
                               TCopyOptions AOptions, TThreadPriority APriority)
    : TGZipThread(ASource, std::move(ADestName), AEncryption, APriority)
{
  TakeOptions(AOptions);
}

TWinCopyThread::~TWinCopyThread()
{
  StopWorker();
}

void TWinCopyThread::TakeOptions(TCopyOptions AOptions)
{
  // Option N is bit N of AOptions; for example, with only coVerify's bit set, only FVerify becomes
  // true.
  auto Has = [AOptions](TCopyOption Option) { return (AOptions >> Option & 1) != 0; };
  FCompress = Has(coCompress);
  FZipCompress = Has(coZipCompress);
  FVerify = Has(coVerify);
  FFiles.Overwrite = Has(coOverwrite);
  FFiles.OverwriteReadOnly = Has(coOverwriteReadOnly);
  FMetadata.Storage = Has(coStorage);
  FMetadata.AltStreams = Has(coAltStreams);
  FMetadata.Permissions = Has(coPermissions);
  FMetadata.Attributes = Has(coAttributes);
  FMetadata.TimeStamp = Has(coTimeStamp);
  FMetadata.CreationTime = Has(coCreationTime);
  FMetadata.CheckTime = Has(coCheckTime);
  FNoWriteCache = Has(coNoCache);
  FMetadata.ResetArchive = Has(coResetArchive);
  // The error type follows the same priority as Execute's dispatch: zip, then gzip, then
  // encryption, then plain copy.
  if (FZipCompress)
    FErrFlag = coZip;
  else if (FCompress)
    FErrFlag = coGzip;
  else if (FCrypting)
    FErrFlag = coEncrypt;
  else
    FErrFlag = coCopy;
}

void TWinCopyThread::Execute()
{
  if (FVerify)
    FNoWriteCache = true;
  int Result;
  if (FZipCompress) {
    Result = OpenWriteStreams();
    if (Result == 0)
      Result = ZipFile(FCompress);
    if (Result == 0)
      Result = CompleteWrite(&TWinCopyThread::VerifyZip, false);
  } else if (FCompress) {
    Result = GZipFile();
  } else if (FCrypting) {
    Result = EncryptFile();
  } else {
    Result = CopyFile();
  }
  Finish(Result);
}

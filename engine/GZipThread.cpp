#include "engine/GZipThread.h"

#include "common/TextEncoding.h"
#include "common/Translate.h"
#include "engine/FileErrors.h"
#include "engine/FilePropUtils.h"
#include "engine/ZipFormat.h"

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
#include <zlib.h>

namespace {

constexpr int DefaultBufSize = 0x80000;
// Larger sources get a zip64 entry: below it even incompressible data
// deflated and enciphered stays within 32-bit sizes.
constexpr std::int64_t ZipMaxSize32 = 0xFF000000;
// Enciphered zip entries below this size keep CRC 0 (AE-2), so that the CRC
// tells nothing about very short contents.
constexpr std::int64_t AesSmallSize = 20;
constexpr std::int64_t Four = std::int64_t(1) << 32;

// Code page 437 bytes of the Windows-1252 bytes 0x80 to 0xFF; 0x20 for none.
constexpr std::array<std::uint8_t, 128> OemTable = [] {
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

// Little-endian fields appended to a header under construction.
struct TLeBytes
{
  QByteArray Data;
  void U8(std::uint8_t V) { Data.append(char(V)); }
  void U16(std::uint16_t V)
  {
    char B[2];
    qToLittleEndian(V, B);
    Data.append(B, 2);
  }
  void U32(std::uint32_t V)
  {
    char B[4];
    qToLittleEndian(V, B);
    Data.append(B, 4);
  }
  void U64(std::uint64_t V)
  {
    char B[8];
    qToLittleEndian(V, B);
    Data.append(B, 8);
  }
};

// Names of sources that are no files (device objects) may hold folder parts;
// a container stores the last part only.
QString BaseNamePart(const QString& Name)
{
  const qsizetype Slash = std::max(Name.lastIndexOf(u'/'), Name.lastIndexOf(u'\\'));
  return Name.mid(Slash + 1);
}

// Unix seconds in the 32 bits the headers keep; 0 (no time) before 1970.
std::uint32_t HeaderUnixTime(TFileTime Time)
{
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
    : TCopyThread(ASourceName, std::move(ADestName), ABufSize, APriority), FName(BaseNamePart(ASourceName))
{
  FCompress = true;
  FCrypting = AEncryption;
  FErrFlag = coGzip;
}

TGZipThread::TGZipThread(const TFileData& ASource, TDestEntry ADestName, TEncryption* AEncryption,
                         TThreadPriority APriority)
    : TCopyThread(ASource.FullPath, std::move(ADestName),
                  ASource.StreamData.BufferSize > 0
                      ? int(std::min<std::uint32_t>(ASource.StreamData.BufferSize, 0x10000000))
                      : DefaultBufSize,
                  APriority),
      FName(BaseNamePart(ASource.FileName)), FIStreamSource(true), iSource(ASource.StreamData.FileStream)
{
  SourceFileData = ASource;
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

TByteSource* TGZipThread::Source()
{
  if (FIStreamSource)
    return iSource.get();
  return sSource.get();
}

int TGZipThread::OpenWriteStreams()
{
  if (!FIStreamSource) {
    const int Result = OpenStreams();
    // The size as the file was found when it was opened: one that grew
    // since is not copied as if it had always been that long.
    if (Result == 0)
      SrcSize = SourceFileData.FileSize;
    return Result;
  }
  if (!iSource) {
    SetSysError(EBADF);
    return CopyErrorCode(ckError, ceOpenFile);
  }
  // A device may report no size, or one that cannot be true: such a stream
  // is read to its end.
  SrcSize = SourceFileData.FileSize < 0 ? -1 : SourceFileData.FileSize;
  return CreateDestStream();
}

int TGZipThread::ReadSource(std::int64_t Count, std::int64_t& Read)
{
  TByteSource& From = *Source();
  Read = ReadFully(From, FBuffer.get(), Count);
  if (Read >= 0)
    return 0;
  Read = 0;
  SetSysError(From.Error() != 0 ? From.Error() : EIO);
  return CopyErrorCode(ckError, ceReadFile);
}

int TGZipThread::StoreStream(TByteSink& Dest, TFileAction Action, bool SpeedLimit, bool Crc)
{
  // One byte more than the size is asked for: a source that delivers it has
  // grown, and one that never ends is not read forever. A source of unknown
  // size ends where it ends; one taken as it was opened, at its size then.
  std::int64_t Remaining =
      SrcSize < 0 ? std::numeric_limits<std::int64_t>::max() : SrcSize + (FSourceAsOpened ? 0 : 1);
  std::int64_t N = 0;
  std::int64_t Want = 0;
  do {
    if (!FEvent.Wait())
      return UserBreakCode;
    Want = std::min(FBufSize, Remaining);
    if (const int Result = ReadSource(Want, N))
      return Result;
    UTotal += N;
    Remaining -= N;
    DoProgress(Action, UTotal, SpeedLimit);
    if (Crc)
      FCrc = UpdateCrc32(FCrc, FBuffer.get(), N);
    if (N > 0 && !Dest.Write(FBuffer.get(), N)) {
      SetSysError(Dest.Error() != 0 ? Dest.Error() : EIO);
      return CopyErrorCode(ckError, WriteErrorNumber(Dest.Error()));
    }
    if (Cancelled())
      return UserBreakCode;
  } while (N == Want && Remaining > 0);
  if (SrcSize >= 0 && UTotal != SrcSize) {
    FSysErrMsg = UnitsText("The size of the source changed while it was read");
    return CopyErrorCode(ckError, ceReadFile);
  }
  return 0;
}

int TGZipThread::DeflateStream(TByteSink& Dest, bool SpeedLimit)
{
  try {
    // Large sources are deflated on several threads, which also take the
    // CRC-32 of the data.
    TParallelDeflateStream Deflater(Dest, FCompLevel, FCompressionThreads, SrcSize);
    const std::uint32_t CrcBefore = FCrc;
    int Result = StoreStream(Deflater, acCompress, SpeedLimit, false);
    // The last compressed data are written only now: a failure here is a
    // failure of the whole file.
    if (Result == 0 && !Deflater.Finish()) {
      SetSysError(Deflater.Error());
      Result = CopyErrorCode(ckError, WriteErrorNumber(Deflater.Error()));
    }
    if (Result == 0)
      FCrc = std::uint32_t(crc32_combine(CrcBefore, Deflater.Crc(), z_off_t(Deflater.TotalIn())));
    return Result;
  } catch (const EZCompressionError& E) {
    FSysErrMsg = E.Message();
    return CopyErrorCode(ckError, ceWriteFile);
  }
}

int TGZipThread::CipherFailure()
{
  // A header or code that could not be written is a failed write.
  if (sDest && sDest->Error() != 0)
    return WriteFailure(*sDest);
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
  H.U16(Enciphered ? 26 : 20);
  H.U16(0x0001);
  H.U16(16);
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
    return WriteFailure(Dest);
  return 0;
}

int TGZipThread::WriteGzTrailer(TWriteFileStream& Dest, std::uint32_t Crc)
{
  TLeBytes T;
  T.U32(Crc);
  T.U32(std::uint32_t(UTotal));
  TLeBytes Sizes;
  Sizes.U64(std::uint64_t(CTotal));
  Sizes.U64(std::uint64_t(UTotal));
  if (!Dest.Write(T.Data.constData(), T.Data.size()))
    return WriteFailure(Dest);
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
  const int KeyMode = FCrypting ? FCrypting->KeyMode() : -1;
  Result = WriteGzHeader(*sDest, BaseNamePart(FName), HeaderUnixTime(SourceFileData.TimeStamps.LastWriteTime),
                         KeyMode);
  if (Result != 0)
    return Result;
  const std::int64_t Body = sDest->Position();
  DoProgress(acCompress, StepTotal(), false);
  if (FCrypting) {
    // The deflated data are enciphered as they come out of the deflater.
    if (!FCrypting->WriteHeader(*sDest))
      return CipherFailure();
    TEncryptingSink Cipher(*FCrypting, *sDest);
    Result = DeflateStream(Cipher, false);
    if (Result == 0 && !FCrypting->WriteTrailer(*sDest))
      Result = CipherFailure();
  } else {
    Result = DeflateStream(*sDest, true);
  }
  if (Result != 0)
    return Result;
  CTotal = sDest->Position() - Body;
  Result = WriteGzTrailer(*sDest, FCrypting ? 0 : FCrc);
  if (Result != 0)
    return Result;
  return CompleteWrite(&TGZipThread::VerifyGZip, FCopyStorage);
}

int TGZipThread::ZipFile(bool Compress)
{
  // A source of unknown size (-1) may be of any size and is not empty.
  const std::int64_t S = SrcSize;
  const bool Zip64 = S < 0 || S > ZipMaxSize32;
  const bool Small = S >= 0 && S < AesSmallSize;
  const QString Name = BaseNamePart(FName);
  std::uint16_t Flags = 0x0080;
  // A plain name (ASCII) reads alike in every encoding; any other name of
  // UTF-8 carries the UTF-8 flag, which every reader honours, whereas a name
  // without it is read as code page 437 and comes out no UTF-8 on Linux. A
  // name that is no UTF-8 keeps its bytes without the flag, and a field that
  // says so to the suite's readers.
  const QByteArray NameBytes = EncodeFileName(Name);
  QByteArray RawNameExtra;
  if (!IsValidUtf8(NameBytes.constData(), NameBytes.size()))
    RawNameExtra = ZipRawNameField(NameBytes);
  else if (std::any_of(NameBytes.cbegin(), NameBytes.cend(), [](char C) { return std::uint8_t(C) >= 0x80; }))
    Flags |= 0x0800;
  std::uint16_t Version = Zip64 ? 45 : 20;
  std::uint16_t Method = 0;
  if (FCrypting) {
    Version = 51;
    Flags |= 0x0001;
    Method = 99;
    Compress = true;
  } else if (S != 0 && Compress) {
    Method = 8;
    Flags |= 0x0002;
  }
  const std::uint16_t DataMethod = S != 0 && Compress ? 8 : 0;
  const bool Ae2 = FCrypting && Small;
  const std::uint32_t DosTime = FileTimeToDosTime(SourceFileData.TimeStamps.LastWriteTime);
  TLeBytes AesExtra;
  if (FCrypting) {
    AesExtra.U16(0x9901);
    AesExtra.U16(7);
    AesExtra.U16(Ae2 ? 2 : 1);
    AesExtra.U8('A');
    AesExtra.U8('E');
    AesExtra.U8(std::uint8_t(FCrypting->KeyMode()));
    AesExtra.U16(DataMethod);
  }

  auto HeaderFailure = [this](TByteSink& Dest) {
    SetSysError(Dest.Error() != 0 ? Dest.Error() : errno);
    return CopyErrorCode(ckError, WriteErrorNumber(Dest.Error()));
  };

  TLeBytes L;
  L.U32(ZipLocalSignature);
  L.U16(Version);
  L.U16(Flags);
  L.U16(Method);
  L.U32(DosTime);
  L.U32(0);
  L.U32(Zip64 ? 0xFFFFFFFF : 0);
  L.U32(Zip64 ? 0xFFFFFFFF : 0);
  L.U16(std::uint16_t(NameBytes.size()));
  L.U16(std::uint16_t((Zip64 ? 20 : 0) + AesExtra.Data.size() + RawNameExtra.size()));
  L.Data += NameBytes;
  if (Zip64) {
    L.U16(0x0001);
    L.U16(16);
    L.U64(0);
    L.U64(0);
  }
  L.Data += AesExtra.Data + RawNameExtra;
  if (!sDest->Write(L.Data.constData(), L.Data.size()))
    return HeaderFailure(*sDest);

  int Result = WriteZipEntryData(Compress);
  if (Result != 0)
    return Result;
  const std::uint32_t Crc = Ae2 ? 0 : FCrc;
  const std::int64_t DataEnd = sDest->Position();
  TLeBytes Patch;
  Patch.U32(Crc);
  bool Patched = sDest->Seek(14) && sDest->Write(Patch.Data.constData(), 4);
  Patch.Data.clear();
  if (Zip64) {
    Patch.U64(std::uint64_t(UTotal));
    Patch.U64(std::uint64_t(CTotal));
    Patched = Patched && sDest->Seek(30 + NameBytes.size() + 4);
  } else {
    Patch.U32(std::uint32_t(CTotal));
    Patch.U32(std::uint32_t(UTotal));
    Patched = Patched && sDest->Seek(18);
  }
  Patched = Patched && sDest->Write(Patch.Data.constData(), Patch.Data.size()) && DataEnd >= 0 &&
            sDest->Seek(DataEnd);
  if (!Patched)
    return HeaderFailure(*sDest);

  const bool BigU = UTotal >= 0xFFFFFFFF;
  const bool BigC = CTotal >= 0xFFFFFFFF;
  TLeBytes Zip64Extra;
  if (Zip64) {
    Zip64Extra.U16(0x0001);
    Zip64Extra.U16(std::uint16_t(8 * (int(BigU) + int(BigC))));
    if (BigU)
      Zip64Extra.U64(std::uint64_t(UTotal));
    if (BigC)
      Zip64Extra.U64(std::uint64_t(CTotal));
  }
  TLeBytes C;
  C.U32(ZipCentralSignature);
  C.U16(Version);
  C.U16(Version);
  C.U16(Flags);
  C.U16(Method);
  C.U32(DosTime);
  C.U32(Crc);
  C.U32(BigC ? 0xFFFFFFFF : std::uint32_t(CTotal));
  C.U32(BigU ? 0xFFFFFFFF : std::uint32_t(UTotal));
  C.U16(std::uint16_t(NameBytes.size()));
  C.U16(std::uint16_t(Zip64Extra.Data.size() + AesExtra.Data.size() + RawNameExtra.size()));
  C.U16(0);
  C.U16(0);
  C.U16(0);
  C.U32(SourceFileData.FileAttr & 0xFFFF);
  C.U32(0);
  C.Data += NameBytes + Zip64Extra.Data + AesExtra.Data + RawNameExtra;

  const std::int64_t DirOffset = DataEnd;
  const std::int64_t DirSize = C.Data.size();
  const std::int64_t DirEnd = DirOffset + DirSize;
  TLeBytes E;
  if (DirEnd >= Four) {
    E.U32(Zip64EndSignature);
    E.U64(44);
    E.U16(45);
    E.U16(45);
    E.U32(0);
    E.U32(0);
    E.U64(1);
    E.U64(1);
    E.U64(std::uint64_t(DirSize));
    E.U64(std::uint64_t(DirOffset));
    E.U32(Zip64LocatorSignature);
    E.U32(0);
    E.U64(std::uint64_t(DirEnd));
    E.U32(1);
  }
  E.U32(ZipEndSignature);
  E.U16(0);
  E.U16(0);
  E.U16(1);
  E.U16(1);
  E.U32(DirSize < Four ? std::uint32_t(DirSize) : 0xFFFFFFFF);
  E.U32(DirEnd >= Four ? 0xFFFFFFFF : std::uint32_t(DirOffset));
  E.U16(0);
  const QByteArray Tail = C.Data + E.Data;
  if (!sDest->Write(Tail.constData(), Tail.size()))
    return HeaderFailure(*sDest);
  return 0;
}

int TGZipThread::WriteZipEntryData(bool Compress)
{
  const std::int64_t Start = sDest->Position();
  int Result = 0;
  if (FCrypting) {
    DoProgress(SrcSize != 0 ? acCompress : acEncrypt, StepTotal(), false);
    if (!FCrypting->WriteHeader(*sDest))
      return CipherFailure();
    TEncryptingSink Cipher(*FCrypting, *sDest);
    // An empty source gives an entry of salt, verifier and code alone.
    Result = SrcSize != 0 ? DeflateStream(Cipher, false) : StoreStream(Cipher, acEncrypt, true);
    if (Result == 0 && !FCrypting->WriteTrailer(*sDest))
      Result = CipherFailure();
  } else if (SrcSize != 0 && Compress) {
    DoProgress(acCompress, StepTotal(), false);
    Result = DeflateStream(*sDest, true);
  } else {
    DoProgress(acCopy, StepTotal(), false);
    Result = StoreStream(*sDest, acCopy, true);
  }
  if (Result != 0)
    return Result;
  const std::int64_t End = sDest->Position();
  if (Start < 0 || End < 0) {
    SetSysError(errno);
    return CopyErrorCode(ckError, ceWriteFile);
  }
  CTotal = End - Start;
  return 0;
}

int TGZipThread::EncryptFile()
{
  if (!FCrypting)
    return CopyErrorCode(ckError, ceEncryption);
  int Result = OpenWriteStreams();
  if (Result != 0)
    return Result;
  DoProgress(acEncrypt, StepTotal(), false);
  TLeBytes H;
  H.U8('Q');
  H.U8('V');
  H.U8('E');
  H.U8(std::uint8_t(0x42 + 1 + 8 * FCrypting->KeyMode()));
  H.U32(HeaderUnixTime(SourceFileData.TimeStamps.LastWriteTime));
  H.U16(std::uint16_t(SourceFileData.FileAttr & 0xFFFF));
  if (!sDest->Write(H.Data.constData(), H.Data.size()) || !FCrypting->WriteHeader(*sDest))
    return CipherFailure();
  TEncryptingSink Cipher(*FCrypting, *sDest);
  // The .enc format keeps no CRC-32: only the verification reads it.
  Result = StoreStream(Cipher, acEncrypt, true, FVerify);
  if (Result == 0 && !FCrypting->WriteTrailer(*sDest))
    Result = CipherFailure();
  if (Result != 0)
    return Result;
  CTotal = UTotal;
  return CompleteWrite(&TGZipThread::VerifyEncrypted, FCopyStorage);
}

int TGZipThread::CopyFile()
{
  int Result = OpenWriteStreams();
  if (Result != 0)
    return Result;
  DoProgress(acCopy, StepTotal(), false);
  // A stream that reads a local file of known size (a folder device's) is
  // copied inside the kernel as a named file is.
  TReadFileStream* File = !FIStreamSource ? sSource.get()
                          : SrcSize >= 0  ? dynamic_cast<TReadFileStream*>(iSource.get())
                                          : nullptr;
  if (!File || FVerify) {
    // Only the verification reads the CRC-32 of what was read: a copy that
    // is not read back goes without it.
    Result = StoreStream(*sDest, acCopy, true, FVerify);
  } else if (SrcSize < SmallCopySize && SrcSize < FBufSize) {
    Result = CopySmallFile(*File);
  } else {
    Result = CopyFileRange(*File, SrcSize, true);
    if (Result == 0)
      Result = CheckSourceEnd(*File);
  }
  if (Result != 0)
    return Result;
  CTotal = UTotal;
  return CompleteWrite(&TGZipThread::VerifyCopy, FCopyStorage);
}

int TGZipThread::CopySmallFile(TReadFileStream& File)
{
  // One byte more than the size is asked for: a regular file gives less
  // than asked only at its end, so one that grew is seen in the same read.
  ssize_t N;
  do
    N = read(File.Handle(), FBuffer.get(), std::size_t(SrcSize + (FSourceAsOpened ? 0 : 1)));
  while (N < 0 && errno == EINTR);
  if (N < 0) {
    SetSysError(errno);
    return CopyErrorCode(ckError, ceReadFile);
  }
  if (N != SrcSize) {
    FSysErrMsg = UnitsText("The size of the source changed while it was read");
    return CopyErrorCode(ckError, ceReadFile);
  }
  UTotal = N;
  DoProgress(acCopy, UTotal, true);
  if (N > 0 && !sDest->Write(FBuffer.get(), N))
    return WriteFailure(*sDest);
  return Cancelled() ? UserBreakCode : 0;
}

int TGZipThread::CompleteWrite(int (TGZipThread::*Verifier)(), bool ACopyStorage)
{
  if (FVerify) {
    // Flushed to the disk first, so that the reading back checks the disk.
    if (const int Error = sDest->Close(true)) {
      SetSysError(Error);
      return CopyErrorCode(ckError, WriteErrorNumber(Error));
    }
    const std::int64_t KeptU = UTotal;
    const std::int64_t KeptC = CTotal;
    const std::uint32_t KeptCrc = FCrc;
    int Result = OpenForVerify();
    if (Result == 0)
      Result = (this->*Verifier)();
    sVerify.reset();
    UTotal = KeptU;
    CTotal = KeptC;
    FCrc = KeptCrc;
    if (Result != 0)
      return Result;
  }
  // Metadata that only a file has do not exist for a stream source.
  const bool Named = !FIStreamSource;
  return FinishCopyFromSource(Named && ACopyStorage, Named && FCopyAltStreams, Named && FCopyAcl);
}

int TGZipThread::OpenForVerify()
{
  const auto Pause = std::chrono::milliseconds(std::int64_t(FMaxWait) * 1000 / 25);
  int Error = 0;
  for (int Attempt = 0; Attempt < 26; ++Attempt) {
    if (Attempt > 0)
      std::this_thread::sleep_for(Pause);
    TUniqueFd Fd;
    if ((Error = sDest->OpenForReading(Fd)) == 0) {
      // The written pages are on the disk (flushed before); dropping them
      // from the cache makes the reads below come from the disk.
      posix_fadvise(Fd.Get(), 0, 0, POSIX_FADV_DONTNEED);
      sVerify = std::make_unique<TReadFileStream>(std::move(Fd));
      return 0;
    }
    if (Cancelled())
      return UserBreakCode;
  }
  FSysErrMsg = SystemErrorMessage(Error) + QStringLiteral(" (%1ms)").arg(25 * Pause.count());
  return CopyErrorCode(ckError, ceOpenVerification);
}

int TGZipThread::VerifyFailure(int Result)
{
  if (Result == 0 || Result == UserBreakCode)
    return Result;
  return CopyErrorCode(ckError, ceVerification);
}

int TGZipThread::VerifyCopy()
{
  const std::uint32_t Written = FCrc;
  const std::int64_t Size = UTotal;
  DoProgress(acVerify, -Size, false);
  UTotal = 0;
  // Read to the end, so that a copy longer than the source fails too; the
  // counts belong to the verification step that was announced.
  if (const int Result = ReadCrcOf(*sVerify))
    return Result;
  return FCrc == Written && UTotal == Size ? 0 : CopyErrorCode(ckError, ceVerification);
}

int TGZipThread::VerifyGZip()
{
  const std::uint32_t Written = FCrc;
  const std::int64_t Size = UTotal;
  QString Name;
  std::uint32_t MTime = 0;
  int KeyMode = -1;
  std::int64_t CSize = 0;
  std::int64_t USize = 0;
  int Result = ReadGzHeader(*sVerify, Name, MTime, KeyMode, CSize, USize);
  if (Result != 0)
    return CopyErrorCode(ckError, Result);
  FCrc = 0;
  UTotal = 0;
  if (KeyMode < 0) {
    DoProgress(acVerify, -USize, false);
    Result = GUnZipStream(*sVerify, nullptr, true);
  } else {
    if (!FCrypting)
      return CopyErrorCode(ckError, ceVerification);
    DoProgress(acVerify, -CSize, false);
    FCrypting->SetKeyMode(KeyMode);
    Result = DecipherStream(*sVerify, nullptr, CSize, 8, true);
  }
  if (Result == 0 && (FCrc != Written || UTotal != Size || USize != Size))
    Result = CopyErrorCode(ckError, ceVerification);
  return VerifyFailure(Result);
}

int TGZipThread::VerifyZip()
{
  const std::uint32_t Written = FCrc;
  const std::int64_t Size = UTotal;
  TZipFileInfo Info;
  if (!ReadZipLocalHeader(*sVerify, Info))
    return CopyErrorCode(ckError, ceIllegalHeader);
  FCrc = 0;
  UTotal = 0;
  int Result;
  if (FCrypting) {
    DoProgress(acVerify, -Info.CSize, false);
    FCrypting->SetKeyMode(Info.KeyMode);
    Result = DecipherStream(*sVerify, nullptr, Info.CSize, Info.AesMethod, true);
  } else {
    DoProgress(acVerify, -Info.USize, false);
    Result = Info.Method == 8 ? InflateStream(*sVerify, nullptr, Info.CSize, true)
                              : CopyStream(*sVerify, nullptr, Info.CSize, true);
    if (Result == 0 && FCrc != Info.Crc)
      Result = CopyErrorCode(ckError, ceVerification);
  }
  // An AE-2 entry keeps no CRC: the one of the data read back counts.
  if (Result == 0 && (FCrc != Written || UTotal != Size || Info.USize != Size))
    Result = CopyErrorCode(ckError, ceVerification);
  return VerifyFailure(Result);
}

int TGZipThread::VerifyEncrypted()
{
  if (!FCrypting)
    return CopyErrorCode(ckError, ceVerification);
  const std::uint32_t Written = FCrc;
  const std::int64_t Size = UTotal;
  DoProgress(acVerify, -Size, false);
  TEncHeader Header;
  int Result = ReadCryptHeader(*sVerify, Header);
  if (Result != 0)
    return CopyErrorCode(ckError, CopyErrorNumber(Result));
  const std::int64_t Length = sVerify->Size() - sVerify->Position();
  FCrc = 0;
  UTotal = 0;
  Result = DecipherStream(*sVerify, nullptr, Length, 0, true);
  if (Result == 0 && (FCrc != Written || UTotal != Size))
    Result = CopyErrorCode(ckError, ceVerification);
  return VerifyFailure(Result);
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
  auto Has = [AOptions](TCopyOption Option) { return (AOptions >> Option & 1) != 0; };
  FCompress = Has(coCompress);
  FZipCompress = Has(coZipCompress);
  FVerify = Has(coVerify);
  FOverwrite = Has(coOverwrite);
  FOverwriteReadOnly = Has(coOverwriteReadOnly);
  FCopyStorage = Has(coStorage);
  FCopyAltStreams = Has(coAltStreams);
  FCopyAcl = Has(coPermissions);
  FCopyAttr = Has(coAttributes);
  FCopyTimeStamp = Has(coTimeStamp);
  FCopyCrTm = Has(coCreationTime);
  FCheckTime = Has(coCheckTime);
  FNoWriteCache = Has(coNoCache);
  FResetArchive = Has(coResetArchive);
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

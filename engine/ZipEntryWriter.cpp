#include "engine/ZipEntryWriter.h"

#include "common/TextEncoding.h"
#include "engine/Containers.h"
#include "engine/FilePropUtils.h"
#include "engine/LeBytes.h"
#include "engine/WriteFileStream.h"
#include "engine/ZipFormat.h"

#include <algorithm>

namespace {

// Larger sources get a zip64 entry: below it even incompressible data
// deflated and enciphered stays within 32-bit sizes.
constexpr std::int64_t ZipMaxSize32 = 0xFF000000;
// Enciphered zip entries below this size keep CRC 0 (AE-2).
constexpr std::int64_t AesSmallSize = 20;
constexpr std::int64_t Four = std::int64_t(1) << 32;

} // namespace

TZipEntryWriter::TZipEntryWriter(const QString& Name, std::int64_t Size, const TEncryption* Crypting,
                                 bool Compress, TFileTime Time, std::uint32_t Attr)
    : FNameBytes(EncodeFileName(Name)), FZip64(Size < 0 || Size > ZipMaxSize32),
      FAe2(Crypting && Size >= 0 && Size < AesSmallSize), FCompress(Compress || Crypting),
      FVersion(FZip64 ? 45 : 20), FDosTime(FileTimeToDosTime(Time)), FAttr(Attr)
{
  // A plain name (ASCII) reads alike in every encoding; any other name of
  // UTF-8 carries the UTF-8 flag, which every reader honours, whereas a name
  // without it is read as code page 437 and comes out no UTF-8 on Linux. A
  // name that is no UTF-8 keeps its bytes without the flag, and a field that
  // says so to the suite's readers.
  if (!IsValidUtf8(FNameBytes.constData(), FNameBytes.size()))
    FRawNameExtra = ZipRawNameField(FNameBytes);
  else if (std::any_of(FNameBytes.cbegin(), FNameBytes.cend(),
                       [](char C) { return std::uint8_t(C) >= 0x80; }))
    FFlags |= 0x0800;
  const std::uint16_t DataMethod = Size != 0 && FCompress ? 8 : 0;
  if (Crypting) {
    FVersion = 51;
    FFlags |= 0x0001;
    FMethod = 99;
    TLeBytes Aes;
    Aes.U16(0x9901);
    Aes.U16(7);
    Aes.U16(FAe2 ? 2 : 1);
    Aes.U8('A');
    Aes.U8('E');
    Aes.U8(std::uint8_t(Crypting->KeyMode()));
    Aes.U16(DataMethod);
    FAesExtra = Aes.Data;
  } else if (DataMethod == 8) {
    FMethod = 8;
    FFlags |= 0x0002;
  }
}

bool TZipEntryWriter::WriteLocalHeader(TByteSink& Dest) const
{
  TLeBytes L;
  L.U32(ZipLocalSignature);
  L.U16(FVersion);
  L.U16(FFlags);
  L.U16(FMethod);
  L.U32(FDosTime);
  L.U32(0);
  L.U32(FZip64 ? 0xFFFFFFFF : 0);
  L.U32(FZip64 ? 0xFFFFFFFF : 0);
  L.U16(std::uint16_t(FNameBytes.size()));
  L.U16(std::uint16_t((FZip64 ? 20 : 0) + FAesExtra.size() + FRawNameExtra.size()));
  L.Data += FNameBytes;
  if (FZip64) {
    L.U16(0x0001);
    L.U16(16);
    L.U64(0);
    L.U64(0);
  }
  L.Data += FAesExtra + FRawNameExtra;
  return Dest.Write(L.Data.constData(), L.Data.size());
}

bool TZipEntryWriter::PatchLocalHeader(TWriteFileStream& Dest, std::uint32_t Crc, std::int64_t UTotal,
                                       std::int64_t CTotal, std::int64_t DataEnd) const
{
  TLeBytes Patch;
  Patch.U32(Crc);
  bool Patched = Dest.Seek(14) && Dest.Write(Patch.Data.constData(), 4);
  Patch.Data.clear();
  if (FZip64) {
    Patch.U64(std::uint64_t(UTotal));
    Patch.U64(std::uint64_t(CTotal));
    Patched = Patched && Dest.Seek(30 + FNameBytes.size() + 4);
  } else {
    Patch.U32(std::uint32_t(CTotal));
    Patch.U32(std::uint32_t(UTotal));
    Patched = Patched && Dest.Seek(18);
  }
  return Patched && Dest.Write(Patch.Data.constData(), Patch.Data.size()) && DataEnd >= 0 &&
         Dest.Seek(DataEnd);
}

QByteArray TZipEntryWriter::CentralHeader(std::uint32_t Crc, std::int64_t UTotal, std::int64_t CTotal) const
{
  const bool BigU = UTotal >= 0xFFFFFFFF;
  const bool BigC = CTotal >= 0xFFFFFFFF;
  TLeBytes Zip64Extra;
  if (FZip64) {
    Zip64Extra.U16(0x0001);
    Zip64Extra.U16(std::uint16_t(8 * (int(BigU) + int(BigC))));
    if (BigU)
      Zip64Extra.U64(std::uint64_t(UTotal));
    if (BigC)
      Zip64Extra.U64(std::uint64_t(CTotal));
  }
  TLeBytes C;
  C.U32(ZipCentralSignature);
  C.U16(FVersion);
  C.U16(FVersion);
  C.U16(FFlags);
  C.U16(FMethod);
  C.U32(FDosTime);
  C.U32(Crc);
  C.U32(BigC ? 0xFFFFFFFF : std::uint32_t(CTotal));
  C.U32(BigU ? 0xFFFFFFFF : std::uint32_t(UTotal));
  C.U16(std::uint16_t(FNameBytes.size()));
  C.U16(std::uint16_t(Zip64Extra.Data.size() + FAesExtra.size() + FRawNameExtra.size()));
  C.U16(0);
  C.U16(0);
  C.U16(0);
  C.U32(FAttr & 0xFFFF);
  C.U32(0);
  return C.Data + FNameBytes + Zip64Extra.Data + FAesExtra + FRawNameExtra;
}

bool TZipEntryWriter::WriteDirectory(TByteSink& Dest, std::uint32_t Crc, std::int64_t UTotal,
                                     std::int64_t CTotal, std::int64_t DataEnd) const
{
  const QByteArray Central = CentralHeader(Crc, UTotal, CTotal);
  const std::int64_t DirOffset = DataEnd;
  const std::int64_t DirSize = Central.size();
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
  const QByteArray Tail = Central + E.Data;
  return Dest.Write(Tail.constData(), Tail.size());
}

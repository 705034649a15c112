#pragma once

#include "common/AesLib.h"
#include "common/ByteStreams.h"
#include "common/FileUtils.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

class TWriteFileStream;

// The frame a single-file zip puts around the data of its one entry: the
// local header, with the zip64 and WinZip AES extra fields the entry needs;
// its CRC-32 and sizes, patched in once the data are written; and the
// central directory with its end records behind the data. The entry is
// zip64 when its source may exceed 32-bit sizes even deflated and
// enciphered; an enciphered one of fewer than 20 bytes is AE-2 and keeps CRC
// 0, so that the CRC tells nothing about very short contents.
class TZipEntryWriter
{
public:
  // Name: the entry's; Size: the source's bytes, -1 where unknown (any size,
  // not empty); Crypting: the encryption object that enciphers the data, or
  // nullptr; Compress: the data are deflated (always where enciphered);
  // Time and Attr: the source's last-write time and attributes.
  TZipEntryWriter(const QString& Name, std::int64_t Size, const TEncryption* Crypting, bool Compress,
                  TFileTime Time, std::uint32_t Attr);

  // Whether the entry's data are to be deflated; an empty source is stored.
  bool Compress() const { return FCompress; }
  // The CRC-32 the entry keeps of data whose CRC is Crc.
  std::uint32_t StoredCrc(std::uint32_t Crc) const { return FAe2 ? 0 : Crc; }
  // The local header, its CRC and sizes 0 until PatchLocalHeader: false when
  // the write fails.
  [[nodiscard]] bool WriteLocalHeader(TByteSink& Dest) const;
  // The CRC-32 and sizes written into the local header, Dest set back to
  // DataEnd, the end of the data: false when a write fails.
  [[nodiscard]] bool PatchLocalHeader(TWriteFileStream& Dest, std::uint32_t Crc, std::int64_t UTotal,
                                      std::int64_t CTotal, std::int64_t DataEnd) const;
  // The central directory at DataEnd and the end records behind it: false
  // when the write fails.
  [[nodiscard]] bool WriteDirectory(TByteSink& Dest, std::uint32_t Crc, std::int64_t UTotal,
                                    std::int64_t CTotal, std::int64_t DataEnd) const;

private:
  // The central directory's entry.
  QByteArray CentralHeader(std::uint32_t Crc, std::int64_t UTotal, std::int64_t CTotal) const;

  QByteArray FNameBytes;
  // The field that keeps a name that is no UTF-8 as its bytes; empty for
  // any other name.
  QByteArray FRawNameExtra;
  QByteArray FAesExtra; // empty for an entry that is not enciphered
  bool FZip64;
  bool FAe2;
  bool FCompress;
  std::uint16_t FFlags = 0x0080;
  std::uint16_t FVersion;
  std::uint16_t FMethod = 0;
  std::uint32_t FDosTime;
  std::uint32_t FAttr;
};

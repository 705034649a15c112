#pragma once

#include "common/ByteStreams.h"
#include "common/FileUtils.h"
#include "engine/OpenedSource.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>

// The single-file containers a backed-up file is kept in, and their readers:
//   .gz   a gzip member with a size subfield and the stored name
//   .gze  the same with an AES-enciphered body (FLG bit 0x20, "QV" subfield)
//   .enc  an optional "QVEB" header followed by an AES stream
//   .zip  a zip file of one entry, marked by general-purpose flag bit 7
// All numbers in them are little-endian. The header readers never raise: a
// failure is a result. Names read from headers are returned exactly as stored
// (folder parts, "..", control characters included); whoever makes a path of
// one must confine it to its destination (ConfineToFolder).

// What the info functions report about a container.
struct TGzFileInfo
{
  QString Filename;           // the stored name
  std::uint32_t UnixTime = 0; // Unix seconds
  std::uint16_t Attr = 0;     // the container file's attributes (0xFFFF: not known)
  std::int64_t Count = 0;     // 1 for gzip, the number of entries for zip
  std::int64_t CSize = 0;
  std::int64_t USize = 0;
  bool Encrypted = false;
  int EncMode = -1; // the key mode, -1 when not enciphered
  // gzip: the header carries the size subfield (FEXTRA, subfield 1) that the
  // suite's own writers put there; a member without it is another program's.
  bool SizeSubfield = false;
  // The errno of a file whose header could not be read (GetZipFileInfo's 3).
  int ReadError = 0;
};

// One zip local header.
struct TZipFileInfo
{
  QString Filename;
  std::uint16_t Flag = 0;
  std::uint16_t Method = 0;
  std::uint32_t TimeStamp = 0; // MS-DOS time (low word) and date (high word), local time
  TFileTime ExactTime = 0;     // the exact last-write time (UTC) where the archive holds one; else 0
  std::uint32_t Crc = 0;
  std::int64_t CSize = 0;
  std::int64_t USize = 0;
  int KeyMode = 0; // the AES strength (1 to 3) of the 0x9901 extra field, 0 without one
  // The compression method under the AES layer (0 stored, 8 deflated) from the
  // 0x9901 extra field; 0 without one. Method itself is 99 for such entries.
  std::uint16_t AesMethod = 0;
};

// The header of an .enc file.
struct TEncHeader
{
  std::array<std::uint8_t, 4> Magic{}; // "QVE" and a fourth byte 'B' + bit 0 + key mode << 3
  std::uint32_t Time = 0;              // Unix seconds, 0 when not given
  std::uint16_t Attributes = 0xFFFF;   // low 16 attribute bits, 0xFFFF when not given
};

// Whether the extension of FileName (after its last '.') is gz, gze, enc or
// zip, in any case. 'file.gz.enc' is an .enc file only.
bool IsGzFile(const QString& FileName);
bool IsGzeFile(const QString& FileName);
bool IsEncFile(const QString& FileName);
bool IsZipFile(const QString& FileName);

// Reads a gzip member header from the current position and leaves Source at
// the first body byte. FileName is the FNAME field (UTF-8 when the OS byte is
// not 0, else Windows-1252; empty without one), UnixTime the MTIME; a comment
// and a header CRC are skipped unchecked. KeyMode is the "QV" subfield's key
// mode for an enciphered body (FLG 0x20; 0 without the subfield), -1 for a
// plain one. CSize and USize come from subfield 1; a zero there is replaced by
// the body length up to the 8-byte trailer and by the trailer's ISIZE.
// SizeSubfield, when given, tells whether subfield 1 was there.
// Results: 0 read; 8 (illegal header) without the gzip identification, with
// a size beyond 2^63 or a name or comment that has no terminating zero within
// its first 64 KiB; 9 (corrupt file) for a compression method other than
// deflate (8) or a reserved flag (0x40, 0x80) set; 4 (read error) when a
// read fails or the file ends first.
[[nodiscard]] int ReadGzHeader(TSeekableSource& Source, QString& FileName, std::uint32_t& UnixTime,
                               int& KeyMode, std::int64_t& CSize, std::int64_t& USize,
                               bool* SizeSubfield = nullptr);

// What the first bytes of the file FileName tell, read without following a
// link and without waiting on a pipe: gkSuite for a gzip member whose
// header carries the size subfield (FEXTRA, subfield 1) of the suite's own
// writers, gkForeign for a member without it, gkUnknown for anything else
// or a file that cannot be read (unpacking it reports why), gkNotRegular
// for anything but a regular file.
enum TGzKind
{
  gkSuite,
  gkForeign,
  gkUnknown,
  gkNotRegular
};
TGzKind GzFileKind(const QString& FileName);
// The same of a file opened already, from its first bytes: at least
// GzKindHead of them, or the whole file (a longer extra field is read from
// its descriptor).
constexpr std::int64_t GzKindHead = 12 + 256;
TGzKind GzFileKind(const TOpenedSource& Source);

// Fills Info from the gzip header at Stream's current position: Count 1,
// Attr 0xFFFF, Encrypted when the body is enciphered. False when ReadGzHeader
// fails.
[[nodiscard]] bool GetGzStreamInfo(TSeekableSource& Stream, TGzFileInfo& Info);

// GetGzStreamInfo of the file FileName, then Attr from the file's attributes.
// A file that cannot be opened, or whose header cannot be read for an error
// of the system, raises EExtFileStreamError: false says only that the file
// is no gzip file the suite reads.
[[nodiscard]] bool GetGzFileInfo(const QString& FileName, TGzFileInfo& Info);

// The name a file kept in the container FileName (its name, no folder) had,
// by the name Stored its header holds: the last component of Stored (after
// its last '/' or '\\') where FileName is a name a writer gives that name
// with the container's extension other than that name itself
// (IsGivenNameOf: what a destination refuses replaced, cut to fit 255
// bytes, numbered " (N)"); otherwise empty. A header can so name only a
// file whose copy may bear FileName, never a path, nor "." or "..".
QString NameGivenFrom(const QString& FileName, const QString& Stored);

// NameGivenFrom of the container Path by the name its header holds, read
// only where Path's name may be such a given name (MayBeGivenName) and Path
// is a regular file (no link followed), a .gz or .gze with the suite's size
// subfield or a single-file zip of the suite's; empty for any other file
// and where the header cannot be read.
QString NameGivenByHeader(const QString& Path);

// The first bytes of a .gz or .gze that hold its header with the name it
// keeps, the suite's extra field before it: a file opened with as many
// (OpenSourceFile) is read on only for a longer header.
constexpr std::int64_t GzNameHead = 512;

// NameGivenFrom of the gzip member FileName (its name, no folder), opened
// as Source, by the name its header holds where the header carries the
// suite's size subfield; empty otherwise and where it cannot be read. A
// header longer than Source's first bytes is read on through its
// descriptor, whose offset it moves.
QString NameGivenByGzHeader(const QString& FileName, const TOpenedSource& Source);

// Reads the header of an .enc file from the current position (the start of
// the file). The ten-byte form leaves Source after its ten bytes, the
// four-byte form (bit 0 of the fourth byte clear) after four, with Time 0 and
// Attributes 0xFFFF. Anything else is a bare AES stream: Source goes back to
// where it started, Header is reset as above with its magic zero and KeyMode
// is 0. KeyMode is bits 3 and 4 of the fourth byte. False only when a read
// fails or the file ends within the header.
[[nodiscard]] bool ReadEncHeader(TSeekableSource& Source, std::uint8_t& KeyMode, TEncHeader& Header);

// A zip entry name that is not UTF-8 (a name in another encoding, as the file
// system holds it) is stored by the suite's zip writer as those bytes,
// without the UTF-8 flag 0x800, which only UTF-8 may carry, and with the extra
// field ZipRawNameId: a version (1) and the CRC-32 of the stored name. The
// suite's readers take a name with that field, its CRC matching, as a file
// name (DecodeFileName), so that it comes back byte for byte; any other name
// without the flag is code page 437, as the zip format has it, and a name with
// the flag keeps the bytes that are no UTF-8 the same way.
constexpr std::uint16_t ZipRawNameId = 0x4E52;
// The whole extra block (id, size, data) for the stored name Name.
QByteArray ZipRawNameField(const QByteArray& Name);
// Whether Data, the Size data bytes of an extra block ZipRawNameId, vouch for
// the stored name Name.
[[nodiscard]] bool IsZipRawNameField(const unsigned char* Data, int Size, const QByteArray& Name);
// The listed name of the stored name Name: a file name's bytes with flag
// 0x800 in Flag or with RawName (IsZipRawNameField), else code page 437.
QString DecodeZipName(const QByteArray& Name, std::uint16_t Flag, bool RawName);

// Reads a zip local header (with its name and extra fields) from the current
// position and leaves Source at the first data byte. The name is read by
// DecodeZipName. A zip64 extra field supplies the sizes the header holds as
// 0xFFFFFFFF, an AES extra field KeyMode and AesMethod; an extra block that
// runs past the extra field ends the walk.
// False without the local header signature, with a zip64 size beyond 2^63,
// or when a read fails or the file ends within the header. The sizes of an
// entry written with flag bit 3 are not in its local header.
[[nodiscard]] bool ReadZipLocalHeader(TSeekableSource& Source, TZipFileInfo& Info);

// Finds the end of central directory record of a zip file of Size bytes,
// searching back over the last 65,535 + 22 bytes, as an archive comment of up
// to 65,535 bytes follows it: the last record whose comment ends exactly at
// the end of the file, or, when none does (bytes follow the archive), the last
// record that lies within the file. Record receives its 22 bytes. The offset
// of the record; -1 when there is none or a read fails.
[[nodiscard]] std::int64_t FindZipEndRecord(TSeekableSource& Source, std::int64_t Size,
                                            unsigned char (&Record)[22]);

// The number of entries from the end record (FindZipEndRecord), or from the
// zip64 end record its locator points to when the end record says so and a
// locator is there.
// -1 when a record is missing or cannot be read, and for a zip64 count that
// its directory's size cannot hold. Source is set back to 0 after a count
// was found.
[[nodiscard]] std::int64_t ReadZipEntryCount(TSeekableSource& Source);

// Fills Info from a zip file: 0 for a single-file zip of this suite (one
// entry, flag bit 7 in its local header), 1 for another zip file, 2 when the
// file is missing or no regular file, has no end record, no entries or no
// first local header, 3 when it could not be opened or read (an error of the
// system, in Info.ReadError: it may be a zip all the same). Unless 2 or 3:
// Filename, UnixTime (of the DOS time), Encrypted (flag bit 0), CSize,
// USize, EncMode (the AES strength), Count and Attr are set. Never raises.
[[nodiscard]] int GetZipFileInfo(const QString& FileName, TGzFileInfo& Info);

// The index of the last segment of a split zip file: its end record's disk
// number, or the zip64 locator's total number of disks less one; 0 when no
// end record is found. A file that cannot be opened raises
// EExtFileStreamError.
int ZipLastDiskNumber(const QString& FileName);

// The name of segment n of a split zip file: FileName with the extension
// "z" and at least two digits of n + 1 ('name.z01' for n = 0).
QString ZipSegmentName(const QString& FileName, int n);

// Whether the entry names of a zip file are enciphered (flag bit 8 of the
// first local header, read in the first segment of a split file, after the
// spanning signature if there is one). KeyMode is that header's AES strength,
// -1 when it cannot be read. A file that cannot be opened raises
// EExtFileStreamError.
bool ZipHasEncryptedNames(const QString& FileName, int& KeyMode);

// The CRC-32 of gzip and zip of Len bytes of Buffer continued from Crc (0 to
// start), by the library that inflates (InflateBackend).
std::uint32_t UpdateCrc32(std::uint32_t Crc, const void* Buffer, std::int64_t Len);

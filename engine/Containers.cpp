#include "engine/Containers.h"

#include "common/FileUtils.h"
#include "common/PathUtils.h"
#include "common/UniqueFd.h"
#include "common/TextEncoding.h"
#include "engine/DestNames.h"
#include "engine/FilePropUtils.h"
#include "engine/ZipFormat.h"

#include <QFile>

#include <zlib.h>

#ifdef KELDRA_HAVE_ISAL
#include "engine/InflateStream.h"

#include <isa-l/crc.h>
#endif

#include <algorithm>
#include <climits>
#include <cstring>
#include <ctime>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A gzip name or comment must end within this many bytes, its zero included.
constexpr std::int64_t MaxGzText = 0x10000;

const unsigned char* Bytes(const QByteArray& Data)
{
  return reinterpret_cast<const unsigned char*>(Data.constData());
}

[[nodiscard]] bool ReadExact(TByteSource& Source, void* Data, std::int64_t Size)
{
  return ReadFully(Source, Data, Size) == Size;
}

[[nodiscard]] bool ReadExact(TByteSource& Source, QByteArray& Data, std::int64_t Size)
{
  Data.resize(Size);
  return ReadExact(Source, Data.data(), Size);
}

// Reads a zero-terminated field and leaves Source after its zero. Text, when
// given, receives the field without the zero. 0, 4 when the source fails or
// ends first, 8 when no zero comes within MaxGzText bytes.
[[nodiscard]] int ReadZeroTerminated(TSeekableSource& Source, QByteArray* Text)
{
  const std::int64_t Start = Source.Position();
  if (Start < 0)
    return 4;
  char Buffer[1024];
  std::int64_t Done = 0;
  while (Done < MaxGzText) {
    const std::int64_t N = Source.Read(Buffer, std::min<std::int64_t>(sizeof Buffer, MaxGzText - Done));
    if (N <= 0)
      return 4;
    if (const void* Zero = memchr(Buffer, 0, size_t(N))) {
      const std::int64_t Length = static_cast<const char*>(Zero) - Buffer;
      if (Text)
        Text->append(Buffer, qsizetype(Length));
      return Source.Seek(Start + Done + Length + 1) ? 0 : 4;
    }
    if (Text)
      Text->append(Buffer, qsizetype(N));
    Done += N;
  }
  return 8;
}

// What the extra field (FEXTRA) of a gzip header tells: the sizes of the
// suite's subfield (0x0001), and the key mode of its subfield 'QV'.
struct TGzExtra
{
  std::uint64_t Compressed = 0;
  std::uint64_t Uncompressed = 0;
  int Mode = 0;
  bool HasSizes = false;
};

// Reads the extra field at Source's position into Extra: 0, 4 when it cannot
// be read, 8 for a size that no file has.
[[nodiscard]] int ReadGzExtra(TSeekableSource& Source, TGzExtra& Extra)
{
  unsigned char Length[2];
  QByteArray Field;
  if (!ReadExact(Source, Length, 2) || !ReadExact(Source, Field, Le16(Length)))
    return 4;
  const unsigned char* P = Bytes(Field);
  qsizetype Pos = 0;
  while (Field.size() - Pos >= 4) {
    const std::uint16_t Id = Le16(P + Pos);
    const std::uint16_t Size = Le16(P + Pos + 2);
    Pos += 4;
    if (Size > Field.size() - Pos)
      break;
    if (Id == 0x0001 && Size >= 16) {
      Extra.Compressed = Le64(P + Pos);
      Extra.Uncompressed = Le64(P + Pos + 8);
      Extra.HasSizes = true;
    } else if (P[Pos - 4] == 'Q' && P[Pos - 3] == 'V' && Size >= 2) {
      Extra.Mode = Le16(P + Pos);
    }
    Pos += Size;
  }
  if (Extra.Compressed > std::uint64_t(INT64_MAX) || Extra.Uncompressed > std::uint64_t(INT64_MAX))
    return 8;
  return 0;
}

// Reads the name, the comment and the header CRC that Flags announce, the
// name into Name, and leaves Source at the body: 0, else as
// ReadZeroTerminated.
[[nodiscard]] int ReadGzTexts(TSeekableSource& Source, unsigned Flags, QByteArray& Name)
{
  if (Flags & 0x08)
    if (const int Result = ReadZeroTerminated(Source, &Name))
      return Result;
  if (Flags & 0x10)
    if (const int Result = ReadZeroTerminated(Source, nullptr))
      return Result;
  unsigned char HeaderCrc[2];
  if ((Flags & 0x02) && !ReadExact(Source, HeaderCrc, 2))
    return 4;
  return 0;
}

// The sizes of a member whose header gives none (CSize or USize 0): members
// of other programs carry no size subfield, and their body runs up to the
// trailer, whose ISIZE gives the size modulo 2^32. Source, at the body, stays
// there. False when the source cannot be read.
[[nodiscard]] bool SizesFromTrailer(TSeekableSource& Source, std::int64_t& CSize, std::int64_t& USize)
{
  const std::int64_t Pos = Source.Position();
  const std::int64_t Size = Source.Size();
  if (Pos < 0 || Size - Pos < 8)
    return false;
  if (CSize == 0)
    CSize = Size - Pos - 8;
  if (USize == 0) {
    unsigned char Isize[4];
    if (!Source.Seek(Size - 4) || !ReadExact(Source, Isize, 4) || !Source.Seek(Pos))
      return false;
    USize = Le32(Isize);
  }
  return true;
}

bool HasExtension(const QString& FileName, QLatin1StringView Ext)
{
  // As ExtensionOf(FileName) compares, without its copy: the name ends with
  // a dot and Ext, and that dot starts its extension.
  const qsizetype Dot = FileName.size() - Ext.size() - 1;
  return Dot >= 0 && FileName.endsWith(Ext, Qt::CaseInsensitive) && FileName.lastIndexOf(u'.') == Dot &&
         FileName.lastIndexOf(u'/') < Dot;
}

std::uint16_t FileAttributesOf(const QString& FileName)
{
  TFileAttributeData Data;
  if (GetFileAttributeData(FileName, Data, true) != 0)
    return 0xFFFF;
  return std::uint16_t(Data.FileAttributes);
}

// The end record found by FindZipEndRecord, and whether it defers to zip64
// records. -1 when there is none.
[[nodiscard]] std::int64_t ReadZipEndRecord(TSeekableSource& Source, std::int64_t Size,
                                            unsigned char (&Record)[22], bool& Zip64)
{
  const std::int64_t At = FindZipEndRecord(Source, Size, Record);
  Zip64 = At >= 0 &&
          (Le16(Record + 10) == 0xFFFF || Le32(Record + 12) == 0xFFFFFFFF || Le32(Record + 16) == 0xFFFFFFFF);
  return At;
}

// The zip64 locator just before the end record at EndAt.
[[nodiscard]] bool ReadZip64Locator(TSeekableSource& Source, std::int64_t EndAt, unsigned char (&Locator)[20])
{
  return EndAt >= 20 && Source.Seek(EndAt - 20) && ReadExact(Source, Locator, 20) &&
         Le32(Locator) == Zip64LocatorSignature;
}

} // namespace

bool IsGzFile(const QString& FileName)
{
  return HasExtension(FileName, QLatin1StringView("gz"));
}

bool IsGzeFile(const QString& FileName)
{
  return HasExtension(FileName, QLatin1StringView("gze"));
}

bool IsEncFile(const QString& FileName)
{
  return HasExtension(FileName, QLatin1StringView("enc"));
}

bool IsZipFile(const QString& FileName)
{
  return HasExtension(FileName, QLatin1StringView("zip"));
}

int ReadGzHeader(TSeekableSource& Source, QString& FileName, std::uint32_t& UnixTime, int& KeyMode,
                 std::int64_t& CSize, std::int64_t& USize, bool* SizeSubfield)
{
  FileName.clear();
  UnixTime = 0;
  KeyMode = -1;
  CSize = 0;
  USize = 0;

  unsigned char Head[10];
  if (!ReadExact(Source, Head, sizeof Head))
    return 4;
  if (Head[0] != 0x1F || Head[1] != 0x8B)
    return 8;
  // gzip knows deflate (8) alone and no flag above 0x10 but the suite's own
  // 0x20 for an enciphered body: anything else is a member gzip refuses.
  if (Head[2] != 8 || (Head[3] & 0xC0))
    return 9;
  UnixTime = Le32(Head + 4);
  const unsigned Flags = Head[3];

  TGzExtra Extra;
  if (Flags & 0x04)
    if (const int Result = ReadGzExtra(Source, Extra))
      return Result;
  QByteArray Name;
  if (const int Result = ReadGzTexts(Source, Flags, Name))
    return Result;

  CSize = std::int64_t(Extra.Compressed);
  USize = std::int64_t(Extra.Uncompressed);
  if ((CSize == 0 || USize == 0) && !SizesFromTrailer(Source, CSize, USize))
    return 4;
  KeyMode = (Flags & 0x20) ? Extra.Mode : -1;
  FileName = Head[9] != 0 ? DecodeFileName(Name) : DecodeWindows1252(Name);
  if (SizeSubfield)
    *SizeSubfield = Extra.HasSizes;
  return 0;
}

TGzKind GzFileKind(const QString& FileName)
{
  TOpenedSource Source;
  if (const int Error = OpenSourceFile(FileName, GzKindHead, -1, Source))
    return Error < 0 ? gkNotRegular : gkUnknown;
  return GzFileKind(Source);
}

TGzKind GzFileKind(const TOpenedSource& Source)
{
  // The header and an extra field of the size the suite's writers give it
  // come with the first bytes; a longer extra field is read on.
  const QByteArray& Head = Source.Head;
  const auto* P = Bytes(Head);
  if (Head.size() < 10 || P[0] != 0x1F || P[1] != 0x8B)
    return gkUnknown;
  if (!(P[3] & 0x04))
    return gkForeign;
  if (Head.size() < 12)
    return gkUnknown;
  QByteArray Extra = Head.mid(12, Le16(P + 10));
  if (Extra.size() < Le16(P + 10)) {
    const qsizetype Have = Extra.size();
    Extra.resize(Le16(P + 10));
    if (Source.Whole || pread(Source.Fd.Get(), Extra.data() + Have, size_t(Extra.size() - Have), 12 + Have) !=
                            ssize_t(Extra.size() - Have))
      return gkUnknown;
  }
  const unsigned char* E = Bytes(Extra);
  for (qsizetype Pos = 0; Extra.size() - Pos >= 4;) {
    const std::uint16_t Id = Le16(E + Pos);
    const std::uint16_t Size = Le16(E + Pos + 2);
    if (Size > Extra.size() - Pos - 4)
      break;
    if (Id == 0x0001 && Size >= 16)
      return gkSuite;
    Pos += 4 + Size;
  }
  return gkForeign;
}

bool GetGzStreamInfo(TSeekableSource& Stream, TGzFileInfo& Info)
{
  Info.Count = 1;
  Info.Attr = 0xFFFF;
  Info.UnixTime = std::uint32_t(time(nullptr));
  if (ReadGzHeader(Stream, Info.Filename, Info.UnixTime, Info.EncMode, Info.CSize, Info.USize,
                   &Info.SizeSubfield) != 0)
    return false;
  Info.Encrypted = Info.EncMode >= 0;
  return true;
}

bool GetGzFileInfo(const QString& FileName, TGzFileInfo& Info)
{
  TExtFileStream File(FileName, fmOpenRead | fmShareDenyNone);
  TFileSource Source(File.Handle());
  if (!GetGzStreamInfo(Source, Info)) {
    // A header that could not be read says nothing of what the file is.
    if (Source.Error() != 0)
      throw EExtFileStreamError("Error reading from \"%s\"", {FileName}, Source.Error());
    return false;
  }
  Info.Attr = FileAttributesOf(FileName);
  return true;
}

QString NameGivenFrom(const QString& FileName, const QString& Stored)
{
  const QString Own = Stored.mid(std::max(Stored.lastIndexOf(u'/'), Stored.lastIndexOf(u'\\')) + 1);
  const qsizetype Dot = FileName.lastIndexOf(u'.');
  if (Own.isEmpty() || Own == u"." || Own == u".." || Dot <= 0 || Own.contains(QChar(0)))
    return QString();
  return IsGivenNameOf(FileName, Own, FileName.mid(Dot)) ? Own : QString();
}

QString NameGivenByHeader(const QString& Path)
{
  const QString FileName = Path.mid(Path.lastIndexOf(u'/') + 1);
  if (!MayBeGivenName(FileName))
    return QString();
  if (IsGzFile(FileName) || IsGzeFile(FileName)) {
    // One read, and more only for a longer header.
    TOpenedSource Source;
    if (OpenSourceFile(Path, GzNameHead, -1, Source) != 0)
      return QString();
    return NameGivenByGzHeader(FileName, Source);
  }
  TGzFileInfo Info;
  struct stat Status;
  if (!IsZipFile(FileName) || lstat(EncodeFileName(Path).constData(), &Status) != 0 ||
      !S_ISREG(Status.st_mode) || GetZipFileInfo(Path, Info) != 0)
    return QString();
  return NameGivenFrom(FileName, Info.Filename);
}

QString NameGivenByGzHeader(const QString& FileName, const TOpenedSource& Source)
{
  TGzFileInfo Info;
  TMemorySource Head(Source.Head);
  bool Read = GetGzStreamInfo(Head, Info);
  if (!Read && !Source.Whole) {
    TFileSource File(Source.Fd.Get());
    Read = GetGzStreamInfo(File, Info);
  }
  return Read && Info.SizeSubfield ? NameGivenFrom(FileName, Info.Filename) : QString();
}

bool ReadEncHeader(TSeekableSource& Source, std::uint8_t& KeyMode, TEncHeader& Header)
{
  Header = TEncHeader();
  KeyMode = 0;
  const std::int64_t Start = Source.Position();
  unsigned char Head[10];
  if (Start < 0 || !ReadExact(Source, Head, 4))
    return false;
  // The fourth byte is 'B' with the form in bit 0 and the key mode in bits 3 and 4.
  if (memcmp(Head, "QVE", 3) != 0 || (Head[3] & ~0x19) != 'B')
    return Source.Seek(Start);
  KeyMode = (Head[3] >> 3) & 0x03;
  std::copy(Head, Head + 4, Header.Magic.begin());
  if (Head[3] & 0x01) {
    if (!ReadExact(Source, Head + 4, 6))
      return false;
    Header.Time = Le32(Head + 4);
    Header.Attributes = Le16(Head + 8);
  }
  return true;
}

QByteArray ZipRawNameField(const QByteArray& Name)
{
  unsigned char Block[9];
  qToLittleEndian<std::uint16_t>(ZipRawNameId, Block);
  qToLittleEndian<std::uint16_t>(5, Block + 2);
  Block[4] = 1;
  qToLittleEndian<std::uint32_t>(UpdateCrc32(0, Name.constData(), Name.size()), Block + 5);
  return QByteArray(reinterpret_cast<const char*>(Block), sizeof Block);
}

bool IsZipRawNameField(const unsigned char* Data, int Size, const QByteArray& Name)
{
  return Size >= 5 && Data[0] == 1 && Le32(Data + 1) == UpdateCrc32(0, Name.constData(), Name.size());
}

QString DecodeZipName(const QByteArray& Name, std::uint16_t Flag, bool RawName)
{
  return (Flag & 0x800) || RawName ? DecodeFileName(Name) : DecodeCp437(Name);
}

bool ReadZipLocalHeader(TSeekableSource& Source, TZipFileInfo& Info)
{
  Info = TZipFileInfo();
  unsigned char Head[30];
  if (!ReadExact(Source, Head, sizeof Head) || Le32(Head) != ZipLocalSignature)
    return false;
  Info.Flag = Le16(Head + 6);
  Info.Method = Le16(Head + 8);
  Info.TimeStamp = Le32(Head + 10);
  Info.Crc = Le32(Head + 14);
  const std::uint32_t Compressed = Le32(Head + 18);
  const std::uint32_t Uncompressed = Le32(Head + 22);
  std::uint64_t CSize = Compressed;
  std::uint64_t USize = Uncompressed;

  QByteArray Name;
  QByteArray Extra;
  if (!ReadExact(Source, Name, Le16(Head + 26)) || !ReadExact(Source, Extra, Le16(Head + 28)))
    return false;

  const unsigned char* P = Bytes(Extra);
  qsizetype Pos = 0;
  bool RawName = false;
  while (Extra.size() - Pos >= 4) {
    const std::uint16_t Id = Le16(P + Pos);
    const std::uint16_t Size = Le16(P + Pos + 2);
    Pos += 4;
    if (Size > Extra.size() - Pos)
      break;
    if (Id == 0x0001) {
      // Only the sizes the header could not hold are there, uncompressed first.
      int Used = 0;
      if (Uncompressed == 0xFFFFFFFF && Size - Used >= 8) {
        USize = Le64(P + Pos + Used);
        Used += 8;
      }
      if (Compressed == 0xFFFFFFFF && Size - Used >= 8)
        CSize = Le64(P + Pos + Used);
    } else if (Id == 0x9901 && Size >= 7) {
      Info.KeyMode = P[Pos + 4];
      Info.AesMethod = Le16(P + Pos + 5);
    } else if (Id == ZipRawNameId) {
      RawName = IsZipRawNameField(P + Pos, Size, Name);
    }
    Pos += Size;
  }
  Info.Filename = DecodeZipName(Name, Info.Flag, RawName);
  if (CSize > std::uint64_t(INT64_MAX) || USize > std::uint64_t(INT64_MAX))
    return false;
  Info.CSize = std::int64_t(CSize);
  Info.USize = std::int64_t(USize);
  return true;
}

std::int64_t FindZipEndRecord(TSeekableSource& Source, std::int64_t Size, unsigned char (&Record)[22])
{
  if (Size < 22)
    return -1;
  // Most archives have no comment: their record fills the last 22 bytes.
  if (Source.Seek(Size - 22) && ReadExact(Source, Record, 22) && Le32(Record) == ZipEndSignature &&
      Le16(Record + 20) == 0)
    return Size - 22;
  // The comment, at most 65,535 bytes, follows the record. The last record
  // whose comment ends right at the end of the file wins (a signature within
  // a comment rarely lines up like that); without one, bytes follow the
  // archive, and the last record that lies within the file is taken.
  const std::int64_t Window = std::min<std::int64_t>(Size, 0xFFFF + 22);
  QByteArray Tail;
  if (!Source.Seek(Size - Window) || !ReadExact(Source, Tail, Window))
    return -1;
  const unsigned char* P = Bytes(Tail);
  std::int64_t Found = -1;
  for (std::int64_t At = Window - 22; At >= 0; --At) {
    if (P[At] != 'P' || Le32(P + At) != ZipEndSignature)
      continue;
    const std::int64_t End = At + 22 + Le16(P + At + 20);
    if (End == Window) {
      Found = At;
      break;
    }
    if (End < Window && Found < 0)
      Found = At;
  }
  if (Found < 0)
    return -1;
  std::memcpy(Record, P + Found, 22);
  return Size - Window + Found;
}

std::int64_t ReadZipEntryCount(TSeekableSource& Source)
{
  const std::int64_t Size = Source.Size();
  unsigned char End[22];
  bool Zip64 = false;
  const std::int64_t EndAt = ReadZipEndRecord(Source, Size, End, Zip64);
  if (EndAt < 0)
    return -1;
  std::uint64_t Count = Le16(End + 10);
  unsigned char Locator[20];
  // Without zip64 records (writers leave them out when the entries just fill
  // the 16-bit count) the end record's count stands.
  if (Zip64 && ReadZip64Locator(Source, EndAt, Locator)) {
    unsigned char Record[56];
    const std::uint64_t Offset = Le64(Locator + 8);
    if (Offset > std::uint64_t(INT64_MAX) || !Source.Seek(std::int64_t(Offset)) ||
        !ReadExact(Source, Record, sizeof Record) || Le32(Record) != Zip64EndSignature)
      return -1;
    Count = Le64(Record + 32);
    // Every entry takes 46 bytes of the directory at least.
    if (Count > Le64(Record + 40) / 46)
      return -1;
  }
  return Source.Seek(0) ? std::int64_t(Count) : -1;
}

int GetZipFileInfo(const QString& FileName, TGzFileInfo& Info)
{
  // Only a regular file is opened: opening a FIFO would block.
  struct stat Status;
  if (FileName.isEmpty() || stat(EncodeFileName(FileName).constData(), &Status) != 0 ||
      !S_ISREG(Status.st_mode))
    return 2;
  try {
    TExtFileStream File(FileName, fmOpenRead | fmShareDenyNone);
    TFileSource Source(File.Handle());
    Info.UnixTime = std::uint32_t(time(nullptr));
    Info.Count = ReadZipEntryCount(Source);
    TZipFileInfo Entry;
    if (Info.Count <= 0 || !ReadZipLocalHeader(Source, Entry)) {
      Info.ReadError = Source.Error();
      return Info.ReadError != 0 ? 3 : 2;
    }
    Info.Filename = Entry.Filename;
    Info.UnixTime = std::uint32_t(DosTimeToUnix(Entry.TimeStamp));
    Info.Encrypted = Entry.Flag & 0x01;
    Info.CSize = Entry.CSize;
    Info.USize = Entry.USize;
    Info.EncMode = Entry.KeyMode;
    Info.Attr = FileAttributesOf(FileName);
    return Info.Count == 1 && (Entry.Flag & 0x80) ? 0 : 1;
  } catch (const EExtFileStreamError& E) {
    // Not opened: for want of a descriptor, say, it may be a zip all the
    // same.
    Info.ReadError = E.ErrorCode();
    return 3;
  }
}

int ZipLastDiskNumber(const QString& FileName)
{
  TExtFileStream File(FileName, fmOpenRead | fmShareDenyNone);
  TFileSource Source(File.Handle());
  const std::int64_t Size = Source.Size();
  unsigned char End[22];
  bool Zip64 = false;
  const std::int64_t EndAt = ReadZipEndRecord(Source, Size, End, Zip64);
  if (EndAt < 0)
    return 0;
  if (!Zip64)
    return Le16(End + 4);
  unsigned char Locator[20];
  if (!ReadZip64Locator(Source, EndAt, Locator))
    return 0;
  return int(std::clamp<std::int64_t>(std::int64_t(Le32(Locator + 16)) - 1, 0, INT_MAX));
}

QString ZipSegmentName(const QString& FileName, int n)
{
  return ReplaceExtension(FileName, QStringLiteral("z%1").arg(n + 1, 2, 10, QLatin1Char('0')));
}

bool ZipHasEncryptedNames(const QString& FileName, int& KeyMode)
{
  KeyMode = -1;
  const int LastDisk = ZipLastDiskNumber(FileName);
  TExtFileStream File(LastDisk > 0 ? ZipSegmentName(FileName, 0) : FileName, fmOpenRead | fmShareDenyNone);
  TFileSource Source(File.Handle());
  // The first segment of a split archive may begin with the spanning signature.
  unsigned char Signature[4];
  if (!ReadExact(Source, Signature, 4) || Le32(Signature) != ZipSpanSignature)
    if (!Source.Seek(0))
      return false;
  TZipFileInfo Info;
  if (!ReadZipLocalHeader(Source, Info))
    return false;
  KeyMode = Info.KeyMode;
  return Info.Flag & 0x100;
}

std::uint32_t UpdateCrc32(std::uint32_t Crc, const void* Buffer, std::int64_t Len)
{
  // zlib answers 0 for a null buffer whatever Crc is.
  if (Len <= 0)
    return Crc;
#ifdef KELDRA_HAVE_ISAL
  // The same sums, several times faster where the processor multiplies
  // without carries.
  if (InflateBackend() == TInflateBackend::Isal)
    return crc32_gzip_refl(Crc, static_cast<const unsigned char*>(Buffer), std::uint64_t(Len));
#endif
  return std::uint32_t(crc32_z(Crc, static_cast<const Bytef*>(Buffer), size_t(Len)));
}

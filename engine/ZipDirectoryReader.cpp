#include "engine/ZipDirectoryReader.h"

#include "common/AesLib.h"
#include "common/PathUtils.h"
#include "common/Translate.h"
#include "engine/Containers.h"
#include "engine/FileErrors.h"
#include "engine/WriteFileStream.h"
#include "engine/ZipDataFaults.h"
#include "engine/ZipError.h"
#include "engine/ZipFormat.h"

#include <QCoreApplication>

#include <algorithm>
#include <sys/stat.h>

namespace {

constexpr std::uint16_t gpEncName = 0x0100;
constexpr std::uint16_t gpUtf8 = 0x0800;
constexpr std::uint8_t HostUnix = 3;

// Reads exactly Size bytes at Pos of Source.
[[nodiscard]] bool ReadAt(TSeekableSource& Source, std::int64_t Pos, void* Data, std::int64_t Size)
{
  return Pos >= 0 && Source.Seek(Pos) && ReadFully(Source, Data, Size) == Size;
}

// Name without a leading drive ('C:' followed by a delimiter or ending the
// name), UNC server and share, or root. A drive letter before anything else
// is a name of its own ("a:b.txt").
QString WithoutDrive(const QString& Name)
{
  qsizetype Start = 0;
  if (Name.startsWith(u"\\\\")) {
    // '\\server\share\rest': the rest.
    Start = 2;
    for (int Part = 0; Part < 2 && Start <= Name.size(); ++Part) {
      const qsizetype Next = Name.indexOf(u'\\', Start);
      Start = Next < 0 ? Name.size() : Next + 1;
    }
  } else if (Name.size() >= 2 && Name[1] == u':' && Name[0].isLetter() && Name[0].unicode() < 0x80 &&
             (Name.size() == 2 || Name[2] == u'\\')) {
    Start = 2;
  }
  while (Start < Name.size() && Name[Start] == u'\\')
    ++Start;
  return Name.mid(Start);
}

// The listed name of an entry's name bytes; RawName: the suite's writer
// stored them as the file system holds them (IsZipRawNameField).
QString ConvertName(const QByteArray& Bytes, std::uint16_t Flag, std::uint8_t Host, bool RawName)
{
  // Archives made on Linux store the bytes of the file system, mostly UTF-8,
  // without setting the UTF-8 flag. Other names are code page 437, decoded
  // character by character: names that another code page wrote stay as
  // distinct as their bytes, whatever they look like. Bytes that are no
  // UTF-8 under the flag, or in a name the suite stored as it was, stay
  // those bytes (DecodeFileName).
  const bool Utf8 = Host == HostUnix && IsValidUtf8(Bytes.constData(), Bytes.size());
  const QString Name = DecodeZipName(Bytes, Utf8 ? Flag | gpUtf8 : Flag, RawName);
  return WithoutDrive(SlashesToBackslashes(Name));
}

// The enciphered name of extra field 0x9909: an AES stream of a 2-byte length
// and that many name bytes. False when the password does not fit or the
// length disagrees with the deciphered data.
[[nodiscard]] bool DecipherName(TEncryption& Encryption, const unsigned char* Data, std::int64_t Size,
                                QByteArray& Name)
{
  TMemorySource Source(Data, Size);
  QByteArray Plain;
  TMemorySink Sink(Plain);
  if (Encryption.DecryptStreamEx(Source, &Sink, Size, false, nullptr) != orOk || Plain.size() < 2)
    return false;
  const std::uint16_t Len = Le16(reinterpret_cast<const unsigned char*>(Plain.constData()));
  if (Len > Plain.size() - 2)
    return false;
  Name = Plain.mid(2, Len);
  return true;
}

// The last-write time of an NTFS extra field (0x000A): 4 reserved bytes,
// then attributes of a tag and a size each, tag 1 holding the last-write,
// last-access and creation times as file times. 0 without it.
TFileTime NtfsWriteTime(const unsigned char* Data, int Len)
{
  for (int Pos = 4; Pos + 4 <= Len;) {
    const std::uint16_t Tag = Le16(Data + Pos);
    const int Size = Le16(Data + Pos + 2);
    if (Pos + 4 + Size > Len)
      break;
    if (Tag == 0x0001 && Size >= 24)
      return Le64(Data + Pos + 4);
    Pos += 4 + Size;
  }
  return 0;
}

// The last-write time of an extended timestamp field (0x5455): a flag byte,
// then, with its bit 0, the time in signed Unix seconds. 0 without it.
TFileTime ExtendedWriteTime(const unsigned char* Data, int Len)
{
  constexpr std::int64_t EpochDelta = 11644473600; // seconds from 1601 to 1970
  if (Len < 5 || !(Data[0] & 0x01))
    return 0;
  const std::int64_t Seconds = std::int32_t(Le32(Data + 1));
  return TFileTime(Seconds + EpochDelta) * 10000000;
}

// The header of a record's fixed part (46 bytes); the sizes, offset and
// segment as its 32- and 16-bit fields hold them.
TPkHeader FixedHeader(const unsigned char* Fixed)
{
  TPkHeader H;
  H.GpFlag = Le16(Fixed + 8);
  H.CompMethod = Le16(Fixed + 10);
  H.TimeStamp = Le32(Fixed + 12);
  H.CRC = Le32(Fixed + 16);
  H.CSize = Le32(Fixed + 20);
  H.USize = Le32(Fixed + 24);
  H.Segment = Le16(Fixed + 34);
  H.Attr = std::uint16_t(Le32(Fixed + 38));
  H.Offset = Le32(Fixed + 42);
  return H;
}

} // namespace

TZipDirectoryReader::TZipDirectoryReader(TZipStream& Stream, const QString& ArchiveName,
                                         TEncryption* Encryption, bool PumpEvents)
    : FStream(Stream), FArchiveName(ArchiveName), FEncryption(Encryption), FPumpEvents(PumpEvents)
{
}

void TZipDirectoryReader::Fail(int Number) const
{
  throw EZipError(ZipErrorText(TextId("Error reading from \"%s\""), FArchiveName),
                  CopyErrorCode(ckError, Number));
}

const TZipEnd& TZipDirectoryReader::ReadEnd()
{
  unsigned char End[22];
  // An archive comment or other bytes may follow the end record; the
  // directory ends where it starts.
  FEnd.ArchiveSize = FStream.Size();
  FEnd.At = FindZipEndRecord(FStream, FEnd.ArchiveSize, End);
  if (FEnd.At < 0)
    Fail(ceZipSignature);
  FEnd.ThisDisk = Le16(End + 4);
  FEnd.StartDisk = Le16(End + 6);
  FEnd.Count = Le16(End + 10);
  FEnd.DirSize = Le32(End + 12);
  FEnd.DirOffset = Le32(End + 16);
  const bool Wide = FEnd.DirOffset == 0xFFFFFFFF || FEnd.DirSize == 0xFFFFFFFF || FEnd.Count == 0xFFFF;
  unsigned char Locator[20];
  const bool Zip64 = Wide && FEnd.At >= 20 && ReadAt(FStream, FEnd.At - 20, Locator, 20) &&
                     Le32(Locator) == Zip64LocatorSignature;
  if (Zip64)
    ReadZip64End(Le64(Locator + 8));
  else if (Wide)
    ReadUpToEndRecord();
  // A directory that starts on an earlier segment runs over into this one:
  // only one that starts here must end right at the end record.
  if (!Zip64 && FEnd.DirSize != 0xFFFFFFFF && FEnd.StartDisk == FEnd.ThisDisk &&
      FEnd.DirOffset + FEnd.DirSize != std::uint64_t(FEnd.At))
    Fail(ceInvalidZip);
  if (FEnd.ThisDisk > 0xFFFF || FEnd.StartDisk > FEnd.ThisDisk || FEnd.DirOffset > std::uint64_t(INT64_MAX))
    Fail(ceInvalidZip);
  return FEnd;
}

void TZipDirectoryReader::ReadZip64End(std::uint64_t At)
{
  unsigned char End64[56];
  if (At > std::uint64_t(FEnd.At) || !ReadAt(FStream, std::int64_t(At), End64, 56) ||
      Le32(End64) != Zip64EndSignature)
    Fail(ceZipSignature);
  FEnd.ThisDisk = Le32(End64 + 16);
  FEnd.StartDisk = Le16(End64 + 20);
  FEnd.Count = Le64(End64 + 32);
  FEnd.DirSize = Le64(End64 + 40);
  FEnd.DirOffset = Le64(End64 + 48);
  // Every entry takes 46 bytes of the directory at least: a larger count
  // is no archive, not an empty one.
  if (FEnd.Count > FEnd.DirSize / 46)
    Fail(ceInvalidZip);
}

void TZipDirectoryReader::ReadUpToEndRecord()
{
  // Writers leave the zip64 records out when the entries just fill the
  // 16-bit count, or a field merely holds its largest value: the directory
  // then runs up to this end record, and one of its offset and size tells
  // where it starts.
  FEnd.ToEnd = true;
  if (FEnd.DirOffset != 0xFFFFFFFF)
    return;
  if (FEnd.DirSize == 0xFFFFFFFF || FEnd.StartDisk != FEnd.ThisDisk || FEnd.DirSize > std::uint64_t(FEnd.At))
    Fail(ceZipSignature);
  FEnd.DirOffset = std::uint64_t(FEnd.At) - FEnd.DirSize;
}

void TZipDirectoryReader::SeekDirectory(TZipDirectory& Dir)
{
  struct stat Info;
  if (FEnd.ThisDisk == 0 && fstat(FStream.Handle(), &Info) == 0) {
    Dir.FDev = Info.st_dev;
    Dir.FIno = Info.st_ino;
    Dir.FSize = Info.st_size;
    Dir.FMTimeSec = Info.st_mtim.tv_sec;
    Dir.FMTimeNsec = Info.st_mtim.tv_nsec;
    Dir.FDirOffset = std::int64_t(FEnd.DirOffset);
  }
  FSource.emplace(FArchiveName, int(FEnd.ThisDisk), FStream);
  if (!FSource->SeekSegment(int(FEnd.StartDisk), std::int64_t(FEnd.DirOffset)))
    Fail(FSource->SegmentMissing() ? ceNextZipSegment : ceReadFile);
}

void TZipDirectoryReader::ReadEntries(TZipDirectory& Dir, const TOnEntry& OnEntry)
{
  Reserve(Dir);
  for (std::uint64_t i = 0; FEnd.ToEnd ? !AtEnd() : i < FEnd.Count; ++i) {
    if (FPumpEvents)
      PumpEvents();
    ReadRecord(int(i), Dir, OnEntry);
  }
  if (FEnd.ToEnd && FSource->SegmentOffset() != FEnd.At)
    Fail(ceInvalidZip);
  TZipDataFaults(*FSource).Mark(Dir.FHeaders, int(FEnd.StartDisk), std::int64_t(FEnd.DirOffset));
  Dir.FNames.shrink_to_fit();
  if (FNameFailed)
    Fail(ceDecryption);
}

void TZipDirectoryReader::Reserve(TZipDirectory& Dir) const
{
  // A larger directory than the limits below grows as it is read, so that
  // a size an archive merely claims reserves no more than that.
  constexpr std::uint64_t MaxReserved = std::uint64_t(1) << 24; // entries
  constexpr std::uint64_t MaxNameBytes = std::uint64_t(1) << 30;
  const std::uint64_t Bytes = std::min<std::uint64_t>(FEnd.DirSize, std::uint64_t(FEnd.ArchiveSize));
  const std::uint64_t Expected =
      std::min(FEnd.ToEnd ? Bytes / 46 : std::min(FEnd.Count, Bytes / 46), MaxReserved);
  Dir.FHeaders.reserve(std::size_t(Expected));
  Dir.FNameEnds.reserve(std::size_t(Expected));
  if (Bytes > Expected * 46)
    Dir.FNames.reserve(std::size_t(std::min(Bytes - Expected * 46, MaxNameBytes)));
}

bool TZipDirectoryReader::AtEnd() const
{
  return FSource->CurrentSegment() == int(FEnd.ThisDisk) && FSource->SegmentOffset() >= FEnd.At;
}

inline void TZipDirectoryReader::ReadPart(void* Data, std::int64_t Len)
{
  if (ReadFully(*FSource, Data, Len) != Len)
    Fail(FSource->SegmentMissing() ? ceNextZipSegment : ceReadFile);
}

void TZipDirectoryReader::ReadRecord(int Index, TZipDirectory& Dir, const TOnEntry& OnEntry)
{
  unsigned char Fixed[46];
  ReadPart(Fixed, 46);
  if (Le32(Fixed) != ZipCentralSignature)
    Fail(ceZipSignature);
  TPkHeader H = FixedHeader(Fixed);
  if (H.CompMethod != 0 && H.CompMethod != 8 && H.CompMethod != 99)
    Fail(ceUnsupportedFormat);
  QByteArray NameBytes(Le16(Fixed + 28), Qt::Uninitialized);
  ReadPart(NameBytes.data(), NameBytes.size());
  FBuffer.resize(Le16(Fixed + 30));
  ReadPart(FBuffer.data(), FBuffer.size());
  const bool RawName = ReadExtraField(H, NameBytes);
  // The entry comment ends the record; the next one follows it.
  FBuffer.resize(Le16(Fixed + 32));
  ReadPart(FBuffer.data(), FBuffer.size());
  const QString Name = ConvertName(NameBytes, H.GpFlag, std::uint8_t(Le16(Fixed + 4) >> 8), RawName);
  if (OnEntry)
    OnEntry(Index, Name);
  H.Zip64 = H.Offset > 0xFFFFFFFF || H.CSize > 0xFFFFFFFF || H.USize > 0xFFFFFFFF;
  H.IsDir = NameBytes.endsWith('/') || NameBytes.endsWith('\\') || (H.Attr & 0x10) != 0;
  Dir.Add(H, Name);
}

bool TZipDirectoryReader::ReadExtraField(TPkHeader& H, QByteArray& NameBytes)
{
  const auto* Extra = reinterpret_cast<const unsigned char*>(FBuffer.constData());
  const int ExtraLen = int(FBuffer.size());
  // The stored name, which a deciphered one (0x9909) may replace.
  const QByteArray Stored = NameBytes;
  TFileTime NtfsTime = 0, UnixTime = 0;
  bool RawName = false;
  // Blocks that run past the extra field end the walk: the rest is ignored.
  for (int Pos = 0; Pos + 4 <= ExtraLen;) {
    const std::uint16_t Id = Le16(Extra + Pos);
    const int Len = Le16(Extra + Pos + 2);
    const unsigned char* Data = Extra + Pos + 4;
    if (Pos + 4 + Len > ExtraLen)
      break;
    if (Id == 0x0001) {
      ReadZip64Field(Data, Len, H);
    } else if (Id == 0x9901 && Len >= 7) {
      H.EncVers = Le16(Data);
      H.EncMode = Data[4];
      H.EncMeth = Le16(Data + 5);
    } else if (Id == 0x9909 && (H.GpFlag & gpEncName) && FEncryption) {
      if (!DecipherName(*FEncryption, Data, Len, NameBytes))
        FNameFailed = true;
    } else if (Id == 0x000A) {
      NtfsTime = NtfsWriteTime(Data, Len);
    } else if (Id == 0x5455) {
      UnixTime = ExtendedWriteTime(Data, Len);
    } else if (Id == ZipRawNameId) {
      RawName = IsZipRawNameField(Data, Len, Stored);
    }
    Pos += 4 + Len;
  }
  // The NTFS time is the finer of the two.
  H.ExactTime = NtfsTime != 0 ? NtfsTime : UnixTime;
  return RawName;
}

void TZipDirectoryReader::ReadZip64Field(const unsigned char* Data, int Len, TPkHeader& H) const
{
  int At = 0;
  for (std::int64_t* Value : {&H.USize, &H.CSize, &H.Offset})
    if (*Value == 0xFFFFFFFF && At + 8 <= Len) {
      const std::uint64_t Wide = Le64(Data + At);
      if (Wide > std::uint64_t(INT64_MAX))
        Fail(ceInvalidZip);
      *Value = std::int64_t(Wide);
      At += 8;
    }
  // The segment follows when its 16-bit field cannot hold it.
  if (H.Segment == 0xFFFF && At + 4 <= Len) {
    const std::uint32_t Disk = Le32(Data + At);
    // No archive has more segments than its 16-bit end record can count.
    if (Disk > 0xFFFF)
      Fail(ceInvalidZip);
    H.Segment = std::uint16_t(Disk);
  }
}

void TZipDirectoryReader::PumpEvents()
{
  // Events are handled every few milliseconds, not for every entry, since a
  // pass over the event queue costs more than reading an entry.
  const auto Now = std::chrono::steady_clock::now();
  if (Now - FLastPumped < std::chrono::milliseconds(10))
    return;
  FLastPumped = Now;
  QCoreApplication::processEvents();
}

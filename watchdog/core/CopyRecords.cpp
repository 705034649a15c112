#include "watchdog/core/CopyRecords.h"

#include "common/SafeWrite.h"
#include "common/TextEncoding.h"
#include "engine/Containers.h"

#include <QByteArray>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// The file: this header, then records, each its payload's length (4 bytes),
// the payload and its CRC-32 (4 bytes), numbers little-endian. A payload is
// its kind, its flags (1: taken while written), nine numbers (the source's
// size, write time, device, inode and change time, the copy's device,
// inode, size and time) and the copy's path, to its end.
constexpr char Header[] = "KeldraWatchdogCopies 1\n";
constexpr qsizetype HeaderBytes = sizeof Header - 1;
constexpr qsizetype FixedBytes = 2 + 9 * 8;
constexpr qsizetype MaxPayload = FixedBytes + TCopyRecords::MaxPathBytes;
// The file is read in pieces of this size.
constexpr qsizetype ReadPiece = 1 << 20;

constexpr long ExfatMagic = 0x2011BAB0;
constexpr long FuseMagic = 0x65735546;
constexpr long CifsMagic = 0xFF534D42;
constexpr long Smb2Magic = 0xFE534D42;

// Value in Bytes bytes, little-endian.
void PutNumber(QByteArray& To, std::uint64_t Value, int Bytes = 8)
{
  for (int Byte = 0; Byte < Bytes; ++Byte)
    To.append(char((Value >> (8 * Byte)) & 0xFF));
}

std::uint64_t NumberAt(const char* Data, int Bytes = 8)
{
  std::uint64_t Value = 0;
  for (int Byte = Bytes - 1; Byte >= 0; --Byte)
    Value = (Value << 8) | std::uint8_t(Data[Byte]);
  return Value;
}

QByteArray RecordBytes(char Kind, const QString& Target, const TCopyRecord& Record)
{
  QByteArray Payload;
  Payload.reserve(FixedBytes + Target.size());
  Payload.append(Kind);
  Payload.append(char(Record.TakenOpen ? 1 : 0));
  const TCopiedState& Source = Record.Source;
  for (const std::uint64_t Value :
       {std::uint64_t(Source.State.Size), Source.State.WriteTime, Source.Device, Source.Inode,
        std::uint64_t(Source.ChangeTime), Record.CopyDevice, Record.CopyInode, std::uint64_t(Record.CopySize),
        std::uint64_t(Record.CopyTime)})
    PutNumber(Payload, Value);
  Payload.append(EncodeFileName(Target));
  QByteArray Bytes;
  PutNumber(Bytes, std::uint32_t(Payload.size()), 4);
  Bytes.append(Payload);
  PutNumber(Bytes, UpdateCrc32(0, Payload.constData(), Payload.size()), 4);
  return Bytes;
}

// A record's payload read back; false when it is none the writer makes.
bool ParseRecord(const char* Data, qsizetype Size, char& Kind, QString& Target, TCopyRecord& Record)
{
  Kind = Data[0];
  if (Kind != 'C' && Kind != 'P' && Kind != 'W')
    return false;
  if ((Data[1] & ~1) != 0)
    return false;
  const QByteArray Path(Data + FixedBytes, Size - FixedBytes);
  if (Path.isEmpty() || !Path.startsWith('/') || Path.contains('\0'))
    return false;
  Record.TakenOpen = Data[1] & 1;
  std::uint64_t Values[9];
  for (int Index = 0; Index < 9; ++Index)
    Values[Index] = NumberAt(Data + 2 + 8 * Index);
  Record.Source = {{std::int64_t(Values[0]), Values[1]}, Values[2], Values[3], std::int64_t(Values[4])};
  Record.CopyDevice = Values[5];
  Record.CopyInode = Values[6];
  Record.CopySize = std::int64_t(Values[7]);
  Record.CopyTime = std::int64_t(Values[8]);
  Target = DecodeFileName(Path);
  return true;
}

std::int64_t NanosecondsOf(const timespec& Time)
{
  return std::int64_t(Time.tv_sec) * 1'000'000'000 + Time.tv_nsec;
}

// Whether Record is the record of the copy Copy.
bool Describes(const TCopyRecord& Record, const struct stat& Copy, bool InodesLast)
{
  return Record.CopySize == std::int64_t(Copy.st_size) && Record.CopyTime == NanosecondsOf(Copy.st_mtim) &&
         (!InodesLast || (Record.CopyDevice == std::uint64_t(Copy.st_dev) &&
                          Record.CopyInode == std::uint64_t(Copy.st_ino)));
}

// Reads a file in pieces: Take hands out the next Count bytes.
class TPieceReader
{
public:
  explicit TPieceReader(int Fd) : FFd(Fd) {}
  // The next Count bytes, nullptr at the end of the file (or a failure).
  const char* Take(qsizetype Count)
  {
    if (FBuffer.size() - FPos < Count) {
      FBuffer.remove(0, FPos);
      FPos = 0;
      while (FBuffer.size() < Count) {
        const qsizetype Have = FBuffer.size();
        FBuffer.resize(Have + std::max(ReadPiece, Count - Have));
        const ssize_t Got = ::read(FFd, FBuffer.data() + Have, std::size_t(FBuffer.size() - Have));
        if (Got < 0 && errno == EINTR) {
          FBuffer.resize(Have);
          continue;
        }
        FBuffer.resize(Have + std::max<ssize_t>(Got, 0));
        if (Got <= 0)
          return nullptr;
      }
    }
    const char* Data = FBuffer.constData() + FPos;
    FPos += Count;
    return Data;
  }

private:
  int FFd;
  QByteArray FBuffer;
  qsizetype FPos = 0;
};

} // namespace

TCopyRecord CopyRecordOf(const TCopiedState& Source, const struct stat& Copy, bool TakenOpen)
{
  TCopyRecord Record;
  Record.Source = Source;
  Record.CopyDevice = std::uint64_t(Copy.st_dev);
  Record.CopyInode = std::uint64_t(Copy.st_ino);
  Record.CopySize = std::int64_t(Copy.st_size);
  Record.CopyTime = NanosecondsOf(Copy.st_mtim);
  Record.TakenOpen = TakenOpen;
  return Record;
}

bool InodesLastOn(int Fd)
{
  struct statfs Info;
  if (fstatfs(Fd, &Info) != 0)
    return false;
  switch (long(Info.f_type)) {
  case MSDOS_SUPER_MAGIC:
  case ExfatMagic:
  case FuseMagic:
  case CifsMagic:
  case Smb2Magic:
    return false;
  default:
    return true;
  }
}

TCopyRecords::TCopyRecords(int MaxCopies) : FMaxCopies(std::max(MaxCopies, 1)) {}

int TCopyRecords::Open(const QString& FileName)
{
  const std::lock_guard Lock(FLock);
  FFd = TUniqueFd();
  TUniqueFd Fd;
  if (const int Error = OpenRegularFile(FileName, O_RDWR | O_CREAT | O_APPEND, Fd))
    return Error;
  struct stat Info;
  if (::fstat(Fd.Get(), &Info) != 0 || ::flock(Fd.Get(), LOCK_EX | LOCK_NB) != 0)
    return errno;
  FFd = std::move(Fd);
  FFileName = FileName;
  bool Broken = Info.st_size > MaxFileBytes;
  const std::int64_t Whole = Broken ? 0 : ReadFile(Broken);
  Prune();
  FFileBytes = FLiveBytes = Whole;
  // A new file gets its header; one that holds more than whole records (cut
  // short, broken, too large) is written anew with what they told.
  if (Broken || Whole < HeaderBytes || Whole != std::int64_t(Info.st_size))
    return Rewrite();
  return 0;
}

std::int64_t TCopyRecords::ReadFile(bool& Broken)
{
  TPieceReader Reader(FFd.Get());
  const char* Head = Reader.Take(HeaderBytes);
  if (!Head || std::memcmp(Head, Header, HeaderBytes) != 0) {
    Broken = Head != nullptr;
    return 0;
  }
  std::int64_t Whole = HeaderBytes;
  for (;;) {
    const char* Length = Reader.Take(4);
    if (!Length)
      break;
    const qsizetype Size = qsizetype(NumberAt(Length, 4));
    if (Size < FixedBytes + 1 || Size > MaxPayload) {
      Broken = true;
      break;
    }
    const char* Payload = Reader.Take(Size + 4);
    if (!Payload) {
      Broken = true; // cut short
      break;
    }
    char Kind = 0;
    QString Target;
    TCopyRecord Record;
    if (NumberAt(Payload + Size, 4) != UpdateCrc32(0, Payload, Size) ||
        !ParseRecord(Payload, Size, Kind, Target, Record)) {
      Broken = true;
      break;
    }
    Apply(TKind(Kind), Target, Record);
    Whole += 4 + Size + 4;
  }
  return Whole;
}

bool TCopyRecords::IsOpen() const
{
  const std::lock_guard Lock(FLock);
  return FFd.IsValid();
}

std::optional<TCopyRecord> TCopyRecords::RecordOf(const QString& Target, const struct stat& Copy,
                                                  bool InodesLast) const
{
  const std::lock_guard Lock(FLock);
  const auto Found = FEntries.constFind(Target);
  if (Found == FEntries.cend())
    return std::nullopt;
  const bool IsComing = Found->Coming && Describes(*Found->Coming, Copy, InodesLast);
  const bool IsPlaced = Found->Placed && Describes(*Found->Placed, Copy, InodesLast);
  // Both fit (a file system without lasting inode numbers, two copies of
  // one size and time): only where they tell the same.
  if (IsComing && IsPlaced)
    return *Found->Coming == *Found->Placed ? Found->Placed : std::nullopt;
  if (IsComing)
    return Found->Coming;
  if (IsPlaced)
    return Found->Placed;
  return std::nullopt;
}

bool TCopyRecords::MayHoldWhole(const QString& Target, const TCopiedState& Source) const
{
  const std::lock_guard Lock(FLock);
  const auto Found = FEntries.constFind(Target);
  if (Found == FEntries.cend())
    return false;
  return (Found->Placed && Found->Placed->HoldsWhole(Source)) ||
         (Found->Coming && Found->Coming->HoldsWhole(Source));
}

void TCopyRecords::NoteComing(const QString& Target, const TCopyRecord& Record)
{
  const std::lock_guard Lock(FLock);
  Apply(rkComing, Target, Record);
  Append(rkComing, Target, Record);
  if (FEntries.size() > FMaxCopies)
    Prune();
}

void TCopyRecords::NoteEnd(const QString& Target, bool Placed)
{
  const std::lock_guard Lock(FLock);
  const auto Found = FEntries.constFind(Target);
  if (Found == FEntries.cend() || !Found->Coming)
    return;
  const TCopyRecord Record = *Found->Coming;
  const TKind Kind = Placed ? rkPlaced : rkWithdrawn;
  Apply(Kind, Target, Record);
  Append(Kind, Target, Record);
}

void TCopyRecords::Flush()
{
  const std::lock_guard Lock(FLock);
  if (FFd.IsValid() && std::exchange(FUnflushed, false))
    (void)::fdatasync(FFd.Get());
}

int TCopyRecords::Count() const
{
  const std::lock_guard Lock(FLock);
  return int(FEntries.size());
}

void TCopyRecords::Apply(TKind Kind, const QString& Target, const TCopyRecord& Record)
{
  TEntry& Entry = FEntries[Target];
  Entry.Used = ++FUsed;
  switch (Kind) {
  case rkComing:
    Entry.Coming = Record;
    break;
  case rkPlaced:
    Entry.Placed = Record;
    Entry.Coming.reset();
    break;
  case rkWithdrawn:
    Entry.Coming.reset();
    break;
  }
  if (!Entry.Placed && !Entry.Coming)
    FEntries.remove(Target);
}

void TCopyRecords::Append(TKind Kind, const QString& Target, const TCopyRecord& Record)
{
  if (!FFd.IsValid() || EncodeFileName(Target).size() > MaxPathBytes)
    return;
  const QByteArray Bytes = RecordBytes(Kind, Target, Record);
  if (WriteAll(FFd.Get(), Bytes.constData(), std::size_t(Bytes.size())) != 0) {
    // Whatever part of it was written goes: the records after it stay
    // readable. Noted in memory only from now on.
    (void)::ftruncate(FFd.Get(), FFileBytes);
    FFd = TUniqueFd();
    return;
  }
  FFileBytes += Bytes.size();
  FUnflushed = true;
  if (FFileBytes > 2 * FLiveBytes + (std::int64_t(4) << 20))
    (void)Rewrite();
}

int TCopyRecords::Rewrite()
{
  QByteArray Bytes(Header, HeaderBytes);
  for (auto It = FEntries.cbegin(); It != FEntries.cend(); ++It) {
    if (EncodeFileName(It.key()).size() > MaxPathBytes)
      continue;
    if (It->Placed)
      Bytes.append(RecordBytes(rkPlaced, It.key(), *It->Placed));
    if (It->Coming)
      Bytes.append(RecordBytes(rkComing, It.key(), *It->Coming));
  }
  // Tried again only once the file has grown as much again.
  FLiveBytes = FFileBytes;
  if (const int Error = SaveFileSafely(FFileName, Bytes, 0600))
    return Error;
  TUniqueFd Fd(::open(EncodeFileName(FFileName).constData(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW));
  const int Error = !Fd.IsValid() ? errno : ::flock(Fd.Get(), LOCK_EX | LOCK_NB) != 0 ? errno : 0;
  // The file written anew is the one noted in from now on, or none.
  FFd = std::move(Fd);
  if (Error != 0) {
    FFd = TUniqueFd();
    return Error;
  }
  FFileBytes = FLiveBytes = Bytes.size();
  return 0;
}

void TCopyRecords::Prune()
{
  if (FEntries.size() <= FMaxCopies)
    return;
  std::vector<std::uint64_t> Used;
  Used.reserve(std::size_t(FEntries.size()));
  for (const TEntry& Entry : std::as_const(FEntries))
    Used.push_back(Entry.Used);
  const auto Cut = Used.begin() + (FEntries.size() - qsizetype(FMaxCopies) * 3 / 4);
  std::nth_element(Used.begin(), Cut, Used.end());
  const std::uint64_t Before = *Cut;
  FEntries.removeIf([Before](const auto& Entry) { return Entry.value().Used < Before; });
}

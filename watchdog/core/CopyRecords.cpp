#include "watchdog/core/CopyRecords.h"

#include "common/TextEncoding.h"

#include <QByteArray>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// The file (TRecordFile): this header, then records whose payload is its
// kind, its flags (1: taken while written), nine numbers of 8 bytes (the
// source's size, write time, device, inode and change time, the copy's
// device, inode, size and time) and the copy's path, to its end.
constexpr char Header[] = "KeldraWatchdogCopies 1\n";
constexpr qsizetype HeaderBytes = sizeof Header - 1;
constexpr qsizetype FixedBytes = 2 + 9 * 8;
constexpr qsizetype MaxPayload = FixedBytes + TCopyRecords::MaxPathBytes;
// A file that holds more than twice what its records tell, and this much
// more, is written anew.
constexpr std::int64_t SlackBytes = std::int64_t(4) << 20;

QByteArray PayloadOf(char Kind, const QByteArray& Target, const TCopyRecord& Record)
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
  Payload.append(Target);
  return Payload;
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

TCopyRecords::TCopyRecords(int MaxCopies)
    : FMaxCopies(std::max(MaxCopies, 1)), FFile(QByteArray(Header, HeaderBytes), FixedBytes + 1, MaxPayload)
{
}

int TCopyRecords::Open(const QString& FileName)
{
  const std::lock_guard Lock(FLock);
  bool Broken = false;
  const auto Take = [this](const char* Payload, qsizetype Size) {
    char Kind = 0;
    QString Target;
    TCopyRecord Record;
    if (!ParseRecord(Payload, Size, Kind, Target, Record))
      return false;
    Apply(TKind(Kind), Target, Record);
    return true;
  };
  if (const int Error = FFile.Open(FileName, MaxFileBytes, Take, Broken))
    return Error;
  Prune();
  FLiveBytes = LiveBytes();
  // A file that holds more than whole records (cut short, broken, too
  // large) is written anew with what they told; so is one grown past twice
  // what they tell, as the copies of the same files are noted run after
  // run.
  if (Broken || FFile.Size() > 2 * FLiveBytes + SlackBytes)
    return Rewrite();
  return 0;
}

bool TCopyRecords::IsOpen() const
{
  const std::lock_guard Lock(FLock);
  return FFile.IsOpen();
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

bool TCopyRecords::MayHold(const QString& Target, const TCopiedState& Source, bool TakenOpen) const
{
  const std::lock_guard Lock(FLock);
  const auto Found = FEntries.constFind(Target);
  if (Found == FEntries.cend())
    return false;
  const auto Holds = [&](const std::optional<TCopyRecord>& Record) {
    return Record && Record->TakenOpen == TakenOpen && Record->Holds(Source);
  };
  return Holds(Found->Placed) || Holds(Found->Coming);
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

bool TCopyRecords::NoteWhole(const QString& Target, const TFileState& State)
{
  const std::lock_guard Lock(FLock);
  const auto Found = FEntries.constFind(Target);
  if (Found == FEntries.cend() || Found->Coming || !Found->Placed || !Found->Placed->TakenOpen ||
      Found->Placed->Source.State != State)
    return false;
  TCopyRecord Record = *Found->Placed;
  Record.TakenOpen = false;
  Apply(rkPlaced, Target, Record);
  Append(rkPlaced, Target, Record);
  return true;
}

void TCopyRecords::Flush()
{
  const std::lock_guard Lock(FLock);
  FFile.Flush();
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
  const QByteArray Path = EncodeFileName(Target);
  if (!FFile.IsOpen() || Path.size() > MaxPathBytes)
    return;
  // Where it cannot be written, noted in memory only from now on.
  if (FFile.Append(TRecordFile::Framed(PayloadOf(Kind, Path, Record))) &&
      FFile.Size() > 2 * FLiveBytes + SlackBytes)
    (void)Rewrite();
}

int TCopyRecords::Rewrite()
{
  QByteArray Bytes;
  for (auto It = FEntries.cbegin(); It != FEntries.cend(); ++It) {
    const QByteArray Path = EncodeFileName(It.key());
    if (Path.size() > MaxPathBytes)
      continue;
    if (It->Placed)
      Bytes.append(TRecordFile::Framed(PayloadOf(rkPlaced, Path, *It->Placed)));
    if (It->Coming)
      Bytes.append(TRecordFile::Framed(PayloadOf(rkComing, Path, *It->Coming)));
  }
  // Tried again only once the file has grown as much again.
  FLiveBytes = FFile.Size();
  const int Error = FFile.Rewrite(Bytes);
  if (Error == 0)
    FLiveBytes = FFile.Size();
  return Error;
}

std::int64_t TCopyRecords::LiveBytes() const
{
  std::int64_t Bytes = HeaderBytes;
  for (auto It = FEntries.cbegin(); It != FEntries.cend(); ++It)
    if (const qsizetype Path = EncodeFileName(It.key()).size(); Path <= MaxPathBytes)
      Bytes += (It->Placed ? 1 : 0) * TRecordFile::FramedSize(FixedBytes + Path) +
               (It->Coming ? 1 : 0) * TRecordFile::FramedSize(FixedBytes + Path);
  return Bytes;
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

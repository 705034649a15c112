#include "watchdog/core/RecordFile.h"

#include "common/SafeWrite.h"
#include "common/TempFile.h"
#include "common/TextEncoding.h"
#include "engine/Containers.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// The file is read in pieces of this size.
constexpr qsizetype ReadPiece = 1 << 20;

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

// Reads the records of Fd from its start for Take: the bytes of its header
// and whole records; Broken when something else follows them.
std::int64_t ReadRecords(int Fd, const QByteArray& Header, qsizetype MinPayload, qsizetype MaxPayload,
                         const TRecordFile::TTake& Take, bool& Broken)
{
  TPieceReader Reader(Fd);
  const char* Head = Reader.Take(Header.size());
  if (!Head || std::memcmp(Head, Header.constData(), std::size_t(Header.size())) != 0) {
    Broken = Head != nullptr;
    return 0;
  }
  std::int64_t Whole = Header.size();
  for (;;) {
    const char* Length = Reader.Take(4);
    if (!Length)
      break;
    const auto Size = qsizetype(NumberAt(Length, 4));
    if (Size < MinPayload || Size > MaxPayload) {
      Broken = true;
      break;
    }
    const char* Payload = Reader.Take(Size + 4);
    if (!Payload || NumberAt(Payload + Size, 4) != UpdateCrc32(0, Payload, Size) || !Take(Payload, Size)) {
      Broken = true; // cut short, or not what was written
      break;
    }
    Whole += TRecordFile::FramedSize(Size);
  }
  return Whole;
}

} // namespace

void PutNumber(QByteArray& To, std::uint64_t Value, int Bytes)
{
  for (int Byte = 0; Byte < Bytes; ++Byte)
    To.append(char((Value >> (8 * Byte)) & 0xFF));
}

std::uint64_t NumberAt(const char* Data, int Bytes)
{
  std::uint64_t Value = 0;
  for (int Byte = Bytes - 1; Byte >= 0; --Byte)
    Value = (Value << 8) | std::uint8_t(Data[Byte]);
  return Value;
}

TRecordFile::TRecordFile(QByteArray Header, qsizetype MinPayload, qsizetype MaxPayload)
    : FHeader(std::move(Header)), FMinPayload(MinPayload), FMaxPayload(MaxPayload)
{
}

int TRecordFile::Open(const QString& FileName, std::int64_t MaxBytes, const TTake& Take, bool& Broken)
{
  FFd = TUniqueFd();
  FSize = 0;
  Broken = false;
  TUniqueFd Fd;
  if (const int Error = OpenRegularFile(FileName, O_RDWR | O_CREAT | O_APPEND, Fd))
    return Error;
  struct stat Info;
  if (::fstat(Fd.Get(), &Info) != 0 || ::flock(Fd.Get(), LOCK_EX | LOCK_NB) != 0)
    return errno;
  // A write anew killed before its rename left its temporary file beside
  // the file: the lock held now says its writer is gone.
  SettleTemporariesOf(EncodeFileName(FileName));
  FFd = std::move(Fd);
  FFileName = FileName;
  FUnflushed = false;
  Broken = Info.st_size > MaxBytes;
  if (!Broken)
    FSize = ReadRecords(FFd.Get(), FHeader, FMinPayload, FMaxPayload, Take, Broken);
  // No header yet (a new file), or more than whole records.
  Broken = Broken || FSize < FHeader.size() || FSize != std::int64_t(Info.st_size);
  return 0;
}

QByteArray TRecordFile::Framed(const QByteArray& Payload)
{
  QByteArray Bytes;
  Bytes.reserve(FramedSize(Payload.size()));
  PutNumber(Bytes, std::uint32_t(Payload.size()), 4);
  Bytes.append(Payload);
  PutNumber(Bytes, UpdateCrc32(0, Payload.constData(), Payload.size()), 4);
  return Bytes;
}

bool TRecordFile::Append(const QByteArray& Records)
{
  if (!FFd.IsValid())
    return false;
  if (WriteAll(FFd.Get(), Records.constData(), std::size_t(Records.size())) != 0) {
    (void)::ftruncate(FFd.Get(), FSize);
    FFd = TUniqueFd();
    return false;
  }
  FSize += Records.size();
  FUnflushed = true;
  return true;
}

int TRecordFile::Rewrite(const QByteArray& Records)
{
  const QByteArray Bytes = FHeader + Records;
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
  FSize = Bytes.size();
  FUnflushed = false;
  return 0;
}

bool TRecordFile::Clear(qsizetype Kept)
{
  if (!FFd.IsValid())
    return false;
  const std::int64_t Size = std::min<std::int64_t>(FHeader.size() + Kept, FSize);
  if (FSize == Size)
    return true;
  if (::ftruncate(FFd.Get(), Size) != 0) {
    FFd = TUniqueFd();
    return false;
  }
  FSize = Size;
  return true;
}

void TRecordFile::Flush()
{
  if (FFd.IsValid() && std::exchange(FUnflushed, false))
    (void)::fdatasync(FFd.Get());
}

/*
 * Presents the segments of a split zip archive as one seekable stream. Segment sizes are cached in
 * FSizes: a segment file's size comes from stat, the last segment's from the borrowed stream. At
 * most one segment file other than the last is open at a time. Read serves small requests from a
 * read-ahead buffer that ReadSegments fills, moving to the next segment through SeekSegment when
 * one is used up. FOffset counts the buffered bytes too, so SegmentOffset subtracts those not yet
 * delivered. Seek and Position convert between global positions and segment/offset pairs by
 * summing segment sizes.
 */
#include "engine/ZipSegmentSource.h"

#include "common/TextEncoding.h"
#include "engine/Containers.h"
#include "engine/WriteFileStream.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <cstring>
#include <sys/stat.h>

namespace {

// The default read-ahead and its upper bound; LimitReadAhead can lower it to no less than 64.
constexpr std::int64_t ReadAhead = 0x10000;

} // namespace

TZipSegmentSource::TZipSegmentSource(const QString& ArchiveName, int LastSegment, TSeekableSource& Last,
                                     std::int64_t LastSize)
    : FArchiveName(ArchiveName), FLast(std::max(LastSegment, 0)), FLastStream(Last),
      FSizes(std::size_t(FLast + 1), -1), FAhead(ReadAhead)
{
  // A size below -1 is kept as -1 (unknown), so SegmentSize asks the last stream for it later.
  FSizes.back() = std::max<std::int64_t>(LastSize, -1);
}

TZipSegmentSource::~TZipSegmentSource() = default;

std::int64_t TZipSegmentSource::SegmentSize(int Segment)
{
  if (Segment < 0 || Segment > FLast)
    return -1;
  // A missing segment is cached as -1, the unknown value, so a later call looks for its file
  // again.
  if (FSizes[std::size_t(Segment)] >= 0)
    return FSizes[std::size_t(Segment)];
  std::int64_t Size = -1;
  if (Segment == FLast) {
    Size = FLastStream.Size();
  } else {
    struct stat Info;
    const QByteArray Name = EncodeFileName(ZipSegmentName(FArchiveName, Segment));
    if (stat(Name.constData(), &Info) == 0 && S_ISREG(Info.st_mode))
      Size = Info.st_size;
  }
  // Any failure to learn a size, including the last stream's Size failing, is reported as a
  // missing segment with ENOENT.
  if (Size < 0) {
    FMissing = true;
    FError = ENOENT;
  }
  FSizes[std::size_t(Segment)] = Size;
  return Size;
}

bool TZipSegmentSource::OpenSegment(int Segment)
{
  // The last segment is read through the borrowed stream and is never opened here. Opening another
  // segment first closes the one that was open.
  if (Segment == FLast || Segment == FOpenNo)
    return true;
  FOpen.reset();
  FOpenNo = -1;
  const QByteArray Name = EncodeFileName(ZipSegmentName(FArchiveName, Segment));
  TUniqueFd Fd(open(Name.constData(), O_RDONLY | O_CLOEXEC));
  if (!Fd.IsValid()) {
    FMissing = true;
    FError = errno;
    return false;
  }
  FOpen = std::make_unique<TReadFileStream>(std::move(Fd));
  FOpenNo = Segment;
  return true;
}

TSeekableSource* TZipSegmentSource::Current()
{
  if (FCurrent == FLast)
    return &FLastStream;
  // nullptr when the current segment is not the open one; callers run OpenSegment first.
  return FOpenNo == FCurrent ? FOpen.get() : nullptr;
}

bool TZipSegmentSource::SeekSegment(int Segment, std::int64_t Offset)
{
  FMissing = false;
  // Entries follow one another: a position within the bytes read ahead is
  // served from them instead of seeking and reading them again.
  const std::int64_t Buffered = FOffset - FBufLen;
  // Example: FOffset 70000 and FBufLen 65536 give Buffered 4464. A seek to offset 5000 in the same
  // segment sets FBufPos to 536 without any I/O.
  if (Segment == FCurrent && FBufLen > 0 && Offset >= Buffered && Offset <= FOffset) {
    FBufPos = Offset - Buffered;
    return true;
  }
  if (Segment < 0 || Segment > FLast || Offset < 0) {
    FError = EINVAL;
    return false;
  }
  if (SegmentSize(Segment) < 0 || !OpenSegment(Segment))
    return false;
  // Buffered bytes belong to the old position, so they are dropped before the stream seeks.
  FBufPos = FBufLen = 0;
  FCurrent = Segment;
  TSeekableSource* Stream = Current();
  if (!Stream->Seek(Offset)) {
    FError = Stream->Error();
    return false;
  }
  FOffset = Offset;
  return true;
}

std::int64_t TZipSegmentSource::Read(void* Data, std::int64_t Size)
{
  FMissing = false;
  // Leftover buffered bytes are delivered first, even when fewer than Size; the next call goes on
  // reading.
  if (FBufPos < FBufLen) {
    const std::int64_t N = std::min(Size, FBufLen - FBufPos);
    std::memcpy(Data, FBuffer.get() + FBufPos, std::size_t(N));
    FBufPos += N;
    return N;
  }
  FBufPos = FBufLen = 0;
  // A read at least as large as the read-ahead bypasses the buffer and leaves it empty.
  if (Size >= FAhead)
    return ReadSegments(Data, Size);
  if (FBufSize < FAhead) {
    FBuffer = std::make_unique_for_overwrite<char[]>(std::size_t(FAhead));
    FBufSize = FAhead;
  }
  const std::int64_t Got = ReadSegments(FBuffer.get(), FAhead);
  if (Got <= 0)
    return Got;
  FBufLen = Got;
  // Example: Size 30 with 65536 bytes read ahead delivers 30 and keeps 65506 for later reads and
  // seeks.
  FBufPos = std::min(Size, Got);
  std::memcpy(Data, FBuffer.get(), std::size_t(FBufPos));
  return FBufPos;
}

void TZipSegmentSource::LimitReadAhead(std::int64_t Bytes)
{
  // Example: 10 becomes 64 and 1000000 becomes 65536.
  FAhead = std::clamp<std::int64_t>(Bytes, 64, ReadAhead);
}

std::int64_t TZipSegmentSource::ReadSegments(void* Data, std::int64_t Size)
{
  for (;;) {
    const std::int64_t SegSize = SegmentSize(FCurrent);
    if (SegSize < 0 || !OpenSegment(FCurrent))
      return -1;
    // The last segment is read even past its known size. A read of zero bytes there is the end of
    // the whole stream.
    if (FOffset < SegSize || FCurrent == FLast) {
      TSeekableSource* Stream = Current();
      // The read is capped at what remains in this segment, so a single call never crosses a
      // boundary.
      const std::int64_t N = Stream->Read(Data, std::min(Size, std::max<std::int64_t>(SegSize - FOffset, 0)));
      if (N < 0) {
        FError = Stream->Error();
        return -1;
      }
      if (N > 0 || FCurrent == FLast || Size == 0) {
        FOffset += N;
        return N;
      }
      // The segment ended before its size said: a file that shrank.
      FError = EIO;
      return -1;
    }
    // This segment is used up: the data go on in the next one.
    if (!SeekSegment(FCurrent + 1, 0))
      return -1;
  }
}

std::int64_t TZipSegmentSource::Size()
{
  std::int64_t Total = 0;
  // Every segment's size is needed, so each segment file not yet known is looked up.
  for (int i = 0; i <= FLast; ++i) {
    const std::int64_t S = SegmentSize(i);
    if (S < 0)
      return -1;
    Total += S;
  }
  return Total;
}

std::int64_t TZipSegmentSource::Position()
{
  // SegmentOffset leaves out the buffered bytes not yet delivered, so this is the position of the
  // next byte a caller gets.
  std::int64_t Pos = SegmentOffset();
  for (int i = 0; i < FCurrent; ++i) {
    const std::int64_t S = SegmentSize(i);
    if (S < 0)
      return -1;
    Pos += S;
  }
  return Pos;
}

bool TZipSegmentSource::Seek(std::int64_t Pos)
{
  if (Pos < 0) {
    FError = EINVAL;
    return false;
  }
  int Segment = 0;
  // Example with sizes 100 and 100 before the last: Pos 150 is segment 1, offset 50, and Pos 200
  // is the last segment, offset 0. A position beyond the earlier segments always falls to the last
  // one.
  for (; Segment < FLast; ++Segment) {
    const std::int64_t S = SegmentSize(Segment);
    if (S < 0)
      return false;
    if (Pos < S)
      break;
    Pos -= S;
  }
  return SeekSegment(Segment, Pos);
}

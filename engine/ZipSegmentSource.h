#pragma once

#include "common/ByteStreams.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class TReadFileStream;

// The segments of a split zip archive read as one stream: segment 0 (the
// file 'name.z01') first, the archive file itself (the last segment) at the
// end. Entry data and the central directory may run from one segment into
// the next; this source crosses the boundaries as it reads, so nothing is
// joined into a temporary copy. Segment files are opened when they are
// reached, one at a time.
//
// Small reads (headers, names) are served from a read-ahead buffer of 64 KiB;
// reads of a buffer's size or more go straight to the file.
//
// Positions are global: the sum of the sizes of the segments before plus the
// offset within a segment. SeekSegment places the read position by segment
// and offset, as the central directory gives them.
class TZipSegmentSource : public TSeekableSource
{
public:
  // ArchiveName is the last segment, number LastSegment, read through Last
  // (borrowed; it must outlive the source). LastSegment 0: the archive alone.
  // LastSize: the size of the last segment where the caller knows it (the
  // reader of its directory), so that no entry asks it again; -1 asks Last.
  TZipSegmentSource(const QString& ArchiveName, int LastSegment, TSeekableSource& Last,
                    std::int64_t LastSize = -1);
  ~TZipSegmentSource() override;

  TZipSegmentSource(const TZipSegmentSource&) = delete;
  TZipSegmentSource& operator=(const TZipSegmentSource&) = delete;

  // Crosses into the following segments; -1 when a read fails or a segment
  // file is missing (SegmentMissing() then tells which).
  [[nodiscard]] std::int64_t Read(void* Data, std::int64_t Size) override;
  // The sum of all segment sizes; -1 when a segment is missing.
  std::int64_t Size() override;
  std::int64_t Position() override;
  [[nodiscard]] bool Seek(std::int64_t Pos) override;

  // Places the read position at Offset within segment Segment; false for a
  // missing segment or a number beyond the last.
  [[nodiscard]] bool SeekSegment(int Segment, std::int64_t Offset);
  // Reads ahead at most Bytes (at least 64, at most the 64 KiB it reads
  // ahead by itself) from now on: the extent of what the caller reads next,
  // where it knows it (a small entry), so that nothing beyond it is read.
  void LimitReadAhead(std::int64_t Bytes);
  // The segment the read position lies in, and the position within it (at a
  // segment's end until the next read moves on to the following one).
  int CurrentSegment() const { return FCurrent; }
  std::int64_t SegmentOffset() const { return FOffset - (FBufLen - FBufPos); }
  // The size of segment Segment; -1 when its file is missing (SegmentMissing
  // then tells so) or Segment lies beyond the last.
  [[nodiscard]] std::int64_t SegmentSize(int Segment);
  // The last failure was a segment file that is missing or cannot be read.
  bool SegmentMissing() const { return FMissing; }

private:
  [[nodiscard]] bool OpenSegment(int Segment);
  TSeekableSource* Current();
  [[nodiscard]] std::int64_t ReadSegments(void* Data, std::int64_t Size);

  QString FArchiveName;
  int FLast;
  TSeekableSource& FLastStream;
  std::vector<std::int64_t> FSizes; // -1: not known yet
  std::unique_ptr<TReadFileStream> FOpen;
  int FOpenNo = -1;
  int FCurrent = 0;
  std::int64_t FOffset = 0; // within FCurrent
  bool FMissing = false;
  std::unique_ptr<char[]> FBuffer;
  std::int64_t FBufSize = 0; // of FBuffer
  std::int64_t FAhead;       // the bytes a read ahead takes
  std::int64_t FBufPos = 0; // next byte to deliver
  std::int64_t FBufLen = 0; // bytes in the buffer; FOffset counts past them
};

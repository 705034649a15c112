#pragma once

#include "engine/ZipDirectory.h"

#include <cstdint>
#include <span>
#include <vector>

class TZipSegmentSource;

// Where the entries of a directory lie in their archive: an entry takes its
// local header (30 bytes at least) and its data, which must end before the
// directory and share no byte with another entry's. Entries that share their
// data would extract to far more than the archive holds, and data past their
// end are not there: those entries are marked (TPkHeader::DataFault) and
// refused, the others stay readable.
class TZipDataFaults
{
public:
  // Source: the archive's segments, whose sizes place one segment's offsets
  // against another's.
  explicit TZipDataFaults(TZipSegmentSource& Source) : FSource(Source) {}

  // Sets the DataFault of every header of Headers whose range overlaps
  // another's or does not end before the directory, which starts at
  // DirOffset of segment DirSegment.
  void Mark(std::span<TPkHeader> Headers, int DirSegment, std::int64_t DirOffset);

private:
  // The bytes of an entry: its local header and data.
  struct TRange
  {
    int Segment;
    std::int64_t Offset;
    std::int64_t End;
    TPkHeader* Header;
  };
  // The ranges of Headers sorted by their start, each header's fault
  // cleared; one whose end cannot be told is marked outside and left out.
  std::vector<TRange> SortedRanges(std::span<TPkHeader> Headers) const;
  // Where Segment begins in the whole archive; -1 from a missing segment
  // on, beyond which only ranges within one segment can be compared.
  std::int64_t SegmentStart(int Segment);
  // Whether the range ending at (Segment, End) stays before (Next, At).
  bool Before(int Segment, std::int64_t End, int Next, std::int64_t At);

  TZipSegmentSource& FSource;
  std::vector<std::int64_t> FStarts{0};
};

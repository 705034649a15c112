#include "engine/ZipDataFaults.h"

#include "engine/ZipSegmentSource.h"

#include <algorithm>
#include <cstdint>

void TZipDataFaults::Mark(std::span<TPkHeader> Headers, int DirSegment, std::int64_t DirOffset)
{
  const std::vector<TRange> Ranges = SortedRanges(Headers);
  // Sorted by their start, a range overlaps a later one exactly when it
  // reaches past the next start, and an earlier one exactly when it starts
  // before the farthest end so far.
  std::size_t Farthest = 0;
  for (std::size_t i = 0; i < Ranges.size(); ++i) {
    const TRange& R = Ranges[i];
    const bool OverlapsLater =
        i + 1 < Ranges.size() && !Before(R.Segment, R.End, Ranges[i + 1].Segment, Ranges[i + 1].Offset);
    const bool OverlapsEarlier =
        i > 0 && !Before(Ranges[Farthest].Segment, Ranges[Farthest].End, R.Segment, R.Offset);
    if (OverlapsLater || OverlapsEarlier)
      R.Header->DataFault = TPkHeader::dfOverlap;
    else if (!Before(R.Segment, R.End, DirSegment, DirOffset))
      R.Header->DataFault = TPkHeader::dfOutside;
    if (i == 0 || !Before(R.Segment, R.End, Ranges[Farthest].Segment, Ranges[Farthest].End))
      Farthest = i;
  }
}

std::vector<TZipDataFaults::TRange> TZipDataFaults::SortedRanges(std::span<TPkHeader> Headers) const
{
  std::vector<TRange> Ranges;
  Ranges.reserve(Headers.size());
  for (TPkHeader& H : Headers) {
    H.DataFault = TPkHeader::dfNone;
    if (H.CSize > INT64_MAX - 30 - H.Offset)
      H.DataFault = TPkHeader::dfOutside;
    else
      Ranges.push_back({H.Segment, H.Offset, H.Offset + 30 + H.CSize, &H});
  }
  std::sort(Ranges.begin(), Ranges.end(), [](const TRange& A, const TRange& B) {
    return A.Segment != B.Segment ? A.Segment < B.Segment : A.Offset < B.Offset;
  });
  return Ranges;
}

std::int64_t TZipDataFaults::SegmentStart(int Segment)
{
  // A range that reaches into a missing segment cannot be read anyway.
  while (int(FStarts.size()) <= Segment) {
    const std::int64_t Last = FStarts.back();
    const std::int64_t Length = Last < 0 ? -1 : FSource.SegmentSize(int(FStarts.size()) - 1);
    FStarts.push_back(Length < 0 ? -1 : Last + Length);
  }
  return FStarts[std::size_t(Segment)];
}

inline bool TZipDataFaults::Before(int Segment, std::int64_t End, int Next, std::int64_t At)
{
  if (Segment == Next)
    return End <= At;
  if (Segment > Next)
    return false;
  const std::int64_t From = SegmentStart(Segment);
  const std::int64_t To = SegmentStart(Next);
  // End and At are not negative, and To lies after From: nothing wraps.
  return From < 0 || To < 0 || End - At <= To - From;
}

#pragma once

#include <QDate>
#include <QString>
#include <QStringView>
#include <QTime>

#include <cstdint>

// The texts in which task definitions keep times and spans, shared by the
// task files, the schedule engine and the object layer above them.
//
// A task-time text is yyyy-mm-ddThh:nn:ss, optionally followed by a zone
// suffix: "Z", or "+hh:mm" / "-hh:mm". Without a suffix it is a wall-clock
// time of the computer's zone.
//
// A duration text is ISO 8601: "P", then numbers with the units Y, M, W and D,
// then optionally "T" and numbers with H, M and S (letters in either case).
// A week is 7 days; years and months have no fixed length and count 0.
// Numbers are unsigned 32-bit values.

// Skips Text up to its first decimal digit and reads the run of digits that
// starts there; Text then begins after the run. The number, or 0 when the run
// is empty or does not fit 32 bits. An empty Text gives 0 and stays empty.
std::uint32_t ReadNextNumber(QString& Text);

// The seconds of a duration text; 0 for the empty text and for a text that
// does not begin with "P". A malformed text counts what was read before the
// fault. A total beyond the 32-bit range is the largest 32-bit value.
// "P1DT12H" is 129600, "PT70000S" 70000, "P2W" 1209600, "P1M" 0.
std::uint32_t DurationToSeconds(QStringView Text);

// The duration text of Seconds: "" for 0, else "P" with whole days and "D",
// then, when a rest below one day remains, "T" with hours "H", minutes "M" and
// seconds "S", each only when not 0. 90000 is "P1DT1H", 3661 "PT1H1M1S".
QString SecondsToDuration(std::uint32_t Seconds);

// The fields of a task-time text.
struct TTaskTimeFields
{
  QDate Date;
  QTime Time;
  // Text followed the seconds (a zone suffix, or anything else).
  bool HasSuffix = false;
  // The suffix was a zone: "Z" or a sign with hh:mm (fractions of a second
  // before it are passed over); OffsetSeconds is then east of UTC.
  bool HasZone = false;
  int OffsetSeconds = 0;

  bool IsValid() const { return Date.isValid() && Time.isValid(); }
};

// The fields of Text read as six numbers (ReadNextNumber) for year, month,
// day, hour, minute and second; invalid (and HasSuffix false) when the text is
// empty or the numbers form no date and time of the years 1 to 9999.
TTaskTimeFields ReadTaskTime(const QString& Text);

// The task-time text of a date and time, to the second: yyyy-mm-ddThh:nn:ss,
// then the zone suffix of OffsetSeconds when WithZone ("Z" for 0, else
// "+hh:mm" or "-hh:mm"). Empty for an invalid date.
QString TaskTimeText(QDate Date, QTime Time, bool WithZone, int OffsetSeconds);

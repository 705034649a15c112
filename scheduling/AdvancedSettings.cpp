/*
 * Turns stored spans into a unit, a number and bounds for a number edit, and back again. Each
 * choice function passes its span in seconds and its list of units with bounds to
 * LargestExactUnit. ChoiceSeconds and ChoiceMinutes multiply the number by its unit's seconds and
 * clamp the product to the stored type.
 */
#include "scheduling/AdvancedSettings.h"

#include "common/Translate.h"

#include <algorithm>
#include <limits>

namespace {

// The largest of Units (largest first) that divides Amount, given in
// seconds; the last one always does.
TSpanChoice LargestExactUnit(std::int64_t Amount, std::int64_t Min,
                             std::initializer_list<std::pair<TSpanUnit, std::int64_t>> Units)
{
  for (const auto& [Unit, Bound] : Units) {
    const std::int64_t Size = SpanUnitSeconds(Unit);
    // The last unit is taken even when it does not divide, so the number is truncated. A delay of
    // 5400 seconds fails hours (5400 % 3600 = 1800) and opens as 90 minutes with bound 719.
    if (Amount % Size == 0 || Unit == (Units.end() - 1)->first) {
      const std::int64_t Value = std::max(Min, Amount / Size);
      // Raising Max to Value keeps a large span editable: an interval of 12000 minutes opens as
      // 200 hours with Max 200.
      return {Unit, Value, Min, std::max(Bound, Value)};
    }
  }
  return {};
}

TSpanChoice RepetitionChoice(std::int32_t Minutes, std::int64_t Min)
{
  // Negative minutes count as 0, and 0 divides by hours, so a 0 interval opens as 1 hour and a 0
  // duration as 0 hours.
  return LargestExactUnit(std::int64_t(std::max(Minutes, 0)) * 60, Min, {{suHours, 167}, {suMinutes, 1439}});
}

std::int64_t Clamped(std::int64_t Value, std::int64_t Max)
{
  return std::clamp<std::int64_t>(Value, 0, Max);
}

} // namespace

QString SpanUnitText(TSpanUnit Unit)
{
  // Indexed by TSpanUnit, so the order must stay days, hours, minutes, seconds; the same holds for
  // the Seconds table below.
  static const char* const Texts[] = {TextId("day(s)"), TextId("hour(s)"), TextId("minute(s)"),
                                      TextId("second(s)")};
  return UnitsText(Texts[Unit]);
}

std::int64_t SpanUnitSeconds(TSpanUnit Unit)
{
  static const std::int64_t Seconds[] = {86400, 3600, 60, 1};
  return Seconds[Unit];
}

TSpanChoice DelayChoice(std::uint32_t Seconds)
{
  if (Seconds == 0)
    return {suSeconds, 30, 1, 599};
  return LargestExactUnit(Seconds, 1, {{suHours, 24}, {suMinutes, 719}, {suSeconds, 599}});
}

TSpanChoice IntervalChoice(std::int32_t Minutes)
{
  return RepetitionChoice(Minutes, 1);
}

TSpanChoice DurationChoice(std::int32_t Minutes)
{
  return RepetitionChoice(Minutes, 0);
}

TSpanChoice LimitChoice(std::int32_t Minutes)
{
  return LargestExactUnit(std::int64_t(std::max(Minutes, 0)) * 60, 1,
                          {{suDays, 365}, {suHours, 167}, {suMinutes, 1439}});
}

TUnitPreset DelayUnitPreset(TSpanUnit Unit)
{
  switch (Unit) {
  case suHours:
    return {24, 1, 1};
  case suMinutes:
    return {719, 1, 10};
  default:
    return {599, 30, 10};
  }
}

TUnitPreset RepetitionUnitPreset(TSpanUnit Unit)
{
  return Unit == suHours ? TUnitPreset{167, 1, 1} : TUnitPreset{1439, 30, 10};
}

TUnitPreset LimitUnitPreset(TSpanUnit Unit)
{
  switch (Unit) {
  case suDays:
    return {3650, 3, 1};
  case suHours:
    return {167, 6, 1};
  default:
    return {1439, 30, 10};
  }
}

std::uint32_t ChoiceSeconds(const TSpanChoice& Choice)
{
  return std::uint32_t(
      Clamped(Choice.Value * SpanUnitSeconds(Choice.Unit), std::numeric_limits<std::uint32_t>::max()));
}

std::int32_t ChoiceMinutes(const TSpanChoice& Choice)
{
  // A span in seconds loses its part below a whole minute: 90 seconds gives 1.
  return std::int32_t(
      Clamped(Choice.Value * SpanUnitSeconds(Choice.Unit) / 60, std::numeric_limits<std::int32_t>::max()));
}

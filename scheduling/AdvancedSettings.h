#pragma once

#include "common/BuConsts.h"

#include <QString>

#include <cstdint>

// The advanced settings of a schedule, the error mask of the action after
// the backups, and how spans are shown as a number and a unit.

struct TAdvancedSettings
{
  bool UseEndDate = false;      // the trigger expires at EndDate
  bool RepeatTask = false;      // repeated after its start
  bool StopEndDuration = false; // running instances stop when the repetition ends
  bool UseLimit = false;        // stopped when it runs longer than MinutesLimit
  bool ReRun = false;           // a missed start is made up as soon as possible
  bool PowerOnly = true;        // start only on AC power
  bool StopBattery = true;      // stop on battery power
  bool WakeUp = false;          // wake the computer to run it
  bool NetworkOnly = false;     // start only with a network connection
  TDateTime EndDate = 0;
  std::int32_t MinutesLimit = 4320;
  std::int32_t MinutesInterval = 60;
  std::int32_t MinutesDuration = 480;

  bool operator==(const TAdvancedSettings&) const = default;
};

// The error kinds after which the action that follows the backups is not
// performed; the mask travels as the option erractions.
enum TErrorActionBit : std::int32_t
{
  eaTaskNotFound = 1,
  eaDestination = 2,
  eaSourceNotFound = 4,
  eaInvalidTask = 8,
  eaOtherErrors = 16
};
inline constexpr std::int32_t ErrorActionMask = 31;

// --- Spans as a number and a unit ---

enum TSpanUnit
{
  suDays,
  suHours,
  suMinutes,
  suSeconds
};

// "day(s)", "hour(s)", "minute(s)", "second(s)", translated.
QString SpanUnitText(TSpanUnit Unit);
// Seconds per unit.
std::int64_t SpanUnitSeconds(TSpanUnit Unit);

// A span as its number edit shows it: the unit, the number and its bounds.
struct TSpanChoice
{
  TSpanUnit Unit = suSeconds;
  std::int64_t Value = 0;
  std::int64_t Min = 1;
  std::int64_t Max = 0;

  bool operator==(const TSpanChoice&) const = default;
};

// Spans open in the largest of their units that divides them exactly, and
// the unit's usual bound is raised to hold the number, so that confirming a
// dialog without a change writes back the value it read.

// A value below the lower bound opens as the bound.

// A delay in seconds: hours (bound 24), minutes (719) or seconds (599), at
// least 1. No delay shows the default, 30 seconds.
TSpanChoice DelayChoice(std::uint32_t Seconds);
// The repetition interval (at least 1) or duration (at least 0) in minutes:
// hours (bound 167) or minutes (1439). An interval of 0 opens as 1 hour.
TSpanChoice IntervalChoice(std::int32_t Minutes);
TSpanChoice DurationChoice(std::int32_t Minutes);
// The run-time limit in minutes, at least 1: days (bound 365), hours (167)
// or minutes (1439).
TSpanChoice LimitChoice(std::int32_t Minutes);

// What a number edit takes when the user chooses another unit.
struct TUnitPreset
{
  std::int64_t Max;
  std::int64_t Value;
  int Step;
};
// Delays: hours 24/1/1, minutes 719/1/10, seconds 599/30/10.
TUnitPreset DelayUnitPreset(TSpanUnit Unit);
// Interval and duration: hours 167/1/1, minutes 1439/30/10.
TUnitPreset RepetitionUnitPreset(TSpanUnit Unit);
// Limit: days 3650/3/1, hours 167/6/1, minutes 1439/30/10.
TUnitPreset LimitUnitPreset(TSpanUnit Unit);

// Value times the unit, in seconds or in minutes.
std::uint32_t ChoiceSeconds(const TSpanChoice& Choice);
std::int32_t ChoiceMinutes(const TSpanChoice& Choice);

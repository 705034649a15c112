/*
 * Implements TWinTaskTrigger as a view on trigger FIndex of a TTaskDefinition, with the trigger
 * texts. The type is fixed at construction, and each accessor touches its field only when that
 * type uses it: other types read 0 or empty and ignore writes, and setters silently ignore
 * out-of-range values. Spans are stored as duration texts and read and written in seconds. The
 * start boundary is written back with or without a zone, as it was read. TriggerString builds a
 * localized one-line summary from the stored entry, using the list and span helpers in the
 * anonymous namespace.
 */
#include "scheduling/WinTaskTrigger.h"

#include "common/ExtSysUtils.h"
#include "common/Translate.h"

#include <QLocale>

namespace {

using namespace Qt::StringLiterals;

// True for a mask of at least one of the bits of All and no other.
bool IsMaskOf(std::int32_t Value, std::uint32_t All)
{
  // Value > 0 rules out zero and any negative number, whose top bit is outside every mask: with
  // All 0x7F, 0x41 passes and 0x80 fails.
  return Value > 0 && (std::uint32_t(Value) & ~All) == 0;
}

QString TwoDigits(int Value)
{
  // 7 gives "07"; two or more digits stay as they are.
  return QString::number(Value).rightJustified(2, u'0');
}

// The separator between hours and minutes in the locale's time format.
QChar TimeSeparator(const QLocale& Locale)
{
  const QString Format = Locale.timeFormat(QLocale::ShortFormat);
  qsizetype I = 0;
  // Skips to the first hour letter, then takes the first non-letter after it: "HH.mm" gives '.';
  // ':' when no hour letter or no separator follows.
  while (I < Format.size() && Format[I] != u'h' && Format[I] != u'H')
    ++I;
  for (; I < Format.size(); ++I)
    if (!Format[I].isLetter())
      return Format[I];
  return u':';
}

// A span told by its largest unit alone: "1 day", "3 days", "1 hour",
// "15 minutes", "0 seconds".
QString SpanText(std::uint32_t Seconds)
{
  struct TUnit
  {
    std::uint32_t Count;
    const char* One;
    const char* Many;
  };
  // Hours and Minutes count only within the remainders of a day and of an hour.
  const std::uint32_t Hours = Seconds % 86400 / 3600, Minutes = Seconds % 3600 / 60;
  // Only the largest non-zero unit counts: 90061 s gives "1 day", 5400 s gives "1 hour" with the
  // 30 minutes dropped, 45 s gives "45 seconds", 0 gives "0 seconds".
  const TUnit Unit = Seconds >= 86400 ? TUnit{Seconds / 86400, TextId("1 day"), TextId("%u days")}
                     : Hours > 0      ? TUnit{Hours, TextId("1 hour"), TextId("%u hours")}
                     : Minutes > 0    ? TUnit{Minutes, TextId("1 minute"), TextId("%u minutes")}
                                      : TUnit{Seconds % 60, TextId("1 second"), TextId("%u seconds")};
  // The singular text is used only for exactly 1.
  return Unit.Count == 1 ? UnitsText(Unit.One) : FormatSafe(UnitsText(Unit.Many), {Unit.Count});
}

// The names of the set bits of Mask, lowest first, joined by ", ".
template <typename F> QString BitList(std::uint32_t Mask, int Bits, F Name)
{
  QStringList Names;
  // Bits at or above Bits are ignored.
  for (int Bit = 0; Bit < Bits; ++Bit)
    if (Mask & (std::uint32_t(1) << Bit))
      Names << Name(Bit);
  return Names.join(u", "_s);
}

QString DaysList(std::uint32_t Mask, const QLocale& Locale)
{
  // Bit 0 is Sunday, the locale's day 7.
  return BitList(Mask, 7, [&](int Bit) { return Locale.dayName(Bit == 0 ? 7 : Bit, QLocale::LongFormat); });
}

QString MonthsList(std::uint32_t Mask, const QLocale& Locale)
{
  // Bit 0 is January, the locale's month 1.
  return BitList(Mask, 12, [&](int Bit) { return Locale.monthName(Bit + 1, QLocale::LongFormat); });
}

QString WeeksList(std::uint32_t Mask)
{
  static const char* const Weeks[] = {TextId("First"), TextId("Second"), TextId("Third"), TextId("Fourth"),
                                      TextId("Last")};
  // Bit 4, the last week, reads "Last".
  return BitList(Mask, 5, [](int Bit) { return UnitsText(Weeks[Bit]); });
}

QString MonthDaysList(std::uint32_t Mask)
{
  // Bits 0 to 30 are days 1 to 31, and bit 31 reads "Last".
  return BitList(Mask, 32, [](int Bit) { return Bit == 31 ? UnitsText("Last") : QString::number(Bit + 1); });
}

} // namespace

QString TriggerTypeText(TWinTaskTriggerType Type)
{
  // By the type's number; 10 names no kind and reads as a custom trigger.
  static const char* const Texts[] = {TextId("On an event"),    TextId("One time"),
                                      TextId("Daily"),          TextId("Weekly"),
                                      TextId("Monthly"),        TextId("Monthly"),
                                      TextId("On idle"),        TextId("On task creation/modification"),
                                      TextId("At startup"),     TextId("At log on"),
                                      TextId("Custom trigger"), TextId("On session state change"),
                                      TextId("Custom trigger")};
  return UnitsText(Texts[Type]);
}

// FTimeZone records whether the stored start had a zone suffix, so BoundaryText writes it back in
// the same form.
TWinTaskTrigger::TWinTaskTrigger(TTaskDefinition& Definition, const TTaskService* Service, std::size_t Index)
    : FDefinition(&Definition), FService(Service), FIndex(Index),
      FTriggerType(TriggerTypeOfNumber(Def().Type)), FTimeZone(ReadTaskTime(Def().StartBoundary).HasSuffix)
{
}

QString TWinTaskTrigger::BoundaryText(TDateTime Value) const
{
  // Converts with the clock zone of FService.
  return DateTimeToTaskTime(Value, FTimeZone, TaskClockZone(FService));
}

std::int16_t TWinTaskTrigger::DaysInterval() const
{
  // 0 for every trigger that is not daily.
  return Is(ttDaily) ? std::int16_t(Def().DaysInterval) : 0;
}

void TWinTaskTrigger::SetDaysInterval(std::int16_t Value)
{
  // Zero or negative values are ignored and the stored interval kept.
  if (Is(ttDaily) && Value > 0)
    Def().DaysInterval = Value;
}

std::int32_t TWinTaskTrigger::DaysOfWeek() const
{
  return Is(ttWeekly) || Is(ttMonthlyDow) ? std::int32_t(Def().DaysOfWeek) : 0;
}

void TWinTaskTrigger::SetDaysOfWeek(std::int32_t Value)
{
  // 0, a negative value or a bit outside AllDaysOfWeek leaves the stored mask unchanged.
  if ((Is(ttWeekly) || Is(ttMonthlyDow)) && IsMaskOf(Value, AllDaysOfWeek))
    Def().DaysOfWeek = std::uint32_t(Value);
}

std::int32_t TWinTaskTrigger::WeeksInterval() const
{
  return Is(ttWeekly) ? Def().WeeksInterval : 0;
}

void TWinTaskTrigger::SetWeeksInterval(std::int32_t Value)
{
  if (Is(ttWeekly) && Value > 0)
    Def().WeeksInterval = Value;
}

std::int32_t TWinTaskTrigger::WeeksOfMonth() const
{
  return Is(ttMonthlyDow) ? std::int32_t(Def().WeeksOfMonth) : 0;
}

void TWinTaskTrigger::SetWeeksOfMonth(std::int32_t Value)
{
  // The same rule against AllWeeksOfMonth.
  if (Is(ttMonthlyDow) && IsMaskOf(Value, AllWeeksOfMonth))
    Def().WeeksOfMonth = std::uint32_t(Value);
}

bool TWinTaskTrigger::RunOnLastWeekOfMonth() const
{
  return Is(ttMonthlyDow) && (Def().WeeksOfMonth & LastWeekOfMonthBit);
}

void TWinTaskTrigger::SetRunOnLastWeekOfMonth(bool Value)
{
  if (Is(ttMonthlyDow))
    Def().WeeksOfMonth =
        Value ? Def().WeeksOfMonth | LastWeekOfMonthBit : Def().WeeksOfMonth & ~LastWeekOfMonthBit;
}

std::uint32_t TWinTaskTrigger::DaysOfMonth() const
{
  return Is(ttMonthly) ? Def().DaysOfMonth : 0;
}

void TWinTaskTrigger::SetDaysOfMonth(std::uint32_t Value)
{
  // Only zero is refused; any other mask is stored as given.
  if (Is(ttMonthly) && Value != 0)
    Def().DaysOfMonth = Value;
}

bool TWinTaskTrigger::RunOnLastDayOfMonth() const
{
  return Is(ttMonthly) && (Def().DaysOfMonth & LastDayOfMonthBit);
}

void TWinTaskTrigger::SetRunOnLastDayOfMonth(bool Value)
{
  if (Is(ttMonthly))
    Def().DaysOfMonth =
        Value ? Def().DaysOfMonth | LastDayOfMonthBit : Def().DaysOfMonth & ~LastDayOfMonthBit;
}

std::int32_t TWinTaskTrigger::MonthsOfYear() const
{
  return Is(ttMonthly) || Is(ttMonthlyDow) ? std::int32_t(Def().MonthsOfYear) : 0;
}

void TWinTaskTrigger::SetMonthsOfYear(std::int32_t Value)
{
  if ((Is(ttMonthly) || Is(ttMonthlyDow)) && IsMaskOf(Value, AllMonths))
    Def().MonthsOfYear = std::uint32_t(Value);
}

std::uint32_t TWinTaskTrigger::RandomDelay() const
{
  // IsTimeTrigger decides which types carry a random delay.
  return IsTimeTrigger(FTriggerType) ? DurationToSeconds(Def().RandomDelay) : 0;
}

void TWinTaskTrigger::SetRandomDelay(std::uint32_t Seconds)
{
  if (IsTimeTrigger(FTriggerType))
    Def().RandomDelay = SecondsToDuration(Seconds);
}

std::uint32_t TWinTaskTrigger::Delay() const
{
  // Only event, boot and logon triggers carry a delay.
  return Is(ttEvent) || Is(ttBoot) || Is(ttLogon) ? DurationToSeconds(Def().Delay) : 0;
}

void TWinTaskTrigger::SetDelay(std::uint32_t Seconds)
{
  if (Is(ttEvent) || Is(ttBoot) || Is(ttLogon))
    Def().Delay = SecondsToDuration(Seconds);
}

QString TWinTaskTrigger::LogonUserId() const
{
  return Is(ttLogon) ? Def().UserId : QString();
}

void TWinTaskTrigger::SetLogonUserId(const QString& Value)
{
  if (Is(ttLogon))
    Def().UserId = Value;
}

QString TWinTaskTrigger::Subscription() const
{
  return Is(ttEvent) ? Def().Subscription : QString();
}

void TWinTaskTrigger::SetSubscription(const QString& Value)
{
  if (Is(ttEvent))
    Def().Subscription = Value;
}

void TWinTaskTrigger::SetToDefault(const QString& AUserId)
{
  // The start becomes the service clock's now as a wall time of its zone; on a trigger that is not
  // a logon trigger the user id is ignored.
  SetStartTime(WallTimeOf(TaskClockNow(FService), TaskClockZone(FService)));
  SetLogonUserId(AUserId);
}

QString TWinTaskTrigger::TriggerString() const
{
  const QLocale Locale;
  const TTaskTriggerDef& T = Def();
  const QDateTime Start = WallDateTime(StartTime());
  // A StartTime below 1 means no start, and the date, time and suffix texts are empty.
  const bool HasStart = StartTime() >= 1;
  const QString DateText = HasStart ? Locale.toString(Start.date(), QLocale::ShortFormat) : QString();
  const QString TimeText =
      HasStart ? TwoDigits(Start.time().hour()) + TimeSeparator(Locale) + TwoDigits(Start.time().minute())
               : QString();
  const QString StartSuffix =
      HasStart ? FormatSafe(UnitsText(", starting at %0:s on %1:s"), {TimeText, DateText}) : QString();
  // Built for every type, though only the weekly and monthly texts use them.
  const QString Days = DaysList(T.DaysOfWeek, Locale);
  const QString Months = MonthsList(T.MonthsOfYear, Locale);

  // Switches on the stored number T.Type, not on FTriggerType.
  switch (T.Type) {
  case ttnEvent:
    return UnitsText("On an event") + StartSuffix;
  case ttnTime:
    return FormatSafe(UnitsText("At %0:s on %1:s"), {TimeText, DateText});
  case ttnDaily: {
    // A DaysInterval of 0 or 1 reads as every day.
    if (T.DaysInterval <= 1)
      return FormatSafe(UnitsText("At %s every day"), {TimeText});
    QString Text = FormatSafe(UnitsText("At %0:s every %1:u days"), {TimeText, unsigned(T.DaysInterval)});
    // With a repetition interval of 3600 s and a duration of 86400 s, the clause reads "repeat
    // every 1 hour for a duration of 1 day".
    if (!T.RepetitionInterval.isEmpty())
      Text += FormatSafe(UnitsText(" - After triggered, repeat every %0:s for a duration of %1:s"),
                         {SpanText(Interval()), SpanText(Duration())});
    return Text;
  }
  case ttnWeekly:
    if (T.WeeksInterval <= 1)
      return FormatSafe(UnitsText("At %0:s every %1:s of every week, starting %2:s"),
                        {TimeText, Days, DateText});
    return FormatSafe(UnitsText("At %0:s every %1:s of every %2:u weeks, starting %3:s"),
                      {TimeText, Days, unsigned(T.WeeksInterval), DateText});
  case ttnMonthly:
    return FormatSafe(UnitsText("At %0:s on %1:s of %2:s, starting %3:s"),
                      {TimeText, MonthDaysList(T.DaysOfMonth), Months, DateText});
  case ttnMonthlyDow:
    // This text has no start time, only the date.
    return FormatSafe(UnitsText("Runs on the %0:s %1:s, each %2:s starting %3:s"),
                      {WeeksList(T.WeeksOfMonth), Days, Months, DateText});
  case ttnIdle:
    return UnitsText("When computer is idle");
  case ttnRegistration:
    return UnitsText("When task is created or modified");
  case ttnBoot:
    return UnitsText("At system startup") + StartSuffix;
  case ttnLogon:
    return (T.UserId.isEmpty() ? UnitsText("At logon of any user")
                               : FormatSafe(UnitsText("At logon of %s"), {T.UserId})) +
           StartSuffix;
  }
  // Numbers with no case here, such as session state change or custom, read "Unknown", unlike in
  // TriggerTypeText.
  return UnitsText("Unknown");
}

/*
 * Converts between wall-clock TDateTime values and their texts: task-time texts of the
 * definitions, locale-formatted run times, time patterns with sections removed, quoted paths, and
 * QDateTime values. Every conversion passes through DecodeDateTime or EncodeDateTime, with the
 * time kept as milliseconds since midnight. The task clock and zone come from a service when one
 * is given, and from the system otherwise.
 */
#include "scheduling/TaskTime.h"

#include "common/FileUtils.h"
#include "common/StringUtils.h"
#include "platform/tasksched/ScheduleEngine.h"
#include "platform/tasksched/TaskService.h"

#include <QLocale>

using namespace Qt::StringLiterals;

namespace {

// Format without the unquoted sections named by Dropped, each with the
// separator that leads to it (":ss", ".zzz").
QString WithoutSections(const QString& Format, QStringView Dropped)
{
  QString Pattern;
  bool Quoted = false;
  for (qsizetype I = 0; I < Format.size(); ++I) {
    const QChar Ch = Format[I];
    // A quote only toggles the quoted state and is itself kept; letters between quotes are copied
    // unchanged.
    if (Ch == u'\'')
      Quoted = !Quoted;
    if (Quoted || !Dropped.contains(Ch)) {
      Pattern += Ch;
      continue;
    }
    // The separator before a dropped section goes with it.
    if ((Ch == u's' || Ch == u'z') && !Pattern.isEmpty() &&
        (Pattern.back() == u':' || Pattern.back() == u'.'))
      Pattern.chop(1);
  }
  // simplified removes the blank that a dropped trailing t leaves behind ("h:mm:ss AP " becomes
  // "h:mm:ss AP") and collapses inner runs of blanks.
  return Pattern.simplified();
}

} // namespace

QString LongTimePattern(const QLocale& Locale)
{
  return WithoutSections(Locale.timeFormat(QLocale::LongFormat), u"t");
}

QString ShortTimePattern(const QLocale& Locale)
{
  return WithoutSections(Locale.timeFormat(QLocale::ShortFormat), u"tsz");
}

TParsedTaskTime ParseTaskTime(const QString& Text)
{
  const TTaskTimeFields Fields = ReadTaskTime(Text);
  // An invalid reading gives the default pair: value 0 and no zone.
  if (!Fields.IsValid())
    return {};
  return {EncodeDateTime(Fields.Date, Fields.Time.msecsSinceStartOfDay()), Fields.HasSuffix};
}

TDateTime TaskTimeToDateTime(const QString& Text)
{
  return ParseTaskTime(Text).Value;
}

QString DateTimeToTaskTime(TDateTime Value, bool WithZone, const QTimeZone& Zone)
{
  QDate Date;
  std::int64_t MSecs = 0;
  if (!(Value >= 1) || !DecodeDateTime(Value, Date, MSecs))
    return QString();
  const QTime Time = QTime::fromMSecsSinceStartOfDay(int(MSecs));
  // ResolveWallTime turns the local date and time into an instant in Zone, so offsetFromUtc is
  // asked about that moment rather than about now.
  const int Offset = WithZone ? Zone.offsetFromUtc(ResolveWallTime(Zone, Date, Time)) : 0;
  return TaskTimeText(Date, Time, WithZone, Offset);
}

QString RunTimeText(TDateTime Value, const QLocale& Locale)
{
  QDate Date;
  std::int64_t MSecs = 0;
  // A value that does not decode also gives an empty text.
  if (!DecodeDateTime(Value, Date, MSecs) || Date < QDate(2000, 1, 1))
    return QString();
  const QString DateText = Locale.toString(Date, QLocale::ShortFormat);
  // Exactly 0 milliseconds means midnight, so only the date is shown.
  if (MSecs == 0)
    return DateText;
  return DateText + u' ' +
         Locale.toString(QTime::fromMSecsSinceStartOfDay(int(MSecs)), LongTimePattern(Locale));
}

QString DequoteText(const QString& Text)
{
  if (!Text.startsWith(u'"'))
    return Text;
  bool Closed = false;
  const QString Result = Dequote(Text, u'"', Closed);
  // Examples: '"a b" c' closes, so it gives 'a b'. '"abc' has no closing quote and does not end
  // with '"', so it comes back unchanged. '""' ends with a quote, so it gives the empty result.
  return (Result.isEmpty() || !Closed) && !Text.endsWith(u'"') ? Text : Result;
}

QDateTime WallDateTime(TDateTime Value)
{
  QDate Date;
  std::int64_t MSecs = 0;
  if (!DecodeDateTime(Value, Date, MSecs) || !Date.isValid())
    return QDateTime();
  return QDateTime(Date, QTime::fromMSecsSinceStartOfDay(int(MSecs)));
}

TDateTime DateTimeOfWall(const QDateTime& Value)
{
  // An invalid QDateTime maps to 0, the value that means no date.
  return Value.isValid() ? EncodeDateTime(Value.date(), Value.time().msecsSinceStartOfDay()) : 0;
}

TDateTime WallTimeOf(const QDateTime& Instant, const QTimeZone& Zone)
{
  // toTimeZone moves the instant onto Zone's wall clock; DateTimeOfWall then keeps those fields
  // and drops the zone.
  return Instant.isValid() ? DateTimeOfWall(Instant.toTimeZone(Zone)) : 0;
}

QDateTime TaskClockNow(const TTaskService* Service)
{
  return Service ? Service->Now() : QDateTime::currentDateTimeUtc();
}

QTimeZone TaskClockZone(const TTaskService* Service)
{
  return Service ? Service->TimeZone() : QTimeZone::systemTimeZone();
}

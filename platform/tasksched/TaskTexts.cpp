/*
 * Parses and writes the task-time and duration texts described in the header. Both kinds of
 * parsing rest on ReadDigits, which reads a run of digits and turns an overflowing number into 0.
 * ReadTaskTime takes six numbers off a copy of the text with ReadNextNumber, so whatever separates
 * them is passed over, and then hands what is left after the seconds to ReadZoneSuffix.
 * SecondsToDuration and TaskTimeText write texts in the forms these readers accept.
 */
#include "platform/tasksched/TaskTexts.h"

#include <algorithm>
#include <limits>

namespace {

using namespace Qt::StringLiterals;

constexpr std::uint64_t SecondsPerDay = 86400;

bool IsDigit(QChar Ch)
{
  return Ch >= u'0' && Ch <= u'9';
}

// The number of the digits from Pos on, Pos then past them; Found false when
// there is no digit at Pos. A number beyond 32 bits reads as 0.
std::uint32_t ReadDigits(QStringView Text, qsizetype& Pos, bool& Found)
{
  // Value is kept in 64 bits so that one more digit times ten cannot wrap before the 32-bit check;
  // once Overflow is set the remaining digits are still consumed, so Pos ends past the whole run.
  std::uint64_t Value = 0;
  bool Overflow = false;
  const qsizetype Start = Pos;
  for (; Pos < Text.size() && IsDigit(Text[Pos]); ++Pos) {
    Value = Value * 10 + std::uint64_t(Text[Pos].unicode() - u'0');
    if (Value > std::numeric_limits<std::uint32_t>::max()) {
      Overflow = true;
      Value = 0;
    }
  }
  Found = Pos > Start;
  return Overflow ? 0 : std::uint32_t(Value);
}

QString TwoDigits(int Value)
{
  return QString::number(Value).rightJustified(2, u'0');
}

// "Z", "+hh:mm" or "-hh:mm" (a fraction of a second before it passed over).
bool ReadZoneSuffix(QStringView Rest, int& OffsetSeconds)
{
  qsizetype Pos = 0;
  if (Pos < Rest.size() && Rest[Pos] == u'.') {
    ++Pos;
    while (Pos < Rest.size() && IsDigit(Rest[Pos]))
      ++Pos;
  }
  Rest = Rest.mid(Pos);
  if (Rest.compare(u"Z"_s, Qt::CaseInsensitive) == 0) {
    OffsetSeconds = 0;
    return true;
  }
  // Anything other than "Z" must be exactly a sign, two digits, ':' and two digits; "-05:30" gives
  // -(5 * 3600 + 30 * 60) = -19800.
  if (Rest.size() != 6 || (Rest[0] != u'+' && Rest[0] != u'-') || Rest[3] != u':')
    return false;
  for (const qsizetype I : {1, 2, 4, 5})
    if (!IsDigit(Rest[I]))
      return false;
  const int Hours = Rest.mid(1, 2).toInt();
  const int Minutes = Rest.mid(4, 2).toInt();
  if (Hours > 23 || Minutes > 59)
    return false;
  OffsetSeconds = (Hours * 3600 + Minutes * 60) * (Rest[0] == u'-' ? -1 : 1);
  return true;
}

} // namespace

std::uint32_t ReadNextNumber(QString& Text)
{
  qsizetype Pos = 0;
  while (Pos < Text.size() && !IsDigit(Text[Pos]))
    ++Pos;
  bool Found = false;
  const std::uint32_t Value = ReadDigits(Text, Pos, Found);
  Text.remove(0, Pos);
  return Value;
}

std::uint32_t DurationToSeconds(QStringView Text)
{
  if (Text.isEmpty() || (Text[0] != u'P' && Text[0] != u'p'))
    return 0;
  std::uint64_t Total = 0;
  bool InTime = false;
  qsizetype Pos = 1;
  while (Pos < Text.size()) {
    if (!InTime && (Text[Pos] == u'T' || Text[Pos] == u't')) {
      InTime = true;
      ++Pos;
      continue;
    }
    bool Found = false;
    const std::uint64_t Number = ReadDigits(Text, Pos, Found);
    // A letter where a number should stand, or a number with no unit letter after it, ends the
    // reading with the total so far.
    if (!Found || Pos >= Text.size())
      break;
    // Whether 'M' means months or minutes depends on InTime: "P2M" counts 0, while "PT2M" counts
    // 120.
    const char16_t Unit = Text[Pos].toUpper().unicode();
    std::uint64_t Factor = 0;
    if (InTime)
      Factor = Unit == u'H' ? 3600 : Unit == u'M' ? 60 : Unit == u'S' ? 1 : 0;
    else
      Factor = Unit == u'D' ? SecondsPerDay : Unit == u'W' ? 7 * SecondsPerDay : 0;
    // Years and months have no fixed length: they are read and count nothing.
    if (Factor == 0 && !(!InTime && (Unit == u'Y' || Unit == u'M')))
      break;
    // Number is below 2^32 and Factor is at most a week's 604800 seconds, so each product fits in
    // 64 bits; the cap to 32 bits comes after the loop.
    Total += Number * Factor;
    ++Pos;
  }
  return std::uint32_t(std::min<std::uint64_t>(Total, std::numeric_limits<std::uint32_t>::max()));
}

QString SecondsToDuration(std::uint32_t Seconds)
{
  if (Seconds == 0)
    return QString();
  QString Text = u"P"_s;
  const std::uint32_t Days = Seconds / SecondsPerDay;
  const std::uint32_t Rest = Seconds % SecondsPerDay;
  if (Days > 0)
    Text += QString::number(Days) + u'D';
  if (Rest > 0) {
    Text += u'T';
    if (const std::uint32_t Hours = Rest / 3600)
      Text += QString::number(Hours) + u'H';
    if (const std::uint32_t Minutes = Rest % 3600 / 60)
      Text += QString::number(Minutes) + u'M';
    if (const std::uint32_t Secs = Rest % 60)
      Text += QString::number(Secs) + u'S';
  }
  return Text;
}

TTaskTimeFields ReadTaskTime(const QString& Text)
{
  TTaskTimeFields Fields;
  if (Text.isEmpty())
    return Fields;
  QString Rest = Text;
  std::uint32_t Numbers[6];
  for (std::uint32_t& Number : Numbers)
    Number = ReadNextNumber(Rest);
  // The numbers are capped before they become int, so a value above the int range cannot turn
  // negative; 100000 still lies outside what the checks below accept.
  const auto Small = [](std::uint32_t Value) { return int(std::min<std::uint32_t>(Value, 100000)); };
  const QDate Date(Small(Numbers[0]), Small(Numbers[1]), Small(Numbers[2]));
  const QTime Time(Small(Numbers[3]), Small(Numbers[4]), Small(Numbers[5]));
  // A missing number reads as 0, so a text with fewer than three numbers has month or day 0 and is
  // rejected here.
  if (!Date.isValid() || !Time.isValid() || Date.year() < 1 || Date.year() > 9999)
    return Fields;
  Fields.Date = Date;
  Fields.Time = Time;
  Fields.HasSuffix = !Rest.isEmpty();
  // For a text ending ":07.5Z", Rest is ".5Z": HasSuffix is true, and ReadZoneSuffix passes over
  // ".5" and reads offset 0; a suffix such as " local" leaves HasZone false.
  Fields.HasZone = Fields.HasSuffix && ReadZoneSuffix(Rest, Fields.OffsetSeconds);
  return Fields;
}

QString TaskTimeText(QDate Date, QTime Time, bool WithZone, int OffsetSeconds)
{
  if (!Date.isValid())
    return QString();
  QString Text = QString::number(Date.year()).rightJustified(4, u'0') + u'-' + TwoDigits(Date.month()) +
                 u'-' + TwoDigits(Date.day()) + u'T' + TwoDigits(Time.hour()) + u':' +
                 TwoDigits(Time.minute()) + u':' + TwoDigits(Time.second());
  if (!WithZone)
    return Text;
  if (OffsetSeconds == 0)
    return Text + u'Z';
  // The offset is written as whole minutes of its magnitude, with the sign taken apart: -19800
  // gives 330 minutes, written "-05:30"; leftover seconds are dropped.
  const int Minutes = std::abs(OffsetSeconds) / 60;
  return Text + (OffsetSeconds < 0 ? u'-' : u'+') + TwoDigits(Minutes / 60) + u':' + TwoDigits(Minutes % 60);
}

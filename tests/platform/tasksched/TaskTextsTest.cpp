/*
 * Checks the text conversions used for task settings: ISO 8601 durations to and from 32-bit
 * seconds, a digit scanner that consumes the text it reads, and task date-times with an optional
 * zone suffix read into fields and written back. Each table gives an input with its expected
 * result, and a failure prints the input row.
 */
#include "platform/tasksched/TaskTexts.h"

#include <gtest/gtest.h>

namespace {

using namespace Qt::StringLiterals;

TEST(TaskTexts, DurationTextsReadToSeconds)
{
  // Reading goes part by part: P1DT12H is 86400 plus 12 times 3600, 129600; P50000D would be
  // 4320000000, beyond 4294967295, so the total stops at that largest value.
  const struct
  {
    const char* Text;
    std::uint32_t Seconds;
  } Cases[] = {
      {"PT1H30M", 5400},
      {"PT90S", 90},
      {"P2D", 172800},
      {"pt5m", 300},
      {"", 0},
      {"T5M", 0},               // no leading P
      {"P1DT12H", 129600},      // the time after the days counts
      {"PT70000S", 70000},      // numbers are 32 bits wide
      {"P2W", 1209600},         // a week is seven days
      {"P1Y2M3D", 259200},      // years and months have no fixed length
      {"PT1M", 60},             // M after T is minutes
      {"PT1H30", 3600},         // a number without unit ends the reading
      {"PT1.5S", 0},            // so does a fraction
      {"PT4294967296S", 0},     // a number beyond 32 bits reads as 0
      {"P50000D", 4294967295u}, // a total beyond 32 bits is the largest one
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(DurationToSeconds(QString::fromLatin1(Case.Text)), Case.Seconds) << Case.Text;
}

TEST(TaskTexts, SecondsWriteTheFullDurationFormAndReadBack)
{
  const struct
  {
    std::uint32_t Seconds;
    const char* Text;
  } Cases[] = {
      {0, ""},
      {59, "PT59S"},
      {3600, "PT1H"},
      {3661, "PT1H1M1S"},
      {86399, "PT23H59M59S"},
      {86400, "P1D"},
      {90000, "P1DT1H"},
      {108000, "P1DT6H"},
      {4294967295u, "P49710DT6H28M15S"},
  };
  for (const auto& Case : Cases) {
    EXPECT_EQ(SecondsToDuration(Case.Seconds), QString::fromLatin1(Case.Text)) << Case.Seconds;
    // Each written text must read back to the same seconds.
    EXPECT_EQ(DurationToSeconds(SecondsToDuration(Case.Seconds)), Case.Seconds) << Case.Seconds;
  }
}

TEST(TaskTexts, ReadNextNumberSkipsToTheNextRunOfDigits)
{
  // Each call skips non-digits, reads the run of digits and leaves the text after it; with no
  // digits the text is emptied and 0 returned.
  QString Text = u"2024-03-05T07"_s;
  EXPECT_EQ(ReadNextNumber(Text), 2024u);
  EXPECT_EQ(Text, u"-03-05T07"_s);
  EXPECT_EQ(ReadNextNumber(Text), 3u);
  Text = u"x70000y"_s;
  EXPECT_EQ(ReadNextNumber(Text), 70000u);
  EXPECT_EQ(Text, u"y"_s);
  Text = u"abc"_s;
  EXPECT_EQ(ReadNextNumber(Text), 0u);
  EXPECT_TRUE(Text.isEmpty());
}

TEST(TaskTexts, TaskTimesReadWithTheirZone)
{
  const struct
  {
    const char* Text;
    bool Valid, HasSuffix, HasZone;
    int Offset;
  } Cases[] = {
      {"2024-03-05T07:08:09", true, false, false, 0},
      {"2024-03-05T07:08:09Z", true, true, true, 0},
      {"2024-03-05T07:08:09+02:00", true, true, true, 7200},
      {"2024-03-05T07:08:09-05:30", true, true, true, -19800},
      {"2024-03-05T07:08:09.250Z", true, true, true, 0},
      {"2024-03-05T07:08:09 local", true, true, false, 0}, // text, but no zone
      {"2024-13-05T07:08:09", false, false, false, 0},
      {"2024-02-30T07:08:09", false, false, false, 0},
      {"2024-03-05T24:00:00", false, false, false, 0},
      {"", false, false, false, 0},
  };
  for (const auto& Case : Cases) {
    const TTaskTimeFields Fields = ReadTaskTime(QString::fromLatin1(Case.Text));
    EXPECT_EQ(Fields.IsValid(), Case.Valid) << Case.Text;
    EXPECT_EQ(Fields.HasSuffix, Case.HasSuffix) << Case.Text;
    EXPECT_EQ(Fields.HasZone, Case.HasZone) << Case.Text;
    EXPECT_EQ(Fields.OffsetSeconds, Case.Offset) << Case.Text;
    if (Case.Valid) {
      EXPECT_EQ(Fields.Date, QDate(2024, 3, 5)) << Case.Text;
      EXPECT_EQ(Fields.Time, QTime(7, 8, 9)) << Case.Text;
    }
  }
}

TEST(TaskTexts, TaskTimeTextsCarryTheGivenOffset)
{
  const QDate Date(2024, 3, 5);
  const QTime Time(7, 8, 9);
  // The offset is written only when the zone flag is set: 0 gives Z, otherwise a signed hh:mm such
  // as +05:30 for 19800.
  EXPECT_EQ(TaskTimeText(Date, Time, false, 3600), u"2024-03-05T07:08:09"_s);
  EXPECT_EQ(TaskTimeText(Date, Time, true, 0), u"2024-03-05T07:08:09Z"_s);
  EXPECT_EQ(TaskTimeText(Date, Time, true, 7200), u"2024-03-05T07:08:09+02:00"_s);
  EXPECT_EQ(TaskTimeText(Date, Time, true, -18000), u"2024-03-05T07:08:09-05:00"_s);
  EXPECT_EQ(TaskTimeText(Date, Time, true, 19800), u"2024-03-05T07:08:09+05:30"_s);
  // An invalid date gives an empty text.
  EXPECT_EQ(TaskTimeText(QDate(), Time, false, 0), QString());
}

} // namespace

/*
 * Tests the helpers that convert between TDateTime values and the text of task times. Parsing
 * keeps the written wall clock and only reports whether a zone suffix followed it. Writing adds
 * the zone's offset for the date being written. Run-time text is formatted by locale and left
 * blank for unset times, and quoted text loses only its enclosing quotes. Most tests are tables
 * run through one loop, and each expectation streams the case text so a failure names its row.
 */
#include "scheduling/TaskTime.h"

#include "common/FileUtils.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace {

using namespace Qt::StringLiterals;

// Builds the expected values through the same EncodeDateTime call the code under test relies on,
// with the time given as milliseconds since midnight.
TDateTime At(int Year, int Month, int Day, int Hour = 0, int Minute = 0, int Second = 0)
{
  return EncodeDateTime(QDate(Year, Month, Day), QTime(Hour, Minute, Second).msecsSinceStartOfDay());
}

TEST(TaskTime, ParseTaskTimeKeepsTheWallClockAndTellsOfASuffix)
{
  // The first three rows give one value, so a Z or +02:00 suffix never shifts the wall time. An
  // empty text and a month of 13 both give 0. The last row expects -1.5 for noon one day before
  // day zero, so the day fraction adds to the magnitude of a negative day number.
  const struct
  {
    const char* Text;
    TDateTime Value;
    bool HasZone;
  } Cases[] = {
      {"2024-03-05T07:08:09", At(2024, 3, 5, 7, 8, 9), false},
      {"2024-03-05T07:08:09Z", At(2024, 3, 5, 7, 8, 9), true},
      {"2024-03-05T07:08:09+02:00", At(2024, 3, 5, 7, 8, 9), true},
      {"", 0, false},
      {"2024-13-05T07:08:09", 0, false},
      {"1899-12-29T12:00:00", -1.5, false},
  };
  for (const auto& Case : Cases) {
    const TParsedTaskTime Parsed = ParseTaskTime(QString::fromLatin1(Case.Text));
    EXPECT_DOUBLE_EQ(Parsed.Value, Case.Value) << Case.Text;
    EXPECT_EQ(Parsed.HasZone, Case.HasZone) << Case.Text;
    // TaskTimeToDateTime must agree with the Value of ParseTaskTime on every row.
    EXPECT_DOUBLE_EQ(TaskTimeToDateTime(QString::fromLatin1(Case.Text)), Case.Value) << Case.Text;
  }
}

TEST(TaskTime, DateTimeToTaskTimeUsesTheOffsetOfTheDateWritten)
{
  const QTimeZone Berlin("Europe/Berlin");
  // A value of 0.5 writes empty text even when a zone is asked for. With a zone, the suffix is Z
  // for UTC and a signed hours:minutes offset otherwise, and the Kolkata row shows a half-hour
  // offset kept in its minutes.
  const struct
  {
    TDateTime Value;
    bool WithZone;
    QTimeZone Zone;
    const char* Text;
  } Cases[] = {
      {0.5, true, QTimeZone::utc(), ""},
      {At(2024, 3, 5, 7, 8, 9), false, Berlin, "2024-03-05T07:08:09"},
      {At(2024, 3, 5, 7, 8, 9), true, QTimeZone::utc(), "2024-03-05T07:08:09Z"},
      {At(2024, 1, 15, 7, 0), true, QTimeZone("America/New_York"), "2024-01-15T07:00:00-05:00"},
      // Written in January or July alike: the offset of 1 July.
      {At(2024, 7, 1, 7, 0), true, Berlin, "2024-07-01T07:00:00+02:00"},
      {At(2024, 1, 1, 7, 0), true, Berlin, "2024-01-01T07:00:00+01:00"},
      {At(2024, 7, 1, 7, 0), true, QTimeZone("Asia/Kolkata"), "2024-07-01T07:00:00+05:30"},
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(DateTimeToTaskTime(Case.Value, Case.WithZone, Case.Zone), QString::fromLatin1(Case.Text))
        << Case.Text;
  // Without a zone the text is the bare 19-character date and time, with no suffix.
  EXPECT_EQ(DateTimeToTaskTime(At(2024, 3, 5, 7, 8, 9), false).size(), 19);
}

TEST(TaskTime, RunTimeTextLeavesOutTimesNeverSet)
{
  const QLocale English(u"en_US"_s), German(u"de_DE"_s);
  // Both 0 and the last minute before 2000 print empty, while the first instant of 2000 prints, so
  // times before that year count as never set.
  EXPECT_EQ(RunTimeText(0, English), QString());
  EXPECT_EQ(RunTimeText(At(1999, 12, 31, 23, 59), English), QString());
  // A time of exactly midnight prints the short date alone, and any other time adds the locale's
  // time format (12-hour for en_US, 24-hour for de_DE).
  EXPECT_EQ(RunTimeText(At(2000, 1, 1), English), u"1/1/00"_s);
  EXPECT_EQ(RunTimeText(At(2000, 1, 1, 8, 15), English), u"1/1/00 8:15:00 AM"_s);
  EXPECT_EQ(RunTimeText(At(2025, 3, 30, 14, 5, 9), German), u"30.03.25 14:05:09"_s);
}

TEST(TaskTime, DequoteTextRemovesEnclosingQuotesOnly)
{
  // Only a text that starts with a quote is changed. Doubled quotes inside become single ones, and
  // anything after the closing quote is dropped. Without a closing quote the text comes back
  // unchanged.
  const struct
  {
    const char* Text;
    const char* Result;
  } Cases[] = {
      {"\"/opt/Keldra Suite/KeldraMail\"", "/opt/Keldra Suite/KeldraMail"},
      {"\"say \"\"hi\"\"\"", "say \"hi\""},
      {"\"no closing quote", "\"no closing quote"},
      {"\"quoted\" and more", "quoted"},
      {"plain \"text\"", "plain \"text\""},
      {"\"\"", ""},
      {"", ""},
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(DequoteText(QString::fromUtf8(Case.Text)), QString::fromUtf8(Case.Result)) << Case.Text;
}

TEST(TaskTime, WallDateTimesConvertBothWays)
{
  // 02:30 on this day is skipped by zones whose clocks go forward that night, yet WallDateTime
  // keeps it and DateTimeOfWall gives the same value back, so no zone is applied either way.
  const TDateTime Value = At(2025, 3, 30, 2, 30);
  EXPECT_EQ(WallDateTime(Value), QDateTime(QDate(2025, 3, 30), QTime(2, 30)));
  EXPECT_DOUBLE_EQ(DateTimeOfWall(WallDateTime(Value)), Value);
  // A NaN value gives an invalid QDateTime rather than some date.
  EXPECT_FALSE(WallDateTime(std::numeric_limits<double>::quiet_NaN()).isValid());
}

} // namespace

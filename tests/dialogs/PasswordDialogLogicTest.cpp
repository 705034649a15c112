#include "dialogs/NewPwdDlg.h"
#include "dialogs/PasswordQuality.h"
#include "dialogs/PwdDlg.h"
#include "dialogs/WinUtils.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace Qt::StringLiterals;

[[maybe_unused]] static void PrintTo(const QString& Text, std::ostream* Out)
{
  *Out << '"' << Text.toStdString() << '"';
}

[[maybe_unused]] static void PrintTo(const QPoint& Point, std::ostream* Out)
{
  *Out << '(' << Point.x() << ", " << Point.y() << ')';
}

TEST(WinUtils, FitRectToWorkAreaKeepsAScaledMargin)
{
  const QRect FullHd(0, 0, 1920, 1040);
  const QRect RightMonitor(1920, 0, 1280, 1024);
  struct TCase
  {
    const char* Name;
    QRect Rect;
    QRect Area;
    int Dpi;
    QPoint Expected;
  } const Cases[] = {
      {"inside", {100, 100, 400, 300}, FullHd, 96, {100, 100}},
      {"touching the right and bottom edges", {1520, 740, 400, 300}, FullHd, 96, {1520, 740}},
      {"crossing the right edge", {1800, 100, 400, 300}, FullHd, 96, {1470, 100}},
      {"crossing the right edge at 144 dpi", {1800, 100, 400, 300}, FullHd, 144, {1445, 100}},
      {"crossing the bottom", {100, 900, 400, 300}, FullHd, 96, {100, 690}},
      {"on the left and top edges", {0, 0, 400, 300}, FullHd, 96, {50, 50}},
      {"left of and above the area", {-10, -20, 400, 300}, FullHd, 96, {50, 50}},
      {"wider than the area", {0, 10, 3000, 100}, FullHd, 96, {50, 10}},
      {"left edge of a second monitor", {1900, 10, 300, 200}, RightMonitor, 96, {1970, 10}},
  };
  for (const TCase& Case : Cases)
    EXPECT_EQ(FitRectToWorkArea(Case.Area, Case.Dpi, Case.Rect), Case.Expected) << Case.Name;
}

TEST(WinUtils, ShortenTextToWidth)
{
  // Ten pixels per UTF-16 code unit: "..." is 30 pixels wide.
  const auto TextWidth = [](const QString& Text) { return int(Text.size()) * 10; };
  struct TCase
  {
    const char* Name;
    QString Text;
    int MaxWidth;
    QString Expected;
  } const Cases[] = {
      {"two characters at no width", u"ab"_s, 0, u"ab"_s},
      {"three characters at no width", u"abc"_s, 0, u"abc"_s},
      {"head and dots exactly as wide", u"abcdefgh"_s, 60, u"abc..."_s},
      // The head test comes first: even a text that fits is cut then.
      {"four characters that fit, narrow", u"abcd"_s, 50, u"abc..."_s},
      {"fits exactly", u"abcdefgh"_s, 80, u"abcdefgh"_s},
      {"cut until it fits", u"abcdefghij"_s, 80, u"abcde..."_s},
      {"cut down to the head", u"abcdefghij"_s, 61, u"abc..."_s},
      {"never half a surrogate pair", u"ab\U0001F600cdef"_s, 61, u"ab..."_s},
  };
  for (const TCase& Case : Cases)
    EXPECT_EQ(ShortenTextToWidth(Case.Text, TextWidth, Case.MaxWidth), Case.Expected) << Case.Name;
}

TEST(PwdDlg, KeyModesNeverLoseKeyLength)
{
  struct TCase
  {
    std::int32_t Entry;
    TEncDepth Depth;
    std::int32_t OnOk;
  } const Cases[] = {
      {-1, edAuto, 0}, {0, edAuto, 0}, {1, ed128, 1}, {2, ed256, 3}, {3, ed256, 3}, {4, edAuto, 0},
  };
  for (const TCase& Case : Cases) {
    EXPECT_EQ(EncDepthOfMode(Case.Entry), Case.Depth) << Case.Entry;
    EXPECT_EQ(EncModeOfDepth(EncDepthOfMode(Case.Entry)), Case.OnOk) << Case.Entry;
  }
}

TEST(NewPwdDlg, CheckNewPassword)
{
  struct TCase
  {
    const char* Name;
    QString Pwd, RepPwd;
    TNewPwdCheck Expected;
  } const Cases[] = {
      {"both empty", u""_s, u""_s, npAccepted},
      {"equal, minimum length", u"abcdefgh"_s, u"abcdefgh"_s, npAccepted},
      {"equal, too short", u"abcde"_s, u"abcde"_s, npTooShort},
      {"different, long enough", u"abcdefghi"_s, u"abcdefghX"_s, npMismatch},
      {"different, differing in case only", u"abcdefghi"_s, u"ABCDEFGHI"_s, npMismatch},
      {"first too short, second different", u"abc"_s, u"abcdefghij"_s, npTooShort},
      {"first empty, second typed", u""_s, u"abcdefgh"_s, npTooShort},
      {"second empty", u"abcdefghij"_s, u""_s, npMismatch},
  };
  for (const TCase& Case : Cases)
    EXPECT_EQ(CheckNewPassword(Case.Pwd, Case.RepPwd, 8), Case.Expected) << Case.Name;
}

TEST(NewPwdDlg, QualityBarPercentCountsBlanksForTheMinimumLength)
{
  // Blanks do not score, but they count for the minimum length.
  const QString Spaced = u"aB3$ xY7%"_s;
  ASSERT_GT(PasswordQuality(Spaced), 0);
  struct TCase
  {
    QString Pwd;
    std::int32_t MinLen;
    std::int32_t Expected;
  } const Cases[] = {
      {u""_s, 0, 0},
      {u"aB3$xY7%"_s, 9, 0},
      {Spaced, 9, PasswordQuality(Spaced)},
      {Spaced, 10, 0},
  };
  for (const TCase& Case : Cases)
    EXPECT_EQ(QualityBarPercent(Case.Pwd, Case.MinLen), Case.Expected) << Case.Pwd.toStdString();
}

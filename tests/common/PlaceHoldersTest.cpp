#include "common/PlaceHolders.h"

#include "common/WinApiUtils.h"

#include <QDir>
#include <QLocale>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace Qt::Literals::StringLiterals;

namespace {

QDateTime At(int Year, int Month, int Day, int Hour = 9, int Minute = 5, int Second = 7)
{
  return QDateTime(QDate(Year, Month, Day), QTime(Hour, Minute, Second));
}

class PlaceHoldersTest : public testing::Test
{
protected:
  void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
  void TearDown() override { QLocale::setDefault(QLocale::system()); }
};

TEST_F(PlaceHoldersTest, DatesAndTimes)
{
  const struct
  {
    const char* Text;
    QDateTime Now;
    const char* Expected;
  } Cases[] = {
    {"%date%_%time%", At(2026, 3, 4, 17, 8, 9), "2026-03-04_170809"},
    {"%Date%/%YEAR%-%month%-%dom%", At(2026, 3, 4), "2026-03-04/2026-03-04"},
    {"%hour%:%minute%", At(2026, 3, 4, 0, 1), "00:01"},
    {"%dow% %ldow% %dnw%", At(2026, 12, 13), "Sun Sunday 7"},
    {"%lmonth%", At(2026, 2, 1), "February"},
    {"%day% %week%", At(2026, 1, 1), "001 01"},
    {"%day%", At(2024, 12, 31), "366"},
    // ISO week-year: the last days of December can belong to week 1 of the
    // next year, the first days of January to the last week of the previous.
    {"%yaw%", At(2024, 12, 30), "2025-01"},
    {"%yaw%", At(2021, 1, 1), "2020-53"},
    {"%yaw% %week%", At(2026, 6, 15), "2026-25 25"},
    // The week of the month belongs to the month that holds its Thursday.
    {"%wom%", At(2026, 5, 1), "5"},   // Friday: its Thursday is 30 April
    {"%wom%", At(2026, 5, 7), "1"},   // the first Thursday of May
    {"%wom%", At(2026, 5, 31), "4"},  // Sunday: its Thursday is 28 May
    {"a%volume%b%mode%c%d#?%%w#?%%m#?%%v#?%", At(2026, 1, 1), "abc"},
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(ExpandDatePlaceholders(QString::fromUtf8(Case.Text), 0, Case.Now), QString::fromUtf8(Case.Expected))
      << Case.Text;
}

TEST_F(PlaceHoldersTest, Counters)
{
  const QDateTime Day40 = At(2026, 2, 9);  // day 40, ISO week 7, month 2
  const struct
  {
    const char* Text;
    int Counter;
    QDateTime Now;
    const char* Expected;
  } Cases[] = {
    {"%d#7%", 1, Day40, "5"},
    {"%D#7%", 1, Day40, "5"},
    {"%w#5%", 1, Day40, "2"},
    {"%m#12%", 1, At(2026, 3, 1), "03"},
    {"%d#100%", 1, At(2026, 1, 1), "001"},
    {"%v#10%", 12, Day40, "02"},
    {"%v#3%", 1, Day40, "1"},
    {"%v#3%", 3, Day40, "3"},
    {"%v#3%", 4, Day40, "1"},
    {"%v#-3%", 5, Day40, "2"},
    // Without a run counter no counter is expanded.
    {"%d#5%%w#5%%m#5%%v#5%", 0, Day40, "%d#5%%w#5%%m#5%%v#5%"},
    {"%v#5%", -1, Day40, "%v#5%"},
    // Only the first counter text of a kind is expanded, all its copies.
    {"%v#3%-%v#3%-%v#4%", 4, Day40, "1-1-%v#4%"},
    {"x%d#0%y", 1, Day40, "xy"},
    {"x%d#ab%y", 1, Day40, "xy"},
    {"x%d#%y", 1, Day40, "xy"},
    {"backup%d#5", 1, Day40, "backup%d#5"},
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(ExpandDatePlaceholders(QString::fromUtf8(Case.Text), Case.Counter, Case.Now),
              QString::fromUtf8(Case.Expected))
      << Case.Text << " with " << Case.Counter;
}

TEST_F(PlaceHoldersTest, UserAndComputer)
{
  const QDateTime Now = At(2026, 1, 1);
  EXPECT_EQ(ExpandDatePlaceholders(u"%user%/x@%Computer%"_s, 0, Now), CurrentUserName() + u"/x@"_s + ThisComputerName());
  EXPECT_EQ(ExpandDatePlaceholders(u"%username%"_s, 0, Now), CurrentUserName());
  EXPECT_EQ(ExpandPathPlaceholders(u"%username%@%computername%"_s), CurrentUserName() + u'@' + ThisComputerName());
  // The path expansion removes %user% and %computer%; the path stays relative.
  EXPECT_EQ(ExpandPathPlaceholders(u"%user%/x"_s), u"x"_s);
  EXPECT_EQ(ExpandPathPlaceholders(u"a%computer%b"_s), u"ab"_s);
}

TEST_F(PlaceHoldersTest, Folders)
{
  const QString Home = QDir::homePath();
  const QString Config = qEnvironmentVariable("XDG_CONFIG_HOME");
  const QString Data = qEnvironmentVariable("XDG_DATA_HOME");
  const struct
  {
    QString Path, Expected;
  } Cases[] = {
    {u"%perspath%/x"_s, Home + u"/Documents/x"_s},
    {u"%APPPATH%/Keldra6"_s, Config + u"/Keldra6"_s},
    {u"%appdata%|%localappdata%"_s, Config + u'|' + Data},
    {u"%profile%|%userprofile%"_s, Home + u'|' + Home},
    {u"%desktop%"_s, Home + u"/Desktop"_s},
    {u""_s, u""_s},
    {u"/plain/path"_s, u"/plain/path"_s},
    // Windows-only folders stay unexpanded unless the environment names them.
    {u"%progfiles%/App"_s, u"%progfiles%/App"_s},
    {u"%programfiles(x86)%/App"_s, u"%programfiles(x86)%/App"_s},
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(ExpandPathPlaceholders(Case.Path), Case.Expected) << Case.Path.toStdString();

  setenv("ProgramFiles", "/opt/windows/Program Files/", 1);
  EXPECT_EQ(ExpandPathPlaceholders(u"%PROGFILES%/App"_s), u"/opt/windows/Program Files/App"_s);
  unsetenv("ProgramFiles");
}

TEST(PlaceHolders, DropUnresolvedPathParts)
{
  const struct
  {
    const char* Path;
    const char* Expected;
  } Cases[] = {
    {"/backup/%date%/mail", "/backup/"},
    {"%apppath%/backup", ""},
    {"/data", "/data"},
    {"/data/%x", "/data/"},
    {"rel/dir%/x", "rel/"},
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(DropUnresolvedPathParts(QString::fromUtf8(Case.Path)), QString::fromUtf8(Case.Expected)) << Case.Path;
}

} // namespace

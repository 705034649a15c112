#include "dialogs/PasswordQuality.h"

#include <gtest/gtest.h>

namespace {

// Ninety different characters outside the Latin letters and digits: all
// symbols, so the raw score runs far past its ceiling.
QString LongSymbolPassword()
{
  QString Text;
  for (char16_t Ch = 0x100; Ch < 0x100 + 90; ++Ch)
    Text += QChar(Ch);
  return Text;
}

} // namespace

TEST(PasswordQuality, Scores)
{
  struct TCase
  {
    const char* Name;
    QString Pwd;
    std::int32_t Quality;
  } const Cases[] = {
      {"empty", QString(), 0},
      {"eight equal letters", QStringLiteral("aaaaaaaa"), 0},
      {"eight ascending digits", QStringLiteral("01234567"), 0},
      // Raw 10: 32, minus 8 for letters only, minus 14 for seven letters that
      // follow a letter (the first one follows nothing).
      {"eight different letters", QStringLiteral("qwmzpkvt"), 9},
      {"blanks ignored", QStringLiteral(" qw mz pk vt "), 9},
      // Raw 134.
      {"all classes three times", QStringLiteral("aB3!cD4@eF5#"), 74},
      {"one letter", QStringLiteral("e"), 2},
      {"one accented letter is a symbol", QStringLiteral("\u00E9"), 9},
      {"backward run in upper case", QStringLiteral("ZYX"), 1},
      {"no run", QStringLiteral("ZYA"), 4},
      {"backward symbol run", QStringLiteral("~}{"), 25},
      {"symbols without run", QStringLiteral("~{}"), 27},
      {"ceiling", LongSymbolPassword(), 99},
  };
  for (const TCase& Case : Cases)
    EXPECT_EQ(PasswordQuality(Case.Pwd), Case.Quality) << Case.Name;
}

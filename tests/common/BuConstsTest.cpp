#include "common/BuConsts.h"

#include <gtest/gtest.h>

TEST(BuConsts, DateTimeFormatsFollowTheLocale)
{
  struct TCase
  {
    const char* Locale;
    const char* TimePicker;
    const char* ShortTime;
    const char* LongTime;
    const char* DatePicker;
  } const Cases[] = {
      {"en_US", "hh:mm tt", "hh:nn am/pm", "hh:nn:ss am/pm", "MM/dd/yyyy"},
      {"de_DE", "HH:mm", "hh:nn", "hh:nn:ss", "dd.MM.yyyy"},
      {"en_AU", "hh:mm tt", "hh:nn am/pm", "hh:nn:ss am/pm", "dd.MM.yyyy"},
      {"sv_SE", "HH:mm", "hh:nn", "hh:nn:ss", "yyyy-MM-dd"},
      {"ja_JP", "HH:mm", "hh:nn", "hh:nn:ss", "yyyy-MM-dd"},
  };
  for (const TCase& Case : Cases) {
    SetDateTimeFormatsFromLocale(QLocale(QLatin1String(Case.Locale)));
    EXPECT_EQ(TimePickerFormat, QLatin1String(Case.TimePicker)) << Case.Locale;
    EXPECT_EQ(ShortTimeFormatText, QLatin1String(Case.ShortTime)) << Case.Locale;
    EXPECT_EQ(LongTimeFormatText, QLatin1String(Case.LongTime)) << Case.Locale;
    EXPECT_EQ(DatePickerFormat, QLatin1String(Case.DatePicker)) << Case.Locale;
    EXPECT_EQ(DateFormatText, DatePickerFormat) << Case.Locale;
  }
}

TEST(BuConsts, ByteSetBitsFollowTheOrdinals)
{
  // Stored settings hold the set as the byte with bit N for ordinal N.
  TWindowActions Actions;
  Actions.Include(waChangeSize);
  Actions.Include(waToolTips);
  EXPECT_EQ(Actions.Bits, 0x06);
  Actions.Exclude(waChangeSize);
  EXPECT_FALSE(Actions.Contains(waChangeSize));
  EXPECT_TRUE(Actions.Contains(waToolTips));

  TFontStyles Styles;
  Styles.Bits = 0x09;
  EXPECT_TRUE(Styles.Contains(fsBold));
  EXPECT_FALSE(Styles.Contains(fsItalic));
  EXPECT_TRUE(Styles.Contains(fsStrikeOut));
}

// The words of "/end:" and "/suspend:", as KeldraStarter and KeldraMail take
// them: a leading part of a word picks the first word it begins, in order.
TEST(BuConsts, EndAndSuspendWords)
{
  const struct
  {
    const char* Value;
    bool Known;
    TDownMode Mode;
    bool Locks;
  } EndCases[] = {
      {"shutdown", true, dmShutdown, false}, {"", true, dmShutdown, false},
      {"l", true, dmShutdown, true},         {"lockdown", true, dmShutdown, true},
      {"logo", true, dmLogOff, false},       {"RESTART", true, dmRestart, false},
      {"p", true, dmPowerOff, false},        {"shutdowns", false, dmIdleOff, false},
      {"hybrid", false, dmIdleOff, false},
  };
  for (const auto& Case : EndCases) {
    SCOPED_TRACE(Case.Value);
    TDownMode Mode = dmIdleOff;
    bool Locks = false;
    EXPECT_EQ(EndOptionMode(QString::fromLatin1(Case.Value), Mode, &Locks), Case.Known);
    EXPECT_EQ(Mode, Case.Mode);
    EXPECT_EQ(Locks, Case.Locks);
  }

  const struct
  {
    const char* Value;
    bool Known;
    TSuspendMode Mode;
  } SuspendCases[] = {{"standby", true, smStandby},
                      {"", true, smStandby},
                      {"h", true, smHibernate},
                      {"sleep", false, smNone}};
  for (const auto& Case : SuspendCases) {
    SCOPED_TRACE(Case.Value);
    TSuspendMode Mode = smNone;
    EXPECT_EQ(SuspendOptionMode(QString::fromLatin1(Case.Value), Mode), Case.Known);
    EXPECT_EQ(Mode, Case.Mode);
  }
}

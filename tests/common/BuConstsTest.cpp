#include "common/BuConsts.h"

#include "common/WinApiUtils.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/utsname.h>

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

// The system flags are the system's, whatever the program is built for: a
// 32-bit program on a 64-bit kernel is on a 64-bit system, though not
// natively.
TEST(BuConsts, SixtyFourBitFlagsComeFromTheSystem)
{
  utsname Name;
  ASSERT_EQ(uname(&Name), 0);
  const std::string Machine = Name.machine;
  const bool System64 = Machine.find("64") != std::string::npos || Machine == "s390x";
  EXPECT_EQ(Is64BitWindows, System64) << Machine;
  EXPECT_EQ(Is64BitWindows, IsWindows64Bit());
  EXPECT_EQ(IsNative64Bit, System64 && sizeof(void*) == 8) << Machine;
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
// them: a leading part of a word picks the first word it begins, in order;
// another word changes nothing.
TEST(BuConsts, EndAndSuspendWords)
{
  const struct
  {
    bool End; // the value of "/end:", else of "/suspend:"
    const char* Value;
    bool Known;
    int Mode; // what the mode is afterwards
    bool Locks;
  } Cases[] = {
      {true, "shutdown", true, dmShutdown, false}, {true, "", true, dmShutdown, false},
      {true, "l", true, dmShutdown, true},         {true, "lockdown", true, dmShutdown, true},
      {true, "logo", true, dmLogOff, false},       {true, "RESTART", true, dmRestart, false},
      {true, "p", true, dmPowerOff, false},        {true, "shutdowns", false, dmIdleOff, false},
      {true, "hybrid", false, dmIdleOff, false},   {false, "standby", true, smStandby, false},
      {false, "", true, smStandby, false},         {false, "h", true, smHibernate, false},
      {false, "sleep", false, smNone, false},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Value);
    const QString Value = QString::fromLatin1(Case.Value);
    TDownMode Down = dmIdleOff;
    TSuspendMode Suspend = smNone;
    bool Locks = false;
    const bool Known = Case.End ? EndOptionMode(Value, Down, &Locks) : SuspendOptionMode(Value, Suspend);
    EXPECT_EQ(Known, Case.Known);
    EXPECT_EQ(Case.End ? int(Down) : int(Suspend), Case.Mode);
    EXPECT_EQ(Locks, Case.Locks);
  }
}

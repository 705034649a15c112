// The rules of a device backup that need no device: time slot, destination
// placeholders, overwrite test, names of the copies, lines and shortcut names.
// The tests run in UTC (the shared test main).

#include "device/core/DeviceRules.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace Qt::StringLiterals;

// 100 ns steps since 1601 of a UTC date-time.
TFileTime At(const char* IsoUtc)
{
  // Qt::ISODate reads the trailing Z as UTC, so each case names one exact instant whatever the
  // local zone.
  const QDateTime Time = QDateTime::fromString(QString::fromLatin1(IsoUtc), Qt::ISODate);
  EXPECT_TRUE(Time.isValid()) << IsoUtc;
  // Milliseconds times 10000 give 100 ns steps since 1970, and the constant adds the steps from
  // 1601 to 1970, so 1970-01-01T00:00:00Z yields just the constant.
  return TFileTime(Time.toMSecsSinceEpoch() * 10000 + 116444736000000000);
}

TEST(DeviceRules, TimeSlotModesCompareInOneZone)
{
  // A fixed today, passed to both DefaultTimePeriod and PassesTimeSlot, keeps every outcome
  // independent of the clock.
  const QDate Today(2024, 3, 20);
  TTimePeriod Period = DefaultTimePeriod(Today);
  EXPECT_EQ(Period.Dat1, QDate(2023, 3, 20));
  EXPECT_EQ(Period.DayTime, QTime(6, 0));
  Period.Dat1 = QDate(2024, 3, 10);
  Period.Dat2 = QDate(2024, 3, 10);
  Period.DayTime = QTime(8, 30);
  // With today 2024-03-20 and Days 7, the last-days border falls on 2024-03-13 00:00.
  Period.Days = 7;
  // Each pair of cases sits one second on either side of a border. tmNewer keeps Dat1 itself and
  // tmOlder only what lies before it. tmSpan runs to 23:59:59 of Dat2, tmToday covers today from
  // DayTime on, tmLastDays starts at 03-13, and tmPrevDays ends before it.
  const struct
  {
    TTimeMode Mode;
    const char* Time;
    bool Passes;
  } Cases[] = {
      {tmAll, "1990-01-01T00:00:00Z", true},      {tmNewer, "2024-03-10T00:00:00Z", true},
      {tmNewer, "2024-03-09T23:59:59Z", false},   {tmOlder, "2024-03-09T23:59:59Z", true},
      {tmOlder, "2024-03-10T00:00:00Z", false},   {tmSpan, "2024-03-10T23:59:00Z", true},
      {tmSpan, "2024-03-11T00:00:00Z", false},    {tmSpan, "2024-03-09T23:59:59Z", false},
      {tmToday, "2024-03-20T08:30:00Z", true},    {tmToday, "2024-03-20T08:29:59Z", false},
      {tmLastDays, "2024-03-13T00:00:00Z", true}, {tmLastDays, "2024-03-12T23:59:59Z", false},
      {tmPrevDays, "2024-03-12T23:59:59Z", true}, {tmPrevDays, "2024-03-13T00:00:00Z", false},
      {tmUpdate, "2024-03-13T00:00:00Z", false},
  };
  for (const auto& Case : Cases) {
    Period.Mode = Case.Mode;
    // The mode is printed as an int so that a failing row can be told apart.
    EXPECT_EQ(PassesTimeSlot(Period, At(Case.Time), Today), Case.Passes)
        << int(Case.Mode) << ' ' << Case.Time;
    // A file without a time passes: it is copied when its copy is missing.
    EXPECT_TRUE(PassesTimeSlot(Period, ZeroFileTime(), Today));
  }
  // Seven and -1 both fall back to tmAll.
  EXPECT_EQ(TimeModeOf(6), tmPrevDays);
  EXPECT_EQ(TimeModeOf(7), tmAll);
  EXPECT_EQ(TimeModeOf(-1), tmAll);
}

TEST(DeviceRules, DestinationPlaceholders)
{
  // English names are needed for %lmonth% and %ldow%, and the C locale is set again at the end so
  // that later tests see it.
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  // Placeholder names match in any case, as %DATE% and %Year% show. %day% is the day of the year
  // in three digits (31+29+10 = 070 for 2024-03-10), %dnw% counts Sunday as 7, and unknown names
  // such as %unknown% or %time% stay as written.
  const struct
  {
    const char* Text;
    const char* Date;
    // The %wom% values follow the month holding the week's Thursday. 2024-03-01, a Friday, lies in
    // the week of Thursday 2024-02-29, February's fifth, hence 5. %yaw% gives the ISO year and
    // week in the same way, so 2027-01-01 is 2026-53.
    const char* Expected;
  } Cases[] = {
      {"/b/%device%/%date%", "2024-03-10", "/b/Test Phone/2024-03-10"},
      {"/b/%DATE%_%Year%-%month%-%dom%", "2024-03-10", "/b/2024-03-10_2024-03-10"},
      {"%dow% %ldow% %dnw% %day% %week%", "2024-03-10", "Sun Sunday 7 070 10"},
      {"%lmonth%", "2024-09-01", "September"},
      {"%wom%", "2024-03-31", "4"},
      {"%wom%", "2024-03-01", "5"},
      {"%wom%", "2024-04-30", "1"},
      {"%yaw%", "2027-01-01", "2026-53"},
      {"%yaw%", "2024-12-30", "2025-01"},
      {"/b/%unknown%/%time%", "2024-03-10", "/b/%unknown%/%time%"},
      {"/plain", "2024-03-10", "/plain"},
  };
  for (const auto& Case : Cases) {
    // The case's date at noon; only the date part reaches these placeholders.
    const QDateTime Now(QDate::fromString(QString::fromLatin1(Case.Date), Qt::ISODate), QTime(12, 0));
    EXPECT_EQ(ExpandDestinationPlaceholders(QString::fromLatin1(Case.Text), u"Test Phone"_s, Now),
              QString::fromLatin1(Case.Expected))
        << Case.Text << ' ' << Case.Date;
  }
  // A device name is one safe component, whatever it holds.
  EXPECT_EQ(ExpandDestinationPlaceholders(u"/b/%device%"_s, u"../../x"_s, QDateTime::currentDateTime()),
            u"/b/.._.._x"_s);
  EXPECT_EQ(ExpandDestinationPlaceholders(u"/b/%device%/y"_s, u".."_s, QDateTime::currentDateTime()),
            u"/b/%2E%2E/y"_s);
  QLocale::setDefault(QLocale::c());
}

TEST(DeviceRules, OverwriteChoices)
{
  const TFileTime T = At("2024-03-10T12:00:00Z");
  // One second in 100 ns steps.
  const TFileTime Second = 10000000;
  // Times compare in whole seconds, so a device half a second newer counts as the same. With
  // Coarse, as on FAT, a 2 s gap is still the same and 3 s is older. A zero device time never
  // replaces an existing copy under ocWhenOlder, yet a missing target is copied under every
  // choice.
  const struct
  {
    const char* Name;
    int Choice;
    bool Exists;
    TFileTime Target;
    TFileTime Device;
    bool Coarse;
    bool Copy;
  } Cases[] = {
      {"missing target, older", ocWhenOlder, false, 0, T, false, true},
      {"older target", ocWhenOlder, true, T - Second, T, false, true},
      {"same time", ocWhenOlder, true, T, T, false, false},
      {"same second", ocWhenOlder, true, T, T + Second / 2, false, false},
      {"newer target", ocWhenOlder, true, T + Second, T, false, false},
      {"FAT: 2 s are the same", ocWhenOlder, true, T - 2 * Second, T, true, false},
      {"FAT: 3 s are older", ocWhenOlder, true, T - 3 * Second, T, true, true},
      {"unknown device time", ocWhenOlder, true, T, ZeroFileTime(), false, false},
      {"unknown time, missing target", ocWhenOlder, false, 0, ZeroFileTime(), false, true},
      {"all, newer target", ocAll, true, T + Second, T, false, true},
      {"all, unknown time", ocAll, true, T, ZeroFileTime(), false, true},
      {"none, existing", ocNone, true, T - Second, T, false, false},
      {"none, missing", ocNone, false, 0, T, false, true},
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(ShouldCopy(Case.Choice, Case.Exists, Case.Target, Case.Device, Case.Coarse), Case.Copy)
        << Case.Name;
}

TEST(DeviceRules, NamesOfTheCopies)
{
  const QStringList NoComp = DefaultNoCompressTypes();
  EXPECT_EQ(NoComp.size(), 36);
  // Normalising lowercases, trims, drops duplicates and sorts, so " " joins "" as the one empty
  // type.
  EXPECT_EQ(NormalisedTypes(NoComp), NoComp) << "kept sorted";
  // An empty type is that of files without an extension.
  EXPECT_EQ(NormalisedTypes({u"ZIP"_s, u" jpg"_s, u"zip"_s, u""_s, u" "_s}),
            (QStringList{u""_s, u"jpg"_s, u"zip"_s}));
  // Compression adds ".gz" and deflates unless the extension, compared ignoring case, is in
  // NoComp. As a zip the suffix is ".zip" in each case here, but a listed type is stored, not
  // deflated.
  const struct
  {
    const char* Name;
    bool Compress;
    bool AsZip;
    const char* Suffix;
    bool Deflate;
  } Cases[] = {
      {"a.txt", false, false, "", false},   {"a.txt", true, false, ".gz", true},
      {"a.txt", true, true, ".zip", true},  {"a.JPG", true, false, "", false},
      {"a.jpg", true, true, ".zip", false}, // a stored entry
      {"noext", true, false, ".gz", true},
  };
  for (const auto& Case : Cases) {
    const TTargetKind Kind = TargetKindOf(QString::fromLatin1(Case.Name), Case.Compress, Case.AsZip, NoComp);
    EXPECT_EQ(Kind.Suffix, QString::fromLatin1(Case.Suffix)) << Case.Name << Case.Compress << Case.AsZip;
    EXPECT_EQ(Kind.Deflate, Case.Deflate) << Case.Name << Case.Compress << Case.AsZip;
  }
  // With the empty type, files without an extension stay as they are.
  const QStringList WithEmpty = NormalisedTypes(NoComp + QStringList{QString()});
  // An empty entry matches names without an extension, so noext is no longer deflated while a.txt
  // still is.
  EXPECT_FALSE(TargetKindOf(u"noext"_s, true, false, WithEmpty).Deflate);
  EXPECT_TRUE(TargetKindOf(u"a.txt"_s, true, false, WithEmpty).Deflate);
}

TEST(DeviceRules, LinesAndNames)
{
  // The line is indented by the given count of spaces.
  EXPECT_EQ(ProgressLine(u"x"_s, 4), u"    x"_s);
  EXPECT_EQ(FilesCopiedText(0), u"No files copied"_s);
  EXPECT_EQ(FilesCopiedText(1), u"1 file copied"_s);
  EXPECT_EQ(FilesCopiedText(12), u"12 files copied"_s);
  EXPECT_EQ(DevicesFoundText(2), u"2 portable devices found"_s);
  EXPECT_EQ(ObjectCountLine(30), u"    30 objects found"_s);
  // A control character becomes \x and two upper-case hex digits, so a name cannot break a log
  // line.
  EXPECT_EQ(LogName(u"a\nb\x01"_s), u"a\\x0Ab\\x01"_s);
  EXPECT_EQ(FilterDescription(0, u"*.jpg"_s), u"All files"_s);
  EXPECT_EQ(FilterDescription(1, u"*.jpg"_s), u"only *.jpg"_s);
  EXPECT_EQ(FilterDescription(2, u"*.jpg"_s), u"all except *.jpg"_s);
  const QDateTime Start(QDate(2024, 3, 10), QTime(10, 0, 0));
  // 3725 s is 1 h, 2 min and 5 s, and hours go past 24 unwrapped, as 100:00:00 shows.
  EXPECT_EQ(ElapsedText(Start, Start.addSecs(3725)), u"01:02:05"_s);
  EXPECT_EQ(ElapsedText(Start, Start.addSecs(100 * 3600)), u"100:00:00"_s);
  EXPECT_EQ(RunSeparatorLine(), QString(25, u'='));
  EXPECT_TRUE(RunStartLine(Start, u"/jobs/Phone.dbj"_s).startsWith(u"==> Start: "_s));
  EXPECT_TRUE(RunStartLine(Start, u"/jobs/Phone.dbj"_s).endsWith(u" - Backup task: Phone.dbj"_s));
  EXPECT_TRUE(RunFinishedLine(Start, Start.addSecs(65)).endsWith(u" (00:01:05)"_s));
  // The log name is db- plus the job's base name without .dbj, inside the given folder.
  EXPECT_EQ(RunLogName(u"/s/"_s, u"/jobs/Phone.dbj"_s), u"/s/db-Phone.log"_s);
  // Only the last suffix is dropped, so my.phone keeps its inner dot.
  EXPECT_EQ(ShortcutName(u"/jobs/my.phone.dbj"_s), u"Keldra-KeldraDevice-my.phone"_s);
  EXPECT_EQ(ShortcutFile(u"/d"_s, u"/jobs/my.phone.dbj"_s), u"/d/Keldra-KeldraDevice-my.phone.desktop"_s);
  // A path with a space stays one argument, followed by -f.
  EXPECT_EQ(ShortcutArguments(u"/jobs/a b.dbj"_s), (QStringList{u"/jobs/a b.dbj"_s, u"-f"_s}));
  // With no program folder the icon is the theme name phone.
  EXPECT_EQ(ShortcutIcon(QString()), u"phone"_s);
  // The suite's device task icon where the program finds it (a build tree).
  QTemporaryDir Build;
  ASSERT_TRUE(QDir().mkpath(Build.filePath(u"icons"_s)));
  QFile Icon(Build.filePath(u"icons/keldra-device-task.svg"_s));
  ASSERT_TRUE(Icon.open(QIODevice::WriteOnly));
  Icon.close();
  // From the program folder Build/bin/ the icon is found in icons beside bin; bin need not exist,
  // and an empty file is enough.
  EXPECT_EQ(ShortcutIcon(Build.filePath(u"bin/"_s)), Icon.fileName());
}

} // namespace

// KeldraWatchdog.ini and the values taken from the main program's Keldra.ini.

#include "watchdog/core/WatchdogSettings.h"

#include "common/IniFileUtils.h"
#include "common/TextEncoding.h"
#include "common/TaskPaths.h"
#include "tests/support/TestSupport.h"
#include "tests/watchdog/core/WatchdogTestSupport.h"
#include "watchdog/core/WatchdogRules.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace Qt::StringLiterals;

TEST(WatchdogSettings, ARoundTripKeepsEverythingAndTheFileIsTheSuitesFormat)
{
  QTemporaryDir Temp;
  const QString Name = Temp.filePath(u"KeldraWatchdog.ini"_s);
  // The file already holds a Global and an Other section; the save below drops Global but leaves
  // the unrelated Other section and its key as they were.
  WriteIni(Name, {{u"Global"_s, u"Old"_s, u"1"_s}, {u"Other"_s, u"Kept"_s, u"yes"_s}});
  TWatchdogSettings S = DefaultWatchdogSettings(u"/home/u/Documents"_s);
  // The default job folder is the given documents folder with "Keldra/" added, and the default
  // interval is 1800.
  EXPECT_EQ(S.JobDir, u"/home/u/Documents/Keldra/"_s);
  EXPECT_EQ(S.Interval, 1800);
  // The comma operator makes these four assignments one statement.
  S.Top = 10, S.Left = 20, S.Height = 500, S.Width = 700;
  S.Interval = -1;
  S.SysTray = S.WriteLog = true;
  S.Monitors = {
      {u"/t/a.buj"_s, u"/d/a"_s, 2, true, {u"Report.txt"_s, u"report.txt"_s, u"Sub/x y.doc"_s}},
      {u"/t/b.buj"_s, u"/d/b"_s, 0, false, {u"line\nend"_s, u"ok"_s, DecodeFileName("caf\xE9 100%")}},
      // Blanks and control characters at the ends of a name, which the
      // reader would trim.
      {u"/t/c.buj"_s,
       u"/d/c"_s,
       0,
       true,
       {u" lead"_s, u"trail "_s, u"\tboth \x01"_s, u" "_s, u"Sub/end "_s}}};
  // The copies taken while their files were being written, whatever their
  // names hold.
  S.Monitors[0].TakenOpen = {u"/b/d/a/log.txt"_s, u"/b/d/a/line\nend "_s};
  // The names given to copies, byte for byte.
  S.Monitors[0].Given = {{u"read.txt"_s, u"read (2).txt"_s},
                         {u"docs"_s, u"docs (2)"_s},
                         {DecodeFileName("Sub/n\xFF:.txt"), u"n__.txt"_s},
                         {u"blank "_s, u"blank_"_s}};
  // The test expects an empty string back from a save that succeeds.
  ASSERT_EQ(SaveWatchdogSettings(Name, S), QString());

  const QByteArray Bytes = ReadFileBytes(Name);
  // The saved file is UTF-16LE and begins with the bytes FF FE.
  EXPECT_TRUE(Bytes.startsWith("\xFF\xFE")) << "UTF-16LE with byte-order mark";
  const TUnicodeIniFile Ini = TUnicodeIniFile::CreateForRead(Name);
  EXPECT_FALSE(Ini.SectionExists(u"Global"_s));
  EXPECT_EQ(Ini.ReadString(u"Other"_s, u"Kept"_s, QString()), u"yes"_s);
  // Monitor sections are numbered from zero with two digits and their files with three, so the
  // third file of the first monitor is Monitor00/File002.
  EXPECT_EQ(Ini.ReadString(u"Monitor00"_s, u"File002"_s, QString()), u"Sub/x y.doc"_s);
  // Names the file cannot hold as they are keep their bytes, escaped.
  EXPECT_EQ(Ini.ReadInteger(u"Monitor01"_s, u"Count"_s, -1), 3);
  // A stored name gets a leading "/" and is percent-escaped, so the line end in "line\nend"
  // becomes %0A.
  EXPECT_EQ(Ini.ReadString(u"Monitor01"_s, u"File000"_s, QString()), u"/line%0Aend"_s);
  // The % in the name is escaped too, as %25, and so is the space, as %20.
  EXPECT_EQ(Ini.ReadString(u"Monitor01"_s, u"File002"_s, QString()), u"/caf%E9%20100%25"_s);

  // The stored JobDir comes back, not one derived from "/x".
  const TWatchdogSettings R = LoadWatchdogSettings(Name, u"/x"_s);
  EXPECT_EQ(R.Top, 10);
  EXPECT_EQ(R.Width, 700);
  EXPECT_EQ(R.JobDir, S.JobDir);
  EXPECT_EQ(R.Interval, -1);
  EXPECT_TRUE(R.SysTray);
  EXPECT_TRUE(R.WriteLog);
  ASSERT_EQ(R.Monitors.size(), 3u);
  EXPECT_EQ(R.Monitors[0].BackupTask, u"/t/a.buj"_s);
  EXPECT_EQ(R.Monitors[0].RetainBak, 2);
  EXPECT_EQ(R.Monitors[0].Files, S.Monitors[0].Files);
  EXPECT_EQ(R.Monitors[0].TakenOpen, S.Monitors[0].TakenOpen);
  EXPECT_EQ(R.Monitors[0].Given, S.Monitors[0].Given);
  // Given and TakenOpen were set only on the first monitor, so the second reads both back empty.
  EXPECT_TRUE(R.Monitors[1].Given.isEmpty());
  EXPECT_TRUE(R.Monitors[1].TakenOpen.isEmpty());
  EXPECT_FALSE(R.Monitors[1].Enabled);
  EXPECT_EQ(R.Monitors[1].Files, S.Monitors[1].Files);
  // Blanks and control characters at the ends of these names survive because they are escaped, for
  // example "trail " stored as "/trail%20".
  EXPECT_EQ(R.Monitors[2].Files, S.Monitors[2].Files);
  EXPECT_EQ(Ini.ReadString(u"Monitor02"_s, u"File001"_s, QString()), u"/trail%20"_s);

  // A value that only looks escaped is a name outside the folder, as before.
  WriteIni(Name, {{u"Config"_s, u"Count"_s, u"1"_s},
                  {u"Monitor00"_s, u"BackupTask"_s, u"/t/a.buj"_s},
                  {u"Monitor00"_s, u"Count"_s, u"2"_s},
                  {u"Monitor00"_s, u"File000"_s, u"/etc/passwd"_s},
                  {u"Monitor00"_s, u"File001"_s, u"/%2E%2E%2Fx"_s},
                  {u"Monitor00"_s, u"GivenCount"_s, u"4"_s},
                  {u"Monitor00"_s, u"GivenFor000"_s, u"a.txt"_s},
                  {u"Monitor00"_s, u"GivenAs000"_s, u"../../etc"_s},
                  {u"Monitor00"_s, u"GivenFor001"_s, u"b.txt"_s},
                  {u"Monitor00"_s, u"GivenAs001"_s, u".."_s},
                  {u"Monitor00"_s, u"GivenFor002"_s, u"../c.txt"_s},
                  {u"Monitor00"_s, u"GivenAs002"_s, u"c (2).txt"_s},
                  {u"Monitor00"_s, u"GivenFor003"_s, u"d.txt"_s},
                  {u"Monitor00"_s, u"GivenAs003"_s, u"d (2).txt"_s}});
  const TMonitorSettings M = LoadWatchdogSettings(Name, u"/x"_s).Monitors[0];
  const QStringList& Read = M.Files;
  // Neither value is unescaped: both come back exactly as written.
  EXPECT_EQ(Read, QStringList({u"/etc/passwd"_s, u"/%2E%2E%2Fx"_s}));
  // IsSafePendingName rejects each of the two, so neither is taken as a name inside the watched
  // folder.
  EXPECT_TRUE(std::none_of(Read.begin(), Read.end(), IsSafePendingName));
  // A name given is one name in the copy's folder, of a name in the folder.
  EXPECT_EQ(M.Given, (TGivenNames{{u"d.txt"_s, u"d (2).txt"_s}}));
}

// Thirty sections are written, but only the first 25 count, and Monitor03 has an empty BackupTask
// and is skipped, which leaves 24.
TEST(WatchdogSettings, AtMost25MonitorsAreReadAndEmptyOnesSkipped)
{
  QTemporaryDir Temp;
  const QString Name = Temp.filePath(u"KeldraWatchdog.ini"_s);
  QList<TIniValue> Values{{u"Config"_s, u"Count"_s, u"30"_s}};
  for (int I = 0; I < 30; ++I)
    Values.append(
        {u"Monitor%1"_s.arg(I, 2, 10, QChar(u'0')), u"BackupTask"_s, I == 3 ? QString() : u"/t.buj"_s});
  WriteIni(Name, Values);
  EXPECT_EQ(LoadWatchdogSettings(Name, u"/x"_s).Monitors.size(), 24u);
  // A missing file loads as no monitors.
  EXPECT_EQ(LoadWatchdogSettings(Temp.filePath(u"missing.ini"_s), u"/x"_s).Monitors.size(), 0u);
}

// A count of pending files beyond those the file holds reads as them; the
// older copies to keep, at most what the window offers.
TEST(WatchdogSettings, CountsAreBoundedByTheFileAndTheWindow)
{
  QTemporaryDir Temp;
  const QString Name = Temp.filePath(u"KeldraWatchdog.ini"_s);
  // Every count is INT_MAX, the largest 32-bit int.
  WriteIni(Name, {{u"Config"_s, u"Count"_s, u"2147483647"_s},
                  {u"Monitor00"_s, u"BackupTask"_s, u"/t.buj"_s},
                  {u"Monitor00"_s, u"Count"_s, u"2147483647"_s},
                  {u"Monitor00"_s, u"File000"_s, u"a.txt"_s},
                  {u"Monitor00"_s, u"RetainBak"_s, u"2147483647"_s}});
  const TWatchdogSettings S = LoadWatchdogSettings(Name, u"/x"_s);
  ASSERT_EQ(S.Monitors.size(), 1u);
  // Only the File000 key exists, so the huge Count yields one file.
  EXPECT_EQ(S.Monitors[0].Files, QStringList{u"a.txt"_s});
  // RetainBak is cut down to MaxRetainBak.
  EXPECT_EQ(S.Monitors[0].RetainBak, MaxRetainBak);
}

TEST(WatchdogSettings, TheMainProgramsValuesAndTheirDefaults)
{
  QTemporaryDir Temp;
  const QString KeldraIni = Temp.filePath(u"Keldra.ini"_s);
  const QString Settings = Temp.path() + u'/';
  // There is no Keldra.ini yet.
  TMainProgramValues V = ReadMainProgramValues(KeldraIni, Settings);
  EXPECT_EQ(V.DriveId, DefaultDriveId());
  // With no file, NoCompress stays empty and LogDir falls back to the settings folder.
  EXPECT_EQ(V.NoCompress, QString());
  EXPECT_EQ(V.LogDir, Settings);

  WriteIni(KeldraIni, {{u"Config"_s, u"NoCompress"_s, u"ZIP,abc"_s},
                       {u"Config"_s, u"DriveId"_s, u"Disk?"_s},
                       {u"Config"_s, u"ProtDir"_s, Temp.path()}});
  V = ReadMainProgramValues(KeldraIni, Settings);
  // DriveId is taken as written, "?" and all.
  EXPECT_EQ(V.DriveId, u"Disk?"_s);
  EXPECT_EQ(V.LogDir, Temp.path());
  // The file's "ZIP,abc" is merged with the 36 built-in types: ZIP matches zip without regard to
  // case, so only abc is added, giving 37, and the list is sorted without case, so 7z comes first
  // and abc second.
  const QStringList Types = V.NoCompress.split(u',');
  EXPECT_EQ(Types.size(), 37);
  EXPECT_EQ(Types.filter(u"zip"_s, Qt::CaseInsensitive).size(), 2) << "zip and zipx";
  EXPECT_EQ(Types.first(), u"7z"_s);
  EXPECT_EQ(Types[1], u"abc"_s);

  // The file has no NoCompress key and its ProtDir folder does not exist, so LogDir falls back and
  // NoCompress becomes the built-in list.
  WriteIni(KeldraIni, {{u"Config"_s, u"ProtDir"_s, Temp.filePath(u"missing"_s)}});
  V = ReadMainProgramValues(KeldraIni, Settings);
  EXPECT_EQ(V.LogDir, Settings);
  EXPECT_EQ(V.NoCompress, BuiltInNoCompressTypes());
  EXPECT_EQ(BuiltInNoCompressTypes().split(u',').size(), 36);
}

TEST(WatchdogSettings, CommaListsAreSortedWithoutCaseAndDuplicates)
{
  // Empty items are dropped and " a" is trimmed to a duplicate of "A", so the first spelling of
  // each name is kept and "b,A, a,,c,B" becomes "A,b,c".
  EXPECT_EQ(SortCommaList(u"b,A, a,,c,B"_s), u"A,b,c"_s);
  // An empty list stays empty.
  EXPECT_EQ(SortCommaList(QString()), QString());
}

} // namespace

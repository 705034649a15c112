// KeldraDevice.ini, device task files, the command line and the desktop
// shortcut of a task.

#include "device/core/DeviceCommandLine.h"
#include "device/core/DeviceSettings.h"
#include "device/core/DeviceTask.h"

#include "common/BuConsts.h"
#include "common/IniFileUtils.h"
#include "common/WinShell.h"
#include "engine/TextFilter.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

using namespace Qt::StringLiterals;

// A fixed day for every default built here, so the default end of the time slot compares equal no
// matter when the test runs.
const QDate Today(2024, 3, 20);

// Builds settings that differ from the defaults in nearly every field, so a round trip that drops
// or swaps a field shows up as a mismatch.
TDeviceSettings SomeSettings()
{
  TDeviceSettings S = DefaultDeviceSettings(Today);
  S.Top = 40;
  S.Left = 50;
  S.Overwrite = ocNone;
  S.ArchBit = true;
  S.Compress = true;
  S.AsZip = true;
  // Written in the sorted lowercase form the loader returns (see the "mp4,, JPG" case), so the
  // loaded list compares equal to this one.
  S.NoCompTypes = {u"jpg"_s, u"mp4"_s};
  S.FilterMode = 2;
  S.FilterRegular = true;
  S.Filter = u"^IMG_\\d+"_s;
  S.TimeSlot.Mode = tmSpan;
  S.TimeSlot.Days = 30;
  S.TimeSlot.DayTime = QTime(7, 45);
  S.TimeSlot.Dat1 = QDate(2024, 1, 2);
  S.TimeSlot.Dat2 = QDate(2024, 2, 29);
  S.Destination = u"/backup/%device%"_s;
  // After a save and load the history starts with Destination and then these entries (checked
  // further down), so saving puts the current destination in front.
  S.DestinationHistory = {u"/older"_s};
  return S;
}

// Compares the fields that both the settings ini and a task file hold; Top, Left and
// DestinationHistory are left out, and RoundTripAndDefaults checks Top and the history on its own.
void ExpectSameSettings(const TDeviceSettings& A, const TDeviceSettings& B)
{
  EXPECT_EQ(A.Overwrite, B.Overwrite);
  EXPECT_EQ(A.ArchBit, B.ArchBit);
  EXPECT_EQ(A.Compress, B.Compress);
  EXPECT_EQ(A.AsZip, B.AsZip);
  EXPECT_EQ(A.NoCompTypes, B.NoCompTypes);
  EXPECT_EQ(A.FilterMode, B.FilterMode);
  EXPECT_EQ(A.FilterRegular, B.FilterRegular);
  EXPECT_EQ(A.Filter, B.Filter);
  EXPECT_EQ(A.TimeSlot.Mode, B.TimeSlot.Mode);
  EXPECT_EQ(A.TimeSlot.Days, B.TimeSlot.Days);
  EXPECT_EQ(A.TimeSlot.DayTime, B.TimeSlot.DayTime);
  EXPECT_EQ(A.TimeSlot.Dat1, B.TimeSlot.Dat1);
  EXPECT_EQ(A.TimeSlot.Dat2, B.TimeSlot.Dat2);
  EXPECT_EQ(A.Destination, B.Destination);
}

TEST(DeviceSettings, RoundTripAndDefaults)
{
  // QTemporaryDir removes the folder and every file written into it when the test ends.
  const QTemporaryDir Dir;
  const QString Ini = Dir.filePath(u"KeldraDevice.ini"_s);
  const TDeviceSettings Defaults = DefaultDeviceSettings(Today);
  // With no file at all, loading returns the defaults passed in: the full default NoCompTypes
  // list, Top unset, and a time slot ending on Today.
  const TDeviceSettings Missing = LoadDeviceSettings(Ini, Defaults);
  EXPECT_EQ(Missing.NoCompTypes.size(), 36);
  EXPECT_FALSE(Missing.Top);
  EXPECT_EQ(Missing.TimeSlot.Dat2, Today);

  const TDeviceSettings S = SomeSettings();
  // An empty string from SaveDeviceSettings means success; any other text is the error message.
  ASSERT_EQ(SaveDeviceSettings(Ini, S), QString());
  const QByteArray Bytes = ReadFileBytes(Ini);
  EXPECT_TRUE(Bytes.startsWith("\xFF\xFE")) << "UTF-16LE with a byte-order mark";
  const TDeviceSettings Read = LoadDeviceSettings(Ini, Defaults);
  ExpectSameSettings(Read, S);
  EXPECT_EQ(Read.Top, 40);
  // The saved Destination comes back at the head of the history, ahead of the older entry.
  EXPECT_EQ(Read.DestinationHistory, (QStringList{u"/backup/%device%"_s, u"/older"_s}));

  // Values as other versions and hands write them.
  const struct
  {
    // Name feeds SCOPED_TRACE, Text is written raw as the whole ini, and Check asserts on what
    // LoadDeviceSettings makes of it.
    const char* Name;
    const char* Text;
    std::function<void(const TDeviceSettings&)> Check;
  } Cases[] = {
      {"# is the empty list", "[Config]\nNoCompTypes=#\n",
       [](const TDeviceSettings& R) { EXPECT_TRUE(R.NoCompTypes.isEmpty()); }},
      {"an empty list value keeps the default", "[Config]\nNoCompTypes=\n",
       [](const TDeviceSettings& R) { EXPECT_EQ(R.NoCompTypes.size(), 36); }},
      {"an empty entry is the type without an extension", "[Config]\nNoCompTypes=mp4,, JPG\n",
       [](const TDeviceSettings& R) {
         // Entries are trimmed, lowercased and sorted, and the empty entry between the two commas
         // stays as a type of its own that sorts first: "mp4,, JPG" gives "", "jpg", "mp4".
         EXPECT_EQ(R.NoCompTypes, (QStringList{u""_s, u"jpg"_s, u"mp4"_s}));
       }},
      {"a comma alone is that type alone", "[Config]\nNoCompTypes=,\n",
       [](const TDeviceSettings& R) { EXPECT_EQ(R.NoCompTypes, QStringList{u""_s}); }},
      {"as zip only with compression", "[Config]\nCompress=0\nCompressAsZip=1\n",
       [](const TDeviceSettings& R) { EXPECT_FALSE(R.AsZip); }},
      {"mode 7 is all", "[TimeSlot]\nTimeMode=7\n",
       [](const TDeviceSettings& R) { EXPECT_EQ(R.TimeSlot.Mode, tmAll); }},
      {"a date that does not read is all files", "[TimeSlot]\nTimeMode=3\nDateFrom=2024-13-45\n",
       [](const TDeviceSettings& R) { EXPECT_EQ(R.TimeSlot.Mode, tmAll); }},
      {"every order of dates reads",
       "[TimeSlot]\nTimeMode=3\nDateFrom=03/10/2024\nDateTo=11.3.2024\nDayTime=7:05 PM\n",
       [](const TDeviceSettings& R) {
         // Dates read both month/day/year with slashes and day.month.year with dots, and the day
         // time reads a 12-hour clock: "7:05 PM" becomes 19:05.
         EXPECT_EQ(R.TimeSlot.Mode, tmSpan);
         EXPECT_EQ(R.TimeSlot.Dat1, QDate(2024, 3, 10));
         EXPECT_EQ(R.TimeSlot.Dat2, QDate(2024, 3, 11));
         EXPECT_EQ(R.TimeSlot.DayTime, QTime(19, 5));
       }},
      {"overwrite beyond the choices", "[Config]\nOverwrite=9\n",
       [](const TDeviceSettings& R) { EXPECT_EQ(R.Overwrite, ocWhenOlder); }},
  };
  // Each case overwrites the whole file, so the keys of one case never leak into the next.
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // Plain bytes without a byte-order mark, unlike what SaveDeviceSettings writes, so the loader
    // must read both forms.
    WriteFileBytes(Ini, Case.Text);
    Case.Check(LoadDeviceSettings(Ini, Defaults));
  }
  // The type without an extension alone comes back as written.
  TDeviceSettings Empty = S;
  // A list holding only the empty type must not be saved as an empty value, which loads as the
  // default list, nor as "#", which loads as the empty list.
  Empty.NoCompTypes = {QString()};
  ASSERT_EQ(SaveDeviceSettings(Ini, Empty), QString());
  EXPECT_EQ(LoadDeviceSettings(Ini, Defaults).NoCompTypes, QStringList{QString()});
}

TEST(DeviceSettings, FilterTextsLetEveryFilePassOrFilter)
{
  // One filter is reused across all cases, so ApplyDeviceFilter must replace whatever an earlier
  // case left in it.
  TTextFilter Filter(true, true);
  TDeviceSettings S;
  const struct
  {
    int Mode;
    bool Regular;
    const char* Text;
    TFilterMode ExpectedMode;
    const char* Passes;
    const char* Fails;
  } Cases[] = {
      {1, false, "*.jpg", fmInclude, "a.JPG", "a.txt"},
      {2, false, "*.jpg|*.png", fmExclude, "a.txt", "b.png"},
      {1, false, "*", fmOff, "a.txt", nullptr},    // no filter at all
      {1, false, "*.*", fmOff, "noext", nullptr},  // taken as every file
      {2, false, "[z-a", fmOff, "a.txt", nullptr}, // refused: every file passes
      {1, true, "^IMG_\\d+", fmInclude, "IMG_0001.jpg", "DSC_0001.jpg"},
  };
  for (const auto& Case : Cases) {
    // Mode 1 gives fmInclude and mode 2 gives fmExclude for a real filter; "*", "*.*" and a
    // pattern that does not compile all give fmOff whatever the mode.
    S.FilterMode = Case.Mode;
    S.FilterRegular = Case.Regular;
    S.Filter = QString::fromLatin1(Case.Text);
    ApplyDeviceFilter(S, Filter);
    EXPECT_EQ(Filter.Mode(), Case.ExpectedMode) << Case.Text;
    EXPECT_TRUE(Filter.MatchesFilter(QString::fromLatin1(Case.Passes))) << Case.Text;
    // Fails is null only where the filter is off, since then no name can fail.
    if (Case.Fails) {
      EXPECT_FALSE(Filter.MatchesFilter(QString::fromLatin1(Case.Fails))) << Case.Text;
    }
  }
}

TEST(DeviceTaskFile, RoundTripKeepsEverythingAndReadsTheDefaultsOfATask)
{
  const QTemporaryDir Dir;
  const QString File = Dir.filePath(u"Phone.dbj"_s);
  TDeviceTask Task;
  Task.DeviceName = u"Test Phone"_s;
  Task.Settings = SomeSettings();
  // 101 folders, so the numbering runs past two digits: Dir07 checks the padding of small numbers
  // and Dir100 the widening past 99.
  for (int I = 0; I < 101; ++I)
    Task.Dirs += u"Internal storage\\DCIM\\"_s + QString::number(I);
  // A stale section and an entry beyond the new count show that saving replaces the file instead
  // of merging into it.
  WriteFileBytes(File, Utf16LeBytes(u"[Global]\r\nOld=1\r\n[Directories]\r\nDir500=stale\r\n"_s));
  ASSERT_EQ(SaveDeviceTaskFile(File, Task), QString());

  const TUnicodeIniFile Ini = TUnicodeIniFile::CreateForRead(File);
  EXPECT_FALSE(Ini.SectionExists(u"Global"_s));
  // Exactly these sections, in this order; the old Global section is gone.
  EXPECT_EQ(Ini.ReadSections(),
            (QStringList{u"Unicode"_s, u"Config"_s, u"FileFilter"_s, u"TimeSlot"_s, u"Directories"_s}));
  EXPECT_EQ(Ini.ReadString(u"Directories"_s, u"Dir07"_s, {}), u"Internal storage\\DCIM\\7"_s);
  EXPECT_EQ(Ini.ReadString(u"Directories"_s, u"Dir100"_s, {}), u"Internal storage\\DCIM\\100"_s);
  EXPECT_FALSE(Ini.ValueExists(u"Directories"_s, u"Dir500"_s));
  EXPECT_EQ(Ini.ReadInteger(u"Config"_s, u"DirCount"_s, 0), 101);
  EXPECT_EQ(Ini.ReadString(u"Config"_s, u"CompressAsZip"_s, {}), u"1"_s);
  // Saved in the same comma-joined lowercase form the loader sorts into.
  EXPECT_EQ(Ini.ReadString(u"Config"_s, u"NoCompTypes"_s, {}), u"jpg,mp4"_s);

  TDeviceTask Read;
  QString Error;
  // The defaults passed in fill only what the file lacks; here the file holds every value, so the
  // read task equals the saved one.
  ASSERT_TRUE(LoadDeviceTaskFile(File, DefaultDeviceSettings(Today), Read, Error)) << Error.toStdString();
  EXPECT_EQ(Read.DeviceName, Task.DeviceName);
  EXPECT_EQ(Read.Dirs, Task.Dirs);
  ExpectSameSettings(Read.Settings, Task.Settings);

  // A sparse task: the task's defaults, the current list and time slot;
  // entries DirCount names but the file lacks are skipped.
  WriteFileBytes(File, "[Config]\nDeviceName=x\nDirCount=3\nNoCompTypes=\n[Directories]\nDir00=A\nDir02=C\n");
  // Current differs from a task's own defaults, so the checks below tell apart fields taken from
  // the task defaults (overwrite when older, no compression, filter "*", no destination) and
  // fields taken from Current (NoCompTypes, because its value is empty, and the time slot).
  TDeviceSettings Current = SomeSettings();
  ASSERT_TRUE(LoadDeviceTaskFile(File, Current, Read, Error));
  // Dir01 is named by DirCount but absent, so it is skipped rather than read as an empty folder.
  EXPECT_EQ(Read.Dirs, (QStringList{u"A"_s, u"C"_s}));
  EXPECT_EQ(Read.Settings.Overwrite, ocWhenOlder);
  EXPECT_FALSE(Read.Settings.Compress);
  EXPECT_FALSE(Read.Settings.AsZip);
  EXPECT_FALSE(Read.Settings.ArchBit);
  EXPECT_EQ(Read.Settings.FilterMode, 0);
  EXPECT_EQ(Read.Settings.Filter, u"*"_s);
  EXPECT_EQ(Read.Settings.NoCompTypes, Current.NoCompTypes);
  EXPECT_EQ(Read.Settings.TimeSlot.Mode, Current.TimeSlot.Mode);
  EXPECT_EQ(Read.Settings.TimeSlot.Dat1, Current.TimeSlot.Dat1);
  EXPECT_TRUE(Read.Settings.Destination.isEmpty());

  // A missing file fails, and Error names the file.
  EXPECT_FALSE(LoadDeviceTaskFile(Dir.filePath(u"missing.dbj"_s), Current, Read, Error));
  EXPECT_TRUE(Error.contains(u"missing.dbj"_s));

  // A task that cannot be written says why, and what stands under its name
  // stays.
  const QString Folder = Dir.filePath(u"folder.dbj"_s);
  // A folder under the task's name makes the write fail.
  ASSERT_TRUE(QDir().mkdir(Folder));
  EXPECT_FALSE(SaveDeviceTaskFile(Folder, Task).isEmpty());
  EXPECT_TRUE(QFileInfo(Folder).isDir());
  // The failed save leaves nothing new beside the folder, such as a temporary or partial file.
  EXPECT_EQ(Entries(Dir.path()), (QStringList{u"Phone.dbj"_s, u"folder.dbj"_s}));
}

// DirCount=2147483647 once held the device program for ever: the task reads
// as the folders the file holds, and the run's lines say so once.
TEST(DeviceTaskFile, ACountBeyondTheFileReadsAsItsFolders)
{
  const QTemporaryDir Dir;
  const QString File = Dir.filePath(u"Phone.dbj"_s);
  WriteFileBytes(File, "[Config]\nDeviceName=x\nDirCount=2147483647\n[Directories]\nDir00=A\nDir01=B\n");
  TDeviceTask Read;
  QString Error;
  QStringList Lines;
  // The fifth argument receives the run's log lines; a count beyond the file gives exactly one,
  // naming the file and the key as written.
  ASSERT_TRUE(LoadDeviceTaskFile(File, SomeSettings(), Read, Error, [&](const QString& L) { Lines << L; }))
      << Error.toStdString();
  EXPECT_EQ(Read.Dirs, (QStringList{u"A"_s, u"B"_s}));
  ASSERT_EQ(Lines.size(), 1);
  EXPECT_TRUE(Lines[0].contains(File) && Lines[0].contains(u"DirCount=2147483647"_s))
      << Lines[0].toStdString();
}

TEST(DeviceCommandLine, OptionsAndTaskNames)
{
  const QTemporaryDir Dir;
  // Jobs ends with a slash, so the expected task names append straight onto it.
  const QString Jobs = Dir.path() + u"/Jobs/"_s;
  // Passing this file's full path as a task still gets ".dbj" appended; an existing file is not
  // taken as it stands.
  const QString Existing = Dir.filePath(u"f"_s); // a file named like an option
  WriteFileBytes(Existing, "x");
  TEnvironment Environment;
  // Makes the %...% reference in the last case expand to "sub", relative to Jobs.
  Environment.Set("KELDRA_TEST_SUB", u"sub"_s);
  const struct
  {
    // A bare name goes into Jobs with ".dbj" added; ".DBJ" in any case is kept; another extension
    // gets ".dbj" appended; options start with "/" or "-", ignore case and may be shortened
    // ("/clo"); unknown options and a lone "-" are skipped; with two names the last wins.
    QStringList Arguments;
    bool Dark, Close, Force;
    QString Task;
  } Cases[] = {
      {{}, false, false, false, {}},
      {{u"Phone"_s}, false, false, false, Jobs + u"Phone.dbj"_s},
      {{u"Phone.DBJ"_s}, false, false, false, Jobs + u"Phone.DBJ"_s},
      {{u"/x/y.txt"_s}, false, false, false, u"/x/y.txt.dbj"_s},
      {{u"/f"_s, u"/c"_s, u"Phone"_s}, false, true, true, Jobs + u"Phone.dbj"_s},
      {{u"-FORCE"_s, u"/clo"_s, u"/abs/Phone.dbj"_s}, false, true, true, u"/abs/Phone.dbj"_s},
      {{u"/d"_s, u"-"_s}, true, false, false, {}},
      {{u"/lang:de"_s, u"/ini:/x/k.cfg"_s, u"/portable"_s, u"/x"_s}, false, false, false, {}},
      {{u"a"_s, u"b"_s}, false, false, false, Jobs + u"b.dbj"_s},
      {{Existing}, false, false, false, Existing + u".dbj"_s},
      {{u"%KELDRA_TEST_SUB%/t"_s}, false, false, false, Jobs + u"sub/t.dbj"_s},
  };
  for (const auto& Case : Cases) {
    const TDeviceCommandLine C = ParseDeviceCommandLine(Case.Arguments, Jobs);
    const std::string Trace = Case.Arguments.join(u' ').toStdString();
    EXPECT_EQ(C.DarkMode, Case.Dark) << Trace;
    EXPECT_EQ(C.Close, Case.Close) << Trace;
    EXPECT_EQ(C.Force, Case.Force) << Trace;
    EXPECT_EQ(C.TaskName, Case.Task) << Trace;
  }
}

TEST(DeviceTaskFile, TheJobFolderComesFromTheMainSettings)
{
  const QTemporaryDir Dir;
  const QString Main = Dir.filePath(u"Keldra.ini"_s);
  // Without a main ini the job folder is a fixed subfolder of the documents folder passed in,
  // ending with a slash.
  EXPECT_EQ(DeviceJobFolder(Main, u"/docs"_s), u"/docs/Keldra/"_s);
  WriteFileBytes(Main, "[Config]\nJobDir=" + Dir.path().toUtf8() + "\n");
  // A JobDir that exists is used, with a slash appended.
  EXPECT_EQ(DeviceJobFolder(Main, u"/docs"_s), Dir.path() + u'/');
  WriteFileBytes(Main, "[Config]\nJobDir=/no/such/folder\n");
  // A JobDir naming a folder that does not exist falls back to the default.
  EXPECT_EQ(DeviceJobFolder(Main, u"/docs"_s), u"/docs/Keldra/"_s);
}

TEST(DeviceShortcut, ExecHoldsTheTaskAsOneArgumentAndValidates)
{
  const QTemporaryDir Dir;
  const QString Desktop = Dir.filePath(u"Desktop"_s);
  // The job folder is made where it is missing: one of this test's own.
  const QString Jobs = Dir.filePath(u"jobs/"_s);
  // The validator is optional: without it the fields are still checked, and only the external
  // check is skipped.
  const QString Validator = QStandardPaths::findExecutable(u"desktop-file-validate"_s);
  // The third name carries the characters desktop entries treat specially: percent, double quotes,
  // dollar, backquote and backslash.
  const QString Names[] = {
      u"/jobs/plain.dbj"_s,
      u"/jobs/with blanks/my phone.dbj"_s,
      u"/jobs/100% \"quoted\" $HOME `cmd` back\\slash.dbj"_s,
  };
  for (const QString& Task : Names) {
    SCOPED_TRACE(Task.toStdString());
    // Zero means the shortcut was written.
    ASSERT_EQ(CreateDeviceShortcut(Desktop, Task, u"/opt/keldra/bin/KeldraDevice"_s, Jobs), 0);
    const QString Link = ShortcutFile(Desktop, Task);
    QString Target, WorkFolder, Description;
    QStringList Arguments;
    ASSERT_TRUE(TryReadShellLink(Link, Target, Arguments, WorkFolder, Description));
    EXPECT_EQ(Target, u"/opt/keldra/bin/KeldraDevice"_s);
    // The task reads back as one argument, then "-f", so blanks and special characters survive the
    // quoting.
    EXPECT_EQ(Arguments, (QStringList{Task, u"-f"_s}));
    EXPECT_EQ(WorkFolder, Jobs);
    EXPECT_TRUE(Description.startsWith(u"Device backup: "_s));
    const QString Text = QString::fromUtf8(ReadFileBytes(Link));
    EXPECT_TRUE(Text.contains(u"\nIcon=phone\n"_s)) << Text.toStdString();
    if (Task.contains(u'%')) {
      // A percent is doubled in Exec, and a dollar sign gets two backslashes: one from quoting the
      // argument, doubled by the escaping of the key's string value.
      EXPECT_TRUE(Text.contains(u"100%%"_s)) << Text.toStdString();
      EXPECT_TRUE(Text.contains(u"\\\\$HOME"_s)) << Text.toStdString();
    }
    if (Validator.isEmpty())
      continue;
    QProcess Check;
    Check.start(Validator, {Link});
    // At most 30 seconds, only against a hung validator.
    ASSERT_TRUE(Check.waitForFinished(30000));
    EXPECT_EQ(Check.exitCode(), 0) << Check.readAllStandardOutput().toStdString()
                                   << Check.readAllStandardError().toStdString();
  }
  // A name with a line break cannot stand in a desktop entry.
  EXPECT_NE(CreateDeviceShortcut(Desktop, u"/jobs/a\nb.dbj"_s, u"/bin/KeldraDevice"_s, Jobs), 0);
  // A refused name leaves no shortcut file behind.
  EXPECT_FALSE(QFile::exists(ShortcutFile(Desktop, u"/jobs/a\nb.dbj"_s)));
}

// On a fresh account, with neither a desktop folder nor the job folder, the
// task's shortcut starts the program in the job folder with the task, as
// GLib's launcher starts it for a desktop.
TEST(DeviceShortcut, StartsTheTaskOnAFreshAccount)
{
  // gio launches the entry as the desktop would; without it the test is skipped rather than
  // failed.
  const QString Gio = QStandardPaths::findExecutable(u"gio"_s);
  if (Gio.isEmpty())
    GTEST_SKIP() << "gio is not installed";
  const QTemporaryDir Dir;
  const QString Home = Dir.filePath(u"home"_s);
  // Neither Home nor its Desktop and Jobs folders exist yet, so CreateDeviceShortcut must create
  // what it needs.
  const QString Jobs = Home + u"/Documents/Keldra/"_s;
  const QString Task = Jobs + u"Phone.dbj"_s;
  const QString Probe = Dir.filePath(u"KeldraDevice"_s);
  const QString Out = Dir.filePath(u"run"_s);
  // The probe writes its working folder and then each argument on its own line to a ".part" file,
  // then renames it, so the waiting loop never reads a half-written result.
  WriteFileBytes(Probe, "#!/bin/sh\n{ pwd; printf '%s\\n' \"$@\"; } >\"" + QFile::encodeName(Out) +
                            ".part\"\n"
                            "mv \"" +
                            QFile::encodeName(Out) + ".part\" \"" + QFile::encodeName(Out) + "\"\n");
  // Owner read and execute are enough for the launcher to run the script.
  ASSERT_TRUE(QFile::setPermissions(Probe, QFileDevice::ReadOwner | QFileDevice::ExeOwner));

  ASSERT_EQ(CreateDeviceShortcut(Home + u"/Desktop"_s, Task, Probe, Jobs), 0);
  QProcess Launch;
  QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
  Environment.insert(u"HOME"_s, Home);
  // A disabled session bus keeps the launch from going through the running account's session, so
  // it uses the temporary HOME.
  Environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"disabled:"_s);
  Launch.setProcessEnvironment(Environment);
  Launch.start(Gio, {u"launch"_s, ShortcutFile(Home + u"/Desktop"_s, Task)});
  ASSERT_TRUE(Launch.waitForFinished(30000));
  ASSERT_EQ(Launch.exitCode(), 0) << Launch.readAllStandardError().toStdString();
  // The program runs on its own; a generous limit only against a hang.
  for (int Wait = 0; Wait < 3000 && !QFile::exists(Out); ++Wait)
    QThread::msleep(10);
  // pwd prints the folder without its trailing slash, hence cleanPath on Jobs.
  EXPECT_EQ(QString::fromUtf8(ReadFileBytes(Out)).split(u'\n', Qt::SkipEmptyParts),
            (QStringList{QDir::cleanPath(Jobs), Task, u"-f"_s}));
}

} // namespace

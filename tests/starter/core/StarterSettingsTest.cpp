// KeldraStarter.ini: what a load keeps and defaults, and what a save writes
// back; where the files are found.

#include "common/IniFileUtils.h"
#include "starter/core/StarterSettings.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

class StarterSettings : public testing::Test
{
protected:
  QString Path(const QString& Name) const { return Dir.filePath(Name); }
  QString Ini() const { return Path(u"KeldraStarter.ini"_s); }
  void Write(const QString& Text) { WriteFileBytes(Ini(), Text.toUtf8()); }
  QString Task(const QString& Name)
  {
    WriteFileBytes(Path(Name), "[Global]\r\n");
    return Path(Name);
  }

  QTemporaryDir Dir;
};

// A task file that is not there now (its drive not mounted) stays in its
// group and in the file.
TEST_F(StarterSettings, LoadsTicksKeepsMissingFilesAndSavesThemBack)
{
  const QString Daily = Task(u"daily.buj"_s), Weekly = Task(u"weekly.buj"_s);
  Write(u"[Config]\nTaskCount=2\nLastTask=second\n"
        "[Task00]\nDescription=first\nCount=3\nTaskFile00=#"_s +
        Daily + u"\nTaskFile01="_s + Path(u"gone.buj"_s) + u"\nTaskFile02="_s + Weekly +
        u"\n[Task01]\nDescription=second\nPlaySound=0\n[Task05]\nDescription=stale\n"
        "[Applications]\nFileManager=/usr/bin/mc\n[Mail]\nEnabled=1\nSMTP=mail.example.org\n"_s);
  TStarterSettings S = LoadStarterSettings(Ini());
  ASSERT_EQ(S.Groups.size(), 2u);
  const TTaskProperties& First = S.Groups[0];
  EXPECT_EQ(First.Tasks,
            (std::vector<TTaskEntry>{{Daily, false}, {Path(u"gone.buj"_s), true}, {Weekly, true}}));
  // A stored group without the key plays its sounds; a new one does not.
  EXPECT_TRUE(First.PlaySound);
  EXPECT_FALSE(TTaskProperties(u"new"_s).PlaySound);
  EXPECT_FALSE(S.Groups[1].PlaySound);
  EXPECT_EQ(First.Status, 1);
  EXPECT_EQ(First.Delay, 5);
  EXPECT_TRUE(First.PwdPrompt);
  EXPECT_EQ(S.LastTask, u"second"_s);
  // Mail without recipients cannot be sent: it loads as off.
  EXPECT_FALSE(S.MailData.Enabled);
  EXPECT_EQ(S.MailData.Sender, u"KeldraStarter"_s);
  EXPECT_EQ(S.MailData.Subject, u"KeldraStarter error report"_s);

  S.Groups.pop_back();
  SaveStarterSettings(Ini(), S, u"KeldraStarter"_s, u"6.0.0"_s);
  const TUnicodeIniFile Saved = TUnicodeIniFile::CreateForRead(Ini());
  EXPECT_EQ(Saved.ReadInteger(u"Task00"_s, u"Count"_s, -1), 3);
  EXPECT_EQ(Saved.ReadString(u"Task00"_s, u"TaskFile00"_s, QString()), u"#"_s + Daily);
  EXPECT_EQ(Saved.ReadString(u"Task00"_s, u"TaskFile01"_s, QString()), Path(u"gone.buj"_s));
  EXPECT_EQ(Saved.ReadString(u"Task00"_s, u"TaskFile02"_s, QString()), Weekly);
  EXPECT_EQ(Saved.ReadInteger(u"Config"_s, u"TaskCount"_s, -1), 1);
  // Sections the save does not write stay; the count keeps the old groups out.
  EXPECT_EQ(Saved.ReadString(u"Task01"_s, u"Description"_s, QString()), u"second"_s);
  EXPECT_EQ(Saved.ReadString(u"Task05"_s, u"Description"_s, QString()), u"stale"_s);
  EXPECT_EQ(Saved.ReadString(u"Applications"_s, u"FileManager"_s, QString()), u"/usr/bin/mc"_s);
  EXPECT_EQ(Saved.ReadString(u"Unicode"_s, u"Program"_s, QString()), u"KeldraStarter"_s);
  EXPECT_EQ(LoadStarterSettings(Ini()).Groups.size(), 1u);
}

// Counts beyond the groups and task files the file holds read as those: a
// huge TaskCount once made a group of every number up to it.
TEST_F(StarterSettings, CountsBeyondTheFileReadAsWhatItHolds)
{
  const QString Daily = Task(u"daily.buj"_s);
  Write(u"[Config]\nTaskCount=2147483647\n[Task00]\nDescription=only\nCount=2147483647\nTaskFile00="_s +
        Daily + u"\n"_s);
  const TStarterSettings S = LoadStarterSettings(Ini());
  ASSERT_EQ(S.Groups.size(), 1u);
  EXPECT_EQ(S.Groups[0].Tasks, (std::vector<TTaskEntry>{{Daily, true}}));
}

TEST_F(StarterSettings, NamesEmptyGroupsAfterTheirSectionAndNumbersPastNinetyNine)
{
  TStarterSettings S;
  for (int i = 0; i < 12; ++i)
    S.Groups.emplace_back(u"G"_s + QString::number(i));
  S.Groups[3].Desc.clear();
  const QString File = Task(u"t.buj"_s);
  for (int j = 0; j < 101; ++j)
    S.Groups[0].AddTask(File, j % 2 == 0);
  S.Groups[1].Pwd = u"s3cret-pässword"_s;
  S.MailData.SMTP = u"mail.example.org"_s;
  S.MailData.Recipients = u"a@example.org"_s;
  S.MailData.Password = u"mail-secret"_s;
  S.MailData.Enabled = true;
  S.MailData.SecureMode = stImplicit;
  S.MailData.Port = 465;
  SaveStarterSettings(Ini(), S, u"KeldraStarter"_s, u"6.0.0"_s);
  EXPECT_EQ(S.Groups[3].Desc, u"Task03"_s);

  const QByteArray Bytes = ReadFileBytes(Ini());
  // Passwords are stored enciphered only, the file is the owner's alone.
  EXPECT_FALSE(Bytes.contains(Utf16LeBytes(u"s3cret"_s, false)));
  EXPECT_FALSE(Bytes.contains(Utf16LeBytes(u"mail-secret"_s, false)));
  EXPECT_EQ(ModeOf(Ini()) & 077, 0u);

  const TUnicodeIniFile Saved = TUnicodeIniFile::CreateForRead(Ini());
  EXPECT_TRUE(Saved.SectionExists(u"Task11"_s));
  EXPECT_FALSE(Saved.SectionExists(u"Task12"_s));
  EXPECT_TRUE(Saved.ValueExists(u"Task00"_s, u"TaskFile99"_s));
  EXPECT_TRUE(Saved.ValueExists(u"Task00"_s, u"TaskFile100"_s));

  const TStarterSettings Loaded = LoadStarterSettings(Ini());
  ASSERT_EQ(Loaded.Groups.size(), 12u);
  EXPECT_EQ(Loaded.Groups[3].Desc, u"Task03"_s);
  EXPECT_EQ(Loaded.Groups[0].Tasks.size(), 101u);
  EXPECT_TRUE(Loaded.Groups[0].Tasks[100].Checked);
  EXPECT_FALSE(Loaded.Groups[0].Tasks[99].Checked);
  EXPECT_EQ(Loaded.Groups[1].Pwd, u"s3cret-pässword"_s);
  EXPECT_EQ(Loaded.MailData.Password, u"mail-secret"_s);
  EXPECT_TRUE(Loaded.MailData.Enabled);
  EXPECT_EQ(Loaded.MailData.SecureMode, stImplicit);
  EXPECT_EQ(Loaded.MailData.Port, 465);
}

TEST_F(StarterSettings, FindsTheFilesThatTheIniOptionNames)
{
  TSettingsPlaces Places;
  Places.DefaultFolder = Path(u"app/"_s);
  Places.RegistryFolder = Path(u"reg/"_s);
  Places.ProgramFolder = Path(u"program/"_s);
  Places.ProgramOnUsb = true; // never beside the program
  Places.CurrentFolder = Path(u"current"_s);
  // The folders the option names are there.
  ASSERT_TRUE(QDir().mkpath(Path(u"Cfg"_s)) && QDir().mkpath(Path(u"app"_s)));
  // A folder (no extension): the settings, the log and Keldra.ini there.
  TStarterFiles F = LocateStarterFiles(Path(u"Cfg"_s), Places, u"KeldraStarter"_s);
  EXPECT_EQ(F.IniName, Path(u"Cfg/KeldraStarter.ini"_s));
  EXPECT_EQ(F.LogName, Path(u"Cfg/KeldraStarter.log"_s));
  EXPECT_EQ(F.MainSettingsFile, Path(u"Cfg/Keldra.ini"_s));
  EXPECT_EQ(F.AIniPath, Path(u"Cfg/"_s));
  // A file of its own.
  F = LocateStarterFiles(Path(u"Cfg/other.ini"_s), Places, u"KeldraStarter"_s);
  EXPECT_EQ(F.IniName, Path(u"Cfg/other.ini"_s));
  EXPECT_EQ(F.LogName, Path(u"Cfg/KeldraStarter.log"_s));
  // A relative name lies in the default folder; Keldra.ini stays where the
  // configuration puts the settings.
  F = LocateStarterFiles(u"mystarter"_s, Places, u"KeldraStarter"_s);
  EXPECT_EQ(F.IniName, Path(u"app/mystarter.ini"_s));
  EXPECT_TRUE(F.AIniPath.isEmpty());
  EXPECT_EQ(F.MainSettingsFile, Path(u"reg/Keldra.ini"_s));
  EXPECT_EQ(F.LogName, Path(u"app/KeldraStarter.log"_s));
  // Without the option the settings folder holds everything.
  F = LocateStarterFiles(QString(), Places, u"KeldraStarter"_s);
  EXPECT_EQ(F.IniName, Path(u"reg/KeldraStarter.ini"_s));
  EXPECT_EQ(F.LogName, Path(u"reg/KeldraStarter.log"_s));
  EXPECT_EQ(ModeOf(Path(u"reg"_s)) & 077, 0u);
  // A name that cannot be the settings file names no file at all.
  WriteFileBytes(Path(u"file"_s), "x");
  F = LocateStarterFiles(Path(u"file/"_s), Places, u"KeldraStarter"_s);
  EXPECT_FALSE(F.Error.isEmpty());
  EXPECT_TRUE(F.IniName.isEmpty() && F.LogName.isEmpty() && F.MainSettingsFile.isEmpty());
}

TEST_F(StarterSettings, AMissingFileGivesNoGroups)
{
  const TStarterSettings S = LoadStarterSettings(Path(u"none.ini"_s));
  EXPECT_TRUE(S.Groups.empty());
  EXPECT_FALSE(S.MailData.Enabled);
  EXPECT_EQ(S.MailData.Port, 25);
}

} // namespace

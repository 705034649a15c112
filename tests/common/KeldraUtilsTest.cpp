#include "common/KeldraUtils.h"

#include "common/BuConsts.h"
#include "common/InitProg.h"
#include "common/PathUtils.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <unistd.h>

namespace {

using namespace Qt::StringLiterals;

// Changes the current folder for one test and goes back.
class TCurrentFolder
{
public:
  explicit TCurrentFolder(const QString& Folder) : FOld(QDir::currentPath())
  {
    EXPECT_TRUE(QDir::setCurrent(Folder));
  }
  ~TCurrentFolder() { QDir::setCurrent(FOld); }

private:
  QString FOld;
};

// Writes a file with the given permission bits.
void WriteFileWithMode(const QString& FileName, const QByteArray& Data, QFile::Permissions Mode)
{
  QDir().mkpath(QFileInfo(FileName).path());
  WriteFileBytes(FileName, Data);
  QFile::setPermissions(FileName, Mode);
}

constexpr QFile::Permissions Executable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
constexpr QFile::Permissions NotExecutable = QFile::ReadOwner | QFile::WriteOwner;

} // namespace

TEST(KeldraUtils, SettingsFolderFromRegistry)
{
  const QString Conf = JoinPath(AppDataPath(), u"Keldra6.conf"_s);
  struct TCase
  {
    const char* ConfText; // nullptr: no file
    QString Expected;
  } const Cases[] = {
      {nullptr, u"Keldra6/"_s},
      {"[Keldra6]\nIniPath=\n", u"Keldra6/"_s},
      {"[Other]\nIniPath=/elsewhere\n", u"Keldra6/"_s},
      {"[Keldra6]\nIniPath=/srv/keldra\n", u"/srv/keldra/"_s},
      {"[keldra6]\ninipath = /srv/keldra/\n", u"/srv/keldra/"_s},
      {"[Keldra6]\nIniPath=Moved\n", WithTrailingDelimiter(AppDataPath()) + u"Moved/"_s},
  };
  for (const TCase& Case : Cases) {
    QFile::remove(Conf);
    if (Case.ConfText)
      WriteFileBytes(Conf, Case.ConfText);
    EXPECT_EQ(SettingsFolderFromRegistry(u"Keldra6/"_s), Case.Expected)
        << (Case.ConfText ? Case.ConfText : "none");
  }
  QFile::remove(Conf);
}

TEST(KeldraUtils, CreateSettingsFolderMakesPrivateFolders)
{
  QTemporaryDir Temp;
  QFile::setPermissions(Temp.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                         QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                         QFile::ExeOther);
  const QFile::Permissions Before = QFileInfo(Temp.path()).permissions();
  const QString Folder = Temp.path() + u"/a/Keldra6/"_s;

  EXPECT_TRUE(CreateSettingsFolder(Folder));
  const QFile::Permissions Private = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                     QFile::ReadUser | QFile::WriteUser | QFile::ExeUser;
  EXPECT_EQ(QFileInfo(Temp.path() + u"/a"_s).permissions(), Private);
  EXPECT_EQ(QFileInfo(Folder).permissions(), Private);
  EXPECT_EQ(QFileInfo(Temp.path()).permissions(), Before);
  EXPECT_TRUE(CreateSettingsFolder(Folder));

  WriteFileBytes(Temp.path() + u"/file"_s, "x");
  EXPECT_FALSE(CreateSettingsFolder(Temp.path() + u"/file/sub"_s));
  EXPECT_FALSE(CreateSettingsFolder(u"relative/Keldra6"_s));
}

TEST(KeldraUtils, LocateMainProgramNeverTakesTheCurrentFolder)
{
  struct TCase
  {
    const char* Name;
    bool InOwnFolder;
    QFile::Permissions OwnMode;
    const char* ConfProgram; // below the temporary folder; nullptr: no Keldra6.conf
    bool InPath;
    const char* Expected; // below the temporary folder; "" for none
  } const Cases[] = {
      {"own folder first", true, Executable, "conf/Keldra", true, "own/Keldra"},
      {"configured program next", false, Executable, "conf/Keldra", true, "conf/Keldra"},
      {"PATH last", true, NotExecutable, "conf/Other", true, "path/Keldra"},
      {"configured program missing", false, Executable, "conf/Missing/Keldra", true, "path/Keldra"},
      {"planted in the current folder", false, Executable, nullptr, false, ""},
  };
  const QString SavedProgramPath = ProgramPath;
  for (const TCase& Case : Cases) {
    QTemporaryDir Temp;
    const QString Root = Temp.path() + u'/';
    if (Case.InOwnFolder)
      WriteFileWithMode(Root + u"own/Keldra"_s, "#!/bin/sh\n", Case.OwnMode);
    WriteFileWithMode(Root + u"conf/Keldra"_s, "#!/bin/sh\n", Executable);
    WriteFileWithMode(Root + u"conf/Other"_s, "#!/bin/sh\n", Executable);
    if (Case.InPath)
      WriteFileWithMode(Root + u"path/Keldra"_s, "#!/bin/sh\n", Executable);
    // The trap: an executable Keldra in the current folder and in a folder
    // below it, reachable only through empty or relative PATH entries, and a
    // configuration there that names it, reachable only through a relative
    // XDG_CONFIG_DIRS entry.
    WriteFileWithMode(Root + u"cwd/Keldra"_s, "#!/bin/sh\n", Executable);
    WriteFileWithMode(Root + u"cwd/bin/Keldra"_s, "#!/bin/sh\n", Executable);
    WriteFileWithMode(Root + u"cwd/xdg/Keldra6.conf"_s,
                      "[Keldra6]\nProgram=" + QFile::encodeName(Root) + "cwd/Keldra\n", NotExecutable);
    QDir().mkpath(Root + u"xdg-empty"_s);
    if (Case.ConfProgram)
      WriteFileWithMode(Root + u"xdg/Keldra6.conf"_s,
                        "[Keldra6]\nProgram=" + QFile::encodeName(Root) + Case.ConfProgram + "\n",
                        NotExecutable);

    TEnvironment Environment;
    Environment.Set("XDG_CONFIG_DIRS", u"xdg:"_s + Root + u"xdg-empty:"_s + Root + u"xdg"_s);
    Environment.Set("PATH", u":.:bin:"_s + Root + u"empty:"_s + Root + u"path"_s);
    TCurrentFolder Current(Root + u"cwd"_s);
    ProgramPath = Root + u"own/"_s;

    const QString Expected = *Case.Expected ? Root + QLatin1String(Case.Expected) : QString();
    EXPECT_EQ(LocateMainProgram(), Expected) << Case.Name;
  }
  ProgramPath = SavedProgramPath;
}

TEST(KeldraUtils, CopySettingsFiles)
{
  QString DefaultFolder, Documents;
  GetSettingsAndDocFolders(DefaultFolder, Documents);
  ASSERT_EQ(DefaultFolder, WithTrailingDelimiter(AppDataPath()) + u"Keldra6/"_s);
  QTemporaryDir Temp;
  const QString Base = Temp.path() + u"/appdata/"_s;
  const QString Moved = Temp.path() + u"/moved/"_s;
  QDir().mkpath(Moved);

  struct TCase
  {
    const char* Name;
    QString FileName;
    const char* InDefault; // content of the file in the default folder; nullptr: none
    const char* InOld;     // content in Base/Keldra5/; nullptr: none
    const char* Existing;  // content of FileName before; nullptr: none
    bool FromDefault;      // result of CopySettingsFromDefaultFolder
    const char* Expected;  // content of FileName after; nullptr: none
  } const Cases[] = {
      {"from the default folder", Moved + u"a.ini"_s, "default", "old", nullptr, true, "default"},
      {"existing file kept", Moved + u"b.ini"_s, "default", "old", "mine", false, "mine"},
      {"from the previous version", Moved + u"c.ini"_s, nullptr, "old", nullptr, false, "old"},
      {"in the default folder itself", DefaultFolder + u"d.ini"_s, nullptr, "old", nullptr, true, nullptr},
      {"nothing to copy", Moved + u"e.ini"_s, nullptr, nullptr, nullptr, false, nullptr},
      {"failed copy", Moved + u"missing/f.ini"_s, "default", nullptr, nullptr, false, nullptr},
  };
  for (const TCase& Case : Cases) {
    const QString Name = QFileInfo(Case.FileName).fileName();
    QDir().mkpath(DefaultFolder);
    QDir().mkpath(Base + u"Keldra5"_s);
    if (Case.InDefault)
      WriteFileBytes(DefaultFolder + Name, Case.InDefault);
    if (Case.InOld)
      WriteFileBytes(Base + u"Keldra5/"_s + Name, Case.InOld);
    if (Case.Existing)
      WriteFileBytes(Case.FileName, Case.Existing);

    // The order in which the programs call them.
    const bool FromDefault = CopySettingsFromDefaultFolder(Case.FileName);
    if (!FromDefault)
      CopySettingsFromOldVersion(Base, Case.FileName);

    EXPECT_EQ(FromDefault, Case.FromDefault) << Case.Name;
    if (Case.Expected)
      EXPECT_EQ(ReadFileBytes(Case.FileName), QByteArray(Case.Expected)) << Case.Name;
    else
      EXPECT_FALSE(QFileInfo::exists(Case.FileName)) << Case.Name;
  }
  QDir(DefaultFolder).removeRecursively();
}

TEST(KeldraUtils, MainLogFolder)
{
  const TKeldraDirectories SavedDirectories = KeldraSettings.Directories;
  const QString SavedSettingsFolder = SettingsFolder;
  struct TCase
  {
    QString LogDir;
    QString Settings;
    QString Expected;
  } const Cases[] = {
      {u"/logs"_s, u"/settings/"_s, u"/logs/"_s},
      {QString(), u"/settings"_s, u"/settings/"_s},
      {QString(), QString(), WithTrailingDelimiter(AppDataPath())},
  };
  for (const TCase& Case : Cases) {
    KeldraSettings.Directories.LogDir = Case.LogDir;
    SettingsFolder = Case.Settings;
    EXPECT_EQ(MainLogFolder(), Case.Expected) << Case.Expected.toStdString();
  }
  KeldraSettings.Directories = SavedDirectories;
  SettingsFolder = SavedSettingsFolder;
}

TEST(KeldraUtils, MainProgramExitText)
{
  struct TCase
  {
    std::int32_t Code;
    const char* Text;
  } const Cases[] = {
      {1, "Task not found!"},
      {2, "Destination path not found!"},
      {3, "Source directory not found!"},
      {4, "Errors during backup!"},
      {5, "The backup was aborted by the user or due to an error!"},
      {6, "Invalid task configuration!"},
      {NeedsMainProgramExit, "Editing, cleaning up and verifying tasks need the main backup program!"},
      {0, "Unexpected error!"},
      {7, "Unexpected error!"},
      {-1, "Unexpected error!"},
  };
  for (const TCase& Case : Cases)
    EXPECT_EQ(MainProgramExitText(Case.Code), QLatin1String(Case.Text)) << Case.Code;
}

TEST(KeldraUtils, OptionsAreArgumentsAndQuotedOnlyForDisplay)
{
  const QStringList Arguments = CmdLineOptionValue(u"ini"_s, u"/My Files/a \"b\".ini"_s) +
                                CmdLineOption(u"force"_s) + CmdLineOptionInt(u"delay"_s, -5) +
                                CmdLineOptionValue(u"lang"_s, QString());
  EXPECT_EQ(Arguments,
            (QStringList{u"/ini:/My Files/a \"b\".ini"_s, u"/force"_s, u"/delay:-5"_s, u"/lang:"_s}));
  EXPECT_EQ(CmdLineText(Arguments), u" \"/ini:/My Files/a \"\"b\"\".ini\" /force /delay:-5 /lang:"_s);
  EXPECT_EQ(CmdLineText({u"/ini:/a.ini"_s, QString()}), u" /ini:/a.ini \"\""_s);
}

TEST(KeldraUtils, CaptionAndOrdinalTexts)
{
  const QString SavedName = ProgramVersionInfo.InternalName;
  ProgramVersionInfo.InternalName = u"KeldraRestore"_s;
  struct TCase
  {
    QString Sub;
    QString FileName;
    QString Expected;
  } const Cases[] = {
      {QString(), QString(), u"KeldraRestore"_s},
      {u"Zip"_s, QString(), u"KeldraRestore - Zip"_s},
      {u"Zip"_s, u"/home/u/a.zip"_s, u"KeldraRestore - Zip [a.zip]"_s},
      {QString(), u"b.ini"_s, u"KeldraRestore [b.ini]"_s},
  };
  for (const TCase& Case : Cases)
    EXPECT_EQ(FormCaptionText(Case.Sub, Case.FileName), Case.Expected) << Case.Expected.toStdString();
  ProgramVersionInfo.InternalName = SavedName;

  const std::pair<std::int32_t, const char*> Ordinals[] = {
      {0, "no "}, {1, "1st "}, {2, "2nd "}, {3, "3rd "}, {4, "4th "}, {21, "21th "}, {-2, "-2th "}};
  for (const auto& [N, Text] : Ordinals)
    EXPECT_EQ(OrdinalText(N), QLatin1String(Text)) << N;
}

TEST(KeldraUtils, CompareDateTexts)
{
  const QLocale Locale;
  const QDateTime Early(QDate(2024, 3, 5), QTime(9, 30));
  const QDateTime Late(QDate(2024, 3, 5), QTime(17, 45));
  const QString EarlyText = Locale.toString(Early, QLocale::ShortFormat);
  const QString LateText = Locale.toString(Late, QLocale::LongFormat);
  const QString DayBefore = Locale.toString(QDate(2024, 3, 4), QLocale::ShortFormat);
  struct TCase
  {
    QString A;
    QString B;
    int Expected;
  } const Cases[] = {
      {EarlyText, LateText, -1},  {LateText, EarlyText, 1},      {EarlyText, EarlyText, 0},
      {DayBefore, EarlyText, -1}, {u"no date"_s, DayBefore, -1}, {u"no date"_s, QString(), 0},
  };
  for (const TCase& Case : Cases)
    EXPECT_EQ(CompareDateTexts(Case.A, Case.B), Case.Expected)
        << Case.A.toStdString() << " / " << Case.B.toStdString();
}

// The time zone that a long time format may name is left out, with the blank
// beside it, in every locale; the seconds stay.
TEST(KeldraUtils, DateTimeTextLeavesTheTimeZoneOut)
{
  const QDateTime Time(QDate(2024, 3, 5), QTime(14, 7, 9));
  for (const char* Name : {"en_US", "de_DE", "fr_FR", "zh_CN", "ja_JP", "ko_KR", "fi_FI"}) {
    QLocale::setDefault(QLocale(QString::fromLatin1(Name)));
    const QString Text = DateTimeText(Time);
    EXPECT_TRUE(Text.startsWith(QLocale().toString(Time.date(), QLocale::ShortFormat) + u' '))
        << Name << ": " << Text.toStdString();
    EXPECT_TRUE(Text.contains(u'9')) << Name << ": " << Text.toStdString(); // the seconds
    EXPECT_FALSE(Text.contains(u"UTC"_s) || Text.contains(u"GMT"_s) || Text.contains(u"  "_s))
        << Name << ": " << Text.toStdString();
    EXPECT_EQ(Text, Text.trimmed()) << Name;
  }
  QLocale::setDefault(QLocale::c());
}

TEST(KeldraUtils, SizesAndKeyModes)
{
  const QLocale SavedLocale;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  const bool SavedDecimal = KeldraSettings.LogSettings.DecimalSizes;
  KeldraSettings.LogSettings.DecimalSizes = false;
  EXPECT_EQ(FormatSizeBySettings(1536, false), u"1,50 KiB"_s);
  KeldraSettings.LogSettings.DecimalSizes = true;
  EXPECT_EQ(FormatSizeBySettings(1536, false), u"1,54 kB"_s);
  KeldraSettings.LogSettings.DecimalSizes = SavedDecimal;
  QLocale::setDefault(SavedLocale);

  const std::pair<int, std::int32_t> KeyModes[] = {{0, 0}, {1, 1}, {15, 1}, {16, 3}, {128, 3}};
  for (const auto& [Length, Mode] : KeyModes)
    EXPECT_EQ(KeyModeFromPassword(QByteArray(Length, 'p')), Mode) << Length;
}

// Where every program finds its settings folder and file: the registry
// value, portable use, a folder that cannot be made, the forms of /ini:, and
// the /ini: values that name no settings file at all.

#include "common/SettingsLocation.h"

#include "common/InitProg.h"
#include "common/PathUtils.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace Qt::StringLiterals;

class SettingsLocation : public testing::Test
{
protected:
  // Texts below the temporary folder: "$/" stands for it.
  QString T(const char* Text) const { return QString::fromUtf8(Text).replace(u"$/"_s, Temp.path() + u'/'); }

  // The default folder is made, the registry's folder and the program's not
  // yet; nobody runs from a USB drive.
  TSettingsPlaces Places() const
  {
    TSettingsPlaces P;
    P.DefaultFolder = T("$/default/");
    P.RegistryFolder = P.DefaultFolder;
    P.ProgramFolder = T("$/program/");
    P.CurrentFolder = T("$/current");
    return P;
  }

  void SetUp() override
  {
    ASSERT_TRUE(QDir().mkpath(T("$/default")));
    ASSERT_TRUE(QDir().mkpath(T("$/program")));
  }

  QTemporaryDir Temp;
};

struct TLocateCase
{
  const char* Name;
  bool Portable;         // the program's rule
  TIniRelative Relative; // the program's rule
  const char* Registry;  // the folder IniPath names; nullptr: none
  bool OnUsb;
  const char* Ini;    // the value of /ini:
  const char* Folder; // the settings folder found
  const char* IniName;
  const char* IniFolder;
};

const TLocateCase LocateCases[] = {
    {"default", true, irCurrentFolder, nullptr, false, "", "$/default/", "$/default/P.ini", ""},
    {"registry", true, irCurrentFolder, "$/moved/", false, "", "$/moved/", "$/moved/P.ini", ""},
    {"portable on a USB drive", true, irCurrentFolder, "$/moved/", true, "", "$/program/", "$/program/P.ini",
     ""},
    {"not portable, on a USB drive", false, irCurrentFolder, "$/moved/", true, "", "$/moved/",
     "$/moved/P.ini", ""},
    {"registry folder cannot be made", true, irCurrentFolder, "$/blocker/sub/", false, "", "$/default/",
     "$/default/P.ini", ""},
    {"absolute folder without extension", true, irCurrentFolder, "$/moved/", false, "$/cfg", "$/moved/",
     "$/cfg/P.ini", "$/cfg/"},
    {"absolute folder with '/'", false, irDefaultFolder, nullptr, false, "$/cfg.d/", "$/default/",
     "$/cfg.d/P.ini", "$/cfg.d/"},
    {"absolute file", true, irCurrentFolder, nullptr, false, "$/cfg/./x/../my.ini", "$/default/",
     "$/cfg/my.ini", "$/cfg/"},
    {"name in the settings folder", true, irCurrentFolder, "$/moved/", false, "my", "$/moved/",
     "$/moved/my.ini", ""},
    {"name with extension", true, irCurrentFolder, "$/moved/", false, "my.cfg", "$/moved/", "$/moved/my.cfg",
     ""},
    {"relative to the current folder", true, irCurrentFolder, nullptr, false, "sub/my", "$/default/",
     "$/current/sub/my.ini", ""},
    {"relative, extension ini", true, irCurrentFolder, nullptr, false, "sub/my.INI", "$/default/",
     "$/current/sub/my.INI", ""},
    {"relative, other extension", true, irCurrentFolder, nullptr, false, "../up/my.txt", "$/default/",
     "$/up/my.txt.ini", ""},
    {"name in the default folder", false, irDefaultFolder, "$/moved/", false, "mystarter", "$/moved/",
     "$/default/mystarter.ini", ""},
    {"relative below the default folder", false, irDefaultFolder, "$/moved/", false, "sub/my", "$/moved/",
     "$/default/sub/my.ini", ""},
};

TEST_F(SettingsLocation, FindsTheFolderAndTheFile)
{
  WriteFileBytes(T("$/blocker"), "a file where a folder would be made");
  // The folders the values name are there; the settings folder is made.
  for (const char* Folder : {"$/cfg", "$/cfg.d", "$/current/sub", "$/up", "$/default/sub"})
    ASSERT_TRUE(QDir().mkpath(T(Folder)));
  for (const TLocateCase& Case : LocateCases) {
    QDir(T("$/moved")).removeRecursively();
    TSettingsPlaces P = Places();
    if (Case.Registry)
      P.RegistryFolder = T(Case.Registry);
    P.ProgramOnUsb = Case.OnUsb;
    const TSettingsFiles Files =
        LocateProgramSettings({u"P.ini"_s, Case.Portable, Case.Relative}, T(Case.Ini), P);
    EXPECT_EQ(Files.Error, QString()) << Case.Name;
    EXPECT_EQ(Files.Folder, T(Case.Folder)) << Case.Name;
    EXPECT_EQ(Files.IniName, T(Case.IniName)) << Case.Name;
    EXPECT_EQ(Files.IniFolder, T(Case.IniFolder)) << Case.Name;
    EXPECT_TRUE(QFileInfo(Files.Folder).isDir()) << Case.Name;
  }
  // A folder made for the settings is the user's alone.
  EXPECT_EQ(ModeOf(T("$/moved")) & 077, 0u);
}

TEST_F(SettingsLocation, AMissingFileIsTakenOverOnlyWithoutTheIniOption)
{
  TSettingsPlaces P = Places();
  P.DefaultFolder = WithTrailingDelimiter(AppDataPath()) + u"Keldra6/"_s;
  P.RegistryFolder = T("$/moved/");
  ASSERT_TRUE(QDir().mkpath(P.DefaultFolder));
  WriteFileBytes(P.DefaultFolder + u"P.ini"_s, "[Config]\n");
  const TSettingsRules Rules{u"P.ini"_s, false, irCurrentFolder};

  EXPECT_EQ(LocateProgramSettings(Rules, u"my"_s, P).IniName, T("$/moved/my.ini"));
  EXPECT_FALSE(QFileInfo::exists(T("$/moved/my.ini")));
  EXPECT_FALSE(QFileInfo::exists(T("$/moved/P.ini")));
  EXPECT_EQ(LocateProgramSettings(Rules, QString(), P).IniName, T("$/moved/P.ini"));
  EXPECT_EQ(ReadFileBytes(T("$/moved/P.ini")), "[Config]\n");
  QFile::remove(P.DefaultFolder + u"P.ini"_s);
}

TEST_F(SettingsLocation, TheSystemsPlacesFollowTheRegistryValue)
{
  const QString Conf = WithTrailingDelimiter(AppDataPath()) + u"Keldra6.conf"_s;
  EXPECT_EQ(SystemSettingsPlaces().RegistryFolder, SystemSettingsPlaces().DefaultFolder);
  WriteFileBytes(Conf, T("[Keldra6]\nIniPath=$/moved\n").toUtf8());
  const TSettingsPlaces P = SystemSettingsPlaces();
  QFile::remove(Conf);
  EXPECT_EQ(P.RegistryFolder, T("$/moved/"));
  EXPECT_EQ(P.DefaultFolder, WithTrailingDelimiter(AppDataPath()) + u"Keldra6/"_s);
  EXPECT_EQ(P.ProgramFolder, ProgramPath);
  EXPECT_EQ(P.CurrentFolder, QDir::currentPath());
}

// Without /ini: what stands at the settings file's place is looked at too:
// a FIFO would be read as empty settings, a folder never saved to.
TEST_F(SettingsLocation, WhatStandsAtTheSettingsFilesPlaceMustBeAFile)
{
  ASSERT_EQ(mkfifo(QFile::encodeName(T("$/default/Fifo.ini")).constData(), 0600), 0);
  ASSERT_TRUE(QDir().mkpath(T("$/default/Dir.ini")));
  for (const QString& Name : {u"Fifo.ini"_s, u"Dir.ini"_s}) {
    const TSettingsFiles Files = LocateProgramSettings({Name, false, irCurrentFolder}, QString(), Places());
    EXPECT_EQ(Files.Error, u"The settings file \""_s + T("$/default/") + Name +
                               u"\" cannot be used. It is not a regular file."_s);
  }
  EXPECT_EQ(Entries(T("$/default")), (QStringList{u"Dir.ini"_s, u"Fifo.ini"_s}));
}

struct THostileCase
{
  const char* Name;
  QString Ini;      // "$/" for the temporary folder
  const char* Said; // a part of the error; "$/" for the temporary folder
};

TEST_F(SettingsLocation, AnIniValueThatNamesNoSettingsFileIsRefusedAndChangesNothing)
{
  WriteFileBytes(T("$/file"), "x");
  WriteFileBytes(T("$/locked.ini"), "[Config]\n");
  ASSERT_TRUE(QFile::setPermissions(T("$/locked.ini"), {}));
  ASSERT_TRUE(QDir().mkpath(T("$/dir.ini")));
  ASSERT_EQ(mkfifo(QFile::encodeName(T("$/fifo.ini")).constData(), 0600), 0);
  ASSERT_EQ(mkfifo(QFile::encodeName(T("$/fifo")).constData(), 0600), 0);
  MakeLink(T("$/fifo.ini"), T("$/link.ini"));
  MakeLink(u"/dev/null"_s, T("$/null.ini"));
  const THostileCase Cases[] = {
      {"a FIFO", u"$/fifo.ini"_s, "fifo.ini"},
      {"a link to a FIFO", u"$/link.ini"_s, "link.ini"},
      {"a FIFO where a folder is expected", u"$/fifo/"_s, "fifo/P.ini"},
      {"a folder", u"$/dir.ini"_s, "dir.ini"},
      {"a device", u"$/null.ini"_s, "null.ini"},
      {"a file where a folder is expected", u"$/file/"_s, "file/P.ini"},
      {"a file without extension taken as folder", u"$/file"_s, "file/P.ini"},
      {"a folder under a file", u"$/file/sub/my.ini"_s, "file/sub/my.ini"},
      {"a relative folder under a file", u"../file/my.ini"_s, "file/my.ini"},
      {"64 KiB long", u"/"_s + QString(65536, u'a'), "too long"},
      {"a name too long", u"$/"_s + QString(300, u'a') + u".ini"_s, "too long"},
      {"a line break", u"$/a\nb.ini"_s, "line break"},
      {"a carriage return", u"$/a\rb"_s, "line break"},
      {"a relative line break", u"a\nb"_s, "line break"},
      {"no read permission", u"$/locked.ini"_s, "locked.ini"},
      {"a file in a missing folder", u"$/missing/x.ini"_s, "folder \"$/missing\" does not exist"},
      {"a missing folder", u"$/missing/"_s, "missing/P.ini"},
      {"a relative file in a missing folder", u"missing/x.ini"_s, "does not exist"},
  };
  for (const THostileCase& Case : Cases) {
    // Whoever may read everything reads a file without read permission.
    if (QLatin1String(Case.Name) == QLatin1String("no read permission") && geteuid() == 0)
      continue;
    TSettingsPlaces P = Places();
    P.RegistryFolder = T("$/moved/");
    const TSettingsFiles Files =
        LocateProgramSettings({u"P.ini"_s, false, irCurrentFolder}, T(Case.Ini.toUtf8().constData()), P);
    EXPECT_TRUE(Files.Error.contains(T(Case.Said))) << Case.Name << ": " << Files.Error.toStdString();
    EXPECT_FALSE(Files.Error.contains(u'\n')) << Case.Name;
    EXPECT_FALSE(QFileInfo::exists(T("$/moved"))) << Case.Name;
  }
  EXPECT_EQ(Entries(Temp.path()),
            (QStringList{u"default"_s, u"dir.ini"_s, u"fifo"_s, u"fifo.ini"_s, u"file"_s, u"link.ini"_s,
                         u"locked.ini"_s, u"null.ini"_s, u"program"_s}));
  EXPECT_TRUE(Entries(T("$/dir.ini")).isEmpty());
  EXPECT_EQ(ReadFileBytes(T("$/file")), "x");
}

} // namespace

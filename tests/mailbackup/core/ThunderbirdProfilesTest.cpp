// Thunderbird's profiles as KeldraMail finds them in a fake home: the
// sections read, the defaults of missing keys, the second reading as UTF-8,
// the default profile, and the rewrite of one profile's entry.

#include "mailbackup/core/ThunderbirdProfiles.h"

#include "common/TextEncoding.h"
#include "tests/mailbackup/core/MailTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace Qt::StringLiterals;

class ThunderbirdProfiles : public testing::Test
{
protected:
  void SetUp() override { QDir().mkpath(Tb); }

  // Makes the folder of each entry (relative ones below the Thunderbird
  // folder) and writes profiles.ini.
  void Write(const QList<TProfileEntry>& Entries, const QByteArray& Extra = {})
  {
    for (const TProfileEntry& E : Entries)
      QDir().mkpath(E.Relative ? Tb + E.Path : E.Path);
    WriteFileBytes(Tb + u"profiles.ini"_s, ProfilesIni(Entries) + Extra);
  }
  QStringList Names(const TThunderbirdProfiles& Profiles)
  {
    QStringList Result;
    for (int Index = 0; Index < Profiles.List().Count(); ++Index)
      Result << Profiles.List().Name(Index);
    return Result;
  }

  TFakeHome Home;
  QString Tb = Home.Thunderbird();
};

TEST_F(ThunderbirdProfiles, ReadsProfile0ToProfile9Only)
{
  QDir().mkpath(Tb + u"Profiles/ten"_s);
  WriteFileBytes(Tb + u"profiles.ini"_s, "[Profile10]\nName=ten\nIsRelative=1\nPath=Profiles/ten\n");
  TThunderbirdProfiles Only10(Tb);
  EXPECT_FALSE(Only10.ScanProfiles());

  Write({{u"zero"_s, u"Profiles/zero"_s}}, "[Profile9]\nName=nine\nPath=Profiles/nine\n"
                                           "[Profile10]\nName=ten\nPath=Profiles/ten\n");
  QDir().mkpath(Tb + u"Profiles/nine"_s);
  TThunderbirdProfiles Profiles(Tb);
  ASSERT_TRUE(Profiles.ScanProfiles());
  EXPECT_EQ(Names(Profiles), QStringList({u"zero"_s, u"nine"_s}));
  EXPECT_EQ(Profiles.List().Profile(1).Section, 9);
}

TEST_F(ThunderbirdProfiles, MissingKeysTakeTheirDefaultsAndBrokenEntriesAreSkipped)
{
  QDir().mkpath(Tb + u"Profiles/x.default-release"_s);
  WriteFileBytes(Tb + u"profiles.ini"_s,
                 "[Profile0]\nPath=Profiles/x.default-release\n"
                 "[Profile1]\nName=gone\nPath=Profiles/missing\n"
                 "[Profile2]\nName=DEFAULT-RELEASE\nPath=Profiles/x.default-release\n");
  TThunderbirdProfiles Profiles(Tb);
  ASSERT_TRUE(Profiles.ScanProfiles());
  // No Name: "default-release"; no IsRelative: relative; a missing folder
  // and a second entry of a name already read are skipped.
  EXPECT_EQ(Names(Profiles), QStringList({u"default-release"_s}));
  EXPECT_TRUE(Profiles.List().Profile(0).Relative);
  EXPECT_EQ(Profiles.List().GetFullPath(u"default-release"_s), Tb + u"Profiles/x.default-release"_s);
  EXPECT_EQ(Profiles.List().GetPathName(u"default-release"_s), u"<Thunderbird>/Profiles/x.default-release"_s);
}

// A profile's folder lies below the Thunderbird folder, or where an
// absolute path names it; never the Thunderbird folder itself, a folder
// around it, or a folder that holds another profile. Such an entry is no
// profile: clearing or moving it would reach every other one.
TEST_F(ThunderbirdProfiles, APathThatReachesOtherProfilesNamesNoProfile)
{
  const QString Good = u"Profiles/g.good"_s;
  const struct
  {
    const char* Name;
    QString Path; // "~" the home
    bool Relative;
  } Cases[] = {
      {"empty", u""_s, true},
      {"dot", u"."_s, true},
      {"parent", u".."_s, true},
      {"out_and_back", u"Profiles/../../.thunderbird"_s, true},
      {"holds_the_good_one", u"Profiles"_s, true},
      {"thunderbird_absolute", u"~/.thunderbird"_s, false},
      {"thunderbird_with_slash", u"~/.thunderbird/"_s, false},
      {"home", u"~"_s, false},
      {"root", u"/"_s, false},
      {"holds_the_good_one_absolute", u"~/.thunderbird/Profiles"_s, false},
      {"empty_absolute", u""_s, false},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const QString Path = QString(Case.Path).replace(u'~', Home.Path());
    Write({{u"evil"_s, Path, Case.Relative, true}, {u"good"_s, Good}});
    TThunderbirdProfiles Profiles(Tb);
    ASSERT_TRUE(Profiles.ScanProfiles());
    EXPECT_EQ(Names(Profiles), QStringList{u"good"_s});
    EXPECT_EQ(Profiles.NamedFolder(u"evil"_s), Case.Relative ? Tb + Path : Path);
  }
  // Elsewhere, and below the Thunderbird folder, a profile is one.
  const QString Moved = Home.Path() + u"/Mail/evil"_s;
  Write({{u"evil"_s, Moved, false}, {u"good"_s, Good}, {u"deep"_s, u"Profiles/g.good/../d.deep"_s}});
  TThunderbirdProfiles Profiles(Tb);
  ASSERT_TRUE(Profiles.ScanProfiles());
  EXPECT_EQ(Names(Profiles), QStringList({u"evil"_s, u"good"_s, u"deep"_s}));
}

TEST_F(ThunderbirdProfiles, Utf8NamesComeOutRightInEitherReading)
{
  const QString Name = u"Jürgen Ärger"_s;
  QDir().mkpath(Tb + u"Profiles/j"_s);
  // Valid UTF-8 without a mark is read as UTF-8 at once.
  WriteFileBytes(Tb + u"profiles.ini"_s, "[Profile0]\nName=" + Name.toUtf8() + "\nPath=Profiles/j\n");
  TThunderbirdProfiles Plain(Tb);
  ASSERT_TRUE(Plain.ScanProfiles());
  EXPECT_EQ(Names(Plain), QStringList{Name});

  // A stray Windows-1252 byte elsewhere makes the file no UTF-8: the first
  // reading sees UTF-8 sequences in the name and reads it again as UTF-8.
  WriteFileBytes(Tb + u"profiles.ini"_s,
                 "[General]\nComment=caf\xE9\n[Profile0]\nName=" + Name.toUtf8() + "\nPath=Profiles/j\n");
  TThunderbirdProfiles Mixed(Tb);
  EXPECT_FALSE(Mixed.ReadProfilesIni(false));
  ASSERT_TRUE(Mixed.ScanProfiles());
  EXPECT_EQ(Names(Mixed), QStringList{Name});
  EXPECT_EQ(Mixed.TbEnc(), ieUtf8);

  // Windows-1252 whose accented letters are never followed by a byte of 80
  // to BF is read once, as it is.
  WriteFileBytes(Tb + u"profiles.ini"_s, "[Profile0]\nName=J\xFCrgen \xC4rger\nPath=Profiles/j\n");
  TThunderbirdProfiles Ansi(Tb);
  EXPECT_TRUE(Ansi.ReadProfilesIni(false));
  EXPECT_EQ(Names(Ansi), QStringList{Name});
  EXPECT_EQ(Ansi.TbEnc(), ieAnsi);
}

TEST_F(ThunderbirdProfiles, AFolderNameThatIsNoUtf8IsFoundByItsBytes)
{
  // Thunderbird writes the folder's name as the system holds it: the byte E9
  // of "caf\xE9" makes the file no UTF-8, and the folder is named by the byte.
  const QString Relative = Tb + u"Profiles/caf"_s + QChar(0xDCE9);
  const QString Absolute = Home.Path() + u"/Mail-"_s + QChar(0xDCE9);
  for (const QString& Folder : {Relative, Absolute})
    ASSERT_TRUE(QDir().mkpath(Tb + u"Profiles"_s) && mkdir(EncodeFileName(Folder).constData(), 0700) == 0);
  WriteFileBytes(Tb + u"profiles.ini"_s, "[Profile0]\nName=caf\xE9\nIsRelative=1\nPath=Profiles/caf\xE9\n"
                                         "[Profile1]\nName=Other\nIsRelative=0\nPath=" +
                                             EncodeFileName(Absolute) + "\n");
  TThunderbirdProfiles Profiles(Tb);
  ASSERT_TRUE(Profiles.ScanProfiles());
  EXPECT_EQ(Names(Profiles), QStringList({u"caf\u00E9"_s, u"Other"_s}));
  EXPECT_EQ(Profiles.List().GetFullPath(u"caf\u00E9"_s), Relative);
  EXPECT_EQ(Profiles.List().GetFullPath(u"Other"_s), Absolute);
  // The temporary home goes with the names Qt cannot spell.
  for (const QString& Folder : {Relative, Absolute})
    rmdir(EncodeFileName(Folder).constData());
}

// Thunderbird writes a profile's name in UTF-8 and its folder's name as the
// system holds it: a name in UTF-8 beside a folder name that is no UTF-8
// finds the folder by its bytes, and a rewrite of the file keeps the bytes
// of every name it does not change. A file in one encoding throughout is
// read as before.
TEST_F(ThunderbirdProfiles, ANameInUtf8BesideAFolderNameThatIsNotFindsTheFolder)
{
  const struct
  {
    const char* Case;
    QByteArray Name; // as profiles.ini holds it
  } Cases[] = {{"utf8_name", "pr\xC3\xB6"
                             "f"},
               {"latin1_name", "pr\xF6"
                               "f"}};
  const QString Folder = Tb + u"Profiles/pr"_s + QChar(0xDCF6) + u'f';
  const QString Outside = Home.Path() + u"/elsewhere"_s;
  QDir().mkpath(Outside);
  QDir().mkpath(Tb + u"Profiles/work"_s);
  ASSERT_EQ(mkdir(EncodeFileName(Folder).constData(), 0700), 0);
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Case);
    const QByteArray Profile0 = "[Profile0]\nName=" + Case.Name +
                                "\nIsRelative=1\nPath=Profiles/pr\xF6"
                                "f\n";
    WriteFileBytes(Tb + u"profiles.ini"_s,
                   Profile0 + "\n[Profile1]\nName=work\nIsRelative=1\nPath=Profiles/work\n");
    TThunderbirdProfiles Profiles(Tb);
    ASSERT_TRUE(Profiles.ScanProfiles());
    EXPECT_EQ(Names(Profiles), QStringList({u"pr\u00F6f"_s, u"work"_s}));
    EXPECT_EQ(Profiles.List().GetFullPath(u"pr\u00F6f"_s), Folder);

    ASSERT_EQ(Profiles.UpdateProfilesIni(u"work"_s, Outside), QString());
    EXPECT_TRUE(ReadFileBytes(Tb + u"profiles.ini"_s).startsWith(Profile0))
        << ReadFileBytes(Tb + u"profiles.ini"_s).toStdString();
    TThunderbirdProfiles Again(Tb);
    ASSERT_TRUE(Again.ScanProfiles());
    EXPECT_EQ(Again.List().GetFullPath(u"pr\u00F6f"_s), Folder);
    EXPECT_EQ(Again.List().GetFullPath(u"work"_s), Outside);
  }
  rmdir(EncodeFileName(Folder).constData());
}

// A profile named in Latin-1 in a file whose folder names are UTF-8
// ("Name=J\xFCrgen", "Path=J\xC3\xBCrgen.default"): read as UTF-8 for the
// folder, the name's other bytes are read as Windows-1252, so that the name
// is the one the user types, and a rewrite of the profile's entry keeps the
// name's bytes.
TEST_F(ThunderbirdProfiles, ALatin1NameBesideAUtf8FolderNameIsReadByItsLetters)
{
  const QString Name = u"J\u00FCrgen"_s;
  const QString Folder = Tb + u"J\u00FCrgen.default"_s;
  const QString Outside = Home.Path() + u"/Mail"_s;
  QDir().mkpath(Folder);
  QDir().mkpath(Outside);
  WriteFileBytes(Tb + u"profiles.ini"_s, "[Profile0]\nName=J\xFCrgen\nIsRelative=1\nPath=J\xC3\xBC"
                                         "rgen.default\nDefault=1\n");
  TThunderbirdProfiles Profiles(Tb);
  ASSERT_TRUE(Profiles.ScanProfiles());
  EXPECT_EQ(Names(Profiles), QStringList{Name});
  EXPECT_EQ(Profiles.List().GetFullPath(u"j\u00FCrgen"_s), Folder);
  EXPECT_EQ(Profiles.NamedFolder(Name), Folder);

  ASSERT_EQ(Profiles.UpdateProfilesIni(Name, Outside), QString());
  EXPECT_TRUE(
      ReadFileBytes(Tb + u"profiles.ini"_s)
          .startsWith("[Profile0]\nName=J\xFCrgen\nIsRelative=0\nPath=" + Outside.toUtf8() + "\nDefault=1\n"))
      << ReadFileBytes(Tb + u"profiles.ini"_s).toStdString();
  TThunderbirdProfiles Again(Tb);
  ASSERT_TRUE(Again.ScanProfiles());
  EXPECT_EQ(Again.List().GetFullPath(Name), Outside);
}

TEST_F(ThunderbirdProfiles, Utf8SequenceTest)
{
  EXPECT_FALSE(HasUtf8Sequence(QString()));
  EXPECT_FALSE(HasUtf8Sequence(u"plain ascii"_s));
  EXPECT_TRUE(HasUtf8Sequence(QString::fromLatin1("J\xC3\xBCrgen")));
  EXPECT_FALSE(HasUtf8Sequence(QString::fromLatin1("J\xFCrgen \xC4")));
}

TEST_F(ThunderbirdProfiles, TheDefaultFollowsTheRules)
{
  struct
  {
    const char* Name;
    QList<TProfileEntry> Entries;
    QByteArray Install; // installs.ini; its section is named in profiles.ini
    QString Default;
  } Cases[] = {
      // The install default wins over a Default mark.
      {"install_default",
       {{u"first"_s, u"Profiles/a.first"_s, true, true}, {u"second"_s, u"Profiles/b.second"_s}},
       "[4F96D1932A9F858E]\nDefault=Profiles/b.second\nLocked=1\n",
       u"second"_s},
      {"default_mark",
       {{u"first"_s, u"Profiles/a"_s}, {u"second"_s, u"Profiles/b"_s, true, true}},
       {},
       u"second"_s},
      {"default_release_name",
       {{u"work"_s, u"Profiles/w"_s}, {u"default-release"_s, u"Profiles/d"_s}},
       {},
       u"default-release"_s},
      {"default_release_path",
       {{u"work"_s, u"Profiles/w.work"_s}, {u"old"_s, u"Profiles/o.default-release"_s}},
       {},
       u"old"_s},
      {"first_read", {{u"work"_s, u"Profiles/w"_s}, {u"old"_s, u"Profiles/o"_s}}, {}, u"work"_s},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    QFile::remove(Tb + u"installs.ini"_s);
    Write(Case.Entries, Case.Install.isEmpty() ? QByteArray() : "[Install4F96D1932A9F858E]\nDefault=x\n");
    if (!Case.Install.isEmpty())
      WriteFileBytes(Tb + u"installs.ini"_s, Case.Install);
    TThunderbirdProfiles Profiles(Tb);
    ASSERT_TRUE(Profiles.ScanProfiles());
    EXPECT_EQ(Profiles.List().DefaultProfile(), Case.Default);
    // Every profile shows by its own name, the default too, as Thunderbird
    // shows it.
    for (int Index = 0; Index < Profiles.List().Count(); ++Index) {
      const QString& Name = Profiles.List().Name(Index);
      EXPECT_EQ(Profiles.List().GetProfileName(Name), Name);
      EXPECT_EQ(Profiles.List().Profile(Index).Default, Name == Case.Default);
    }
  }
}

// The default is the profile Thunderbird starts, found by its folder: the
// one the Default= of the install section names, in profiles.ini before
// installs.ini, else the one marked Default=1. Two profiles of one name (also
// once in Latin-1 and once in UTF-8) are two profiles, by their folders.
TEST_F(ThunderbirdProfiles, TheDefaultIsTheProfileThunderbirdStartsFoundByItsFolder)
{
  const QByteArray Install = "[Install4F96D1932A9F858E]\nDefault=";
  const struct
  {
    const char* Name;
    QByteArray Profiles; // profiles.ini
    QByteArray Installs; // installs.ini
    QString Default;     // the default's folder, below the Thunderbird folder
    QString Shared;      // a name of two profiles
  } Cases[] = {
      {"a_name_twice_marked_second",
       ProfilesIni({{u"dup"_s, u"Profiles/a.dup"_s}, {u"dup"_s, u"Profiles/b.dup"_s, true, true}}),
       {},
       u"Profiles/b.dup"_s,
       u"dup"_s},
      {"a_name_in_latin1_and_in_utf8",
       "[Profile0]\nName=J\xFCrgen\nPath=Profiles/a.j\nDefault=1\n"
       "[Profile1]\nName=J\xC3\xBCrgen\nPath=Profiles/b.j\n",
       {},
       u"Profiles/a.j"_s,
       u"J\u00FCrgen"_s},
      {"install_in_profiles_ini_over_the_mark",
       ProfilesIni({{u"first"_s, u"Profiles/a.first"_s, true, true}, {u"second"_s, u"Profiles/b.second"_s}}) +
           Install + "Profiles/b.second\nLocked=1\n",
       {},
       u"Profiles/b.second"_s,
       {}},
      {"install_in_profiles_ini_over_installs_ini",
       ProfilesIni({{u"first"_s, u"Profiles/a.first"_s}, {u"second"_s, u"Profiles/b.second"_s}}) + Install +
           "Profiles/b.second\n",
       "[4F96D1932A9F858E]\nDefault=Profiles/a.first\n",
       u"Profiles/b.second"_s,
       {}},
      {"install_naming_a_profile_of_a_shared_name",
       ProfilesIni({{u"dup"_s, u"Profiles/a.dup"_s, true, true}, {u"dup"_s, u"Profiles/b.dup"_s}}) + Install +
           "Profiles/b.dup/\n",
       {},
       u"Profiles/b.dup"_s,
       u"dup"_s},
      {"install_naming_nothing",
       ProfilesIni({{u"first"_s, u"Profiles/a.first"_s}, {u"second"_s, u"Profiles/b.second"_s, true, true}}) +
           Install + "Profiles/gone\n",
       "[4F96D1932A9F858E]\nDefault=Profiles/gone\n",
       u"Profiles/b.second"_s,
       {}},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    for (const char* Folder : {"Profiles/a.dup", "Profiles/b.dup", "Profiles/a.j", "Profiles/b.j",
                               "Profiles/a.first", "Profiles/b.second"})
      QDir().mkpath(Tb + QLatin1String(Folder));
    WriteFileBytes(Tb + u"profiles.ini"_s, Case.Profiles);
    QFile::remove(Tb + u"installs.ini"_s);
    if (!Case.Installs.isEmpty())
      WriteFileBytes(Tb + u"installs.ini"_s, Case.Installs);
    TThunderbirdProfiles Profiles(Tb);
    ASSERT_TRUE(Profiles.ScanProfiles());
    QStringList Defaults, Shared;
    for (int Index = 0; Index < Profiles.List().Count(); ++Index) {
      if (Profiles.List().Profile(Index).Default)
        Defaults << Profiles.List().Profile(Index).FullPath;
      if (!Case.Shared.isEmpty() &&
          Profiles.List().Name(Index).compare(Case.Shared, Qt::CaseInsensitive) == 0)
        Shared << Profiles.List().Profile(Index).FullPath;
    }
    EXPECT_EQ(Defaults, QStringList{Tb + Case.Default});
    if (!Case.Shared.isEmpty())
      EXPECT_EQ(Shared.size(), 2) << Shared.join(u", "_s).toStdString();
  }
}

TEST_F(ThunderbirdProfiles, TheFolderIsFoundInTheDesktopsOrder)
{
  const QString Flatpak = Home.Path() + u"/.var/app/org.mozilla.Thunderbird/.thunderbird/"_s;
  const QString Snap = Home.Path() + u"/snap/thunderbird/common/.thunderbird/"_s;
  EXPECT_EQ(ThunderbirdFolder(Home.Path()), Tb);
  for (const QString& Folder : {Snap, Flatpak, Tb}) {
    QDir().mkpath(Folder);
    WriteFileBytes(Folder + u"profiles.ini"_s, "");
    EXPECT_EQ(ThunderbirdFolder(Home.Path()), Folder);
  }
}

TEST_F(ThunderbirdProfiles, UpdateRewritesOnlyTheSelectedEntryInItsEncoding)
{
  const QString Outside = Home.Path() + u"/Mail/x"_s;
  QDir().mkpath(Outside);
  QDir().mkpath(Tb + u"Profiles/work"_s);
  // Profile0 names a folder that is gone; Profile1 is the one selected.
  WriteFileBytes(Tb + u"profiles.ini"_s,
                 "[General]\nStartWithLastProfile=1\n\n"
                 "[Profile0]\nName=old\nIsRelative=1\nPath=Profiles/old\n\n"
                 "[Profile1]\nName=W\xF6rk\nIsRelative=1\nPath=Profiles/work\nDefault=1\n"
                 "Extra=kept\n\n"
                 "[Install1]\nDefault=Profiles/old\n");
  TThunderbirdProfiles Profiles(Tb);
  ASSERT_TRUE(Profiles.ScanProfiles());
  ASSERT_EQ(Profiles.TbEnc(), ieAnsi);
  const QString Name = u"Wörk"_s;

  // Out of the Thunderbird folder: an absolute path. The lines keep their
  // ends, LF as Thunderbird writes them.
  ASSERT_EQ(Profiles.UpdateProfilesIni(Name, Outside + u'/'), QString());
  EXPECT_EQ(ReadFileBytes(Tb + u"profiles.ini"_s),
            QByteArray("[General]\nStartWithLastProfile=1\n\n"
                       "[Profile0]\nName=old\nIsRelative=1\nPath=Profiles/old\n\n"
                       "[Profile1]\nName=W\xF6rk\nIsRelative=0\nPath=") +
                Outside.toUtf8() +
                "\nDefault=1\nExtra=kept\n\n"
                "[Install1]\nDefault=Profiles/old\n\n");
  EXPECT_EQ(Profiles.List().GetFullPath(Name), Outside);
  EXPECT_EQ(Profiles.List().GetPathName(Name), Outside);

  // Back inside: relative again.
  ASSERT_EQ(Profiles.UpdateProfilesIni(Name, Tb + u"Profiles/work"_s), QString());
  TThunderbirdProfiles Again(Tb);
  ASSERT_TRUE(Again.ScanProfiles());
  EXPECT_EQ(Again.List().GetPathName(Name), u"<Thunderbird>/Profiles/work"_s);
  EXPECT_TRUE(Again.List().Profile(0).Relative);
  EXPECT_TRUE(
      ReadFileBytes(Tb + u"profiles.ini"_s).contains("Name=W\xF6rk\nIsRelative=1\nPath=Profiles/work\n"));

  // Nothing to change: neither file is written.
  WriteFileBytes(Tb + u"installs.ini"_s, "[1]\nDefault=Profiles/work\n");
  const QByteArray Before = ReadFileBytes(Tb + u"profiles.ini"_s);
  struct stat Info = {};
  ASSERT_EQ(stat(N(Tb + u"profiles.ini"_s).constData(), &Info), 0);
  ASSERT_EQ(Again.UpdateProfilesIni(Name, Tb + u"Profiles/work"_s), QString());
  struct stat After = {};
  ASSERT_EQ(stat(N(Tb + u"profiles.ini"_s).constData(), &After), 0);
  EXPECT_EQ(After.st_ino, Info.st_ino);
  EXPECT_EQ(ReadFileBytes(Tb + u"profiles.ini"_s), Before);
  EXPECT_EQ(ReadFileBytes(Tb + u"installs.ini"_s), QByteArray("[1]\nDefault=Profiles/work\n"));
}

TEST_F(ThunderbirdProfiles, UpdateKeepsAMarkedFileMarked)
{
  QDir().mkpath(Tb + u"Profiles/a"_s);
  const QString Outside = Home.Path() + u"/elsewhere"_s;
  QDir().mkpath(Outside);
  WriteFileBytes(Tb + u"profiles.ini"_s, Utf16LeBytes(u"[Profile0]\r\nName=Ärger\r\nPath=Profiles/a\r\n"_s));
  TThunderbirdProfiles Profiles(Tb);
  ASSERT_TRUE(Profiles.ScanProfiles());
  ASSERT_EQ(Profiles.UpdateProfilesIni(u"ärger"_s, Outside), QString());
  EXPECT_EQ(ReadFileBytes(Tb + u"profiles.ini"_s),
            Utf16LeBytes(u"[Profile0]\r\nName=Ärger\r\nPath="_s + Outside +
                         u"\r\nIsRelative=0\r\nDefault=1\r\n\r\n"_s));
}

// While Thunderbird runs, profiles.ini is not touched.
TEST_F(ThunderbirdProfiles, NothingIsWrittenWhileThunderbirdRuns)
{
  EXPECT_EQ(ThunderbirdProcessNames(), QStringList({u"thunderbird"_s, u"thunderbird-bin"_s}));
  Write({{u"work"_s, u"Profiles/w"_s}});
  const QByteArray Before = ReadFileBytes(Tb + u"profiles.ini"_s);
  TThunderbirdProfiles Profiles(Tb);
  ASSERT_TRUE(Profiles.ScanProfiles());
  {
    const TFakeThunderbird Thunderbird;
    ASSERT_TRUE(Thunderbird.Started());
    EXPECT_TRUE(ThunderbirdIsRunning());
    EXPECT_NE(Profiles.UpdateProfilesIni(u"work"_s, Home.Path()), QString());
    EXPECT_EQ(ReadFileBytes(Tb + u"profiles.ini"_s), Before);
    EXPECT_EQ(Profiles.List().GetPathName(u"work"_s), u"<Thunderbird>/Profiles/w"_s);
  }
  EXPECT_EQ(Profiles.UpdateProfilesIni(u"work"_s, Home.Path()), QString());
}

} // namespace

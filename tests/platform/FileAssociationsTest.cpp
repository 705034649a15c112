// The file associations of the restore program on the freedesktop files:
// the editing of mimeapps.list line by line, and whole runs of the XDG
// backend in temporary folders, with the desktop's own readers (gio,
// desktop-file-validate) where they are installed.
#include "platform/assoc/XdgFileAssociations.h"

#include "common/WinShell.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>

using namespace Qt::StringLiterals;

namespace {

const QStringList Types{u"application/gzip"_s, u"application/x-keldra-gze"_s, u"application/x-keldra-enc"_s};
const QString Id = u"keldra-restore.desktop"_s;

struct TEditCase
{
  const char* Name;
  const char* Before;
  bool Add;
  const char* After;
};

const TEditCase EditCases[] = {
    {"new_file", "", true,
     "[Default Applications]\napplication/gzip=keldra-restore.desktop;\n"
     "application/x-keldra-gze=keldra-restore.desktop;\napplication/x-keldra-enc=keldra-restore.desktop;\n"},
    // Ours goes first; the program that was the default stays behind it,
    // and every other line stays as it stood.
    {"keeps_other_lines",
     "# mine\n[Added Associations]\ntext/plain=gedit.desktop;\n\n[Default Applications]\n"
     "text/plain=gedit.desktop\nApplication/GZIP=org.gnome.FileRoller.desktop;\n\n[Other]\nx=y\n",
     true,
     "# mine\n[Added Associations]\ntext/plain=gedit.desktop;\n\n[Default "
     "Applications]\ntext/plain=gedit.desktop\n"
     "Application/GZIP=keldra-restore.desktop;org.gnome.FileRoller.desktop;\n"
     "application/x-keldra-gze=keldra-restore.desktop;\napplication/x-keldra-enc=keldra-restore.desktop;\n\n"
     "[Other]\nx=y\n"},
    {"already_first_is_unchanged",
     "[Default Applications]\napplication/gzip=keldra-restore.desktop;a.desktop;\n"
     "application/x-keldra-gze=keldra-restore.desktop;\n"
     "application/x-keldra-enc=keldra-restore.desktop;\n",
     true,
     "[Default Applications]\napplication/gzip=keldra-restore.desktop;a.desktop;\n"
     "application/x-keldra-gze=keldra-restore.desktop;\napplication/x-keldra-enc=keldra-restore.desktop;\n"},
    {"crlf_and_no_final_break", "[Default Applications]\r\napplication/gzip=a.desktop\r\ntext/x=b.desktop",
     true,
     "[Default Applications]\r\napplication/gzip=keldra-restore.desktop;a.desktop;\r\ntext/x=b.desktop\n"
     "application/x-keldra-gze=keldra-restore.desktop;\r\napplication/"
     "x-keldra-enc=keldra-restore.desktop;\r\n"},
    {"group_made_after_other_groups", "[Added Associations]\ntext/plain=g.desktop;", true,
     "[Added Associations]\ntext/plain=g.desktop;\n\n[Default Applications]\n"
     "application/gzip=keldra-restore.desktop;\napplication/x-keldra-gze=keldra-restore.desktop;\n"
     "application/x-keldra-enc=keldra-restore.desktop;\n"},
    // Remove takes out only our name: another program's default of the same
    // type comes back, a key left empty goes, other groups stay.
    {"remove_only_ours",
     "[Default Applications]\napplication/gzip=keldra-restore.desktop;org.gnome.FileRoller.desktop;\n"
     "application/x-keldra-gze=keldra-restore.desktop;\ntext/plain=gedit.desktop\n"
     "[Added Associations]\napplication/x-keldra-enc=keldra-restore.desktop;\n"
     "[Removed Associations]\napplication/gzip=keldra-restore.desktop;\n",
     false,
     "[Default Applications]\napplication/gzip=org.gnome.FileRoller.desktop;\ntext/plain=gedit.desktop\n"
     "[Added Associations]\n[Removed Associations]\napplication/gzip=keldra-restore.desktop;\n"},
    {"remove_from_file_without_ours", "[Default Applications]\napplication/gzip=a.desktop\n", false,
     "[Default Applications]\napplication/gzip=a.desktop\n"},
    {"remove_ignores_a_longer_name", "[Default Applications]\napplication/gzip=my-keldra-restore.desktop;\n",
     false, "[Default Applications]\napplication/gzip=my-keldra-restore.desktop;\n"},
};

class MimeAppsEdit : public testing::TestWithParam<TEditCase>
{
};

TEST_P(MimeAppsEdit, KeepsEveryOtherLine)
{
  const TEditCase& C = GetParam();
  EXPECT_EQ(EditMimeAppsList(QString::fromUtf8(C.Before), Types, Id, C.Add).toStdString(),
            std::string(C.After));
}

INSTANTIATE_TEST_SUITE_P(Cases, MimeAppsEdit, testing::ValuesIn(EditCases),
                         [](const testing::TestParamInfo<TEditCase>& Info) {
                           return std::string(Info.param.Name);
                         });

// Whether this program is the first default of each of the three types.
TEST(MimeAppsEdit, FirstDefaultOfEachType)
{
  const struct
  {
    const char* Name;
    const char* Text;
    bool First;
  } Cases[] = {
      {"empty", "", false},
      {"all_three",
       "[Default Applications]\napplication/gzip=keldra-restore.desktop;fr.desktop;\n"
       "application/x-keldra-gze=keldra-restore.desktop\r\nApplication/X-Keldra-Enc = "
       "keldra-restore.desktop;\n",
       true},
      {"second_for_one",
       "[Default Applications]\napplication/gzip=fr.desktop;keldra-restore.desktop;\n"
       "application/x-keldra-gze=keldra-restore.desktop;\napplication/x-keldra-enc=keldra-restore.desktop;\n",
       false},
      {"added_only",
       "[Added Associations]\napplication/gzip=keldra-restore.desktop;\n"
       "application/x-keldra-gze=keldra-restore.desktop;\napplication/x-keldra-enc=keldra-restore.desktop;\n",
       false},
      {"one_missing",
       "[Default Applications]\napplication/gzip=keldra-restore.desktop;\n"
       "application/x-keldra-gze=keldra-restore.desktop;\n",
       false},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(IsFirstDefault(QString::fromUtf8(C.Text), Types, Id), C.First) << C.Name;
}

TEST(MimeAppsEdit, AddThenRemoveGivesTheFileBack)
{
  const QString Before =
      u"# x\n[Default Applications]\napplication/gzip=fr.desktop;\ntext/plain=g.desktop\n"_s;
  EXPECT_EQ(EditMimeAppsList(EditMimeAppsList(Before, Types, Id, true), Types, Id, false),
            u"# x\n[Default Applications]\napplication/gzip=fr.desktop;\ntext/plain=g.desktop\n"_s);
}

// The program's path as Exec holds it: quoted, with the Exec escapes inside
// the quotes and the value escapes on top; refused where no escape helps.
TEST(RestoreDesktopEntry, ExecQuotesTheProgram)
{
  const struct
  {
    QString Program;
    int Error;
    QString Exec;
  } Cases[] = {
      {u"/usr/bin/KeldraRestore"_s, 0, u"Exec=\"/usr/bin/KeldraRestore\" %F"_s},
      {u"/opt/my apps/$HOME/Keldra\"Restore"_s, 0,
       u"Exec=\"/opt/my apps/\\\\$HOME/Keldra\\\\\"Restore\" %F"_s},
      {u"/opt/a\\b/KeldraRestore"_s, 0, u"Exec=\"/opt/a\\\\\\\\b/KeldraRestore\" %F"_s},
      {u"/opt/100%/KeldraRestore"_s, EINVAL, QString()},
      {u"/opt/a=b/KeldraRestore"_s, EINVAL, QString()},
      {u"/opt/a\nb"_s, EINVAL, QString()},
      {u"relative/KeldraRestore"_s, EINVAL, QString()},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Program.toStdString());
    QString Text;
    EXPECT_EQ(RestoreDesktopEntry(C.Program, Text), C.Error);
    if (C.Error == 0) {
      EXPECT_TRUE(Text.split(u'\n').contains(C.Exec)) << Text.toStdString();
    }
  }
}

// A written entry reads back through the suite's own reader to the program
// with the one field code.
TEST(RestoreDesktopEntry, ReadsBackToTheProgram)
{
  QTemporaryDir Dir;
  const QString Program = u"/opt/my apps/$HOME/Keldra\"Restore"_s;
  QString Text;
  ASSERT_EQ(RestoreDesktopEntry(Program, Text), 0);
  WriteFileBytes(Dir.filePath(u"k.desktop"_s), Text.toUtf8());
  QString Target, Work, Description;
  QStringList Arguments;
  ASSERT_TRUE(TryReadShellLink(Dir.filePath(u"k.desktop"_s), Target, Arguments, Work, Description));
  EXPECT_EQ(Target, Program);
  EXPECT_EQ(Arguments, QStringList{u"%F"_s});
}

// The keys of a desktop entry's main group, one "Key=value" each, sorted.
QStringList EntryKeys(const QString& Text)
{
  QStringList Keys;
  for (const QString& Line : Text.split(u'\n'))
    if (Line.contains(u'=') && !Line.startsWith(u'#'))
      Keys << Line;
  Keys.sort();
  return Keys;
}

// What the program writes for the user says what the installed files say:
// the entry hides the installed menu entry of the same name, and the MIME
// package defines the types the installed one defines. The entry names the
// program's icon as the desktop finds it from the program's folder.
TEST(RestoreDesktopEntry, MatchesTheInstalledEntryAndTypes)
{
  QTemporaryDir Dir;
  const QString Program = Dir.filePath(u"bin/KeldraRestore"_s);
  QString Text;
  ASSERT_EQ(RestoreDesktopEntry(Program, Text), 0);
  const QString Installed = QString::fromUtf8(
      ReadFileBytes(QStringLiteral(KELDRA_SOURCE_DIR "/resources/applications/keldra-restore.desktop")));
  // The written entry's own: its program, its icon, and the mark that it is
  // this program's.
  const auto Own = [](const QString& Key) {
    return Key.startsWith(u"Exec="_s) || Key.startsWith(u"TryExec="_s) || Key.startsWith(u"Icon="_s) ||
           Key.startsWith(u"X-KeldraRestore-"_s);
  };
  QStringList Written = EntryKeys(Text), Expected = EntryKeys(Installed);
  Written.removeIf(Own);
  Expected.removeIf(Own);
  EXPECT_EQ(Written, Expected);
  EXPECT_TRUE(EntryKeys(Text).contains(u"Icon=keldra-restore"_s)) << Text.toStdString();
  EXPECT_TRUE(EntryKeys(Installed).contains(u"Icon=keldra-restore"_s));

  // Beside a build tree's icons, the icon file itself.
  ASSERT_TRUE(QDir().mkpath(Dir.filePath(u"icons"_s)));
  WriteFileBytes(Dir.filePath(u"icons/keldra-restore.svg"_s), "<svg/>");
  ASSERT_EQ(RestoreDesktopEntry(Program, Text), 0);
  EXPECT_TRUE(EntryKeys(Text).contains(u"Icon="_s + Dir.filePath(u"icons/keldra-restore.svg"_s)))
      << Text.toStdString();

  EXPECT_EQ(RestoreMimePackage().toUtf8(),
            ReadFileBytes(QStringLiteral(KELDRA_SOURCE_DIR "/resources/mime/keldra-restore.xml")));
}

class XdgAssociations : public testing::Test
{
protected:
  void SetUp() override
  {
    EnsureApp();
    Data = FDir.filePath(u"data"_s);
    Config = FDir.filePath(u"config"_s);
    Tool = QStandardPaths::findExecutable(u"update-mime-database"_s);
    Program = QCoreApplication::applicationFilePath();
  }

  QString Read(const QString& Name) { return QString::fromUtf8(ReadFileBytes(Name)); }

  QTemporaryDir FDir;
  QString Data, Config, Tool, Program;
};

TEST_F(XdgAssociations, YesWritesTheFilesNoTakesThemAway)
{
  if (Tool.isEmpty())
    GTEST_SKIP() << "update-mime-database is not installed";
  ASSERT_TRUE(QDir().mkpath(Config));
  const QByteArray Mine = "[Default Applications]\napplication/gzip=fr.desktop;\ntext/plain=g.desktop\n";
  WriteFileBytes(Config + u"/mimeapps.list"_s, Mine);

  TXdgFileAssociations Assoc(Data, Config, Tool);
  EXPECT_TRUE(Assoc.Associate(Program).empty());
  EXPECT_TRUE(QFileInfo::exists(Assoc.DesktopFile()));
  EXPECT_TRUE(Read(Assoc.MimePackageFile()).contains(u"<sub-class-of type=\"application/gzip\"/>"_s));
  // The database the tool built knows the new types by their extensions.
  EXPECT_TRUE(Read(Data + u"/mime/globs2"_s).contains(u"application/x-keldra-gze:*.gze"_s));
  EXPECT_TRUE(Read(Data + u"/mime/subclasses"_s).contains(u"application/x-keldra-gze application/gzip"_s));
  EXPECT_TRUE(
      Read(Config + u"/mimeapps.list"_s).contains(u"application/gzip=keldra-restore.desktop;fr.desktop;"_s));

  if (const QString Validate = QStandardPaths::findExecutable(u"desktop-file-validate"_s);
      !Validate.isEmpty()) {
    QProcess Check;
    Check.start(Validate, {Assoc.DesktopFile()});
    ASSERT_TRUE(Check.waitForFinished(30000));
    EXPECT_EQ(Check.exitCode(), 0) << Check.readAllStandardOutput().toStdString();
  }

  EXPECT_TRUE(Assoc.Dissociate().empty());
  EXPECT_FALSE(QFileInfo::exists(Assoc.DesktopFile()));
  EXPECT_FALSE(QFileInfo::exists(Assoc.MimePackageFile()));
  EXPECT_EQ(ReadFileBytes(Config + u"/mimeapps.list"_s), Mine);
  EXPECT_FALSE(Read(Data + u"/mime/globs2"_s).contains(u"keldra"_s));
}

// Without the tool the association is still made, and the missing tool is
// reported; a mimeapps.list that cannot be read is never rewritten.
TEST_F(XdgAssociations, MissingToolAndUnreadableListAreReported)
{
  TXdgFileAssociations Assoc(Data, Config, QString());
  TAssocReport Report = Assoc.Associate(Program);
  ASSERT_EQ(Report.size(), 1u);
  EXPECT_EQ(Report[0].Step, asMimeToolMissing);
  EXPECT_TRUE(QFileInfo::exists(Assoc.DesktopFile()));
  EXPECT_TRUE(
      Read(Config + u"/mimeapps.list"_s).contains(u"application/x-keldra-enc=keldra-restore.desktop;"_s));

  // A folder where the list should be cannot be read as a file.
  ASSERT_TRUE(QDir().rmdir(Config) || QFile::remove(Config + u"/mimeapps.list"_s));
  ASSERT_TRUE(QDir().mkpath(Config + u"/mimeapps.list"_s));
  Report = Assoc.Dissociate();
  ASSERT_FALSE(Report.empty());
  EXPECT_EQ(Report[0].Step, asReadFile);
  EXPECT_EQ(Report[0].Name, Config + u"/mimeapps.list"_s);
  EXPECT_TRUE(QFileInfo(Config + u"/mimeapps.list"_s).isDir());
  // The files of our own are gone all the same.
  EXPECT_FALSE(QFileInfo::exists(Assoc.DesktopFile()));
}

// An install into ~/.local puts a menu entry and a MIME package of the same
// names where this program writes its own: associating replaces neither,
// and undoing it removes neither; only the defaults come and go.
TEST_F(XdgAssociations, AnInstallsFilesStay)
{
  TXdgFileAssociations Assoc(Data, Config, QString());
  const QByteArray Entry =
      ReadFileBytes(QStringLiteral(KELDRA_SOURCE_DIR "/resources/applications/keldra-restore.desktop"));
  const QByteArray Package =
      ReadFileBytes(QStringLiteral(KELDRA_SOURCE_DIR "/resources/mime/keldra-restore.xml"));
  ASSERT_TRUE(QDir().mkpath(Data + u"/applications"_s) && QDir().mkpath(Data + u"/mime/packages"_s));
  WriteFileBytes(Assoc.DesktopFile(), Entry);
  WriteFileBytes(Assoc.MimePackageFile(), Package);
  EXPECT_FALSE(Assoc.Associated());

  TAssocReport Report = Assoc.Associate(Program);
  ASSERT_EQ(Report.size(), 1u);
  EXPECT_EQ(Report[0].Step, asMimeToolMissing);
  EXPECT_EQ(ReadFileBytes(Assoc.DesktopFile()), Entry);
  EXPECT_EQ(ReadFileBytes(Assoc.MimePackageFile()), Package);
  EXPECT_TRUE(Assoc.Associated());

  EXPECT_TRUE(Assoc.Dissociate().empty());
  EXPECT_EQ(ReadFileBytes(Assoc.DesktopFile()), Entry);
  EXPECT_EQ(ReadFileBytes(Assoc.MimePackageFile()), Package);
  EXPECT_FALSE(Read(Config + u"/mimeapps.list"_s).contains(u"keldra"_s));
  EXPECT_FALSE(Assoc.Associated());

  // Files this program wrote carry its mark, and go when undone, also once
  // a later install has left the other one in place.
  ASSERT_TRUE(QFile::remove(Assoc.DesktopFile()) && QFile::remove(Assoc.MimePackageFile()));
  (void)Assoc.Associate(Program);
  EXPECT_NE(ReadFileBytes(Assoc.DesktopFile()), Entry);
  EXPECT_NE(ReadFileBytes(Assoc.MimePackageFile()), Package);
  WriteFileBytes(Assoc.MimePackageFile(), Package);
  (void)Assoc.Dissociate();
  EXPECT_FALSE(QFileInfo::exists(Assoc.DesktopFile()));
  EXPECT_EQ(ReadFileBytes(Assoc.MimePackageFile()), Package);
}

// A mimeapps.list that is a link (a checkout of dotfiles, through a relative
// link and a second one) stays a link: the file it names is written, as an
// editor writes it.
TEST_F(XdgAssociations, AListThatIsALinkIsWrittenThrough)
{
  const QString Dotfiles = FDir.filePath(u"dotfiles"_s);
  ASSERT_TRUE(QDir().mkpath(Dotfiles) && QDir().mkpath(Config));
  const QByteArray Mine = "[Default Applications]\ntext/plain=gedit.desktop;\n";
  WriteFileBytes(Dotfiles + u"/mimeapps.list"_s, Mine);
  std::filesystem::create_symlink("mimeapps.list", QFile::encodeName(Dotfiles + u"/current"_s).toStdString());
  std::filesystem::create_symlink("../dotfiles/current",
                                  QFile::encodeName(Config + u"/mimeapps.list"_s).toStdString());

  TXdgFileAssociations Assoc(Data, Config, QString());
  (void)Assoc.Associate(Program);
  EXPECT_TRUE(QFileInfo(Config + u"/mimeapps.list"_s).isSymLink());
  EXPECT_TRUE(QFileInfo(Dotfiles + u"/current"_s).isSymLink());
  EXPECT_TRUE(Read(Dotfiles + u"/mimeapps.list"_s).contains(u"application/gzip=keldra-restore.desktop;"_s));
  EXPECT_TRUE(Assoc.Associated());

  (void)Assoc.Dissociate();
  EXPECT_TRUE(QFileInfo(Config + u"/mimeapps.list"_s).isSymLink());
  EXPECT_EQ(ReadFileBytes(Dotfiles + u"/mimeapps.list"_s), Mine);
}

TEST_F(XdgAssociations, AFileWhereAFolderMustBeIsAWriteError)
{
  WriteFileBytes(FDir.filePath(u"data"_s), "not a folder");
  TXdgFileAssociations Assoc(Data, Config, QString());
  const TAssocReport Report = Assoc.Associate(Program);
  ASSERT_GE(Report.size(), 2u);
  EXPECT_EQ(Report[0].Step, asWriteFile);
  EXPECT_EQ(Report[0].Name, Assoc.DesktopFile());
  EXPECT_FALSE(Report[0].SystemText.isEmpty());
}

} // namespace

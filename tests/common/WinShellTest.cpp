#include "common/WinShell.h"

#include "tests/common/WinShellTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <thread>
#include <sys/stat.h>
#include <vector>

// Texts in failure messages; found by argument-dependent lookup, so it must
// live in QString's (the global) namespace.
[[maybe_unused]] static void PrintTo(const QString& Text, std::ostream* Out)
{
  *Out << '"' << Text.toStdString() << '"';
}

namespace {

namespace fs = std::filesystem;

// Sets or removes an environment variable for the life of the object.
class TEnvOverride
{
public:
  TEnvOverride(const char* Name, const std::optional<QString>& Value)
      : FName(Name), FOld(qgetenv(Name)), FWasSet(qEnvironmentVariableIsSet(Name))
  {
    if (Value)
      qputenv(Name, QFile::encodeName(*Value));
    else
      qunsetenv(Name);
  }
  ~TEnvOverride()
  {
    if (FWasSet)
      qputenv(FName, FOld);
    else
      qunsetenv(FName);
  }

private:
  const char* FName;
  QByteArray FOld;
  bool FWasSet;
};

QString Utf8(const char* Text)
{
  return QString::fromUtf8(Text);
}

// Builds entries below Root, in order: "dir/", "file=content", "link->target".
void MakeTree(const QString& Root, const std::vector<const char*>& Entries)
{
  for (const char* Entry : Entries) {
    const QString Text = Utf8(Entry);
    if (const qsizetype Arrow = Text.indexOf(QStringLiteral("->")); Arrow > 0) {
      fs::create_symlink(Text.mid(Arrow + 2).toStdString(), (Root + u'/' + Text.left(Arrow)).toStdString());
    } else if (Text.endsWith(u'/')) {
      ASSERT_TRUE(QDir().mkpath(Root + u'/' + Text)) << Entry;
    } else {
      const qsizetype Equal = Text.indexOf(u'=');
      WriteFileBytes(Root + u'/' + Text.left(Equal), Text.mid(Equal + 1).toUtf8());
    }
  }
}

// The tree below Root in the notation of MakeTree, sorted; links are listed,
// never followed.
QStringList ListTree(const QString& Root)
{
  QStringList Result;
  for (const fs::directory_entry& Entry : fs::recursive_directory_iterator(Root.toStdString())) {
    const QString Name = QString::fromStdString(Entry.path().lexically_relative(Root.toStdString()).string());
    if (Entry.is_symlink())
      Result += Name + QStringLiteral("->") + QString::fromStdString(fs::read_symlink(Entry.path()).string());
    else if (Entry.is_directory())
      Result += Name + u'/';
    else
      Result += Name + u'=' + QString::fromUtf8(ReadFileBytes(QString::fromStdString(Entry.path().string())));
  }
  Result.sort();
  return Result;
}

QStringList Sorted(const std::vector<const char*>& Entries)
{
  QStringList Result;
  for (const char* Entry : Entries)
    Result += Utf8(Entry);
  Result.sort();
  return Result;
}

// The line of Key in a written desktop entry, without "Key=".
QString EntryLine(const QString& File, const QString& Key)
{
  for (const QString& Line : QString::fromUtf8(ReadFileBytes(File)).split(u'\n'))
    if (Line.startsWith(Key + u'='))
      return Line.mid(Key.size() + 1);
  return QStringLiteral("<missing>");
}

} // namespace

TEST(WinShell, UserFoldersFromUserDirsFile)
{
  const QString Home = QDir::homePath();
  struct TCase
  {
    const char* Name;
    const char* File; // nullptr: no user-dirs.dirs at all
    const char* Documents;
    const char* Desktop;
    const char* Public;
  } const Cases[] = {
      {"missing file", nullptr, "~/Documents", "~/Desktop", "~/Public"},
      {"present",
       "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
       "XDG_PUBLICSHARE_DIR=\"/srv/public/\"\n",
       "~/Dokumente", "~/Schreibtisch", "/srv/public"},
      {"junk lines fall back",
       "# XDG_DOCUMENTS_DIR=\"/commented\"\nXDG_DOCUMENTS_DIR=\"Documents/relative\"\n"
       "XDG_DESKTOP_DIR=$HOME/unquoted\nXDG_DESKTOP_DIRX=\"/other\"\nXDG_PUBLICSHARE_DIR=\"$HOMEX/p\"\n"
       "XDG_PUBLICSHARE_DIR=\"/unclosed\n",
       "~/Documents", "~/Desktop", "~/Public"},
      {"blanks, escapes, last line wins",
       "  XDG_DOCUMENTS_DIR = \"$HOME/My \\\"Docs\\\"\"\r\nXDG_DESKTOP_DIR=\"$HOME/\"\n"
       "XDG_PUBLICSHARE_DIR=\"/first\"\nXDG_PUBLICSHARE_DIR=\"/second\"\n",
       "~/My \"Docs\"", "~", "/second"},
      // Inside double quotes the shell drops a backslash only before '$',
      // '`', '"' and '\\'.
      {"shell escapes",
       "XDG_DOCUMENTS_DIR=\"$HOME/a\\b\"\nXDG_DESKTOP_DIR=\"$HOME/x\\\\y\\$z\\`w\\`\"\n"
       "XDG_PUBLICSHARE_DIR=\"/p\\n\\ q\"\n",
       "~/a\\b", "~/x\\y$z`w`", "/p\\n\\ q"},
  };
  const auto Expand = [&Home](const char* Path) { return Utf8(Path).replace(u'~', Home); };
  for (const TCase& Case : Cases) {
    QTemporaryDir Config;
    ASSERT_TRUE(Config.isValid());
    TEnvOverride Override("XDG_CONFIG_HOME", Config.path());
    if (Case.File)
      WriteFileBytes(Config.filePath(QStringLiteral("user-dirs.dirs")), Case.File);
    EXPECT_EQ(DocumentsFolder(), Expand(Case.Documents)) << Case.Name;
    EXPECT_EQ(SpecialFolderPath(CSIDL_PERSONAL), Expand(Case.Documents)) << Case.Name;
    EXPECT_EQ(SpecialFolderPath(CSIDL_DESKTOPDIRECTORY), Expand(Case.Desktop)) << Case.Name;
    EXPECT_EQ(KnownFolderPath(FOLDERID_Desktop), Expand(Case.Desktop)) << Case.Name;
    EXPECT_EQ(KnownFolderPath(FOLDERID_Public), Expand(Case.Public)) << Case.Name;
  }
}

TEST(WinShell, BaseAndProgramFolders)
{
  const QString Home = QDir::homePath();
  struct TCase
  {
    std::optional<QString> ConfigHome, DataHome, StateHome;
    QString AppData, LocalAppData, Startup, State;
  } const Cases[] = {
      {QStringLiteral("/x/cfg/"), QStringLiteral("/y/data"), QStringLiteral("/z/state"),
       QStringLiteral("/x/cfg"), QStringLiteral("/y/data"), QStringLiteral("/x/cfg/autostart"),
       QStringLiteral("/z/state")},
      {std::nullopt, std::nullopt, std::nullopt, Home + QStringLiteral("/.config"),
       Home + QStringLiteral("/.local/share"), Home + QStringLiteral("/.config/autostart"),
       Home + QStringLiteral("/.local/state")},
      // Relative values are invalid and ignored.
      {QStringLiteral("cfg"), QStringLiteral("data"), QStringLiteral("state"),
       Home + QStringLiteral("/.config"), Home + QStringLiteral("/.local/share"),
       Home + QStringLiteral("/.config/autostart"), Home + QStringLiteral("/.local/state")},
  };
  for (const TCase& Case : Cases) {
    TEnvOverride Config("XDG_CONFIG_HOME", Case.ConfigHome);
    TEnvOverride Data("XDG_DATA_HOME", Case.DataHome);
    TEnvOverride State("XDG_STATE_HOME", Case.StateHome);
    EXPECT_EQ(AppDataFolder(), Case.AppData);
    EXPECT_EQ(SpecialFolderPath(CSIDL_APPDATA), Case.AppData);
    EXPECT_EQ(KnownFolderPath(FOLDERID_LocalAppData), Case.LocalAppData);
    EXPECT_EQ(SpecialFolderPath(CSIDL_LOCAL_APPDATA), Case.LocalAppData);
    EXPECT_EQ(KnownFolderPath(FOLDERID_Startup), Case.Startup);
    EXPECT_EQ(UserStateFolder(), Case.State);
  }
  EXPECT_EQ(SpecialFolderPath(CSIDL_PROFILE), Home);
  const char* const Programs[] = {"/usr/bin", "/usr/lib", "/usr/bin", "/usr/lib", "/usr/bin", "/usr/lib", ""};
  for (int Kind = 0; Kind < 7; ++Kind)
    EXPECT_EQ(ProgramFilesFolder(Kind), Utf8(Programs[Kind])) << Kind;
  EXPECT_EQ(SpecialFolderPath(0x0006), QString()); // favorites: no such folder
  EXPECT_EQ(KnownFolderPath(QUuid()), QString());
}

TEST(WinShell, ShortcutArgumentsAreEscapedAndReadBack)
{
  // Expected: the argument as it stands in the Exec line of the file, that is
  // after the Exec quoting and then the value escapes (a literal backslash in
  // quotes takes four).
  struct TCase
  {
    const char* Argument;
    const char* Written;
  } const Cases[] = {
      {"plain", "plain"},
      {"-f", "-f"},
      {"--opt=value", "--opt=value"},
      {"", R"("")"},
      {"two words", R"("two words")"},
      {"say \"hi\"", R"("say \\"hi\\"")"},
      {"$HOME", R"("\\$HOME")"},
      {"`id`", R"("\\`id\\`")"},
      {"100%", "100%%"},
      {"%f", "%%f"},
      {"50% off", R"("50%% off")"},
      {"back\\slash", R"("back\\\\slash")"},
      {"tab\there", R"("tab\there")"},
      {" lead", R"(" lead")"},
      {"it's;a|b&c", R"("it's;a|b&c")"},
      {"gr\xC3\xBC\xC3\x9F"
       "e\xE2\x82\xAC",
       "gr\xC3\xBC\xC3\x9F"
       "e\xE2\x82\xAC"},
  };
  QTemporaryDir Dir;
  ASSERT_TRUE(Dir.isValid());
  const QString Link = Dir.filePath(QStringLiteral("Backup.desktop"));
  QStringList All;
  for (const TCase& Case : Cases) {
    const QString Argument = Utf8(Case.Argument);
    All += Argument;
    ASSERT_EQ(CreateShellLink(Link, QStringLiteral("/usr/bin/prog"), QString(), {Argument}, QString(),
                              QString(), 0, false),
              0)
        << Case.Argument;
    EXPECT_EQ(EntryLine(Link, QStringLiteral("Exec")), QStringLiteral("/usr/bin/prog ") + Utf8(Case.Written))
        << Case.Argument;
    QString Target, WorkFolder, Description;
    QStringList Arguments;
    ASSERT_TRUE(TryReadShellLink(Link, Target, Arguments, WorkFolder, Description)) << Case.Argument;
    EXPECT_EQ(Target, QStringLiteral("/usr/bin/prog"));
    EXPECT_EQ(Arguments, QStringList{Argument});
  }

  // Everything at once, with a hostile program path and texts.
  const QString Target = QStringLiteral("/opt/my app/run$1");
  // The work folder is made where it is missing: one of this test's own.
  const QString WorkFolder = Dir.filePath(QStringLiteral("work dir/back\\slash"));
  const QString Description = QStringLiteral(" Start \"backup\" 100% ");
  ASSERT_EQ(CreateShellLinkWithTargetIcon(Link, Target, All, WorkFolder, Description, true), 0);
  QString ReadTarget, ReadWorkFolder, ReadDescription;
  QStringList ReadArguments;
  bool RunAsAdmin = true;
  ASSERT_EQ(ReadShellLink(Link, ReadTarget, ReadArguments, ReadWorkFolder, ReadDescription, RunAsAdmin), 0);
  EXPECT_EQ(ReadTarget, Target);
  EXPECT_EQ(ReadArguments, All);
  EXPECT_EQ(ReadWorkFolder, WorkFolder);
  EXPECT_EQ(ReadDescription, Description);
  EXPECT_FALSE(RunAsAdmin);
  EXPECT_EQ(EntryLine(Link, QStringLiteral("Name")), QStringLiteral("Backup"));
  EXPECT_EQ(EntryLine(Link, QStringLiteral("Type")), QStringLiteral("Application"));
  EXPECT_EQ(EntryLine(Link, QStringLiteral("Terminal")), QStringLiteral("false"));
  EXPECT_TRUE(QFileInfo(Link).permissions() & QFileDevice::ExeOwner);
}

TEST(WinShell, ShortcutsStartWithTheArgumentsMeantInDesktopClients)
{
  const QString Validate = FindClient(QStringLiteral("desktop-file-validate"));
  const QString Gio = FindClient(QStringLiteral("gio"));
  if (Validate.isEmpty() && Gio.isEmpty())
    GTEST_SKIP() << "neither desktop-file-validate nor gio is installed";
  QTemporaryDir Dir;
  ASSERT_TRUE(Dir.isValid());
  // The program itself has a name that needs quoting; it writes the
  // arguments it got, each ended by NUL, into the file $KELDRA_ARGV_OUT.
  const QString Folder = Dir.filePath(Utf8("prog $dir \"q\" \xC3\xBC"));
  const QString Program = Folder + QStringLiteral("/print 'argv'");
  ASSERT_TRUE(QDir().mkpath(Folder));
  WriteFileBytes(Program, "#!/bin/sh\n"
                          "for Arg in \"$@\"; do printf '%s\\0' \"$Arg\"; done >\"$KELDRA_ARGV_OUT.part\"\n"
                          "mv \"$KELDRA_ARGV_OUT.part\" \"$KELDRA_ARGV_OUT\"\n");
  ASSERT_TRUE(QFile::setPermissions(Program, QFileDevice::ReadOwner | QFileDevice::ExeOwner));

  const std::vector<std::vector<const char*>> Vectors = {
      {},
      {"two words", "  ", "\ttab", " lead", "trail "},
      {"say \"hi\"", "it's", "'", "\""},
      {"back\\slash", "\\", "trailing\\", "\\\\"},
      {"$HOME", "${PATH}", "$", "$(id)"},
      {"`id`", "`"},
      {"%f", "%%", "%u", "100%", "%", "50% off"},
      {";", "a;b", "&&", "|", "<x>", "*", "?", "#", "~", "(x)"},
      {"-x", "--opt=value", "-", "/force"},
      {"gr\xC3\xBC\xC3\x9F"
       "e",
       "\xE2\x82\xAC", "\xE6\x97\xA5\xE6\x9C\xAC"},
      {""},
      {"", "x", ""},
  };
  for (const auto& Vector : Vectors) {
    QStringList Arguments;
    for (const char* Argument : Vector)
      Arguments += Utf8(Argument);
    const std::string Name = '[' + Arguments.join(QStringLiteral("] [")).toStdString() + ']';
    const QString Link = Dir.filePath(QStringLiteral("Start backup.desktop"));
    ASSERT_EQ(
        CreateShellLink(Link, Program, QString(), Arguments, Dir.path(), QStringLiteral("Backup"), 0, false),
        0)
        << Name;
    if (!Validate.isEmpty()) {
      const TClientRun Run = RunClient(Validate, {Link});
      EXPECT_TRUE(Run.Finished && Run.ExitCode == 0 && !Run.Out.contains("error"))
          << Name << '\n'
          << Run.Out.constData() << Run.Err.constData();
    }
    if (Gio.isEmpty())
      continue;
    // GLib's own loader parses the entry and starts the program.
    const QString Out = Dir.filePath(QStringLiteral("argv"));
    QFile::remove(Out);
    const TClientRun Run = RunClient(
        Gio, {QStringLiteral("launch"), Link}, {},
        {QStringLiteral("KELDRA_ARGV_OUT=") + Out, QStringLiteral("DBUS_SESSION_BUS_ADDRESS=disabled:")});
    ASSERT_TRUE(Run.Finished && Run.ExitCode == 0) << Name << '\n' << Run.Err.constData();
    // The program runs on its own; a generous limit only against a hang.
    for (int Wait = 0; Wait < 3000 && !QFile::exists(Out); ++Wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    QStringList Received;
    const QByteArray Bytes = ReadFileBytes(Out);
    for (const QByteArray& Argument : Bytes.split('\0'))
      Received += QString::fromUtf8(Argument);
    Received.removeLast(); // after the last NUL
    EXPECT_EQ(Received, Arguments) << Name;
  }
}

// Each kind of entry the suite writes, on an account that has neither a
// desktop nor a start-up folder nor the job folder yet, started by GLib's
// launcher as a desktop starts it: in its work folder, with its arguments.
TEST(WinShell, EveryKindOfShortcutStartsOnAFreshAccount)
{
  const QString Gio = FindClient(QStringLiteral("gio"));
  if (Gio.isEmpty())
    GTEST_SKIP() << "gio is not installed";
  QTemporaryDir Dir;
  ASSERT_TRUE(Dir.isValid());
  const QString Home = Dir.filePath(QStringLiteral("home"));
  const QString Config = Home + QStringLiteral("/.config");
  ASSERT_TRUE(QDir().mkpath(Home));
  const TEnvOverride HomeVar("HOME", Home), ConfigVar("XDG_CONFIG_HOME", Config),
      DataVar("XDG_DATA_HOME", std::nullopt);
  // The program writes the folder it runs in and its arguments, one a line.
  const QString Bin = Dir.filePath(QStringLiteral("bin"));
  const QString Program = Bin + QStringLiteral("/KeldraProbe");
  ASSERT_TRUE(QDir().mkpath(Bin));
  WriteFileBytes(Program,
                 "#!/bin/sh\n"
                 "{ pwd; for Arg in \"$@\"; do printf '%s\\n' \"$Arg\"; done; } >\"$KELDRA_RUN_OUT.part\"\n"
                 "mv \"$KELDRA_RUN_OUT.part\" \"$KELDRA_RUN_OUT\"\n");
  ASSERT_TRUE(QFile::setPermissions(Program, QFileDevice::ReadOwner | QFileDevice::ExeOwner));

  const QString Desktop = KnownFolderPath(FOLDERID_Desktop);
  const QString Jobs = KnownFolderPath(FOLDERID_Documents) + QStringLiteral("/Keldra");
  const QString Startup = KnownFolderPath(FOLDERID_Startup);
  ASSERT_EQ(Desktop, Home + QStringLiteral("/Desktop"));
  ASSERT_EQ(Startup, Config + QStringLiteral("/autostart"));
  struct TCase
  {
    const char* Kind;
    QString Link;
    QString WorkFolder;
    QStringList Arguments;
  };
  const TCase Cases[] = {
      {"a device task's desktop shortcut",
       Desktop + QStringLiteral("/Keldra-KeldraDevice-Phone.desktop"),
       Jobs + u'/',
       {Jobs + QStringLiteral("/Phone.dbj"), QStringLiteral("-f")}},
      {"a mail backup's desktop shortcut",
       Desktop + QStringLiteral("/Backup Mail.desktop"),
       Jobs,
       {QStringLiteral("default"), QStringLiteral("/force")}},
      {"a starter group's desktop shortcut",
       Desktop + QStringLiteral("/Daily.desktop"),
       Bin,
       {QStringLiteral("/force"), QStringLiteral("Daily")}},
      {"the watchdog's start-up entry",
       Startup + QStringLiteral("/KeldraWatchdog.desktop"),
       QString(),
       {QStringLiteral("/hide"), QStringLiteral("/force")}},
  };
  for (const TCase& Case : Cases) {
    ASSERT_EQ(CreateShellLinkWithTargetIcon(Case.Link, Program, Case.Arguments, Case.WorkFolder,
                                            QStringLiteral("Backup"), false),
              0)
        << Case.Kind;
    const QString Out = Dir.filePath(QStringLiteral("run"));
    QFile::remove(Out);
    const TClientRun Run = RunClient(
        Gio, {QStringLiteral("launch"), Case.Link}, {},
        {QStringLiteral("KELDRA_RUN_OUT=") + Out, QStringLiteral("DBUS_SESSION_BUS_ADDRESS=disabled:")});
    ASSERT_TRUE(Run.Finished && Run.ExitCode == 0) << Case.Kind << '\n' << Run.Err.constData();
    // The program runs on its own; a generous limit only against a hang.
    for (int Wait = 0; Wait < 3000 && !QFile::exists(Out); ++Wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    QStringList Lines = QString::fromUtf8(ReadFileBytes(Out)).split(u'\n');
    ASSERT_GE(Lines.size(), 2) << Case.Kind;
    Lines.removeLast(); // after the last line end
    const QString Folder = Lines.takeFirst();
    if (!Case.WorkFolder.isEmpty()) {
      EXPECT_EQ(Folder, QDir::cleanPath(Case.WorkFolder)) << Case.Kind;
    }
    EXPECT_EQ(Lines, Case.Arguments) << Case.Kind;
  }
}

TEST(WinShell, StartupEntriesAreNotExecutableDesktopLinksAre)
{
  const QString Startup = KnownFolderPath(FOLDERID_Startup);
  const QString Desktop = KnownFolderPath(FOLDERID_Desktop);
  ASSERT_TRUE(QDir().mkpath(Startup) && QDir().mkpath(Desktop));
  const QString StartupLink = Startup + QStringLiteral("/Keldra Watchdog.desktop");
  const QString DesktopLink = Desktop + QStringLiteral("/Keldra Watchdog.desktop");
  // An entry written before, executable, is replaced by a plain one.
  WriteFileBytes(StartupLink, "old");
  ASSERT_TRUE(QFile::setPermissions(StartupLink, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                     QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                     QFileDevice::ExeOther));
  const QStringList Arguments{QStringLiteral("/hide"), QStringLiteral("/force")};
  for (const QString& Link : {StartupLink, DesktopLink})
    ASSERT_EQ(CreateShellLink(Link, QStringLiteral("/usr/bin/true"), QString(), Arguments, QString(),
                              QString(), 0, false),
              0);
  EXPECT_EQ(ModeOf(StartupLink) & 0111, 0u);
  EXPECT_EQ(ModeOf(StartupLink) & 0444, 0404u);
  EXPECT_EQ(ModeOf(DesktopLink) & 0111, (ModeOf(DesktopLink) & 0444) >> 2);
  EXPECT_NE(ModeOf(DesktopLink) & 0100, 0u);

  // The session's start-up reader takes the entry without a warning.
  const QString Generator = FindClient(QStringLiteral("systemd-xdg-autostart-generator"));
  if (Generator.isEmpty())
    return;
  QTemporaryDir Out, NoSystemFolders;
  ASSERT_TRUE(Out.isValid() && NoSystemFolders.isValid());
  const TClientRun Run = RunClient(Generator, {Out.path(), Out.path(), Out.path()}, {},
                                   {QStringLiteral("XDG_CONFIG_DIRS=") + NoSystemFolders.path(),
                                    QStringLiteral("SYSTEMD_LOG_TARGET=console")});
  EXPECT_TRUE(Run.Finished && Run.ExitCode == 0) << Run.Err.constData();
  EXPECT_FALSE(Run.Err.contains("executable")) << Run.Err.constData();
  const QString Unit = Out.filePath(QStringLiteral("app-Keldra\\x20Watchdog@autostart.service"));
  const QByteArray UnitText = ReadFileBytes(Unit);
  EXPECT_TRUE(UnitText.contains("ExecStart=") && UnitText.contains("/usr/bin/true /hide /force\n"))
      << UnitText.constData();
}

// A fresh account has neither an autostart nor a desktop folder: writing the
// first entry makes them, and the folders above that are missing, private.
TEST(WinShell, AFreshAccountGetsItsStartupAndDesktopFolders)
{
  QTemporaryDir Home;
  ASSERT_TRUE(Home.isValid());
  ASSERT_EQ(::chmod(QFile::encodeName(Home.path()).constData(), 0755), 0);
  const TEnvOverride NewHome("HOME", Home.path());
  const TEnvOverride NewConfig("XDG_CONFIG_HOME", Home.filePath(QStringLiteral("fresh/.config")));
  struct TCase
  {
    const char* Name;
    QString Folder;
    QString MadeFrom; // the first folder that did not exist
  } const Cases[] = {
      {"autostart", KnownFolderPath(FOLDERID_Startup), Home.filePath(QStringLiteral("fresh"))},
      {"desktop", KnownFolderPath(FOLDERID_Desktop), KnownFolderPath(FOLDERID_Desktop)},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    ASSERT_FALSE(QFileInfo::exists(Case.MadeFrom));
    const QString Link = Case.Folder + QStringLiteral("/Keldra Watchdog.desktop");
    EXPECT_EQ(
        CreateShellLink(Link, QStringLiteral("/usr/bin/true"), QString(), {}, QString(), QString(), 0, false),
        0);
    EXPECT_EQ(EntryLine(Link, QStringLiteral("Exec")), QStringLiteral("/usr/bin/true"));
    for (QString Folder = Case.Folder; Folder.size() >= Case.MadeFrom.size();
         Folder = QFileInfo(Folder).path())
      EXPECT_EQ(ModeOf(Folder) & 07777, 0700u) << Folder.toStdString();
  }
  EXPECT_EQ(ModeOf(Home.path()) & 07777, 0755u) << "a folder that was there keeps its mode";
}

// The icon a shortcut to one of the suite's programs shows: the icon's name
// where the desktop looks for it, its file where the desktop would not find
// it by name, the target itself for other programs.
TEST(WinShell, ShortcutsOfTheSuiteNameTheProgramsIcon)
{
  QTemporaryDir Root;
  ASSERT_TRUE(Root.isValid());
  const QString Prefix = Root.filePath(QStringLiteral("prefix"));
  const QString Build = Root.filePath(QStringLiteral("build"));
  const QString Installed = Prefix + QStringLiteral("/share/icons/hicolor/scalable/apps/keldra-watchdog.svg");
  const QString Built = Build + QStringLiteral("/icons/keldra-watchdog.svg");
  for (const QString& Folder : {Prefix + QStringLiteral("/bin"), Build + QStringLiteral("/bin"),
                                QFileInfo(Installed).path(), QFileInfo(Built).path()})
    ASSERT_TRUE(QDir().mkpath(Folder));
  WriteFileBytes(Installed, "<svg/>");
  WriteFileBytes(Built, "<svg/>");

  struct TCase
  {
    const char* Name;
    QString Target;
    std::optional<QString> DataDirs;
    QString Icon;
  };
  const QString Name = QStringLiteral("keldra-watchdog");
  const TCase Cases[] = {
      {"installed where the desktop looks", Prefix + QStringLiteral("/bin/KeldraWatchdog"),
       QStringLiteral("/usr/share:") + Prefix + QStringLiteral("/bin/../share/"), Name},
      {"installed elsewhere", Prefix + QStringLiteral("/bin/KeldraWatchdog"), std::nullopt, Installed},
      {"in the build tree", Build + QStringLiteral("/bin/KeldraWatchdog"), std::nullopt, Built},
      {"no icon beside it", Root.filePath(QStringLiteral("KeldraWatchdog")), std::nullopt, Name},
      {"another program", Prefix + QStringLiteral("/bin/Keldra"), std::nullopt,
       Prefix + QStringLiteral("/bin/Keldra")},
  };
  const QString Link = Root.filePath(QStringLiteral("Watch.desktop"));
  for (const TCase& Case : Cases) {
    TEnvOverride DataDirs("XDG_DATA_DIRS", Case.DataDirs);
    ASSERT_EQ(CreateShellLinkWithTargetIcon(Link, Case.Target, {QStringLiteral("/hide")}, QString(),
                                            QString(), false),
              0)
        << Case.Name;
    EXPECT_EQ(EntryLine(Link, QStringLiteral("Icon")), Case.Icon) << Case.Name;
  }

  EXPECT_EQ(SuiteProgramIconName(QStringLiteral("/usr/bin/KeldraRestore")), QStringLiteral("keldra-restore"));
  EXPECT_EQ(SuiteProgramIconName(QStringLiteral("KeldraMail")), QStringLiteral("keldra-mail"));
  EXPECT_EQ(SuiteProgramIconName(QStringLiteral("/opt/KeldraStarter")), QStringLiteral("keldra-starter"));
  EXPECT_EQ(SuiteProgramIconName(QStringLiteral("/opt/KeldraDevice")), QStringLiteral("keldra-device"));
  EXPECT_EQ(SuiteProgramIconName(QStringLiteral("/opt/keldradevice")), QString());
  EXPECT_EQ(SuiteProgramIconName(QStringLiteral("/opt/KeldraDevice.sh")), QString());
}

TEST(WinShell, UserFoldersReadAsTheShellAndXdgToolsReadThem)
{
  QTemporaryDir Config;
  ASSERT_TRUE(Config.isValid());
  TEnvironment Environment;
  Environment.Set("XDG_CONFIG_HOME", Config.path());
  const QString Home = QDir::homePath();
  const QString File = Config.filePath(QStringLiteral("user-dirs.dirs"));
  // What the shell makes of the file, as xdg-user-dir and session scripts
  // read it.
  const auto ShellValue = [&File]() {
    const TClientRun Run =
        RunClient(QStringLiteral("/bin/sh"),
                  {QStringLiteral("-c"), QStringLiteral(". \"$1\" && printf %s \"$XDG_DOCUMENTS_DIR\""),
                   QStringLiteral("sh"), File});
    EXPECT_TRUE(Run.Finished && Run.ExitCode == 0) << Run.Err.constData();
    return QString::fromUtf8(Run.Out);
  };

  // Folders set by the desktop's own tool come back unchanged.
  const char* const Names[] = {"plain",
                               "a\\b",
                               "trailing\\",
                               "two  blanks",
                               "$HOME",
                               "$x `y`",
                               "\\$z",
                               ("gr\xC3\xBC\xC3\x9F"
                                "e \xE2\x82\xAC")};
  if (const QString Update = FindClient(QStringLiteral("xdg-user-dirs-update")); !Update.isEmpty())
    for (const char* Name : Names) {
      const QString Folder = Home + u'/' + Utf8(Name);
      const TClientRun Run =
          RunClient(Update, {QStringLiteral("--set"), QStringLiteral("DOCUMENTS"), Folder});
      ASSERT_TRUE(Run.Finished && Run.ExitCode == 0) << Name << Run.Err.constData();
      EXPECT_EQ(DocumentsFolder(), Folder) << Name;
      EXPECT_EQ(ShellValue(), Folder) << Name;
    }

  // Lines written by hand read as the shell reads them; GLib takes the text
  // between the quotes as it stands, so it agrees where the shell drops no
  // backslash.
  const QString Python = QStringLiteral("/usr/bin/python3");
  const QString GLibScript =
      QStringLiteral("from gi.repository import GLib\n"
                     "print(GLib.get_user_special_dir(GLib.UserDirectory.DIRECTORY_DOCUMENTS), "
                     "end='')\n");
  const struct
  {
    const char* Value;
    bool AsGLib;
  } Lines[] = {{"$HOME/a\\b", true},        {"/x/a\\nb", true},       {"$HOME/a\\\\b", false},
               {"$HOME/a\\$b", false},      {"$HOME/\\`a\\`", false}, {"/x/a\\\"b\\\"", false},
               {"/x/a\\ b\\\\\\\\c", false}};
  for (const auto& Line : Lines) {
    WriteFileBytes(File, QByteArray("XDG_DOCUMENTS_DIR=\"") + Line.Value + "\"\n");
    EXPECT_EQ(DocumentsFolder(), ShellValue()) << Line.Value;
    if (!Line.AsGLib || !QFile::exists(Python))
      continue;
    const TClientRun Run = RunClient(Python, {QStringLiteral("-c"), GLibScript});
    if (Run.Finished && Run.ExitCode == 0) {
      EXPECT_EQ(DocumentsFolder(), QString::fromUtf8(Run.Out)) << Line.Value;
    }
  }
}

TEST(WinShell, ShortcutWithLineBreakOrBadProgramIsRefused)
{
  struct TCase
  {
    const char* Name;
    QString LinkName, Target;
    QStringList Arguments;
    QString WorkFolder, Description;
  } const Cases[] = {
      {"newline in argument",
       QStringLiteral("a.desktop"),
       QStringLiteral("/bin/x"),
       {QStringLiteral("x\n[Desktop Entry]")},
       QString(),
       QString()},
      {"CR in description",
       QStringLiteral("a.desktop"),
       QStringLiteral("/bin/x"),
       {},
       QString(),
       QStringLiteral("a\rExec=evil")},
      {"NUL in work folder",
       QStringLiteral("a.desktop"),
       QStringLiteral("/bin/x"),
       {},
       QStringLiteral("/w") + QChar(0),
       QString()},
      {"newline in link name",
       QStringLiteral("a\nExec=evil.desktop"),
       QStringLiteral("/bin/x"),
       {},
       QString(),
       QString()},
      {"empty program", QStringLiteral("a.desktop"), QString(), {}, QString(), QString()},
      {"'=' in program", QStringLiteral("a.desktop"), QStringLiteral("/bin/a=b"), {}, QString(), QString()},
      {"'%' in program",
       QStringLiteral("a.desktop"),
       QStringLiteral("/opt/100%/run"),
       {},
       QString(),
       QString()},
  };
  for (const TCase& Case : Cases) {
    QTemporaryDir Dir;
    ASSERT_TRUE(Dir.isValid());
    const QString Link = Dir.filePath(Case.LinkName);
    EXPECT_EQ(CreateShellLink(Link, Case.Target, QString(), Case.Arguments, Case.WorkFolder, Case.Description,
                              0, false),
              EINVAL)
        << Case.Name;
    EXPECT_TRUE(QDir(Dir.path()).isEmpty()) << Case.Name;
  }
}

TEST(WinShell, ReadShellLinkOfMissingOrForeignFiles)
{
  QTemporaryDir Dir;
  ASSERT_TRUE(Dir.isValid());
  QString Target = QStringLiteral("old"), WorkFolder = Target, Description = Target;
  QStringList Arguments{Target};
  bool RunAsAdmin = true;
  EXPECT_EQ(ReadShellLink(Dir.filePath(QStringLiteral("none.desktop")), Target, Arguments, WorkFolder,
                          Description, RunAsAdmin),
            2);
  EXPECT_TRUE(Target.isEmpty() && Arguments.isEmpty() && WorkFolder.isEmpty() && Description.isEmpty());
  EXPECT_FALSE(RunAsAdmin);
  EXPECT_FALSE(TryReadShellLink(Dir.filePath(QStringLiteral("none.desktop")), Target, Arguments, WorkFolder,
                                Description));

  struct TCase
  {
    const char* Content;
    int Result;
    const char* Target;
    QStringList Arguments;
    const char* Description;
  } const Cases[] = {
      {"[Desktop Entry]\nName=x\n", EINVAL, "", {}, ""},
      {"[Other]\nExec=prog\n", EINVAL, "", {}, ""},
      {"[Desktop Entry]\nExec=\"unclosed\n", EINVAL, "", {}, ""},
      {"[Desktop Entry]\nExec=\"a\"b\n", EINVAL, "", {}, ""},
      {"# made elsewhere\n[Desktop Entry]\r\nExec = prog  --x %U\r\nComment[de]=Deutsch\r\nComment=Plain\r\n"
       "[Desktop Action new]\nExec=other\n",
       0,
       "prog",
       {QStringLiteral("--x"), QStringLiteral("%U")},
       "Plain"},
  };
  const QString Link = Dir.filePath(QStringLiteral("foreign.desktop"));
  for (const TCase& Case : Cases) {
    WriteFileBytes(Link, Case.Content);
    EXPECT_EQ(ReadShellLink(Link, Target, Arguments, WorkFolder, Description, RunAsAdmin), Case.Result)
        << Case.Content;
    EXPECT_EQ(Target, Utf8(Case.Target)) << Case.Content;
    EXPECT_EQ(Arguments, Case.Arguments) << Case.Content;
    EXPECT_EQ(Description, Utf8(Case.Description)) << Case.Content;
  }
}

TEST(WinShell, DeleteAndMoveRefuseProtectedPaths)
{
  // The rows name folders that do not exist or belong to the test, so that a
  // broken check cannot harm the machine.
  QTemporaryDir Dir;
  ASSERT_TRUE(Dir.isValid());
  const QString Tmp = Dir.path();
  const QString Home = Tmp + QStringLiteral("/deep/er/home");
  MakeTree(Tmp, {"deep/er/home/", "deep/er/home/keep.txt=keep", "src/", "src/x=x", "link-to-er->deep/er",
                 "rootlink->/"});
  TEnvOverride HomeOverride("HOME", Home);

  struct TCase
  {
    QString Path;
    int Result;
  } const Cases[] = {
      {QString(), EINVAL},
      {QStringLiteral("keldra-relative"), EINVAL},
      {Tmp + QStringLiteral("/deep/../deep/er/home"), EINVAL},
      {Tmp + QStringLiteral("/./src"), EINVAL},
      {QStringLiteral("/keldra-not-there"), EPERM},
      {QStringLiteral("//keldra-not-there//"), EPERM},
      {Tmp + QStringLiteral("/rootlink/keldra-not-there"), EPERM},
      {Home, EPERM},
      {Home + QStringLiteral("//"), EPERM},
      {Tmp + QStringLiteral("/deep"), EPERM},
      {Tmp + QStringLiteral("/link-to-er/home"), EPERM},
      {Tmp + QStringLiteral("/missing"), ENOENT},
  };
  for (const TCase& Case : Cases) {
    const std::string Name = Case.Path.toStdString();
    EXPECT_EQ(FileOperationDeleteFolder(Case.Path, false), Case.Result) << Name;
    EXPECT_EQ(FileOperationDeleteFolder(Case.Path, true), Case.Result) << Name;
    EXPECT_EQ(SHFileOperationDeleteFolder(Case.Path, false), Case.Result) << Name;
    EXPECT_EQ(FileOperationMove(Case.Path, Tmp + QStringLiteral("/moved")), Case.Result) << Name;
  }
  EXPECT_EQ(FileOperationMove(Tmp + QStringLiteral("/src"), Tmp + QStringLiteral("/src/inner")), EINVAL);
  EXPECT_EQ(FileOperationMove(Tmp + QStringLiteral("/src"), QStringLiteral("relative")), EINVAL);
  EXPECT_EQ(FileOperationRun(Tmp + QStringLiteral("/src"), Tmp + QStringLiteral("/src/x/y"), FO_COPY, 0),
            EINVAL);
  EXPECT_TRUE(QFile::exists(Home + QStringLiteral("/keep.txt")));
  EXPECT_TRUE(QFile::exists(Tmp + QStringLiteral("/src/x")));
}

TEST(WinShell, DeleteNeverFollowsLinks)
{
  QTemporaryDir Dir;
  ASSERT_TRUE(Dir.isValid());
  const QString Tmp = Dir.path();
  MakeTree(Tmp, {"outside/", "outside/keep.txt=keep", "tree/", "tree/a.txt=a", "tree/sub/",
                 "tree/sub/to-outside->../../outside", "tree/file-link->../outside/keep.txt",
                 "folder-link->outside"});
  EXPECT_EQ(FileOperationDeleteFolder(Tmp + QStringLiteral("/tree"), false), 0);
  // With a trailing '/' the path would name the folder the link points to.
  EXPECT_EQ(FileOperationDeleteFolder(Tmp + QStringLiteral("/folder-link/"), false), 0);
  EXPECT_EQ(ListTree(Tmp), Sorted({"outside/", "outside/keep.txt=keep"}));
}

TEST(WinShell, DeleteToTrash)
{
  QTemporaryDir Dir;
  ASSERT_TRUE(Dir.isValid());
  MakeTree(Dir.path(), {"trash-me/", "trash-me/inside.txt=inside"});
  ASSERT_EQ(FileOperationDeleteFolder(Dir.filePath(QStringLiteral("trash-me")), true), 0);
  EXPECT_FALSE(QFileInfo::exists(Dir.filePath(QStringLiteral("trash-me"))));
  const QString Trashed = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash/files/trash-me");
  EXPECT_EQ(ReadFileBytes(Trashed + QStringLiteral("/inside.txt")), QByteArray("inside"));
}

// Moves and copies run once within one file system and once from /dev/shm
// (tmpfs) into the temporary folder, where nothing can be renamed.
class WinShellMove : public testing::TestWithParam<bool>
{
};

TEST_P(WinShellMove, MovesCopiesAndRollsBack)
{
  const bool AcrossFileSystems = GetParam();
  QTemporaryDir DestDir;
  ASSERT_TRUE(DestDir.isValid());
  std::optional<QTemporaryDir> SourceDir;
  if (AcrossFileSystems) {
    SourceDir.emplace(QStringLiteral("/dev/shm/keldra-XXXXXX"));
    struct stat Source, Dest;
    if (!SourceDir->isValid() || stat(QFile::encodeName(SourceDir->path()).constData(), &Source) != 0 ||
        stat(QFile::encodeName(DestDir.path()).constData(), &Dest) != 0 || Source.st_dev == Dest.st_dev)
      GTEST_SKIP() << "/dev/shm is missing or on the file system of the temporary folder";
  } else {
    SourceDir.emplace();
    ASSERT_TRUE(SourceDir->isValid());
  }

  const std::vector<const char*> SourceTree = {"src/",     "src/a.txt=alpha",    "src/empty/",
                                               "src/sub/", "src/sub/b.txt=beta", "src/sub/link->../a.txt"};
  const std::vector<const char*> DeepConflict = {"target/", "target/a.txt=old", "target/sub/",
                                                 "target/sub/b.txt/"};
  struct TCase
  {
    const char* Name;
    int Operation;
    std::vector<const char*> DestBefore;
    const char* DestName;
    int Result;
    std::vector<const char*> DestAfter;
  } const Cases[] = {
      {"to a new name",
       FO_MOVE,
       {},
       "moved",
       0,
       {"moved/", "moved/a.txt=alpha", "moved/empty/", "moved/sub/", "moved/sub/b.txt=beta",
        "moved/sub/link->../a.txt"}},
      {"merged into a folder",
       FO_MOVE,
       {"target/", "target/a.txt=old", "target/keep.txt=keep", "target/sub/"},
       "target",
       0,
       {"target/", "target/a.txt=alpha", "target/empty/", "target/keep.txt=keep", "target/sub/",
        "target/sub/b.txt=beta", "target/sub/link->../a.txt"}},
      {"copied",
       FO_COPY,
       {},
       "copy",
       0,
       {"copy/", "copy/a.txt=alpha", "copy/empty/", "copy/sub/", "copy/sub/b.txt=beta",
        "copy/sub/link->../a.txt"}},
      {"folder onto a file", FO_MOVE, {"target=file"}, "target", ENOTDIR, {"target=file"}},
      {"file onto a folder deep inside", FO_MOVE, DeepConflict, "target", EISDIR, DeepConflict},
      {"copy meets a folder deep inside", FO_COPY, DeepConflict, "target", EISDIR, DeepConflict},
  };
  const timespec OldTime[2] = {{981173106, 0}, {981173106, 0}};
  for (const TCase& Case : Cases) {
    const QString SourceRoot = SourceDir->path() + u'/' + Utf8(Case.Name);
    const QString DestRoot = DestDir.path() + u'/' + Utf8(Case.Name);
    ASSERT_TRUE(QDir().mkpath(SourceRoot) && QDir().mkpath(DestRoot));
    MakeTree(SourceRoot, SourceTree);
    MakeTree(DestRoot, Case.DestBefore);
    const QString Source = SourceRoot + QStringLiteral("/src");
    ASSERT_EQ(
        utimensat(AT_FDCWD, QFile::encodeName(Source + QStringLiteral("/a.txt")).constData(), OldTime, 0), 0);
    ASSERT_TRUE(QFile::setPermissions(Source + QStringLiteral("/sub/b.txt"),
                                      QFileDevice::ReadOwner | QFileDevice::ReadOther));

    EXPECT_EQ(FileOperationRun(Source, DestRoot + u'/' + Utf8(Case.DestName), Case.Operation, 0), Case.Result)
        << Case.Name;
    EXPECT_EQ(ListTree(DestRoot), Sorted(Case.DestAfter)) << Case.Name;
    if (Case.Result == 0 && Case.Operation == FO_MOVE)
      EXPECT_FALSE(QFileInfo::exists(Source)) << Case.Name;
    else
      EXPECT_EQ(ListTree(SourceRoot), Sorted(SourceTree)) << Case.Name;
    if (Case.Result == 0) {
      const QString Moved = DestRoot + u'/' + Utf8(Case.DestName);
      EXPECT_EQ(QFileInfo(Moved + QStringLiteral("/a.txt")).lastModified().toSecsSinceEpoch(), 981173106)
          << Case.Name;
      EXPECT_EQ(QFile::permissions(Moved + QStringLiteral("/sub/b.txt")) & 0x7077,
                QFileDevice::ReadOwner | QFileDevice::ReadOther)
          << Case.Name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(WinShell, WinShellMove, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& Info) {
                           return Info.param ? "AcrossFileSystems" : "WithinOneFileSystem";
                         });

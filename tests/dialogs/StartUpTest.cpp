// The start-up rule of every program, proven on a small program started the
// way a scheduled run starts it: nobody at the screen, no display; then the
// programs themselves, started where nobody can see their windows, and with
// /ini: values that name no settings file.

#include "tests/support/TestSupport.h"
#include "tests/support/VirtualDisplay.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using namespace Qt::StringLiterals;

struct TStart
{
  int ExitCode = -1;
  bool Finished = false;
  QString Output;
  QString Errors;
};

// Starts Program with Environment changed as Set and Unset say.
TStart StartProgram(const QString& Program, const QStringList& Arguments, const QStringList& Set,
                    const QStringList& Unset)
{
  QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
  for (const QString& Name : Unset)
    Environment.remove(Name);
  for (const QString& Entry : Set)
    Environment.insert(Entry.section(u'=', 0, 0), Entry.section(u'=', 1));
  QProcess Probe;
  Probe.setProcessEnvironment(Environment);
  Probe.start(Program, Arguments);
  TStart Result;
  // A dialog that waits for an answer would never let it end.
  Result.Finished = Probe.waitForFinished(60000) && Probe.exitStatus() == QProcess::NormalExit;
  if (!Result.Finished)
    Probe.kill();
  Result.ExitCode = Probe.exitCode();
  Result.Output = QString::fromUtf8(Probe.readAllStandardOutput());
  Result.Errors = QString::fromUtf8(Probe.readAllStandardError());
  return Result;
}

TStart StartProbe(const QStringList& Arguments, const QStringList& Set, const QStringList& Unset)
{
  return StartProgram(QStringLiteral(KELDRA_UNATTENDED_PROBE), Arguments, Set, Unset);
}

const QStringList Display{u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s};
const QStringList Chosen{u"QT_QPA_PLATFORM"_s, u"KELDRA_NONINTERACTIVE"_s};

} // namespace

TEST(StartUp, WithoutADisplayNothingAbortsAndNothingWaits)
{
  struct TCase
  {
    const char* Name;
    QStringList Arguments, Set, Unset;
  } const Cases[] = {
      {"no display, nothing chosen", {}, {}, Display + Chosen},
      {"offscreen chosen, unattended not asked for",
       {},
       {QStringLiteral("QT_QPA_PLATFORM=offscreen")},
       Display + QStringList{QStringLiteral("KELDRA_NONINTERACTIVE")}},
      {"-platform offscreen",
       {QStringLiteral("-platform"), QStringLiteral("offscreen")},
       {},
       Display + Chosen},
  };
  for (const TCase& Case : Cases) {
    const TStart Result = StartProbe(Case.Arguments, Case.Set, Case.Unset);
    ASSERT_TRUE(Result.Finished) << Case.Name << ": " << Result.Errors.toStdString();
    EXPECT_EQ(Result.ExitCode, 0) << Case.Name << ": " << Result.Errors.toStdString();
    EXPECT_EQ(Result.Output.trimmed(), QStringLiteral("platform=offscreen")) << Case.Name;
    // Each dialog is written to stderr as "Title: text"; a dialog without a
    // title is named by the program.
    for (const char* Line : {"Probe: Nobody is at the screen", "Confirm: Go on?",
                             "keldra_unattended_probe: Password for data.gze"})
      EXPECT_TRUE(Result.Errors.contains(QLatin1String(Line)))
          << Case.Name << ": " << Result.Errors.toStdString();
  }
}

// Started where nobody can see a window, with nothing to do without one, a
// program does not run invisibly for ever: it ends at once and says, in the
// user's language, how to start it.
TEST(StartUp, WithoutADisplayAWindowProgramEndsAndSaysWhy)
{
  QTemporaryDir Folder;
  // The language file /ini: moves is a FIFO nobody writes to.
  ASSERT_TRUE(QDir().mkpath(Folder.filePath(u"cfg"_s)));
  ASSERT_EQ(mkfifo(QFile::encodeName(Folder.filePath(u"cfg/Keldra.cfg"_s)).constData(), 0600), 0);
  const QString English = u"%1 is a window program and there is no display to show it on.\n"
                          "Start it on a desktop session, or under a virtual display: xvfb-run -a %1"_s;
  const QString German =
      u"%1 ist ein Fensterprogramm, und es gibt keinen Bildschirm, auf dem es sich zeigen "
      "kann.\nStarten Sie es in einer Desktop-Sitzung oder auf einem virtuellen Bildschirm: "
      "xvfb-run -a %1"_s;
  struct TCase
  {
    const char* Program;
    QStringList Arguments;
    const char* Language; // LANGUAGE
    const QString& Said;
  } const Cases[] = {
      {KELDRA_RESTORE_PROGRAM, {u"-dir"_s}, "en", English},
      {KELDRA_MAIL_PROGRAM, {u"Work"_s}, "en", English},
      {KELDRA_STARTER_PROGRAM, {u"Daily"_s, u"/logmode:1"_s}, "en", English},
      {KELDRA_WATCHDOG_PROGRAM, {u"/hide"_s}, "en", English},
      {KELDRA_DEVICE_PROGRAM, {u"-c"_s, u"Phone"_s}, "en", English},
      {KELDRA_RESTORE_PROGRAM, {}, "de", German},
      {KELDRA_MAIL_PROGRAM, {}, "de_DE.UTF-8", German},
      {KELDRA_STARTER_PROGRAM, {u"/lang:de"_s}, "en", German},
      {KELDRA_WATCHDOG_PROGRAM, {}, "de", German},
      {KELDRA_DEVICE_PROGRAM, {u"/lang:de"_s}, "en", German},
      {KELDRA_MAIL_PROGRAM, {u"/ini:"_s + Folder.filePath(u"cfg/"_s)}, "en", English},
  };
  for (const TCase& Case : Cases) {
    const QString Program = QString::fromUtf8(Case.Program);
    const QString Name = QFileInfo(Program).fileName();
    const TStart Result = StartProgram(Program, Case.Arguments,
                                       {u"LANGUAGE="_s + QLatin1String(Case.Language)}, Display + Chosen);
    const std::string Row =
        Name.toStdString() + u" "_s.toStdString() + Case.Arguments.join(u' ').toStdString();
    ASSERT_TRUE(Result.Finished) << Row;
    EXPECT_EQ(Result.ExitCode, 2) << Row;
    EXPECT_EQ(Result.Errors.trimmed(), Case.Said.arg(Name)) << Row;
  }
}

// An unattended run that needs no window starts no window system: without a
// display, KeldraDevice backs a folder device up without looking at a
// single platform plugin (nor the fonts the offscreen one reads).
TEST(StartUp, AnUnattendedRunWithoutWindowLoadsNoWindowSystem)
{
  QTemporaryDir Folder;
  ASSERT_TRUE(QDir().mkpath(Folder.filePath(u"devices/Phone/Internal/DCIM"_s)));
  WriteFileBytes(Folder.filePath(u"devices/Phone/Internal/DCIM/a.jpg"_s), "picture");
  const QString Task = Folder.filePath(u"phone.dbj"_s), Out = Folder.filePath(u"out"_s);
  WriteFileBytes(Task, "[Config]\nDeviceName=Phone\nDestination=" + Out.toUtf8() +
                           "\nCompress=0\nDirCount=1\n[Directories]\nDir00=Internal\\DCIM\n");
  const TStart Result =
      StartProgram(QStringLiteral(KELDRA_DEVICE_PROGRAM), {u"-f"_s, u"-c"_s, Task},
                   {u"KELDRA_DEVICE_DIRS="_s + Folder.filePath(u"devices/Phone"_s), u"QT_DEBUG_PLUGINS=1"_s},
                   Display + Chosen);
  ASSERT_TRUE(Result.Finished) << Result.Errors.toStdString();
  EXPECT_EQ(Result.ExitCode, 0) << Result.Errors.toStdString();
  EXPECT_EQ(ReadFileBytes(Out + u"/Internal/DCIM/a.jpg"_s), "picture") << Result.Output.toStdString();
  EXPECT_FALSE(Result.Errors.contains(u"platforms"_s)) << Result.Errors.toStdString();
}

// A value of /ini: that names no settings file ends an unattended run with
// the program's code for it (KeldraMail 11, KeldraStarter 1) and a message,
// before anything is written.
TEST(StartUp, AnIniValueThatNamesNoSettingsFileEndsTheRun)
{
  QTemporaryDir Folder;
  const QString Fifo = Folder.filePath(u"fifo.ini"_s), File = Folder.filePath(u"file"_s);
  ASSERT_EQ(mkfifo(QFile::encodeName(Fifo).constData(), 0600), 0);
  WriteFileBytes(File, "x");
  struct TCase
  {
    const char* Program;
    QString Ini;
    int Exit;
    QString Said;
  } const Cases[] = {
      {KELDRA_MAIL_PROGRAM, Fifo, 11, Fifo},
      {KELDRA_MAIL_PROGRAM, File + u"/"_s, 11, File + u"/KeldraMail.ini"_s},
      {KELDRA_MAIL_PROGRAM, Folder.filePath(u"a\nb.ini"_s), 11, u"line break"_s},
      {KELDRA_STARTER_PROGRAM, Fifo, 1, Fifo},
      {KELDRA_STARTER_PROGRAM, File + u"/sub/k.ini"_s, 1, File + u"/sub/k.ini"_s},
      {KELDRA_STARTER_PROGRAM, u"/"_s + QString(65536, u'a'), 1, u"too long"_s},
      // A file in a folder that is not there is never saved, and the run
      // would have no log either.
      {KELDRA_MAIL_PROGRAM, Folder.filePath(u"missing/x.ini"_s), 11,
       u"Its folder \""_s + Folder.filePath(u"missing"_s) + u"\" does not exist."_s},
      {KELDRA_STARTER_PROGRAM, Folder.filePath(u"missing/x.ini"_s), 1,
       u"Its folder \""_s + Folder.filePath(u"missing"_s) + u"\" does not exist."_s},
  };
  const QString Config = qEnvironmentVariable("XDG_CONFIG_HOME");
  for (const TCase& Case : Cases) {
    const QString Program = QString::fromUtf8(Case.Program);
    const TStart Result = StartProgram(Program, {u"/force"_s, u"/ini:"_s + Case.Ini}, {u"LANGUAGE=en"_s}, {});
    const std::string Row =
        QFileInfo(Program).fileName().toStdString() + " " + Case.Ini.left(80).toStdString();
    ASSERT_TRUE(Result.Finished) << Row;
    EXPECT_EQ(Result.ExitCode, Case.Exit) << Row << ": " << Result.Errors.toStdString();
    EXPECT_TRUE(Result.Errors.contains(Case.Said)) << Row << ": " << Result.Errors.toStdString();
    EXPECT_FALSE(QFileInfo::exists(Config + u"/Keldra6"_s)) << Row;
  }
  EXPECT_EQ(Entries(Folder.path()), (QStringList{u"fifo.ini"_s, u"file"_s}));
  EXPECT_EQ(ReadFileBytes(File), "x");
}

// What stands at the place of a program's settings file, with no /ini:
// given, must be a file: a FIFO (read as empty settings) or a folder ends
// the program with its code for a refused settings file and a message that
// says what it is, and nothing is written.
TEST(StartUp, ASettingsFileThatIsNoRegularFileEndsTheProgram)
{
  TVirtualDisplay Server;
  const QString Screen = TVirtualDisplay::Available() ? Server.Start() : QString();
  QTemporaryDir Folder;
  WriteFileBytes(Folder.filePath(u"phone.dbj"_s), "[Config]\nDeviceName=Phone\n");
  struct TCase
  {
    const char* Program;
    QStringList Arguments;
    bool Folder; // a folder stands there, else a FIFO
    int Exit;
  } const Cases[] = {
      {KELDRA_MAIL_PROGRAM, {u"/force"_s}, false, 11},
      {KELDRA_STARTER_PROGRAM, {u"/force"_s, u"/logmode:1"_s, u"Daily"_s}, false, 1},
      {KELDRA_STARTER_PROGRAM, {u"/force"_s, u"Daily"_s}, true, 1},
      {KELDRA_WATCHDOG_PROGRAM, {u"/hide"_s, u"/force"_s}, false, 1},
      {KELDRA_DEVICE_PROGRAM, {u"-f"_s, u"-c"_s, Folder.filePath(u"phone.dbj"_s)}, false, 1},
      // A window program says it where it is seen, on a display.
      {KELDRA_RESTORE_PROGRAM, {}, false, 1},
  };
  for (const TCase& Case : Cases) {
    const QString Program = QString::fromUtf8(Case.Program);
    const QString Name = QFileInfo(Program).fileName();
    if (!Case.Arguments.isEmpty() || !Screen.isEmpty()) {
      QTemporaryDir Home;
      const QString Settings = Home.filePath(u"config/Keldra6"_s), Ini = Settings + u'/' + Name + u".ini"_s;
      ASSERT_TRUE(QDir().mkpath(Case.Folder ? Ini : Settings));
      if (!Case.Folder)
        ASSERT_EQ(mkfifo(QFile::encodeName(Ini).constData(), 0600), 0);
      QStringList Set{u"HOME="_s + Home.path(), u"XDG_CONFIG_HOME="_s + Home.filePath(u"config"_s),
                      u"LANGUAGE=en"_s, u"KELDRA_NONINTERACTIVE=1"_s};
      if (Case.Arguments.isEmpty())
        Set << u"DISPLAY="_s + Screen;
      const TStart Result =
          StartProgram(Program, Case.Arguments, Set, Case.Arguments.isEmpty() ? Chosen : Display + Chosen);
      ASSERT_TRUE(Result.Finished) << Name.toStdString() << ": " << Result.Errors.toStdString();
      EXPECT_EQ(Result.ExitCode, Case.Exit) << Name.toStdString() << ": " << Result.Errors.toStdString();
      EXPECT_TRUE(Result.Errors.contains(u"The settings file \""_s + Ini +
                                         u"\" cannot be used. It is not a regular file."_s))
          << Name.toStdString() << ": " << Result.Errors.toStdString();
      EXPECT_EQ(Entries(Settings), QStringList{Name + u".ini"_s}) << Name.toStdString();
    }
  }
}

// A display that is set but does not answer (a timer that fires after its
// user logged out, DISPLAY still in the user manager's environment), or
// that takes the connection and never answers (a server that hangs), is no
// display: an unattended run goes on offscreen, does its work and writes
// its log, instead of aborting before it began or waiting for ever.
TEST(StartUp, ADisplayThatDoesNotAnswerIsNoDisplay)
{
  // A display number nobody serves here.
  int Number = 4071;
  while (QFileInfo::exists(u"/tmp/.X11-unix/X%1"_s.arg(Number)))
    ++Number;
  TSilentDisplay Silent;
  ASSERT_FALSE(Silent.Display().isEmpty());
  struct TCase
  {
    const char* Program;
    QStringList Arguments;
    const char* Log;
    int Exit;
  } const Cases[] = {
      // The stand-in main program only records its call: the run goes well.
      {KELDRA_STARTER_PROGRAM, {u"/force"_s, u"/logmode:1"_s, u"Daily"_s}, "KeldraStarter.log", 0},
      // No mail profile: the run ends with its message in the log.
      {KELDRA_MAIL_PROGRAM, {u"/force"_s}, "KeldraMail.log", 10},
  };
  for (const QString& Screen : {u":"_s + QString::number(Number), Silent.Display()})
    for (const TCase& Case : Cases) {
      QTemporaryDir Home;
      const QString Settings = Home.filePath(u"config/Keldra6"_s);
      ASSERT_TRUE(QDir().mkpath(Settings));
      WriteFileBytes(Home.filePath(u"daily.buj"_s), "[Global]\r\n");
      WriteFileBytes(
          Settings + u"/KeldraStarter.ini"_s,
          "[Config]\nTaskCount=1\n[Task00]\nDescription=Daily\nStatusWindow=0\nCount=1\nTaskFile00=" +
              QFile::encodeName(Home.filePath(u"daily.buj"_s)) + '\n');
      const QString Name = QFileInfo(QString::fromUtf8(Case.Program)).fileName();
      const TStart Result =
          StartProgram(QString::fromUtf8(Case.Program), Case.Arguments,
                       {u"DISPLAY="_s + Screen, u"XAUTHORITY="_s + Home.filePath(u"no-such-file"_s),
                        u"HOME="_s + Home.path(), u"XDG_CONFIG_HOME="_s + Home.filePath(u"config"_s),
                        u"KELDRA_STANDIN_RECORD="_s + Home.filePath(u"record.jsonl"_s), u"LANGUAGE=en"_s},
                       QStringList{u"WAYLAND_DISPLAY"_s} + Chosen);
      ASSERT_TRUE(Result.Finished) << Name.toStdString() << ": " << Result.Errors.toStdString();
      EXPECT_EQ(Result.ExitCode, Case.Exit) << Name.toStdString() << ": " << Result.Errors.toStdString();
      EXPECT_FALSE(ReadFileBytes(Settings + u'/' + QLatin1String(Case.Log)).isEmpty()) << Name.toStdString();
    }
}

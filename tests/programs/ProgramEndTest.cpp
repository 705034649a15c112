// The end of the desktop session (the session manager's SIGTERM, the
// terminal's SIGHUP, Ctrl+C's SIGINT) ends every program as its own close
// or Stop ends it: each program started as a child in a home of its own,
// with its window (offscreen) and, where it has one, as an unattended run;
// once it catches the signals, or once its run has started the main
// program, each signal is sent. The program then ends normally with the
// exit code a close or a Stop gives, its settings saved and its run
// stopped with its log written.

#include "base/power/TPowerBackend.h"
#include "common/IniFileUtils.h"
#include "tests/programs/ProgramHome.h"
#include "tests/support/TestSupport.h"
#include "tests/support/VirtualDisplay.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The stand-in main program records its call, then waits until it is
// stopped: a run that only a stop ends.
const QStringList WaitingMainProgram(const THome& Home)
{
  return {u"KELDRA_STANDIN_RECORD="_s + Home.Path(u"record.jsonl"_s), u"KELDRA_STANDIN_SLEEP_MS=600000"_s};
}

// --- What the programs find in their homes ---

QStringList NoFiles(const THome&)
{
  return {};
}

// A Thunderbird profile "default"; with Backup, the folder its backups go
// to.
void WriteProfile(const THome& Home, bool Backup)
{
  const QString Profile = Home.Path(u".thunderbird/abc.default"_s);
  EXPECT_TRUE(QDir().mkpath(Profile));
  WriteFileBytes(Profile + u"/prefs.js"_s, "user_pref(\"a\", 1);\n");
  WriteFileBytes(Home.Path(u".thunderbird/profiles.ini"_s),
                 "[General]\nStartWithLastProfile=1\nVersion=2\n\n"
                 "[Profile0]\nName=default\nIsRelative=1\nPath=abc.default\nDefault=1\n");
  if (Backup)
    WriteFileBytes(Home.Settings() + u"/KeldraMail.ini"_s,
                   "[Config]\nBackupDirectory=" + N(Home.Path(u"Backup"_s)) + "\nMailProfile=default\n");
}

// Without a backup folder the first start asks for one: the window waits in
// the folder dialog.
QStringList MailWindow(const THome& Home)
{
  WriteProfile(Home, false);
  return {};
}

QStringList MailForce(const THome& Home)
{
  WriteProfile(Home, true);
  return {u"default"_s, u"/force"_s};
}

QStringList StarterGroup(const THome& Home)
{
  WriteFileBytes(Home.Path(u"daily.buj"_s), "[Global]\r\n");
  WriteFileBytes(Home.Settings() + u"/KeldraStarter.ini"_s,
                 "[Config]\nTaskCount=1\n[Task00]\nDescription=Daily\nStatusWindow=0\nCount=1\nTaskFile00=" +
                     N(Home.Path(u"daily.buj"_s)) + '\n');
  return {};
}

QStringList StarterForce(const THome& Home)
{
  StarterGroup(Home);
  return {u"/force"_s, u"/logmode:1"_s, u"Daily"_s};
}

// One monitor with a file still to copy.
QStringList WatchdogForce(const THome& Home)
{
  const QString Source = Home.Path(u"Source"_s), Task = Home.Path(u"source.buj"_s);
  EXPECT_TRUE(QDir().mkpath(Source));
  WriteFileBytes(Task, "[Global]\nDestination=" + N(Home.Path(u"Bak"_s)) +
                           "\nDestMode=1\nCompress=0\nDirCount=1\n[Dir000]\nSource=" + N(Source) +
                           "\nBackupMode=1\n");
  WriteFileBytes(Home.Settings() + u"/KeldraWatchdog.ini"_s,
                 "[Config]\nInterval=-1\nCount=1\n[Monitor00]\nBackupTask=" + N(Task) + "\nDirectory=" +
                     N(Source) + "\nCount=1\nFile000=pending.txt\n");
  return {u"/force"_s};
}

// The task's device is not there: the run looks for it again and again.
QStringList DeviceForce(const THome& Home)
{
  const QString Task = Home.Path(u"phone.dbj"_s);
  WriteFileBytes(Task, "[Config]\nDeviceName=Phone\nDestination=" + N(Home.Path(u"out"_s)) +
                           "\nCompress=0\nDirCount=1\n[Directories]\nDir00=Internal\\DCIM\n");
  return {u"-f"_s, u"-c"_s, Task};
}

// --- When the signal goes ---

// The program catches every signal of the session's end.
bool CatchesTheSignals(const THome&, qint64 Pid)
{
  QFile Status(u"/proc/%1/status"_s.arg(Pid));
  if (!Status.open(QIODevice::ReadOnly))
    return false;
  for (const QByteArray& Line : Status.readAll().split('\n'))
    if (Line.startsWith("SigCgt:")) {
      const quint64 Caught = Line.mid(7).trimmed().toULongLong(nullptr, 16);
      const quint64 Needed = 1ULL << (SIGTERM - 1) | 1ULL << (SIGHUP - 1) | 1ULL << (SIGINT - 1);
      return (Caught & Needed) == Needed;
    }
  return false;
}

// The run has started the main program.
bool MainProgramRuns(const THome& Home, qint64)
{
  return QFileInfo(Home.Path(u"record.jsonl"_s)).size() > 0;
}

// The watchdog's requests are taken: its window and its monitoring exist.
bool WatchdogListens(const THome& Home, qint64 Pid)
{
  return CatchesTheSignals(Home, Pid) && QFileInfo::exists(Home.Runtime() + u"/KeldraWatchdog.socket"_s);
}

// Until Program has made Count connections to Display, with the signals of
// the session's end caught, for as long as a busy machine may need: whether
// it waits there, still running.
bool WaitsForTheDisplay(TSilentDisplay& Display, int Count, const THome& Home, QProcess& Program)
{
  const auto Waiting = [&] {
    return Display.Connections() >= Count && CatchesTheSignals(Home, Program.processId());
  };
  QElapsedTimer Waited;
  Waited.start();
  while (!Waiting() && Program.state() == QProcess::Running && Waited.elapsed() < 60000)
    Program.waitForFinished(20);
  return Program.state() == QProcess::Running && Waiting();
}

// --- What must hold afterwards ---

QString Saved(const THome& Home, const char* Program, const QString& Section, const QString& Key)
{
  const QString Ini = Home.Settings() + u'/' + QLatin1String(Program) + u".ini"_s;
  if (!QFileInfo::exists(Ini))
    return u"(no settings file)"_s;
  return TUnicodeIniFile::CreateForRead(Ini).ReadString(Section, Key, u"(none)"_s);
}

// The window's settings were saved as its close saves them, with its place.
template <const char* Program> void PlaceSaved(const THome& Home, int, const std::string& Row)
{
  bool Number = false;
  Saved(Home, Program, u"Config"_s, u"Top"_s).toInt(&Number);
  EXPECT_TRUE(Number) << Row << ": " << Saved(Home, Program, u"Config"_s, u"Top"_s).toStdString();
}

QString LogOf(const QString& FileName)
{
  return QString::fromUtf8(ReadFileBytes(FileName));
}

void MailStopped(const THome& Home, int, const std::string& Row)
{
  const QString Log = LogOf(Home.Settings() + u"/KeldraMail.log"_s);
  EXPECT_TRUE(Log.contains(u"Terminated by user"_s)) << Row << ": " << Log.toStdString();
  EXPECT_TRUE(Log.contains(u"Unattended backup ended with exit code 5"_s)) << Row << ": " << Log.toStdString();
}

void StarterStopped(const THome& Home, int Signal, const std::string& Row)
{
  const QString Log = LogOf(Home.Settings() + u"/KeldraStarter.log"_s);
  const QString Said = u"Stopped by signal SIG"_s + QLatin1String(sigabbrev_np(Signal));
  EXPECT_TRUE(Log.contains(Said)) << Row << ": " << Log.toStdString();
}

// The monitoring's state and what is pending stay for the next start.
void WatchdogSaved(const THome& Home, int, const std::string& Row)
{
  EXPECT_EQ(Saved(Home, "KeldraWatchdog", u"Monitor00"_s, u"File000"_s), u"pending.txt"_s) << Row;
  EXPECT_EQ(Saved(Home, "KeldraWatchdog", u"Monitor00"_s, u"Enabled"_s), u"1"_s) << Row;
}

void DeviceStopped(const THome& Home, int, const std::string& Row)
{
  const QString Log = LogOf(Home.Settings() + u"/db-phone.log"_s);
  EXPECT_FALSE(Log.isEmpty()) << Row;
  // Stopped while it looked for the device: it never gave up on it.
  EXPECT_FALSE(Log.contains(u"is not ready"_s)) << Row << ": " << Log.toStdString();
}

constexpr char Restore[] = "KeldraRestore";
constexpr char Mail[] = "KeldraMail";
constexpr char Starter[] = "KeldraStarter";
constexpr char Watchdog[] = "KeldraWatchdog";
constexpr char Device[] = "KeldraDevice";

struct TEndCase
{
  const char* Name;
  const char* Program;
  bool Window; // offscreen, dialogs waiting for answers; else as a scheduled run
  QStringList (*Prepare)(const THome&);
  bool MainProgram; // the stand-in waits until it is stopped
  bool (*Ready)(const THome&, qint64 Pid);
  int Exit;
  void (*Check)(const THome&, int Signal, const std::string& Row);
  bool Shows; // on a display, a window of its own is up while it waits
};

const TEndCase EndCases[] = {
    {"KeldraRestore_window", KELDRA_RESTORE_PROGRAM, true, NoFiles, false, CatchesTheSignals, 0,
     PlaceSaved<Restore>, true},
    {"KeldraMail_window_asking", KELDRA_MAIL_PROGRAM, true, MailWindow, false, CatchesTheSignals, 0,
     PlaceSaved<Mail>, true},
    {"KeldraMail_force", KELDRA_MAIL_PROGRAM, false, MailForce, true, MainProgramRuns, 5, MailStopped, false},
    {"KeldraStarter_window", KELDRA_STARTER_PROGRAM, true, StarterGroup, false, CatchesTheSignals, 0,
     PlaceSaved<Starter>, true},
    {"KeldraStarter_force", KELDRA_STARTER_PROGRAM, false, StarterForce, true, MainProgramRuns, 1,
     StarterStopped, false},
    {"KeldraWatchdog_window", KELDRA_WATCHDOG_PROGRAM, true, NoFiles, false, WatchdogListens, 0,
     PlaceSaved<Watchdog>, true},
    {"KeldraWatchdog_force", KELDRA_WATCHDOG_PROGRAM, false, WatchdogForce, false, WatchdogListens, 0,
     WatchdogSaved, true},
    {"KeldraDevice_window", KELDRA_DEVICE_PROGRAM, true, NoFiles, false, CatchesTheSignals, 0,
     PlaceSaved<Device>, true},
    {"KeldraDevice_force", KELDRA_DEVICE_PROGRAM, false, DeviceForce, false, CatchesTheSignals, 2,
     DeviceStopped, true},
};

// Until Program is ready as Case says, and, where it shows a window of its
// own, that window is up on Server, for as long as a busy machine may need:
// whether it waits there, still running.
bool WaitsWithItsWindowUp(const TVirtualDisplay& Server, const THome& Home, QProcess& Program,
                          const TEndCase& Case)
{
  const auto Waiting = [&] {
    return Case.Ready(Home, Program.processId()) &&
           (!Case.Shows || Server.ShowsWindowOf(Program.processId()));
  };
  QElapsedTimer Waited;
  Waited.start();
  while (!Waiting() && Program.state() == QProcess::Running && Waited.elapsed() < 60000)
    Program.waitForFinished(50);
  return Program.state() == QProcess::Running && Waiting();
}

void PrintTo(const TEndCase& Case, std::ostream* Out)
{
  *Out << Case.Name;
}

class ProgramEnd : public testing::TestWithParam<TEndCase>
{
protected:
  // Starts the case's program in Home with Environment and the arguments
  // the case prepared, its main program waiting where it has one.
  void Start(QProcess& Program, const THome& Home, QProcessEnvironment Environment,
             const QStringList& Arguments)
  {
    const TEndCase& Case = GetParam();
    Environment.insert(u"KELDRA_THUNDERBIRD_NAMES"_s, u"keldra-test-no-such-program"_s);
    if (Case.MainProgram)
      for (const QString& Pair : WaitingMainProgram(Home))
        Environment.insert(Pair.section(u'=', 0, 0), Pair.section(u'=', 1));
    Program.setProcessEnvironment(Environment);
    Program.setWorkingDirectory(Home.Dir.path());
    Program.setProcessChannelMode(QProcess::MergedChannels);
    Program.start(QString::fromUtf8(Case.Program), Arguments);
  }

  // Sends Signal and waits for the program's end, within any time a busy
  // machine may need: whether it ended, and what it wrote. One that did not
  // end is killed.
  static std::pair<bool, std::string> EndBySignal(QProcess& Program, int Signal)
  {
    ::kill(pid_t(Program.processId()), Signal);
    const bool Ended = Program.waitForFinished(60000);
    const std::string Output = Program.readAll().toStdString();
    if (!Ended) {
      Program.kill();
      Program.waitForFinished();
    }
    return {Ended, Output};
  }
};

TEST_P(ProgramEnd, EachSignalOfTheSessionsEndClosesAsTheProgramsOwnEnd)
{
  const TEndCase& Case = GetParam();
  for (const int Signal : {SIGTERM, SIGHUP, SIGINT}) {
    const std::string Row = std::string(Case.Name) + " on SIG" + sigabbrev_np(Signal);
    THome Home;
    const QStringList Arguments = Case.Prepare(Home);
    QProcessEnvironment Environment = Home.Environment();
    // Nobody at the screen answers a dialog, and none keeps the program
    // from its end.
    if (Case.Window) {
      Environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
      Environment.insert(u"KELDRA_NONINTERACTIVE"_s, u"0"_s);
    }
    QProcess Program;
    Start(Program, Home, Environment, Arguments);
    ASSERT_TRUE(Program.waitForStarted()) << Row;

    // Ready within any time a busy machine may need; the program must not
    // have ended before.
    QElapsedTimer Waited;
    Waited.start();
    while (!Case.Ready(Home, Program.processId()) && Program.state() == QProcess::Running &&
           Waited.elapsed() < 60000)
      Program.waitForFinished(20);
    ASSERT_EQ(Program.state(), QProcess::Running) << Row << ": " << Program.readAll().toStdString();
    ASSERT_TRUE(Case.Ready(Home, Program.processId())) << Row;

    const auto [Ended, Output] = EndBySignal(Program, Signal);
    ASSERT_TRUE(Ended) << Row << ": " << Output;
    EXPECT_EQ(Program.exitStatus(), QProcess::NormalExit) << Row << ": " << Output;
    EXPECT_EQ(Program.exitCode(), Case.Exit) << Row << ": " << Output;
    Case.Check(Home, Signal, Row);
  }
}

// A display that takes the connection and never answers (a server that
// hangs) counts as none once the look at it has waited its time, and the
// end of the session is heard from before that look on: SIGTERM while the
// program waits for the display's answer ends it as its own end does. A
// window program then has nothing to show its window on and ends as
// without a display.
TEST_P(ProgramEnd, ASignalWhileTheDisplayStaysSilentEndsAsTheProgramsOwnEnd)
{
  const TEndCase& Case = GetParam();
  THome Home;
  const QStringList Arguments = Case.Prepare(Home);
  TSilentDisplay Silent;
  ASSERT_FALSE(Silent.Display().isEmpty());
  QProcessEnvironment Environment = Home.Environment();
  Environment.insert(u"DISPLAY"_s, Silent.Display());
  QProcess Program;
  Start(Program, Home, Environment, Arguments);
  ASSERT_TRUE(Program.waitForStarted()) << Case.Name;

  // Waiting for the display's answer, with the signals caught.
  WaitsForTheDisplay(Silent, 1, Home, Program);
  ASSERT_EQ(Program.state(), QProcess::Running) << Case.Name << ": " << Program.readAll().toStdString();
  ASSERT_GT(Silent.Connections(), 0) << Case.Name;
  ASSERT_TRUE(CatchesTheSignals(Home, Program.processId()))
      << Case.Name << ": not caught while the display is looked at";

  const auto [Ended, Output] = EndBySignal(Program, SIGTERM);
  ASSERT_TRUE(Ended) << Case.Name << ": " << Output;
  EXPECT_EQ(Program.exitStatus(), QProcess::NormalExit) << Case.Name << ": " << Output;
  if (Case.Window) {
    EXPECT_EQ(Program.exitCode(), 2) << Case.Name << ": " << Output;
    EXPECT_TRUE(QString::fromStdString(Output).contains(u"there is no display to show it on"_s)) << Output;
  } else {
    EXPECT_EQ(Program.exitCode(), Case.Exit) << Case.Name << ": " << Output;
    Case.Check(Home, SIGTERM, std::string(Case.Name) + " with a silent display");
  }
}

// KeldraDevice's unattended run, where the display answers the first look,
// goes to its window part, which looks at the display itself: that look
// gets no answer, and the run goes on offscreen once it has waited its
// time, gives up on a device that is not there and ends with its log.
bool LooksAgain(const TEndCase& Case)
{
  return !Case.Window && qstrcmp(Case.Program, KELDRA_DEVICE_PROGRAM) == 0;
}

// A display that answers the look at it and then hangs: the program's own
// connection never gets its set-up. The start counts it as no display
// within a few seconds, and at once at a signal of the session's end: a
// window program ends as it does without a display, an unattended run goes
// on without one, and a signal ends it as the program's own end does.
// KeldraDevice's unattended run ends as it did.
TEST_P(ProgramEnd, ADisplayThatHangsAfterTheLookCountsAsNone)
{
  const TEndCase& Case = GetParam();
  for (const bool AtOnce : {true, false}) {
    if (AtOnce && LooksAgain(Case))
      continue;
    const std::string Row = std::string(Case.Name) + (AtOnce ? " signalled while it waits" : " left to itself");
    THome Home;
    const QStringList Arguments = Case.Prepare(Home);
    TSilentDisplay Hanging(1);
    ASSERT_FALSE(Hanging.Display().isEmpty());
    QProcessEnvironment Environment = Home.Environment();
    Environment.insert(u"DISPLAY"_s, Hanging.Display());
    QProcess Program;
    Start(Program, Home, Environment, Arguments);
    ASSERT_TRUE(Program.waitForStarted()) << Row;

    // The look has its answer; the program's own connection waits.
    ASSERT_TRUE(WaitsForTheDisplay(Hanging, 2, Home, Program)) << Row << ": " << Program.readAll().toStdString();
    if (!AtOnce && (Case.Window || LooksAgain(Case))) {
      const bool Ended = Program.waitForFinished(60000);
      const std::string Output = Program.readAll().toStdString();
      ASSERT_TRUE(Ended) << Row << ": " << Output;
      EXPECT_EQ(Program.exitCode(), 2) << Row << ": " << Output;
      if (Case.Window)
        EXPECT_TRUE(QString::fromStdString(Output).contains(u"there is no display to show it on"_s)) << Output;
      else
        EXPECT_FALSE(LogOf(Home.Settings() + u"/db-phone.log"_s).isEmpty()) << Row;
      continue;
    }
    if (!AtOnce) {
      // The run goes on without the display.
      QElapsedTimer Waited;
      Waited.start();
      while (!Case.Ready(Home, Program.processId()) && Program.state() == QProcess::Running &&
             Waited.elapsed() < 60000)
        Program.waitForFinished(20);
      ASSERT_TRUE(Case.Ready(Home, Program.processId())) << Row << ": " << Program.readAll().toStdString();
    }
    const auto [Ended, Output] = EndBySignal(Program, SIGTERM);
    ASSERT_TRUE(Ended) << Row << ": " << Output;
    EXPECT_EQ(Program.exitStatus(), QProcess::NormalExit) << Row << ": " << Output;
    if (Case.Window) {
      EXPECT_EQ(Program.exitCode(), 2) << Row << ": " << Output;
      EXPECT_TRUE(QString::fromStdString(Output).contains(u"there is no display to show it on"_s)) << Output;
    } else {
      EXPECT_EQ(Program.exitCode(), Case.Exit) << Row << ": " << Output;
      Case.Check(Home, SIGTERM, Row);
    }
  }
}

// A display that answers and then freezes once the program's window is up
// (its server stopped, as a display whose forwarding stalls): the end of
// the session ends the program as its own end does, with its log and exit
// code, also where the window's own end waits on the display and where
// the application's connection waits on it at the program's end. A window
// program waits with its questions open, a scheduled run with the main
// program running.
TEST_P(ProgramEnd, ASignalEndsTheProgramOnADisplayThatFreezesOnceTheWindowIsUp)
{
  const TEndCase& Case = GetParam();
  if (!TVirtualDisplay::Available())
    GTEST_SKIP() << "Xvfb is not installed";
  THome Home;
  const QStringList Arguments = Case.Prepare(Home);
  TVirtualDisplay Server;
  const QString Screen = Server.Start();
  ASSERT_FALSE(Screen.isEmpty());
  QProcessEnvironment Environment = Home.Environment();
  Environment.insert(u"DISPLAY"_s, Screen);
  if (Case.Window)
    Environment.insert(u"KELDRA_NONINTERACTIVE"_s, u"0"_s);
  QProcess Program;
  Start(Program, Home, Environment, Arguments);
  ASSERT_TRUE(Program.waitForStarted()) << Case.Name;
  ASSERT_TRUE(WaitsWithItsWindowUp(Server, Home, Program, Case))
      << Case.Name << ": " << Program.readAll().toStdString();

  Server.Freeze();
  const auto [Ended, Output] = EndBySignal(Program, SIGTERM);
  Server.Thaw();
  ASSERT_TRUE(Ended) << Case.Name << ": " << Output;
  EXPECT_EQ(Program.exitStatus(), QProcess::NormalExit) << Case.Name << ": " << Output;
  const std::string Row = std::string(Case.Name) + " on a frozen display";
  // KeldraDevice's unattended run on a display is its window's: it ends as
  // the window does, or, where the frozen display was given up before the
  // window heard the signal, as the run started again without it does.
  if (LooksAgain(Case) && Program.exitCode() == 0) {
    PlaceSaved<Device>(Home, SIGTERM, Row);
    return;
  }
  EXPECT_EQ(Program.exitCode(), Case.Exit) << Row << ": " << Output;
  Case.Check(Home, SIGTERM, Row);
}

// A scheduled run whose display freezes once the run is under way, its
// window up where it shows one, then ends by itself: its main program ends
// (a few seconds after it began), or the device it waits for comes. The
// run ends within its bound with its log and its exit code, also where its
// window holds it on the display in the middle of the run and where the
// application's connection waits on the display at the program's end.
struct TFreezeRun
{
  const char* Name;
  const char* Program;
  QStringList (*Prepare)(const THome&);
  const char* Log;  // in the settings folder
  const char* Said; // in the log
  bool Device;      // it waits for its device, which comes once the display froze
};

const TFreezeRun FreezeRuns[] = {
    {"KeldraMail_force", KELDRA_MAIL_PROGRAM, MailForce, "KeldraMail.log",
     "Unattended backup ended with exit code 0", false},
    {"KeldraStarter_force", KELDRA_STARTER_PROGRAM, StarterForce, "KeldraStarter.log", "Daily", false},
    {"KeldraDevice_force", KELDRA_DEVICE_PROGRAM, DeviceForce, "db-phone.log", "a.jpg", true},
};

TEST(ProgramFrozenDisplay, AnUnattendedRunEndsByItselfOnADisplayThatFreezesWhileItRuns)
{
  if (!TVirtualDisplay::Available())
    GTEST_SKIP() << "Xvfb is not installed";
  for (const TFreezeRun& Run : FreezeRuns) {
    SCOPED_TRACE(Run.Name);
    THome Home;
    const QStringList Arguments = Run.Prepare(Home);
    TVirtualDisplay Server;
    const QString Screen = Server.Start();
    ASSERT_FALSE(Screen.isEmpty());
    QProcessEnvironment Environment = Home.Environment();
    Environment.insert(u"DISPLAY"_s, Screen);
    Environment.insert(u"KELDRA_THUNDERBIRD_NAMES"_s, u"keldra-test-no-such-program"_s);
    Environment.insert(u"KELDRA_STANDIN_RECORD"_s, Home.Path(u"record.jsonl"_s));
    Environment.insert(u"KELDRA_STANDIN_SLEEP_MS"_s, u"3000"_s);
    Environment.insert(u"KELDRA_DEVICE_DIRS"_s, Home.Path(u"Phone"_s));
    QProcess Program;
    Program.setProcessEnvironment(Environment);
    Program.setWorkingDirectory(Home.Dir.path());
    Program.setProcessChannelMode(QProcess::MergedChannels);
    Program.start(QString::fromUtf8(Run.Program), Arguments);
    ASSERT_TRUE(Program.waitForStarted());

    // Under way: the main program runs, or the window that waits for the
    // device is up.
    const auto UnderWay = [&] {
      return Run.Device ? Server.ShowsWindowOf(Program.processId()) : MainProgramRuns(Home, 0);
    };
    QElapsedTimer Waited;
    Waited.start();
    while (!UnderWay() && Program.state() == QProcess::Running && Waited.elapsed() < 60000)
      Program.waitForFinished(50);
    ASSERT_TRUE(UnderWay()) << Program.readAll().toStdString();
    Server.Freeze();
    if (Run.Device) {
      ASSERT_TRUE(QDir().mkpath(Home.Path(u"Phone/Internal/DCIM"_s)));
      WriteFileBytes(Home.Path(u"Phone/Internal/DCIM/a.jpg"_s), "a photo");
    }
    const bool Ended = Program.waitForFinished(120000);
    Server.Thaw();
    const std::string Output = Program.readAll().toStdString();
    if (!Ended) {
      Program.kill();
      Program.waitForFinished();
    }
    ASSERT_TRUE(Ended) << Output;
    EXPECT_EQ(Program.exitStatus(), QProcess::NormalExit) << Output;
    EXPECT_EQ(Program.exitCode(), 0) << Output;
    const QString Log = LogOf(Home.Settings() + u'/' + QLatin1String(Run.Log));
    EXPECT_TRUE(Log.contains(QLatin1String(Run.Said))) << Log.toStdString();
  }
}

// --- The action after a run, and a signal before it began ---

struct TPowerCase
{
  const char* Name;
  const char* Program;
  QStringList (*Prepare)(const THome&);
  QString Action;
  int Exit;
  QString Log;  // in the settings folder
  QString Said; // in the log
};

// Runs that end at once, without a turn of the event loop: the backup
// folder cannot be made, the group is not there. The action after the run
// follows the look at the display at once.
QStringList MailForceUnprepared(const THome& Home)
{
  WriteFileBytes(Home.Path(u"file"_s), "x");
  return MailForce(Home) << u"/backupdir:"_s + Home.Path(u"file/sub"_s);
}

QStringList StarterForceNoGroup(const THome& Home)
{
  StarterGroup(Home);
  return {u"/force"_s, u"/logmode:1"_s, u"Nobody"_s};
}

const TPowerCase PowerCases[] = {
    {"KeldraMail_shutdown", KELDRA_MAIL_PROGRAM, MailForce, u"/end:shutdown"_s, 5, u"KeldraMail.log"_s,
     u"Unattended backup ended with exit code 5"_s},
    {"KeldraMail_standby", KELDRA_MAIL_PROGRAM, MailForce, u"/suspend:standby"_s, 5, u"KeldraMail.log"_s,
     u"Unattended backup ended with exit code 5"_s},
    {"KeldraStarter_shutdown", KELDRA_STARTER_PROGRAM, StarterForce, u"/end:shutdown"_s, 1,
     u"KeldraStarter.log"_s, u"Stopped by signal SIGTERM"_s},
    {"KeldraMail_unprepared_shutdown", KELDRA_MAIL_PROGRAM, MailForceUnprepared, u"/end:shutdown"_s, 5,
     u"KeldraMail.log"_s, u"Stopped by signal SIGTERM"_s},
    {"KeldraMail_unprepared_standby", KELDRA_MAIL_PROGRAM, MailForceUnprepared, u"/suspend:standby"_s, 5,
     u"KeldraMail.log"_s, u"Stopped by signal SIGTERM"_s},
    {"KeldraStarter_no_group_shutdown", KELDRA_STARTER_PROGRAM, StarterForceNoGroup, u"/end:shutdown"_s, 1,
     u"KeldraStarter.log"_s, u"Stopped by signal SIGTERM"_s},
};

// One run of a power case: its program in a home of its own, on a display
// of its own that takes the connection and stays silent, its main program
// done at once.
struct TPowerRun
{
  const TPowerCase* Case = nullptr;
  THome Home;
  TSilentDisplay Display;
  QProcess Program;

  // Starts Of's program with its action after the run, the system bus at
  // Bus, and sends SIGTERM while the program waits for the display's answer.
  void StartAndStopInTheLook(const TPowerCase& Of, const QString& Bus)
  {
    Case = &Of;
    ASSERT_FALSE(Display.Display().isEmpty());
    QProcessEnvironment Environment = Home.Environment();
    Environment.remove(u"KELDRA_POWER_BACKEND"_s);
    Environment.insert(u"DBUS_SYSTEM_BUS_ADDRESS"_s, Bus);
    Environment.insert(u"DISPLAY"_s, Display.Display());
    Environment.insert(u"KELDRA_THUNDERBIRD_NAMES"_s, u"keldra-test-no-such-program"_s);
    Environment.insert(u"KELDRA_STANDIN_RECORD"_s, Home.Path(u"record.jsonl"_s));
    Program.setProcessEnvironment(Environment);
    Program.setWorkingDirectory(Home.Dir.path());
    Program.setProcessChannelMode(QProcess::MergedChannels);
    Program.start(QString::fromUtf8(Of.Program), Of.Prepare(Home) << Of.Action);
    ASSERT_TRUE(Program.waitForStarted()) << Of.Name;
    ASSERT_TRUE(WaitsForTheDisplay(Display, 1, Home, Program)) << Of.Name << ": " << Program.readAll().toStdString();
    ::kill(pid_t(Program.processId()), SIGTERM);
  }

  // Ended as one a signal stopped, its log saying so, with no error of the
  // action after the run.
  void CheckStopped()
  {
    ASSERT_TRUE(Program.waitForFinished(60000)) << Case->Name;
    const std::string Output = Program.readAll().toStdString();
    EXPECT_EQ(Program.exitStatus(), QProcess::NormalExit) << Case->Name << ": " << Output;
    EXPECT_EQ(Program.exitCode(), Case->Exit) << Case->Name << ": " << Output;
    const QString Log = LogOf(Home.Settings() + u'/' + Case->Log);
    EXPECT_TRUE(Log.contains(Case->Said)) << Case->Name << ": " << Log.toStdString();
    EXPECT_FALSE(Log.contains(u"Error on shutting down"_s)) << Case->Name << ": " << Log.toStdString();
    EXPECT_FALSE(Log.contains(u"Error on suspending"_s)) << Case->Name << ": " << Log.toStdString();
  }
};

// A signal of the session's end while the display stays silent, before the
// run has even begun, asks for no action after the run: the stand-in logind
// gets nothing, however soon its bus takes the request's connection. The
// runs go side by side, several of each, as the bus's answer races the
// request.
TEST(ProgramPowerEnd, ASignalDuringTheLookAtASilentDisplayAsksForNoPowerAction)
{
  const QTemporaryDir BusFolder;
  const TStandInLogind Logind(BusFolder.path());
  if (!Logind.Problem().isEmpty())
    GTEST_SKIP() << Logind.Problem().toStdString();
  std::vector<std::unique_ptr<TPowerRun>> Runs;
  for (int Round = 0; Round < 3; ++Round)
    for (const TPowerCase& Case : PowerCases) {
      Runs.push_back(std::make_unique<TPowerRun>());
      Runs.back()->StartAndStopInTheLook(Case, Logind.Address());
      if (HasFatalFailure())
        return;
    }
  for (const std::unique_ptr<TPowerRun>& Run : Runs)
    Run->CheckStopped();
  // What went out has come once a later request has been answered.
  TEnvironment Setting;
  Setting.Set("KELDRA_POWER_BACKEND", nullptr);
  Setting.Set("DBUS_SYSTEM_BUS_ADDRESS", Logind.Address());
  const TPowerResult Later = CreatePowerBackend()->Reboot();
  EXPECT_TRUE(Later.Ok) << Later.ErrorText.toStdString();
  EXPECT_EQ(Logind.Calls().toStdString(), "Reboot False\n");
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramEnd, testing::ValuesIn(EndCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace

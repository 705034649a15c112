// The session layer: which windows' programs are ended (a table against a
// made-up desktop), ending them for real on a virtual X display, and starts
// under another account through a sudo that records what it was given.

#include "common/WinApiUtils.h"
#include "platform/session/AppWindows.h"
#include "platform/session/RunAs.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <map>

#include <pwd.h>
#include <unistd.h>
#include <xcb/xcb.h>

using namespace Qt::StringLiterals;

namespace {

// --- Which windows count ---

TEST(AppWindows, OnlyUnownedNormalWindowsAndDialogsWithATitleCount)
{
  const struct
  {
    TDesktopWindow Window;
    bool Counts;
  } Cases[] = {
      {{1, 10, u"Editor"_s, {u"NORMAL"_s}, false}, true},
      {{2, 10, u"Editor"_s, {}, false}, true},
      {{3, 10, u"Question"_s, {u"DIALOG"_s}, false}, true},
      {{4, 10, u"Find"_s, {u"DIALOG"_s}, true}, false},
      {{5, 10, u"Panel"_s, {u"DOCK"_s}, false}, false},
      {{6, 10, u"Desktop"_s, {u"DESKTOP"_s}, false}, false},
      {{7, 10, u"Palette"_s, {u"TOOLBAR"_s}, false}, false},
      {{8, 10, u"Tools"_s, {u"UTILITY"_s, u"NORMAL"_s}, false}, false},
      {{9, 10, u"Loading"_s, {u"SPLASH"_s}, false}, false},
      {{10, 10, QString(), {u"NORMAL"_s}, false}, false},
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(IsAppWindow(Case.Window), Case.Counts) << "window " << Case.Window.Window;
}

TEST(AppWindows, EndsEachOfTheUsersProgramsOnceAndSparesTheSession)
{
  const uid_t Me = 1000, Other = 1001;
  // pid: uid, parent, session, name
  const std::map<pid_t, TProcessFacts> Processes = {
      {100, {Me, 1, 100, u"session-leader"_s}},  {110, {Me, 100, 100, u"wm"_s}},
      {120, {Me, 100, 100, u"panel"_s}},         {200, {Me, 110, 100, u"terminal"_s}},
      {210, {Me, 200, 100, u"KeldraStarter"_s}}, {300, {Me, 1, 300, u"editor"_s}},
      {310, {Me, 1, 300, u"viewer"_s}},          {400, {Other, 1, 400, u"theirs"_s}},
      {500, {Me, 1, 500, u"tool"_s}},
  };
  const TProcessLookup Lookup = [&](pid_t Pid) -> std::optional<TProcessFacts> {
    const auto Found = Processes.find(Pid);
    return Found == Processes.end() ? std::nullopt : std::optional(Found->second);
  };
  TDesktopWindows Desktop;
  Desktop.Available = true;
  Desktop.SessionPids = {110};
  Desktop.Windows = {
      {1, 210, u"KeldraStarter"_s, {u"NORMAL"_s}, false}, // the program itself
      {2, 200, u"Terminal"_s, {u"NORMAL"_s}, false},      // its ancestor
      {3, 300, u"Editor - a.txt"_s, {u"NORMAL"_s}, false},
      {4, 120, u"Panel"_s, {u"DOCK"_s}, false},
      {5, 120, u"Panel settings"_s, {u"NORMAL"_s}, false}, // the panel's process
      {6, 400, u"Their window"_s, {u"NORMAL"_s}, false},   // another user's
      {7, 300, u"Editor - b.txt"_s, {u"NORMAL"_s}, false}, // the same process again
      {8, 500, u"Tool"_s, {u"TOOLBAR"_s}, false},
      {9, 110, u"Window manager"_s, {u"NORMAL"_s}, false},
      {10, 310, u"Viewer"_s, {}, false},
      {11, 999, u"Gone"_s, {u"NORMAL"_s}, false}, // ended meanwhile
      {12, 0, u"No process"_s, {u"NORMAL"_s}, false},
  };
  const std::vector<TProgramToEnd> Programs = ProgramsToEnd(Desktop, 210, Me, Lookup);
  ASSERT_EQ(Programs.size(), 2u);
  EXPECT_EQ(Programs[0].Pid, 300);
  EXPECT_EQ(Programs[0].Name, u"editor"_s);
  EXPECT_EQ(Programs[1].Pid, 310);
}

// --- Ending processes ---

TEST(EndProgramsTest, KillsWhatIgnoresTheRequestAfterTheGraceTime)
{
  EnsureApp();
  QProcess Polite, Stubborn;
  Polite.start(u"/bin/sleep"_s, {u"30"_s});
  Stubborn.start(u"/bin/sh"_s, {u"-c"_s, u"trap '' TERM; echo ready; while :; do sleep 1; done"_s});
  ASSERT_TRUE(Polite.waitForStarted() && Stubborn.waitForReadyRead(5000));
  QElapsedTimer Clock;
  Clock.start();
  const std::vector<TEndFailure> Failures = EndPrograms(
      {{pid_t(Polite.processId()), u"sleep"_s}, {pid_t(Stubborn.processId()), u"sh"_s}, {999999, u"gone"_s}},
      std::chrono::milliseconds(400));
  EXPECT_TRUE(Failures.empty());
  EXPECT_GE(Clock.elapsed(), 400);
  ASSERT_TRUE(Polite.waitForFinished(5000) && Stubborn.waitForFinished(5000));
  EXPECT_EQ(Polite.exitStatus(), QProcess::CrashExit);
  EXPECT_EQ(Stubborn.exitStatus(), QProcess::CrashExit);
}

// --- On a virtual X display ---

class VirtualDisplay : public testing::Test
{
protected:
  void SetUp() override
  {
    EnsureApp();
    if (!QFile::exists(u"/usr/bin/Xvfb"_s))
      GTEST_SKIP() << "Xvfb is not installed";
    // Each try starts a server and waits until it answers; without
    // -noreset a server would start afresh, refusing connections meanwhile,
    // whenever its last client goes.
    QString Display;
    for (int Try = 0; Try < 5 && Display.isEmpty(); ++Try)
      Display = StartServer();
    ASSERT_FALSE(Display.isEmpty()) << "Xvfb did not start";
    Env.Set("DISPLAY", Display);
    Env.Set("WAYLAND_DISPLAY", nullptr);
    Env.Set("XDG_SESSION_TYPE", nullptr);
  }

  // A display of a new server that accepts connections; empty on failure.
  QString StartServer()
  {
    if (FServer.state() != QProcess::NotRunning) {
      FServer.kill();
      FServer.waitForFinished(5000);
    }
    int Fds[2];
    if (::pipe(Fds) != 0)
      return {};
    // Xvfb writes its display number to the descriptor it is given.
    FServer.setChildProcessModifier([Fd = Fds[1], Read = Fds[0]] {
      ::close(Read);
      ::dup2(Fd, 3);
    });
    FServer.start(u"/usr/bin/Xvfb"_s, {u"-displayfd"_s, u"3"_s, u"-ac"_s, u"-noreset"_s, u"-nolisten"_s, u"tcp"_s,
                                       u"-screen"_s, u"0"_s, u"640x480x24"_s});
    ::close(Fds[1]);
    char Number[16] = {};
    const ssize_t Got = FServer.waitForStarted() ? ::read(Fds[0], Number, sizeof(Number) - 1) : -1;
    ::close(Fds[0]);
    if (Got <= 0)
      return {};
    const QString Display = u":"_s + QString::fromLatin1(Number).trimmed();
    for (int Wait = 0; Wait < 60 && FServer.state() == QProcess::Running; ++Wait) {
      xcb_connection_t* Probe = xcb_connect(Display.toLatin1().constData(), nullptr);
      const bool Up = !xcb_connection_has_error(Probe);
      xcb_disconnect(Probe);
      if (Up)
        return Display;
      QThread::msleep(50);
    }
    return {};
  }

  void TearDown() override
  {
    for (QProcess* Window : FWindows) {
      Window->kill();
      Window->waitForFinished(2000);
      delete Window;
    }
    if (FServer.state() != QProcess::NotRunning) {
      FServer.terminate();
      FServer.waitForFinished(5000);
    }
  }

  // A window of keldra_app_window, started with Prefix (another user) when
  // given; its window id.
  std::uint32_t OpenWindow(QStringList Arguments, const QStringList& Prefix = {})
  {
    auto* Window = new QProcess;
    FWindows << Window;
    QString Program = QStringLiteral(KELDRA_APP_WINDOW_PROGRAM);
    if (!Prefix.isEmpty()) {
      Arguments.prepend(Program);
      Program = Prefix.first();
      Arguments = Prefix.mid(1) + Arguments;
    }
    Window->start(Program, Arguments);
    if (!Window->waitForReadyRead(10000))
      return 0;
    return Window->readLine().trimmed().toUInt();
  }

  bool Running(int Index) const { return FWindows[Index]->state() != QProcess::NotRunning; }

  QProcess FServer;
  QList<QProcess*> FWindows;
  TEnvironment Env;
};

// This process's own window, made directly.
struct TOwnWindow
{
  TOwnWindow()
  {
    Connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(Connection))
      return;
    const xcb_screen_t* Screen = xcb_setup_roots_iterator(xcb_get_setup(Connection)).data;
    Root = Screen->root;
    Window = xcb_generate_id(Connection);
    xcb_create_window(Connection, XCB_COPY_FROM_PARENT, Window, Root, 0, 0, 50, 50, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      Screen->root_visual, 0, nullptr);
    const uint32_t Pid = uint32_t(getpid());
    xcb_change_property(Connection, XCB_PROP_MODE_REPLACE, Window, Atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1,
                        &Pid);
    xcb_change_property(Connection, XCB_PROP_MODE_REPLACE, Window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 13,
                        "KeldraStarter");
    xcb_map_window(Connection, Window);
    free(xcb_get_input_focus_reply(Connection, xcb_get_input_focus(Connection), nullptr));
  }
  ~TOwnWindow() { xcb_disconnect(Connection); }

  xcb_atom_t Atom(const char* Name)
  {
    xcb_intern_atom_reply_t* Reply =
        xcb_intern_atom_reply(Connection, xcb_intern_atom(Connection, 0, uint16_t(strlen(Name)), Name), nullptr);
    const xcb_atom_t Result = Reply->atom;
    free(Reply);
    return Result;
  }
  // Plays the window manager's part: the client list on the root.
  void SetClientList(const std::vector<std::uint32_t>& Windows)
  {
    xcb_change_property(Connection, XCB_PROP_MODE_REPLACE, Root, Atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 32,
                        uint32_t(Windows.size()), Windows.data());
    free(xcb_get_input_focus_reply(Connection, xcb_get_input_focus(Connection), nullptr));
  }

  xcb_connection_t* Connection;
  xcb_window_t Root = 0, Window = 0;
};

TEST_F(VirtualDisplay, EndsTheUsersWindowProgramsAndSparesTheRest)
{
  TOwnWindow Own;
  ASSERT_NE(Own.Window, 0u) << "no connection to the display " << qgetenv("DISPLAY").constData() << ": error "
                            << xcb_connection_has_error(Own.Connection) << ", server "
                            << (FServer.state() == QProcess::Running ? "running" : "ended");
  const std::uint32_t DocA = OpenWindow({u"Document A"_s});
  const std::uint32_t DocB = OpenWindow({u"Document B"_s, u"ignore-term"_s});
  const std::uint32_t Dock = OpenWindow({u"Panel"_s, u"DOCK"_s});
  ASSERT_TRUE(DocA && DocB && Dock);
  // Another user's window, where this test may start one.
  const passwd* Nobody = getpwnam("nobody");
  const bool AsNobody = getuid() == 0 && Nobody && QFile::exists(u"/usr/sbin/runuser"_s);
  const std::uint32_t Theirs =
      AsNobody ? OpenWindow({u"Not mine"_s}, {u"/usr/sbin/runuser"_s, u"-u"_s, u"nobody"_s, u"--"_s}) : 0;

  // Without a window manager: the viewable top-level windows with a process.
  TDesktopWindows Desktop = ListDesktopWindows();
  ASSERT_TRUE(Desktop.Available) << Desktop.Reason.toStdString();
  QStringList Titles;
  for (const TDesktopWindow& Window : Desktop.Windows)
    Titles << Window.Title;
  for (const QString& Title : {u"KeldraStarter"_s, u"Document A"_s, u"Document B"_s, u"Panel"_s})
    EXPECT_TRUE(Titles.contains(Title)) << Title.toStdString();
  if (Theirs) {
    EXPECT_TRUE(Titles.contains(u"Not mine"_s));
  }

  // With one, the windows it lists.
  Own.SetClientList({Own.Window, DocA});
  Titles.clear();
  for (const TDesktopWindow& Window : ListDesktopWindows().Windows)
    Titles << Window.Title;
  EXPECT_EQ(Titles, (QStringList{u"KeldraStarter"_s, u"Document A"_s}));
  std::vector<std::uint32_t> All{Own.Window, DocA, DocB, Dock};
  if (Theirs)
    All.push_back(Theirs);
  Own.SetClientList(All);

  const std::vector<TProgramToEnd> Programs =
      ProgramsToEnd(ListDesktopWindows(), getpid(), getuid(), ProcessFactsOf);
  ASSERT_EQ(Programs.size(), 2u);
  EXPECT_EQ(Programs[0].Name, u"keldra_app_window"_s);
  EXPECT_TRUE(EndPrograms(Programs, std::chrono::milliseconds(500)).empty());
  ASSERT_TRUE(FWindows[0]->waitForFinished(5000));
  ASSERT_TRUE(FWindows[1]->waitForFinished(5000));
  EXPECT_TRUE(Running(2)) << "the panel was ended";
  if (Theirs) {
    EXPECT_TRUE(Running(3)) << "another user's program was ended";
  }
}

TEST(NoDisplay, EndingProgramsIsNotAvailableWithoutX)
{
  TEnvironment Env;
  Env.Set("DISPLAY", nullptr);
  Env.Set("WAYLAND_DISPLAY", nullptr);
  EXPECT_FALSE(ListDesktopWindows().Available);
  Env.Set("DISPLAY", u":0"_s);
  Env.Set("WAYLAND_DISPLAY", u"wayland-0"_s);
  const TDesktopWindows Wayland = ListDesktopWindows();
  EXPECT_FALSE(Wayland.Available);
  EXPECT_TRUE(Wayland.Reason.contains(u"Wayland"_s));
}

// --- Starting as another user ---

class RunAs : public testing::Test
{
protected:
  void SetUp() override
  {
    EnsureApp();
    // A sudo that writes its arguments and environment down and answers the
    // question as ALLOW says; the start itself runs nothing.
    Sudo = Dir.filePath(u"sudo"_s);
    WriteFileBytes(Sudo, "#!/bin/sh\n"
                         "{ printf '%s\\n' \"$@\"; env; echo --; } >> \"$SUDO_LOG\"\n"
                         "case \" $* \" in *' -l '*) [ \"$ALLOW\" = 1 ]; exit $?;; esac\n"
                         "exit 0\n");
    QFile::setPermissions(Sudo, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    Env.Set("SUDO_LOG", Dir.filePath(u"sudo.log"_s));
  }

  QByteArray Log() const { return QFile::exists(Dir.filePath(u"sudo.log"_s)) ? ReadFileBytes(Dir.filePath(u"sudo.log"_s)) : QByteArray(); }

  QTemporaryDir Dir;
  QString Sudo;
  TEnvironment Env;
};

TEST_F(RunAs, AnotherUserGoesThroughSudoOnlyWhereItIsAllowed)
{
  const std::unique_ptr<TRunAsBackend> Backend = CreateSudoRunAsBackend(Sudo);
  EXPECT_FALSE(Backend->NeedsPassword(u"backup"_s));
  Env.Set("ALLOW", u"1"_s);
  TProcessHandle Handle =
      Backend->Start(u"DOMAIN\\backup"_s, u"pa55word"_s, u"/bin/true"_s, {u"/force"_s, u"My Tasks/a.buj"_s}, {}, 0);
  EXPECT_EQ(WaitForProcessExit(Handle, InfiniteTimeout, false), 0u);
  const QByteArray Recorded = Log();
  EXPECT_TRUE(Recorded.startsWith("-n\n-l\n-u\nbackup\n--\n/bin/true\n")) << Recorded.toStdString();
  EXPECT_TRUE(Recorded.contains("--\n-n\n-u\nbackup\n--\n/bin/true\n/force\nMy Tasks/a.buj\n"))
      << Recorded.toStdString();
  // The password is given to nobody: no argument, no variable holds it.
  EXPECT_FALSE(Recorded.contains("pa55word"));
  EXPECT_EQ(SudoArguments(u"u"_s, u"/p"_s, {u"a"_s}, false),
            (QStringList{u"-n"_s, u"-u"_s, u"u"_s, u"--"_s, u"/p"_s, u"a"_s}));

  // Not allowed, or no sudo at all: the start fails with the text that says so.
  for (const QString& Program : {Sudo, Dir.filePath(u"no-sudo"_s)}) {
    Env.Set("ALLOW", u"0"_s);
    try {
      (void)CreateSudoRunAsBackend(Program)->Start(u"backup"_s, {}, u"/bin/true"_s, {}, {}, 0);
      ADD_FAILURE() << "started";
    } catch (const EProcessError& Error) {
      EXPECT_EQ(Error.Message(), u"Running programs as another user is not available on this system"_s);
    }
  }
  // A name sudo would read as an option is refused before sudo is asked.
  QFile::remove(Dir.filePath(u"sudo.log"_s));
  Env.Set("ALLOW", u"1"_s);
  EXPECT_THROW((void)Backend->Start(u"-s"_s, {}, u"/bin/true"_s, {}, {}, 0), EProcessError);
  EXPECT_TRUE(Log().isEmpty());
}

TEST_F(RunAs, TheUsersOwnAccountStartsDirectly)
{
  const std::unique_ptr<TRunAsBackend> Backend = CreateSudoRunAsBackend(Sudo);
  for (const QString& User : {QString(), CurrentUserName(), u"HOST\\"_s + CurrentUserName()}) {
    TProcessHandle Handle = Backend->Start(User, {}, u"/bin/sh"_s, {u"-c"_s, u"exit 3"_s}, {}, 0);
    EXPECT_EQ(WaitForProcessExit(Handle, InfiniteTimeout, false), ProcessExitCodeFlag | 3);
  }
  EXPECT_TRUE(Log().isEmpty());
  EXPECT_TRUE(IsSameUser(QString()));
  EXPECT_FALSE(IsSameUser(u"someone-else"_s));
}

} // namespace

// The session layer: which windows' programs are ended (a table against a
// made-up desktop), ending them for real on a virtual X display, and starts
// under another account through a sudo that records what it was given.

#include "common/WinApiUtils.h"
#include "platform/session/AppWindows.h"
#include "platform/session/RunAs.h"
#include "tests/support/TestSupport.h"
#include "tests/support/VirtualDisplay.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <map>
#include <set>
#include <thread>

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
      {{1, 10, u"Editor"_s, {u"NORMAL"_s}, false, 0, {}}, true},
      {{2, 10, u"Editor"_s, {}, false, 0, {}}, true},
      {{3, 10, u"Question"_s, {u"DIALOG"_s}, false, 0, {}}, true},
      {{4, 10, u"Find"_s, {u"DIALOG"_s}, true, 0, {}}, false},
      {{5, 10, u"Panel"_s, {u"DOCK"_s}, false, 0, {}}, false},
      {{6, 10, u"Desktop"_s, {u"DESKTOP"_s}, false, 0, {}}, false},
      {{7, 10, u"Palette"_s, {u"TOOLBAR"_s}, false, 0, {}}, false},
      {{8, 10, u"Tools"_s, {u"UTILITY"_s, u"NORMAL"_s}, false, 0, {}}, false},
      {{9, 10, u"Loading"_s, {u"SPLASH"_s}, false, 0, {}}, false},
      {{10, 10, QString(), {u"NORMAL"_s}, false, 0, {}}, false},
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(IsAppWindow(Case.Window), Case.Counts) << "window " << Case.Window.Window;
}

// A window's _NET_WM_PID counts only where the X server names the same
// process for its client and the window says it comes from this computer.
TEST(AppWindows, OnlyAPidTheServerVouchesForOfThisComputerCounts)
{
  const struct
  {
    const char* Name;
    pid_t Pid, ClientPid;
    QString Machine;
    pid_t Vouched;
  } Cases[] = {
      {"honest client", 300, 300, u"desk"_s, 300},
      {"host name in another case", 300, 300, u"DESK"_s, 300},
      {"pid planted by another client", 300, 400, u"desk"_s, 0},
      {"client the server knows nothing of", 300, 0, u"desk"_s, 0},
      {"window of another computer", 300, 300, u"elsewhere"_s, 0},
      {"no machine named", 300, 300, QString(), 0},
      {"no pid", 0, 300, u"desk"_s, 0},
  };
  for (const auto& Case : Cases) {
    const TDesktopWindow Window{1, Case.Pid, u"Editor"_s, {u"NORMAL"_s}, false, Case.ClientPid, Case.Machine};
    EXPECT_EQ(VouchedPidOf(Window, u"desk"_s), Case.Vouched) << Case.Name;
  }
  TDesktopWindow Window{1, 300, u"Editor"_s, {u"NORMAL"_s}, false, 300, QString()};
  EXPECT_EQ(VouchedPidOf(Window, QString()), 0) << "an unknown host name";
}

TEST(AppWindows, EndsEachOfTheUsersProgramsOnceAndSparesTheSession)
{
  const uid_t Me = 1000, Other = 1001;
  // pid: uid, parent, session, name
  const std::map<pid_t, TProcessFacts> Processes = {
      {100, {Me, 1, 100, u"session-leader"_s}},
      {110, {Me, 100, 100, u"wm"_s}},
      {120, {Me, 100, 100, u"panel"_s}},
      {200, {Me, 110, 100, u"terminal"_s}},
      {210, {Me, 200, 100, u"KeldraStarter"_s}},
      {300, {Me, 1, 300, u"editor"_s}},
      {310, {Me, 1, 300, u"viewer"_s}},
      {400, {Other, 1, 400, u"theirs"_s}},
      {500, {Me, 1, 500, u"tool"_s}},
      {600, {Me, 1, 600, u"sleep"_s}},
      {700, {Me, 1, 700, u"clock"_s}},
      {650, {Me, 1, 650, u"sleep"_s}}, // took the number of a client that ended
  };
  const TProcessLookup Lookup = [&](pid_t Pid) -> std::optional<TProcessFacts> {
    const auto Found = Processes.find(Pid);
    return Found == Processes.end() ? std::nullopt : std::optional(Found->second);
  };
  TDesktopWindows Desktop;
  Desktop.Available = true;
  Desktop.SessionPids = {110};
  Desktop.Host = u"desk"_s;
  Desktop.Windows = {
      {1, 210, u"KeldraStarter"_s, {u"NORMAL"_s}, false, 0, {}}, // the program itself
      {2, 200, u"Terminal"_s, {u"NORMAL"_s}, false, 0, {}},      // its ancestor
      {3, 300, u"Editor - a.txt"_s, {u"NORMAL"_s}, false, 0, {}},
      {4, 120, u"Panel"_s, {u"DOCK"_s}, false, 0, {}},
      {5, 120, u"Panel settings"_s, {u"NORMAL"_s}, false, 0, {}}, // the panel's process
      {6, 400, u"Their window"_s, {u"NORMAL"_s}, false, 0, {}},   // another user's
      {7, 300, u"Editor - b.txt"_s, {u"NORMAL"_s}, false, 0, {}}, // the same process again
      {8, 500, u"Tool"_s, {u"TOOLBAR"_s}, false, 0, {}},
      {9, 110, u"Window manager"_s, {u"NORMAL"_s}, false, 0, {}},
      {10, 310, u"Viewer"_s, {}, false, 0, {}},
      {11, 999, u"Gone"_s, {u"NORMAL"_s}, false, 0, {}}, // ended meanwhile
      {12, 0, u"No process"_s, {u"NORMAL"_s}, false, 0, {}},
      {13, 650, u"Taken number"_s, {u"NORMAL"_s}, false, 0, {}}, // its client's child holds the window
  };
  // The server vouches for each of these clients.
  for (TDesktopWindow& Window : Desktop.Windows) {
    Window.ClientPid = Window.Pid;
    Window.Machine = Desktop.Host;
  }
  // Windows whose process is not known for certain: a clock that names a
  // windowless sleep, one that says it comes from another computer but
  // whose client is the editor, one whose client the server knows nothing
  // of, one that claims the terminal's process, one whose client is the
  // panel, one of another user's client, a dock.
  const auto Unvouched = [](std::uint32_t Id, pid_t Pid, const QString& Title, pid_t Client,
                            const QString& Machine, const QString& Type = u"NORMAL"_s) {
    return TDesktopWindow{Id, Pid, Title, {Type}, false, Client, Machine};
  };
  for (const TDesktopWindow& Window :
       {Unvouched(20, 600, u"Clock"_s, 700, u"desk"_s), Unvouched(21, 300, u"Remote editor"_s, 300, u"far"_s),
        Unvouched(22, 800, u"Over the network"_s, 0, u"far"_s),
        Unvouched(23, 200, u"Fake terminal"_s, 0, u"desk"_s),
        Unvouched(24, 999, u"Panel menu"_s, 120, u"desk"_s),
        Unvouched(25, 0, u"Theirs too"_s, 400, u"desk"_s),
        Unvouched(26, 0, u"Dock"_s, 0, u"far"_s, u"DOCK"_s)})
    Desktop.Windows.push_back(Window);

  // Each process with a window holds the connection of its client, named
  // for it by the server. The one that took the number of an ended client
  // connected itself, so that the server names its number twice; the ended
  // client's child holds the window's connection.
  TDisplayConnections Connections{true, {}};
  for (const TDesktopWindow& Window : Desktop.Windows)
    if (Window.ClientPid > 0 && !Connections.Held.count(Window.ClientPid)) {
      Connections.Held[Window.ClientPid] = {ino_t(Window.ClientPid)};
      Desktop.ClientPids.push_back(Window.ClientPid);
    }
  Desktop.ClientPids.push_back(650);
  Connections.Held[651] = {651};

  const TProgramsToEnd ToEnd = ProgramsToEnd(Desktop, 210, Me, Lookup, Connections);
  ASSERT_EQ(ToEnd.Programs.size(), 2u);
  EXPECT_EQ(ToEnd.Programs[0].Pid, 300);
  EXPECT_EQ(ToEnd.Programs[0].Name, u"editor"_s);
  EXPECT_EQ(ToEnd.Programs[0].Connections, std::set<ino_t>{300});
  EXPECT_EQ(ToEnd.Programs[1].Pid, 310);
  // Neither the sleep nor the clock is ended: the clock's window is asked to
  // close, as are the windows of clients the server knows nothing of; the
  // editor's goes with the editor.
  QStringList Closed;
  for (const TWindowToClose& Window : ToEnd.Windows)
    Closed << Window.Title;
  EXPECT_EQ(Closed.join(u", "_s), u"No process, Taken number, Clock, Over the network, Fake terminal"_s);
}

// A process counts as the one of its window's client only where the
// connections it holds are the clients the server names it for, one for
// one: a process that took the number of a client that ended, whose child
// holds the client's connection, is never taken for it.
TEST(AppWindows, AProcessCountsOnlyWhereItHoldsTheConnectionsOfItsClients)
{
  const struct
  {
    const char* Name;
    std::vector<pid_t> ClientPids;
    TDisplayConnections Connections;
    bool Holds;
  } Cases[] = {
      {"its one client", {50, 60}, {true, {{50, {1}}, {60, {2}}}}, true},
      {"two clients, two connections", {50, 50}, {true, {{50, {1, 2}}}}, true},
      {"took the number and connected itself", {50, 50}, {true, {{50, {1}}, {51, {2}}}}, false},
      {"took the number, connected nowhere", {50}, {true, {{51, {2}}}}, false},
      {"a connection another process holds too", {50, 70}, {true, {{50, {1}}, {70, {1}}}}, false},
      {"a connection more than its clients", {50}, {true, {{50, {1, 2}}}}, false},
      {"the kernel does not tell", {50}, {false, {{50, {1}}}}, false},
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(HoldsItsOwnClients(50, Case.ClientPids, Case.Connections), Case.Holds) << Case.Name;
}

// --- Ending processes ---

TEST(EndProgramsTest, KillsWhatIgnoresTheRequestAfterTheGraceTime)
{
  EnsureApp();
  QProcess Polite, Stubborn, Other;
  Polite.start(u"/bin/sleep"_s, {u"30"_s});
  Other.start(u"/bin/sleep"_s, {u"30"_s});
  Stubborn.start(u"/bin/sh"_s, {u"-c"_s, u"trap '' TERM; echo ready; while :; do sleep 1; done"_s});
  ASSERT_TRUE(Polite.waitForStarted() && Other.waitForStarted() && Stubborn.waitForReadyRead(5000));
  QElapsedTimer Clock;
  Clock.start();
  // The other sleep no longer holds the connection it was chosen with.
  const pid_t OtherPid = pid_t(Other.processId());
  const std::vector<TEndResult> Results =
      EndPrograms({{pid_t(Polite.processId()), u"sleep"_s, {1}},
                   {pid_t(Stubborn.processId()), u"sh"_s, {2}},
                   {999999, u"gone"_s, {3}},
                   {OtherPid, u"other"_s, {4}}},
                  std::chrono::milliseconds(400), [OtherPid](pid_t Pid) {
                    return Pid == OtherPid ? std::set<ino_t>{5} : std::set<ino_t>{1, 2, 3};
                  });
  ASSERT_EQ(Results.size(), 4u);
  const TEndOutcome Expected[] = {eoEnded, eoKilled, eoGone, eoLeft};
  for (std::size_t i = 0; i < Results.size(); ++i) {
    EXPECT_EQ(Results[i].Outcome, Expected[i]) << Results[i].Name.toStdString();
    EXPECT_EQ(Results[i].Error, 0) << Results[i].Name.toStdString();
  }
  EXPECT_GE(Clock.elapsed(), 400);
  ASSERT_TRUE(Polite.waitForFinished(5000) && Stubborn.waitForFinished(5000));
  EXPECT_EQ(Polite.exitStatus(), QProcess::CrashExit);
  EXPECT_EQ(Stubborn.exitStatus(), QProcess::CrashExit);
  EXPECT_EQ(Other.state(), QProcess::Running);
  Other.kill();
  Other.waitForFinished(5000);
}

// --- On a virtual X display ---

class VirtualDisplay : public testing::Test
{
protected:
  void SetUp() override
  {
    EnsureApp();
    if (!TVirtualDisplay::Available())
      GTEST_SKIP() << "Xvfb is not installed";
    const QString Display = FServer.Start();
    ASSERT_FALSE(Display.isEmpty()) << "Xvfb did not start";
    Env.Set("DISPLAY", Display);
    Env.Set("WAYLAND_DISPLAY", nullptr);
    Env.Set("XDG_SESSION_TYPE", nullptr);
  }

  // Each window program leads a process group of its own, so that one
  // started through runuser ends with it.
  void TearDown() override
  {
    for (QProcess* Window : FWindows) {
      if (Window->processId() > 0)
        ::kill(-pid_t(Window->processId()), SIGKILL);
      Window->kill();
      Window->waitForFinished(30000);
      delete Window;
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
    Window->setChildProcessModifier([] { setpgid(0, 0); });
    Window->start(Program, Arguments);
    // A busy machine may take its time to start a program.
    while (!Window->canReadLine())
      if (!Window->waitForReadyRead(30000))
        return 0;
    return Window->readLine().trimmed().toUInt();
  }

  bool Running(int Index) const { return FWindows[Index]->state() != QProcess::NotRunning; }

  // Whether window program Index has written Line (within a generous time).
  bool WaitForOutput(int Index, const QByteArray& Line)
  {
    QProcess* Window = FWindows[Index];
    for (;;) {
      while (Window->canReadLine())
        if (Window->readLine().trimmed() == Line)
          return true;
      if (!Window->waitForReadyRead(30000))
        return false;
    }
  }

  TVirtualDisplay FServer;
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

// On a display without a window manager, then with one that lists some of
// the windows: the user's honest clients are ended; a clock whose
// _NET_WM_PID names a windowless sleep and a window that says it comes
// from another computer are only asked to close, and nothing else of
// theirs ends; the panel and another user's program stay.
TEST_F(VirtualDisplay, EndsTheUsersWindowProgramsAndSparesTheRest)
{
  TOwnWindow Own;
  ASSERT_NE(Own.Window, 0u) << "no connection to the display " << qgetenv("DISPLAY").constData() << ": error "
                            << xcb_connection_has_error(Own.Connection) << ", server "
                            << (FServer.Running() ? "running" : "ended");
  QProcess Sleep;
  Sleep.start(u"/bin/sleep"_s, {u"300"_s});
  ASSERT_TRUE(Sleep.waitForStarted());
  const std::uint32_t DocA = OpenWindow({u"Document A"_s});
  const std::uint32_t DocB = OpenWindow({u"Document B"_s, u"ignore-term"_s});
  const std::uint32_t Dock = OpenWindow({u"Panel"_s, u"DOCK"_s});
  const std::uint32_t Clock = OpenWindow({u"Clock"_s, u"pid:"_s + QString::number(Sleep.processId())});
  const std::uint32_t Remote = OpenWindow({u"Remote"_s, u"machine:elsewhere.invalid"_s, u"obey-close"_s});
  ASSERT_TRUE(DocA && DocB && Dock && Clock && Remote);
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
  for (const QString& Title :
       {u"KeldraStarter"_s, u"Document A"_s, u"Document B"_s, u"Panel"_s, u"Clock"_s, u"Remote"_s})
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
  std::vector<std::uint32_t> All{Own.Window, DocA, DocB, Dock, Clock, Remote};
  if (Theirs)
    All.push_back(Theirs);
  Own.SetClientList(All);

  // Each program with a window holds its connection, which the server names
  // it for; the sleep whose number the clock claims holds none.
  const TDesktopWindows Listed = ListDesktopWindows();
  const TDisplayConnections Connections = ListDisplayConnections();
  ASSERT_TRUE(Connections.Known);
  for (int Index = 0; Index < 5; ++Index)
    EXPECT_TRUE(HoldsItsOwnClients(pid_t(FWindows[Index]->processId()), Listed.ClientPids, Connections))
        << Index;
  EXPECT_TRUE(HoldsItsOwnClients(getpid(), Listed.ClientPids, Connections));
  EXPECT_FALSE(Connections.Held.count(pid_t(Sleep.processId())));
  const TProgramsToEnd ToEnd = ProgramsToEnd(Listed, getpid(), getuid(), ProcessFactsOf, Connections);
  ASSERT_EQ(ToEnd.Programs.size(), 2u);
  EXPECT_EQ(ToEnd.Programs[0].Name, u"keldra_app_window"_s);
  EXPECT_EQ(ToEnd.Programs[0].Pid, pid_t(FWindows[0]->processId()));
  EXPECT_EQ(ToEnd.Programs[1].Pid, pid_t(FWindows[1]->processId()));
  ASSERT_EQ(ToEnd.Windows.size(), 2u);
  EXPECT_EQ(ToEnd.Windows[0].Window, Clock);
  EXPECT_EQ(ToEnd.Windows[1].Window, Remote);

  // Asked to close, the remote window goes (waited for as long as a busy
  // machine may need: the wait ends when it has gone) and the clock stays,
  // left as it is after the grace time.
  const std::vector<TWindowClosing> Gone = CloseDesktopWindows({ToEnd.Windows[1]}, std::chrono::seconds(30));
  ASSERT_EQ(Gone.size(), 1u);
  EXPECT_EQ(Gone[0].Outcome, woClosed);
  const std::vector<TWindowClosing> Left =
      CloseDesktopWindows({ToEnd.Windows[0]}, std::chrono::milliseconds(300));
  ASSERT_EQ(Left.size(), 1u);
  EXPECT_EQ(Left[0].Window.Window, Clock);
  EXPECT_EQ(Left[0].Outcome, woStayed);
  for (const int Asked : {3, 4})
    EXPECT_TRUE(WaitForOutput(Asked, "close requested"))
        << FWindows[Asked]->arguments().join(u' ').toStdString();
  for (const TEndResult& Result :
       EndPrograms(ToEnd.Programs, std::chrono::milliseconds(500), DisplayConnectionsOf))
    EXPECT_TRUE(Result.Outcome == eoEnded || Result.Outcome == eoKilled) << Result.Name.toStdString();
  ASSERT_TRUE(FWindows[0]->waitForFinished(30000));
  ASSERT_TRUE(FWindows[1]->waitForFinished(30000));
  EXPECT_TRUE(Running(2)) << "the panel was ended";
  EXPECT_TRUE(Running(3)) << "the clock was ended";
  EXPECT_TRUE(Running(4)) << "the remote window's program was ended";
  EXPECT_EQ(Sleep.state(), QProcess::Running) << "the process a window named was ended";
  if (Theirs) {
    EXPECT_TRUE(Running(5)) << "another user's program was ended";
  }
  Sleep.kill();
  Sleep.waitForFinished(30000);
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
  // A server that takes the connection and never answers is none either:
  // asking it ends once the look at it has waited its time.
  TSilentDisplay Silent;
  ASSERT_FALSE(Silent.Display().isEmpty());
  Env.Set("DISPLAY", Silent.Display());
  Env.Set("WAYLAND_DISPLAY", nullptr);
  const TDesktopWindows Hung = ListDesktopWindows();
  EXPECT_FALSE(Hung.Available);
  EXPECT_TRUE(Hung.Reason.contains(u"cannot be reached"_s)) << Hung.Reason.toStdString();
  EXPECT_GE(Silent.Connections(), 1);
  EXPECT_TRUE(CloseDesktopWindows({{7, u"Editor"_s}}, std::chrono::seconds(1)).front().Outcome == woNotAsked);
}

// A server that answers the look at it and hangs at the next connection, or
// answers that connection's set-up too and then no request: the listing and
// the closing end once their bound has passed, and the display counts as
// one that cannot be reached.
TEST(NoDisplay, AServerThatHangsAfterTheLookIsNotReached)
{
  TEnvironment Env;
  Env.Set("WAYLAND_DISPLAY", nullptr);
  Env.Set("XDG_SESSION_TYPE", nullptr);
  // Work on a display of its own that answers the first Answered
  // connections, while the work waits.
  const auto OnHangingDisplay = [&Env](int Answered, const std::function<void()>& Work) {
    TSilentDisplay Hanging(Answered);
    ASSERT_FALSE(Hanging.Display().isEmpty());
    Env.Set("DISPLAY", Hanging.Display());
    std::atomic<bool> Done = false;
    std::thread Server([&] {
      while (!Done) {
        Hanging.Connections();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
    Work();
    Done = true;
    Server.join();
    // The look's connection, and the one it hung at.
    EXPECT_GE(Hanging.Connections(), 2);
  };
  for (const int Answered : {1, 2}) {
    SCOPED_TRACE(Answered == 1 ? "hangs at the connection" : "hangs at the requests");
    OnHangingDisplay(Answered, [] {
      const TDesktopWindows Hung = ListDesktopWindows();
      EXPECT_FALSE(Hung.Available);
      EXPECT_TRUE(Hung.Reason.contains(u"cannot be reached"_s)) << Hung.Reason.toStdString();
      EXPECT_TRUE(Hung.Windows.empty());
    });
    OnHangingDisplay(Answered, [] {
      EXPECT_TRUE(CloseDesktopWindows({{7, u"Editor"_s}}, std::chrono::seconds(1)).front().Outcome == woNotAsked);
    });
  }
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

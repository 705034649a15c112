#include "common/InitProg.h"

#include "common/PathUtils.h"
#include "tests/support/TestSupport.h"
#include "tests/support/VirtualDisplay.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

TEST(InitProg, ProgramFolderAndName)
{
  EXPECT_TRUE(ProgramPath.startsWith(u'/'));
  EXPECT_TRUE(ProgramPath.endsWith(u'/'));
  EXPECT_EQ(ProgramName, QStringLiteral("keldra_common_tests"));
  EXPECT_TRUE(QFileInfo(ProgramPath + ProgramName).isExecutable());
}

TEST(InitProg, FormatVersionText)
{
  struct TCase
  {
    const char* Version;
    int Parts;
    const char* Text;
  } const Cases[] = {
      {"6.2.5.0", 3, "Version 6.2.5"}, {"6.2", 3, "Version 6.2"},   {"6.2.5.0", 4, "Version 6.2.5.0"},
      {"6.2.5.0", 1, "Version 6"},     {"6.2.5.0", 0, "Version 6"}, {"", 3, "Version "},
  };
  for (const TCase& Case : Cases)
    EXPECT_EQ(FormatVersionText(QLatin1String(Case.Version), Case.Parts), QLatin1String(Case.Text))
        << Case.Version << " " << Case.Parts;
}

TEST(InitProg, VersionCaptionShowsTheBuildVersion)
{
  // The running program's version information comes from the build.
  const QString Version = QStringLiteral("Version " KELDRA_VERSION);
  ProgramVersionInfo = TFileVersionInfo();
  EXPECT_EQ(ProgramVersionText(4, QStringLiteral("1.2.3.4")), Version);

  QString Caption, BuildDate;
  SetUpVersionCaption(QStringLiteral("KeldraRestore"), QStringLiteral(" - Vers. 5.10"),
                      QStringLiteral("(c) Keldra"), QString(), 3, Caption, BuildDate);
  EXPECT_EQ(Caption, ProgramName + QStringLiteral(" (") + Version + u')');
  EXPECT_EQ(ProgramVersionInfo.Comments, Version);
  EXPECT_FALSE(BuildDate.isEmpty());
}

TEST(InitProg, AppDataSubFolder)
{
  const QString AppData = WithTrailingDelimiter(AppDataPath());
  ASSERT_FALSE(AppDataPath().isEmpty());
  WriteFileBytes(AppData + QStringLiteral("AFile"), "x");
  struct TCase
  {
    const char* SubFolder;
    bool Create;
    QString Result;
    bool Exists;
  } const Cases[] = {
      {"InitProg/", false, AppData + QStringLiteral("InitProg/"), false},
      {"InitProg/Logs/", true, AppData + QStringLiteral("InitProg/Logs/"), true},
      // A file stands where a folder would be made.
      {"AFile/InitProg", true, ProgramPath, true},
  };
  for (const TCase& Case : Cases) {
    EXPECT_EQ(AppDataSubFolder(QLatin1String(Case.SubFolder), Case.Create), Case.Result) << Case.SubFolder;
    EXPECT_EQ(QFileInfo(Case.Result).isDir(), Case.Exists) << Case.SubFolder;
  }
}

namespace {

// A compositor's socket: it takes connections while it lives and, where it
// answers, replies to a client's round trip (wl_display.sync) with the
// callback's done event, as a compositor that works does.
class TCompositor
{
public:
  TCompositor(const QString& Path, bool Answers)
  {
    FFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un Address = {};
    Address.sun_family = AF_UNIX;
    const QByteArray Name = QFile::encodeName(Path);
    std::memcpy(Address.sun_path, Name.constData(), std::size_t(Name.size()));
    EXPECT_EQ(::bind(FFd, reinterpret_cast<const sockaddr*>(&Address), sizeof(Address)), 0);
    EXPECT_EQ(::listen(FFd, 4), 0);
    if (Answers)
      FAnswering = std::thread([Fd = FFd] {
        int Client;
        while ((Client = ::accept4(Fd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0) {
          std::uint32_t Request[3] = {};
          if (::recv(Client, Request, sizeof Request, MSG_WAITALL) == ssize_t(sizeof Request)) {
            const std::uint32_t Done[3] = {Request[2], 12u << 16, 1};
            (void)!::send(Client, Done, sizeof Done, MSG_NOSIGNAL);
          }
          ::close(Client);
        }
      });
  }
  ~TCompositor()
  {
    // Wakes the accept that waits.
    ::shutdown(FFd, SHUT_RDWR);
    if (FAnswering.joinable())
      FAnswering.join();
    ::close(FFd);
  }

private:
  int FFd;
  std::thread FAnswering;
};

// A display number no X server serves here.
QByteArray DeadXDisplay()
{
  int Number = 4071;
  while (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(Number)))
    ++Number;
  return ":" + QByteArray::number(Number);
}

} // namespace

TEST(InitProg, StartWithoutDisplayIsUnattended)
{
  const QTemporaryDir Runtime;
  const TCompositor Compositor(Runtime.filePath(QStringLiteral("wayland-7")), true);
  const QByteArray Dead = DeadXDisplay();
  TSilentDisplay Silent;
  ASSERT_FALSE(Silent.Display().isEmpty());
  const QByteArray Hung = Silent.Display().toLatin1();
  struct TCase
  {
    const char* Name;
    const char* Display;
    const char* Wayland;
    const char* Platform;       // QT_QPA_PLATFORM; nullptr: not set
    const char* NonInteractive; // KELDRA_NONINTERACTIVE; nullptr: not set
    std::vector<const char*> Arguments;
    const char* PlatformAfter;
    const char* NonInteractiveAfter;
    bool Unattended;
  } const Cases[] = {
      {"nothing chosen, no display", nullptr, nullptr, nullptr, nullptr, {}, "offscreen", "1", true},
      {"empty display and platform", "", "", "", nullptr, {}, "offscreen", "1", true},
      // A timer after logout: the display is set, its server is gone.
      {"X display that does not answer", Dead.constData(), nullptr, nullptr, nullptr, {}, "offscreen", "1", true},
      // A server that hangs: it takes the connection and never answers.
      {"X display that hangs", Hung.constData(), nullptr, nullptr, nullptr, {}, "offscreen", "1", true},
      {"Wayland display that answers", nullptr, "wayland-7", nullptr, nullptr, {}, nullptr, nullptr, false},
      {"Wayland display that does not answer", nullptr, "wayland-gone", nullptr, nullptr, {}, "offscreen", "1",
       true},
      // What the user chose is not second-guessed.
      {"platform chosen by the user", Dead.constData(), nullptr, "xcb", nullptr, {}, "xcb", nullptr, false},
      {"-platform argument",
       Dead.constData(),
       nullptr,
       nullptr,
       nullptr,
       {"-platform", "xcb"},
       nullptr,
       nullptr,
       false},
      {"--platform offscreen argument",
       ":0",
       nullptr,
       nullptr,
       nullptr,
       {"--platform", "offscreen"},
       nullptr,
       "1",
       true},
      // Nobody sees an offscreen dialog: it must not wait.
      {"offscreen chosen", ":0", nullptr, "offscreen", nullptr, {}, "offscreen", "1", true},
      {"offscreen with options",
       nullptr,
       nullptr,
       "offscreen:configfile=/x.json",
       nullptr,
       {},
       "offscreen:configfile=/x.json",
       "1",
       true},
      {"minimal chosen", ":0", nullptr, "minimal", nullptr, {}, "minimal", "1", true},
      // A test that answers the dialogs itself.
      {"offscreen, answered by a test", nullptr, nullptr, "offscreen", "0", {}, "offscreen", "0", false},
  };
  for (const TCase& Case : Cases) {
    TEnvironment Env;
    Env.Set("DISPLAY", Case.Display);
    Env.Set("WAYLAND_DISPLAY", Case.Wayland);
    Env.Set("XDG_RUNTIME_DIR", Runtime.path());
    Env.Set("QT_QPA_PLATFORM", Case.Platform);
    Env.Set("KELDRA_NONINTERACTIVE", Case.NonInteractive);
    std::vector<const char*> Argv{"KeldraRestore"};
    Argv.insert(Argv.end(), Case.Arguments.begin(), Case.Arguments.end());
    EXPECT_EQ(SetUpDisplayOrUnattended(int(Argv.size()), Argv.data()), Case.Unattended) << Case.Name;
    const auto Value = [](const char* Name) {
      return qEnvironmentVariableIsSet(Name) ? qgetenv(Name) : QByteArray();
    };
    EXPECT_EQ(Value("QT_QPA_PLATFORM"), QByteArray(Case.PlatformAfter)) << Case.Name;
    EXPECT_EQ(Value("KELDRA_NONINTERACTIVE"), QByteArray(Case.NonInteractiveAfter)) << Case.Name;
  }
}

// The look at a display that takes the connection and never answers ends
// after the time it was given, an X server's and a compositor's alike, and
// leaves no process of its own behind.
TEST(InitProg, ADisplayThatStaysSilentDoesNotAnswer)
{
  const QTemporaryDir Runtime;
  const TCompositor Quiet(Runtime.filePath(QStringLiteral("wayland-quiet")), false);
  const TCompositor Answering(Runtime.filePath(QStringLiteral("wayland-1")), true);
  TSilentDisplay Silent;
  ASSERT_FALSE(Silent.Display().isEmpty());
  struct TCase
  {
    const char* Name;
    QByteArray Display, Wayland;
    bool Answers;
  } const Cases[] = {
      {"silent X server", Silent.Display().toLatin1(), {}, false},
      {"silent compositor", {}, "wayland-quiet", false},
      {"compositor that answers", {}, "wayland-1", true},
  };
  for (const TCase& Case : Cases) {
    TEnvironment Env;
    Env.Set("DISPLAY", Case.Display.isEmpty() ? nullptr : Case.Display.constData());
    Env.Set("WAYLAND_DISPLAY", Case.Wayland.isEmpty() ? nullptr : Case.Wayland.constData());
    Env.Set("XDG_RUNTIME_DIR", Runtime.path());
    EXPECT_EQ(DisplayAnswers(std::chrono::milliseconds(300)), Case.Answers) << Case.Name;
    // The child that looked has been waited for.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << Case.Name;
  }
  EXPECT_GE(Silent.Connections(), 1);
}

// An X server that takes the connection is the display the program opens,
// also when a run is unattended. One that turns this user away (a session's
// server after its user logged out: the cookie no longer matches) is none.
TEST(InitProg, AnXDisplayThatAnswersIsUsed)
{
  if (!TVirtualDisplay::Available())
    GTEST_SKIP() << "Xvfb is not installed";
  TVirtualDisplay Open, Guarded;
  const QString OpenDisplay = Open.Start(), GuardedDisplay = Guarded.Start(true);
  ASSERT_FALSE(OpenDisplay.isEmpty() || GuardedDisplay.isEmpty()) << "Xvfb did not start";
  const QString NoCookie = Guarded.AuthorityFile() + QStringLiteral(".missing");
  struct TCase
  {
    const char* Name;
    QString Display, Authority;
    const char* NonInteractive;
    bool Offscreen, Unattended;
  } const Cases[] = {
      {"answers", OpenDisplay, NoCookie, nullptr, false, false},
      {"answers, unattended asked for", OpenDisplay, NoCookie, "1", false, true},
      {"answers the cookie", GuardedDisplay, Guarded.AuthorityFile(), nullptr, false, false},
      {"turns the user away", GuardedDisplay, NoCookie, nullptr, true, true},
  };
  for (const TCase& Case : Cases) {
    TEnvironment Env;
    Env.Set("DISPLAY", Case.Display);
    Env.Set("XAUTHORITY", Case.Authority);
    Env.Set("WAYLAND_DISPLAY", nullptr);
    Env.Set("QT_QPA_PLATFORM", nullptr);
    Env.Set("KELDRA_NONINTERACTIVE", Case.NonInteractive);
    const char* Argv[] = {"KeldraMail", "/force"};
    EXPECT_EQ(SetUpDisplayOrUnattended(2, Argv), Case.Unattended) << Case.Name;
    EXPECT_EQ(qgetenv("QT_QPA_PLATFORM"), Case.Offscreen ? QByteArray("offscreen") : QByteArray()) << Case.Name;
  }
}

// The start-up rule's look at the display, apart from the rest of the
// start: only the programs with windows ask the display server, and they
// load its client library only when DISPLAY names one, so that a run
// without a display never maps it.

#include "common/InitProg.h"

#include "common/ProgramContext.h"
#include "common/StopSignals.h"
#include "common/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

// The Qt platform that the arguments or the environment choose, with any
// options ("offscreen:configfile=...").
QByteArray ChosenPlatform(int Argc, const char* const* Argv)
{
  QByteArray Platform = qgetenv("QT_QPA_PLATFORM");
  for (int I = 1; I + 1 < Argc; ++I)
    if (qstrcmp(Argv[I], "-platform") == 0 || qstrcmp(Argv[I], "--platform") == 0)
      Platform = Argv[I + 1];
  return Platform;
}

} // namespace

bool PlatformShowsNoWindow(int Argc, const char* const* Argv)
{
  const QByteArray Platform = ChosenPlatform(Argc, Argv);
  // The name before any platform options.
  const qsizetype Colon = Platform.indexOf(':');
  const QByteArray Name = Colon < 0 ? Platform : Platform.left(Colon);
  return Name == "offscreen" || Name == "minimal";
}

namespace {

// Whether a compositor takes a connection on the Wayland socket Name and
// answers a round trip on it; may wait as long as the compositor does.
bool WaylandAnswers(const QByteArray& Name)
{
  const QByteArray Runtime = qgetenv("XDG_RUNTIME_DIR");
  if (!Name.startsWith('/') && Runtime.isEmpty())
    return false;
  const QByteArray Path = Name.startsWith('/') ? Name : Runtime + '/' + Name;
  sockaddr_un Address = {};
  Address.sun_family = AF_UNIX;
  if (std::size_t(Path.size()) >= sizeof(Address.sun_path))
    return false;
  std::memcpy(Address.sun_path, Path.constData(), std::size_t(Path.size()));
  const TUniqueFd Socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!Socket.IsValid() ||
      ::connect(Socket.Get(), reinterpret_cast<const sockaddr*>(&Address), sizeof(Address)) != 0)
    return false;
  // wl_display (object 1) sync (request 0, 12 bytes) with the callback's new
  // id 2: a compositor that works answers it with the callback's done event.
  const std::uint32_t Sync[3] = {1, 12u << 16, 2};
  char Answer[8];
  return ::send(Socket.Get(), Sync, sizeof Sync, MSG_NOSIGNAL) == ssize_t(sizeof Sync) &&
         ::recv(Socket.Get(), Answer, sizeof Answer, 0) > 0;
}

// The X client library's calls the look needs, loaded from the library when
// DISPLAY names a server. Without the library no window could be shown on
// it either. The library stays loaded, as the window system loads it again.
struct TXcbCalls
{
  decltype(&xcb_connect) Connect = nullptr;
  decltype(&xcb_connection_has_error) HasError = nullptr;
  decltype(&xcb_disconnect) Disconnect = nullptr;
};

bool LoadXcb(TXcbCalls& Calls)
{
  void* Library = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
  if (!Library)
    return false;
  Calls.Connect = reinterpret_cast<decltype(&xcb_connect)>(dlsym(Library, "xcb_connect"));
  Calls.HasError =
      reinterpret_cast<decltype(&xcb_connection_has_error)>(dlsym(Library, "xcb_connection_has_error"));
  Calls.Disconnect = reinterpret_cast<decltype(&xcb_disconnect)>(dlsym(Library, "xcb_disconnect"));
  return Calls.Connect && Calls.HasError && Calls.Disconnect;
}

// The connection's set-up, as every X client makes it: the server must take
// this user's credentials too. May wait as long as the server does.
bool XServerAnswers(const TXcbCalls& Calls)
{
  xcb_connection_t* Connection = Calls.Connect(nullptr, nullptr);
  const bool Answers = Calls.HasError(Connection) == 0;
  Calls.Disconnect(Connection);
  return Answers;
}

// Look's answer, where it comes within Time: Look runs in a child process,
// which is ended when it has not answered by then (a server that took the
// connection and stays silent), and then the answer is false. The session's
// end, caught by now, reaches this process only; the child dies of it.
bool AnswersWithin(const std::function<bool()>& Look, std::chrono::milliseconds Time)
{
  int Pipe[2];
  if (::pipe2(Pipe, O_CLOEXEC) != 0)
    return Look();
  TUniqueFd Read(Pipe[0]), Write(Pipe[1]);
  const pid_t Child = ::fork();
  if (Child < 0)
    return Look();
  if (Child == 0) {
    for (const int Signal : SessionEndSignals)
      std::signal(Signal, SIG_DFL);
    const char Answer = Look() ? '1' : '0';
    (void)!::write(Write.Get(), &Answer, 1);
    ::_exit(0);
  }
  (void)Write.Close();
  using namespace std::chrono;
  const steady_clock::time_point Deadline = steady_clock::now() + Time;
  char Answer = '0';
  for (;;) {
    const std::int64_t Left = ceil<milliseconds>(Deadline - steady_clock::now()).count();
    if (Left <= 0)
      break;
    pollfd Wait{Read.Get(), POLLIN, 0};
    const int Ready = ::poll(&Wait, 1, int(std::min<std::int64_t>(Left, 1000)));
    if (Ready < 0 && errno != EINTR)
      break;
    if (Ready > 0) {
      if (::read(Read.Get(), &Answer, 1) != 1)
        Answer = '0';
      break;
    }
  }
  // A child that answered has ended already, or is about to.
  ::kill(Child, SIGKILL);
  while (::waitpid(Child, nullptr, 0) < 0 && errno == EINTR)
    ;
  return Answer == '1';
}

} // namespace

bool DisplayAnswers(std::chrono::milliseconds Within)
{
  if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
    TXcbCalls Calls;
    return LoadXcb(Calls) && AnswersWithin([&Calls] { return XServerAnswers(Calls); }, Within);
  }
  const QByteArray Wayland = qgetenv("WAYLAND_DISPLAY");
  return !Wayland.isEmpty() && AnswersWithin([&Wayland] { return WaylandAnswers(Wayland); }, Within);
}

bool SetUpDisplayOrUnattended(int Argc, const char* const* Argv)
{
  if (ChosenPlatform(Argc, Argv).isEmpty() && !DisplayAnswers()) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("KELDRA_NONINTERACTIVE", "1");
    return true;
  }
  if (PlatformShowsNoWindow(Argc, Argv) && !qEnvironmentVariableIsSet("KELDRA_NONINTERACTIVE"))
    qputenv("KELDRA_NONINTERACTIVE", "1");
  const QByteArray Flag = qgetenv("KELDRA_NONINTERACTIVE");
  return !Flag.isEmpty() && Flag != "0";
}

// --- The bound of the application's own connections ---

namespace {

// How often the start's thread is looked at, and how long it may wait
// without working once a signal of the session's end came.
constexpr int WatchTickMs = 100;
constexpr std::chrono::milliseconds WaitAfterSignal{300};

bool SameTime(const timespec& A, const timespec& B)
{
  return A.tv_sec == B.tv_sec && A.tv_nsec == B.tv_nsec;
}

// A -platform argument names a platform of its own; its value goes with it.
bool IsPlatformOption(const char* Argument)
{
  return qstrcmp(Argument, "-platform") == 0 || qstrcmp(Argument, "--platform") == 0;
}

bool IsChosenByTheStart(const char* Entry)
{
  return std::strncmp(Entry, "QT_QPA_PLATFORM=", 16) == 0 ||
         std::strncmp(Entry, "KELDRA_NONINTERACTIVE=", 22) == 0;
}

// Pointers to Texts' characters, ended by a null pointer, as execve takes
// them.
std::vector<char*> ListFor(std::vector<std::string>& Texts)
{
  std::vector<char*> List;
  for (std::string& Text : Texts)
    List.push_back(Text.data());
  List.push_back(nullptr);
  return List;
}

} // namespace

struct TDisplayStartBound::TWatch
{
  // The program as it starts again without a display, made before anything
  // waits: the thread that starts it makes nothing.
  std::vector<std::string> Arguments;
  std::vector<std::string> Environment;
  std::vector<char*> ArgumentList;
  std::vector<char*> EnvironmentList;
  // The processor time of the start's thread.
  clockid_t Working = 0;
  TUniqueFd WakeRead;
  TUniqueFd WakeWrite;
  // Held while the start is begun again: the release waits meanwhile, and
  // is never overtaken.
  std::mutex Deciding;
  bool Released = false;
  std::thread Thread;

  void Run();
  [[noreturn]] void StartAgain();
};

void TDisplayStartBound::TWatch::Run()
{
  timespec Used{};
  if (::clock_gettime(Working, &Used) != 0)
    return;
  auto Since = std::chrono::steady_clock::now();
  bool Signalled = false;
  for (;;) {
    pollfd Ready[2] = {{WakeRead.Get(), POLLIN, 0}, {SessionEndDescriptor(), POLLIN, 0}};
    // A signal's byte stays in the pipe, which is watched only until it
    // came: it is readable from then on.
    const int Count = ::poll(Ready, Signalled || Ready[1].fd < 0 ? 1 : 2, WatchTickMs);
    if (Count > 0 && Ready[0].revents != 0)
      return;
    if (Count > 0 && !Signalled && Ready[1].revents != 0)
      Signalled = true;
    timespec Now{};
    if (::clock_gettime(Working, &Now) != 0)
      return;
    if (!SameTime(Now, Used)) {
      Used = Now;
      Since = std::chrono::steady_clock::now();
      continue;
    }
    if (std::chrono::steady_clock::now() - Since < (Signalled ? WaitAfterSignal : DisplayAnswerTime))
      continue;
    const std::lock_guard Lock(Deciding);
    if (!Released)
      StartAgain();
    return;
  }
}

void TDisplayStartBound::TWatch::StartAgain()
{
  // Held from now on in this thread, which the new start continues: the
  // signals caught and not yet read are raised again, to reach it.
  HandOverSessionEnd();
  ::execve("/proc/self/exe", ArgumentList.data(), EnvironmentList.data());
  // Without a new start the program ends as one without a display would.
  std::fprintf(stderr, "/proc/self/exe: %s\n", std::strerror(errno));
  ::_exit(ProgramNoScreenExit);
}

TDisplayStartBound::TDisplayStartBound(int Argc, const char* const* Argv)
{
  if (PlatformShowsNoWindow(Argc, Argv))
    return;
  auto Watch = std::make_unique<TWatch>();
  int Wake[2];
  if (::pthread_getcpuclockid(::pthread_self(), &Watch->Working) != 0 || ::pipe2(Wake, O_CLOEXEC) != 0)
    return;
  Watch->WakeRead = TUniqueFd(Wake[0]);
  Watch->WakeWrite = TUniqueFd(Wake[1]);
  for (int I = 0; I < Argc; ++I) {
    if (IsPlatformOption(Argv[I]) && I + 1 < Argc)
      ++I;
    else
      Watch->Arguments.emplace_back(Argv[I]);
  }
  for (char** Entry = environ; *Entry; ++Entry)
    if (!IsChosenByTheStart(*Entry))
      Watch->Environment.emplace_back(*Entry);
  Watch->Environment.emplace_back("QT_QPA_PLATFORM=offscreen");
  Watch->Environment.emplace_back("KELDRA_NONINTERACTIVE=1");
  Watch->ArgumentList = ListFor(Watch->Arguments);
  Watch->EnvironmentList = ListFor(Watch->Environment);
  Watch->Thread = std::thread([Watching = Watch.get()] { Watching->Run(); });
  FWatch = std::move(Watch);
}

TDisplayStartBound::~TDisplayStartBound()
{
  Release();
}

void TDisplayStartBound::Release()
{
  if (!FWatch)
    return;
  {
    const std::lock_guard Lock(FWatch->Deciding);
    FWatch->Released = true;
  }
  const char Byte = 0;
  (void)!::write(FWatch->WakeWrite.Get(), &Byte, 1);
  FWatch->Thread.join();
  FWatch.reset();
}

// The start-up rule's look at the display, apart from the rest of the
// start: only the programs with windows ask the display server, and they
// load its client library only when DISPLAY names one, so that a run
// without a display never maps it.

#include "common/InitProg.h"

#include "common/ProgramContext.h"
#include "common/StopSignals.h"
#include "common/UniqueFd.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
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

// GLib's own header, after Qt's: it names no Qt keyword.
#include <glib.h>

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
  decltype(&xcb_get_file_descriptor) FileDescriptor = nullptr;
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
  Calls.FileDescriptor =
      reinterpret_cast<decltype(&xcb_get_file_descriptor)>(dlsym(Library, "xcb_get_file_descriptor"));
  return Calls.Connect && Calls.HasError && Calls.Disconnect && Calls.FileDescriptor;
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

// --- The bound of what the program waits for on its display ---

namespace {

// How often the main thread is looked at: at its start, in an unattended
// run, once a signal of the session's end came and at the end; and while
// nothing is watched but whether a signal came that the main thread read.
constexpr std::chrono::milliseconds WatchTick{100};
constexpr std::chrono::milliseconds RunTick{500};
constexpr std::chrono::milliseconds IdleTick{1000};
// How long the main thread may wait without working once a signal came,
// and how long the display then gets to answer a new connection.
constexpr std::chrono::milliseconds WaitAfterSignal{300};
constexpr std::chrono::milliseconds LookAfterSignal{1000};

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

// A signal of the session's end came: read by the main thread, or waiting
// in the pipe for it.
bool SignalCame()
{
  if (SessionEndSignal() != 0)
    return true;
  pollfd Pipe{SessionEndDescriptor(), POLLIN, 0};
  return Pipe.fd >= 0 && ::poll(&Pipe, 1, 0) > 0;
}

// --- The display lost ---

std::atomic<bool> Lost = false;

std::function<void()>& LostCall()
{
  static std::function<void()> Call;
  return Call;
}

// The window system's source of events in the main thread's event loop
// (GLib's), which reads the display's events, and which ends the process
// at once once the connection broke. Guarded, it is given up instead
// where the connection broke, and the program goes on without the display.
struct TGuardedSource
{
  GSource* Source = nullptr;
  GSourceFuncs Funcs = {};
  gboolean (*Dispatch)(GSource*, GSourceFunc, gpointer) = nullptr;
  xcb_connection_t* Connection = nullptr;
  decltype(&xcb_connection_has_error) HasError = nullptr;
};

TGuardedSource Guarded;

gboolean DispatchWhileConnected(GSource* Source, GSourceFunc Callback, gpointer Data)
{
  if (Guarded.HasError(Guarded.Connection) == 0)
    return Guarded.Dispatch(Source, Callback, Data);
  Lost = true;
  // Told apart from the dispatch, which ends with the source.
  if (LostCall())
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [] {
          if (const std::function<void()> Call = LostCall())
            Call();
        },
        Qt::QueuedConnection);
  return G_SOURCE_REMOVE;
}

// Guards the window system's source of the main thread's event loop, the
// one whose calls lie in the library that holds the X platform. Nothing
// where the loop is not GLib's.
void GuardWindowSystemSource(xcb_connection_t* Connection, decltype(&xcb_connection_has_error) HasError)
{
  GMainContext* Context = g_main_context_default();
  // The loop's sources are few and numbered from 1.
  for (guint Id = 1; Id < 256; ++Id) {
    GSource* Source = g_main_context_find_source_by_id(Context, Id);
    Dl_info Library = {};
    if (!Source || !Source->source_funcs || !Source->source_funcs->dispatch ||
        !dladdr(reinterpret_cast<void*>(Source->source_funcs->dispatch), &Library) || !Library.dli_fname ||
        !std::strstr(Library.dli_fname, "XcbQpa"))
      continue;
    Guarded.Source = Source;
    Guarded.Funcs = *Source->source_funcs;
    Guarded.Dispatch = Guarded.Funcs.dispatch;
    Guarded.Funcs.dispatch = DispatchWhileConnected;
    Guarded.Connection = Connection;
    Guarded.HasError = HasError;
    // The main thread's loop runs no turn meanwhile.
    Source->source_funcs = &Guarded.Funcs;
    return;
  }
}

} // namespace

bool DisplayLost()
{
  return Lost;
}

void OnDisplayLost(std::function<void()> Call)
{
  LostCall() = std::move(Call);
}

struct TDisplayBound::TWatch
{
  enum TPhase
  {
    phStarting,
    phRunning,
    phEnding
  };

  // The program as it starts again without a display, made before anything
  // waits: the thread that starts it makes nothing.
  std::vector<std::string> Arguments;
  std::vector<std::string> Environment;
  std::vector<char*> ArgumentList;
  std::vector<char*> EnvironmentList;
  // The processor time of the main thread.
  clockid_t Working = 0;
  TUniqueFd WakeRead;
  TUniqueFd WakeWrite;
  // Held while the phase changes or is acted on: a release waits while the
  // start is begun again, and a ping is never sent to an application that
  // goes.
  std::mutex Deciding;
  TPhase Phase = phStarting;
  bool Done = false;
  bool Unattended = false;
  int Exit = 0;
  // The application's connection to the display: its descriptor.
  int Display = -1;
  // Pings of the main thread's event loop: the last one sent, and the last
  // one that ran there.
  std::uint64_t Sent = 0;
  std::atomic<std::uint64_t> Answered = 0;
  std::thread Thread;

  void Run();
  // Tells the thread that the phase changed.
  void Wake();
  [[noreturn]] void StartAgain();
  // The X library met the broken connection (HandXlibErrors).
  void XlibLost();
  // A look at the run.
  void WatchRun(std::chrono::steady_clock::time_point& Since, bool Signalled);
  void Cut();
};

void TDisplayBound::TWatch::Wake()
{
  const char Byte = 0;
  (void)!::write(WakeWrite.Get(), &Byte, 1);
}

void TDisplayBound::TWatch::Run()
{
  timespec Used{};
  if (::clock_gettime(Working, &Used) != 0)
    return;
  auto Since = std::chrono::steady_clock::now();
  auto EndBy = Since;
  bool Signalled = false;
  TPhase Seen = phStarting;
  for (;;) {
    std::chrono::milliseconds Tick = WatchTick;
    {
      const std::lock_guard Lock(Deciding);
      if (Done)
        return;
      if (Phase != Seen) {
        Seen = Phase;
        Since = std::chrono::steady_clock::now();
        EndBy = Since + (Signalled ? WaitAfterSignal : DisplayAnswerTime);
      }
      if (Seen == phRunning && !Signalled)
        Tick = Unattended && Display >= 0 ? RunTick : IdleTick;
    }
    pollfd Ready[2] = {{WakeRead.Get(), POLLIN, 0}, {SessionEndDescriptor(), POLLIN, 0}};
    // A signal's byte stays in the pipe until the main thread reads it:
    // the pipe is watched only until one came.
    const int Count = ::poll(Ready, Signalled || Ready[1].fd < 0 ? 1 : 2, int(Tick.count()));
    if (Count > 0 && Ready[0].revents != 0) {
      char Bytes[16];
      (void)!::read(WakeRead.Get(), Bytes, sizeof Bytes);
      continue;
    }
    const auto Now = std::chrono::steady_clock::now();
    if (!Signalled && SignalCame()) {
      Signalled = true;
      EndBy = std::min(EndBy, Now + WaitAfterSignal);
      if (Seen == phRunning)
        Since = Now;
    }
    if (Seen == phEnding) {
      if (Now < EndBy)
        continue;
      const std::lock_guard Lock(Deciding);
      if (!Done)
        ::_exit(Exit);
      return;
    }
    if (Seen == phRunning) {
      WatchRun(Since, Signalled);
      continue;
    }
    timespec Current{};
    if (::clock_gettime(Working, &Current) != 0)
      return;
    if (!SameTime(Current, Used)) {
      Used = Current;
      Since = Now;
      continue;
    }
    if (Now - Since < (Signalled ? WaitAfterSignal : DisplayAnswerTime))
      continue;
    const std::lock_guard Lock(Deciding);
    if (Phase == phStarting)
      StartAgain();
  }
}

void TDisplayBound::TWatch::WatchRun(std::chrono::steady_clock::time_point& Since, bool Signalled)
{
  const auto Now = std::chrono::steady_clock::now();
  // Nobody waits for a window that holds its program without a signal.
  if (Display < 0 || Lost || (!Unattended && !Signalled))
    return;
  {
    const std::lock_guard Lock(Deciding);
    if (Phase != phRunning)
      return;
    if (Answered == Sent) {
      // The event loop turns: the next ping goes, and the wait is counted
      // from it.
      Since = Now;
      const std::uint64_t Ping = ++Sent;
      QMetaObject::invokeMethod(
          QCoreApplication::instance(), [this, Ping] { Answered = Ping; }, Qt::QueuedConnection);
      return;
    }
  }
  if (Now - Since < (Signalled ? WaitAfterSignal : DisplayAnswerTime))
    return;
  // The main thread waits elsewhere than in its event loop: on the display
  // where that does not answer a new connection either.
  if (DisplayAnswers(Signalled ? LookAfterSignal : DisplayAnswerTime)) {
    Since = std::chrono::steady_clock::now();
    return;
  }
  // A program that ends goes on to its end without the display; a run
  // nobody watches starts again as one without a display, as at its start.
  if (Signalled) {
    Cut();
    return;
  }
  const std::lock_guard Lock(Deciding);
  if (Phase == phRunning)
    StartAgain();
}

void TDisplayBound::TWatch::Cut()
{
  // Only while the application and its connection are there: at its end
  // the descriptor's number may name another file.
  const std::lock_guard Lock(Deciding);
  if (Phase != phRunning)
    return;
  // Every wait on the connection ends with its error; the window system's
  // source, guarded, then gives the display up.
  ::shutdown(Display, SHUT_RDWR);
  Lost = true;
}

void TDisplayBound::TWatch::StartAgain()
{
  // Held from now on in this thread, which the new start continues: the
  // signals caught are raised again, to reach it.
  HandOverSessionEnd();
  ::execve("/proc/self/exe", ArgumentList.data(), EnvironmentList.data());
  // Without a new start the program ends as one without a display would.
  std::fprintf(stderr, "/proc/self/exe: %s\n", std::strerror(errno));
  ::_exit(ProgramNoScreenExit);
}

void TDisplayBound::TWatch::XlibLost()
{
  Lost = true;
  const std::lock_guard Lock(Deciding);
  if (Phase == phEnding)
    ::_exit(Exit);
  // The flush with which the window system's turn of the event loop ends
  // asks the library nothing more.
  if (Guarded.Source && g_main_current_source() == Guarded.Source)
    return;
  StartAgain();
}

namespace {

// The bound of the process's display, for the X library's handlers.
TDisplayBound::TWatch* Bounding = nullptr;

// The X library, where the platform uses it over the connection, cannot go
// on once the connection broke: its handler of the broken connection, and
// the one called after it, end the process, and a handler that returns
// leaves the library to fail at its next request. Instead, once the
// program's work is done, it ends with its exit code; otherwise it starts
// again as one without a display, the signals it heard handed over (but
// for the library's flush at the end of the window system's turn of the
// event loop, after which the library asks nothing more).
void HandXlibErrors(void* Xlib, TDisplayBound::TWatch* Watch)
{
  using TExitHandler = void (*)(void* Display, void* Data);
  using TSetExitHandler = void (*)(void* Display, TExitHandler Handler, void* Data);
  using THandler = int (*)(void* Display);
  using TSetHandler = THandler (*)(THandler Handler);
  void* Library = Xlib ? ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD) : nullptr;
  // A library before 1.7 ends the process whatever the handlers do.
  const auto SetExitHandler =
      Library ? reinterpret_cast<TSetExitHandler>(::dlsym(Library, "XSetIOErrorExitHandler")) : nullptr;
  const auto SetHandler =
      Library ? reinterpret_cast<TSetHandler>(::dlsym(Library, "XSetIOErrorHandler")) : nullptr;
  if (!SetExitHandler || !SetHandler)
    return;
  Bounding = Watch;
  SetHandler([](void*) {
    if (Bounding)
      Bounding->XlibLost();
    return 0;
  });
  SetExitHandler(
      Xlib,
      [](void*, void*) {
        if (Bounding)
          Bounding->XlibLost();
      },
      nullptr);
}

} // namespace

TDisplayBound::TDisplayBound(int Argc, const char* const* Argv)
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

TDisplayBound::~TDisplayBound()
{
  if (!FWatch)
    return;
  {
    const std::lock_guard Lock(FWatch->Deciding);
    FWatch->Done = true;
  }
  FWatch->Wake();
  FWatch->Thread.join();
  if (Bounding == FWatch.get())
    Bounding = nullptr;
  FWatch.reset();
}

void TDisplayBound::Release(void* Connection, void* Xlib, bool Unattended)
{
  if (!FWatch)
    return;
  const std::lock_guard Lock(FWatch->Deciding);
  if (FWatch->Phase != TWatch::phStarting)
    return;
  FWatch->Phase = TWatch::phRunning;
  FWatch->Unattended = Unattended;
  TXcbCalls Calls;
  if (Connection && LoadXcb(Calls)) {
    auto* Xcb = static_cast<xcb_connection_t*>(Connection);
    FWatch->Display = Calls.FileDescriptor(Xcb);
    GuardWindowSystemSource(Xcb, Calls.HasError);
    HandXlibErrors(Xlib, FWatch.get());
  }
  FWatch->Wake();
}

void TDisplayBound::StartAgain()
{
  const std::lock_guard Lock(FWatch->Deciding);
  FWatch->StartAgain();
}

void TDisplayBound::Ending(int Exit)
{
  if (!FWatch)
    return;
  const std::lock_guard Lock(FWatch->Deciding);
  FWatch->Phase = TWatch::phEnding;
  FWatch->Exit = Exit;
  FWatch->Wake();
}

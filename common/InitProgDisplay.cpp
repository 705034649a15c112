// The start-up rule's look at the display, apart from the rest of the
// start: only the programs with windows ask the display server, and they
// load its client library only when DISPLAY names one, so that a run
// without a display never maps it.

#include "common/InitProg.h"

#include <cstring>

#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>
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

// Whether a compositor listens on the Wayland socket Name.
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
  const int Socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (Socket < 0)
    return false;
  const bool Answers = ::connect(Socket, reinterpret_cast<const sockaddr*>(&Address), sizeof(Address)) == 0;
  ::close(Socket);
  return Answers;
}

} // namespace

bool DisplayAnswers()
{
  if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
    // The connection's set-up, as every X client makes it: the server must
    // take this user's credentials too. Without the client library no
    // window could be shown on it either. The library stays loaded, as the
    // window system loads it again.
    void* Library = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!Library)
      return false;
    const auto Connect = reinterpret_cast<decltype(&xcb_connect)>(dlsym(Library, "xcb_connect"));
    const auto HasError =
        reinterpret_cast<decltype(&xcb_connection_has_error)>(dlsym(Library, "xcb_connection_has_error"));
    const auto Disconnect = reinterpret_cast<decltype(&xcb_disconnect)>(dlsym(Library, "xcb_disconnect"));
    if (!Connect || !HasError || !Disconnect)
      return false;
    xcb_connection_t* Connection = Connect(nullptr, nullptr);
    const bool Answers = HasError(Connection) == 0;
    Disconnect(Connection);
    return Answers;
  }
  return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && WaylandAnswers(qgetenv("WAYLAND_DISPLAY"));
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


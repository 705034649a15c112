#include "platform/session/AppWindows.h"

#include "common/InitProg.h"
#include "common/Translate.h"

#include <QByteArray>
#include <QHash>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xcb/res.h>
#include <xcb/xcb.h>

namespace {

struct TFreeDeleter
{
  void operator()(void* Pointer) const { std::free(Pointer); }
};
template <typename T>
using TXcbReply = std::unique_ptr<T, TFreeDeleter>;

struct TConnectionDeleter
{
  void operator()(xcb_connection_t* Connection) const { xcb_disconnect(Connection); }
};

class TXcbDesktop
{
public:
  explicit TXcbDesktop(xcb_connection_t* Connection, xcb_window_t Root) : FConnection(Connection), FRoot(Root)
  {
    // Client process numbers came with version 1.2 of X-Resource.
    const xcb_query_extension_reply_t* Extension = xcb_get_extension_data(FConnection, &xcb_res_id);
    if (Extension && Extension->present) {
      const TXcbReply<xcb_res_query_version_reply_t> Version(
          xcb_res_query_version_reply(FConnection, xcb_res_query_version(FConnection, 1, 2), nullptr));
      FClientPids = Version &&
                    (Version->server_major > 1 || (Version->server_major == 1 && Version->server_minor >= 2));
    }
  }

  xcb_atom_t Atom(const char* Name)
  {
    const QByteArray Key(Name);
    if (const auto Found = FAtoms.constFind(Key); Found != FAtoms.cend())
      return *Found;
    const TXcbReply<xcb_intern_atom_reply_t> Reply(
        xcb_intern_atom_reply(FConnection, xcb_intern_atom(FConnection, 1, uint16_t(Key.size()), Name), nullptr));
    const xcb_atom_t Result = Reply ? Reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    FAtoms.insert(Key, Result);
    return Result;
  }

  // The values of a property of Type in 32-bit units; empty when missing.
  std::vector<std::uint32_t> Cardinals(xcb_window_t Window, xcb_atom_t Property, xcb_atom_t Type)
  {
    std::vector<std::uint32_t> Result;
    if (Property == XCB_ATOM_NONE)
      return Result;
    const TXcbReply<xcb_get_property_reply_t> Reply(xcb_get_property_reply(
        FConnection, xcb_get_property(FConnection, 0, Window, Property, Type, 0, 1 << 16), nullptr));
    if (!Reply || Reply->type != Type || Reply->format != 32)
      return Result;
    const auto* Values = static_cast<const std::uint32_t*>(xcb_get_property_value(Reply.get()));
    Result.assign(Values, Values + xcb_get_property_value_length(Reply.get()) / 4);
    return Result;
  }

  bool HasProperty(xcb_window_t Window, xcb_atom_t Property)
  {
    const TXcbReply<xcb_get_property_reply_t> Reply(xcb_get_property_reply(
        FConnection, xcb_get_property(FConnection, 0, Window, Property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0),
        nullptr));
    return Reply && Reply->type != XCB_ATOM_NONE;
  }

  QByteArray Text(xcb_window_t Window, xcb_atom_t Property, xcb_atom_t Type)
  {
    const TXcbReply<xcb_get_property_reply_t> Reply(xcb_get_property_reply(
        FConnection, xcb_get_property(FConnection, 0, Window, Property, Type, 0, 1024), nullptr));
    if (!Reply || Reply->type != Type || Reply->format != 8)
      return {};
    return QByteArray(static_cast<const char*>(xcb_get_property_value(Reply.get())),
                      xcb_get_property_value_length(Reply.get()));
  }

  pid_t PidOf(xcb_window_t Window)
  {
    const std::vector<std::uint32_t> Pid = Cardinals(Window, Atom("_NET_WM_PID"), XCB_ATOM_CARDINAL);
    return Pid.empty() ? 0 : pid_t(Pid.front());
  }

  // The process the server names for the client that made Window: the peer
  // of its local connection; 0 when it names none.
  pid_t ClientPidOf(xcb_window_t Window)
  {
    if (!FClientPids)
      return 0;
    const xcb_res_client_id_spec_t Spec{Window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    const TXcbReply<xcb_res_query_client_ids_reply_t> Reply(xcb_res_query_client_ids_reply(
        FConnection, xcb_res_query_client_ids(FConnection, 1, &Spec), nullptr));
    if (!Reply)
      return 0;
    for (xcb_res_client_id_value_iterator_t Id = xcb_res_query_client_ids_ids_iterator(Reply.get());
         Id.rem > 0; xcb_res_client_id_value_next(&Id))
      if ((Id.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) &&
          xcb_res_client_id_value_value_length(Id.data) >= 1)
        return pid_t(xcb_res_client_id_value_value(Id.data)[0]);
    return 0;
  }

  // The process the server names for each of its clients, one entry per
  // client it names one for.
  std::vector<pid_t> AllClientPids()
  {
    std::vector<pid_t> Pids;
    if (!FClientPids)
      return Pids;
    // No client given: every client.
    const xcb_res_client_id_spec_t Spec{XCB_NONE, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    const TXcbReply<xcb_res_query_client_ids_reply_t> Reply(xcb_res_query_client_ids_reply(
        FConnection, xcb_res_query_client_ids(FConnection, 1, &Spec), nullptr));
    if (!Reply)
      return Pids;
    for (xcb_res_client_id_value_iterator_t Id = xcb_res_query_client_ids_ids_iterator(Reply.get());
         Id.rem > 0; xcb_res_client_id_value_next(&Id))
      if ((Id.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) &&
          xcb_res_client_id_value_value_length(Id.data) >= 1)
        Pids.push_back(pid_t(xcb_res_client_id_value_value(Id.data)[0]));
    return Pids;
  }

  TDesktopWindow Describe(xcb_window_t Window)
  {
    TDesktopWindow Result;
    Result.Window = Window;
    Result.Pid = PidOf(Window);
    Result.ClientPid = ClientPidOf(Window);
    Result.Machine = QString::fromLatin1(Text(Window, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING));
    // The title at most 1024 characters long: the UTF-8 name, else the old
    // Latin-1 one.
    const QByteArray Name = Text(Window, Atom("_NET_WM_NAME"), Atom("UTF8_STRING"));
    Result.Title = Name.isEmpty() ? QString::fromLatin1(Text(Window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING))
                                  : QString::fromUtf8(Name);
    Result.Title.truncate(1024);
    static const char Prefix[] = "_NET_WM_WINDOW_TYPE_";
    for (const std::uint32_t Type : Cardinals(Window, Atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM)) {
      const QByteArray TypeName = AtomName(Type);
      if (TypeName.startsWith(Prefix))
        Result.Types << QString::fromLatin1(TypeName.mid(int(sizeof(Prefix)) - 1));
    }
    const std::vector<std::uint32_t> Owner = Cardinals(Window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW);
    Result.Owned = !Owner.empty() && Owner.front() != XCB_WINDOW_NONE && Owner.front() != FRoot;
    return Result;
  }

  QByteArray AtomName(xcb_atom_t Atom)
  {
    const TXcbReply<xcb_get_atom_name_reply_t> Reply(
        xcb_get_atom_name_reply(FConnection, xcb_get_atom_name(FConnection, Atom), nullptr));
    if (!Reply)
      return {};
    return QByteArray(xcb_get_atom_name_name(Reply.get()), xcb_get_atom_name_name_length(Reply.get()));
  }

  // Without a window manager: the viewable children of the root that carry
  // _NET_WM_PID, bottom to top.
  std::vector<xcb_window_t> ViewableTopLevels()
  {
    std::vector<xcb_window_t> Result;
    const TXcbReply<xcb_query_tree_reply_t> Tree(
        xcb_query_tree_reply(FConnection, xcb_query_tree(FConnection, FRoot), nullptr));
    if (!Tree)
      return Result;
    const xcb_window_t* Children = xcb_query_tree_children(Tree.get());
    const int Count = xcb_query_tree_children_length(Tree.get());
    for (int i = 0; i < Count; ++i) {
      const TXcbReply<xcb_get_window_attributes_reply_t> Attributes(xcb_get_window_attributes_reply(
          FConnection, xcb_get_window_attributes(FConnection, Children[i]), nullptr));
      if (Attributes && Attributes->map_state == XCB_MAP_STATE_VIEWABLE && !Attributes->override_redirect &&
          HasProperty(Children[i], Atom("_NET_WM_PID")))
        Result.push_back(Children[i]);
    }
    return Result;
  }

  xcb_window_t Root() const { return FRoot; }

private:
  xcb_connection_t* FConnection;
  xcb_window_t FRoot;
  QHash<QByteArray, xcb_atom_t> FAtoms;
  bool FClientPids = false;
};

bool OnWayland()
{
  return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
         qEnvironmentVariable("XDG_SESSION_TYPE").compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0;
}

// This computer's name as gethostname gives it, which is what clients write
// into WM_CLIENT_MACHINE.
QString ThisHost()
{
  char Name[HOST_NAME_MAX + 1] = {};
  if (gethostname(Name, sizeof(Name) - 1) != 0)
    return {};
  return QString::fromLatin1(Name);
}

using TConnection = std::unique_ptr<xcb_connection_t, TConnectionDeleter>;

// A connection to the display for one listing or one closing, made once the
// look at the display (DisplayAnswers) had its answer, and bounded as that
// look is, with its requests: the server may answer the look and hang at
// the next connection, or in the middle of the requests. Where the work has
// not ended within Time, the connections to the display's server that this
// process made since the look are cut (shutdown): the set-up and every
// request waiting for an answer end with the connection's error.
class TBoundConnection
{
public:
  explicit TBoundConnection(std::chrono::milliseconds Time)
  {
    if (!DisplayAnswers())
      return;
    for (const auto& Socket : OwnDisplaySockets())
      FBefore.insert(Socket.first);
    FWatch = std::thread([this, Time] { Watch(Time); });
    int ScreenNumber = 0;
    TConnection Connection(xcb_connect(nullptr, &ScreenNumber));
    if (!Connection || xcb_connection_has_error(Connection.get()))
      return;
    xcb_screen_iterator_t Screens = xcb_setup_roots_iterator(xcb_get_setup(Connection.get()));
    for (int i = 0; i < ScreenNumber && Screens.rem > 0; ++i)
      xcb_screen_next(&Screens);
    if (Screens.rem <= 0)
      return;
    FRoot = Screens.data->root;
    FConnection = std::move(Connection);
  }

  // Nothing is cut once the work is done; the connection goes then.
  ~TBoundConnection()
  {
    if (FWatch.joinable()) {
      {
        const std::lock_guard Lock(FMutex);
        FDone = true;
      }
      FDoneChanged.notify_all();
      FWatch.join();
    }
  }

  TBoundConnection(const TBoundConnection&) = delete;
  TBoundConnection& operator=(const TBoundConnection&) = delete;

  // The connection; none where the display cannot be reached, does not
  // answer in time or has no screen of the number DISPLAY names.
  xcb_connection_t* Get() const { return FConnection.get(); }
  xcb_window_t Root() const { return FRoot; }
  // The connection broke (cut at the bound, or the server went): what came
  // through it may lack what the server did not answer.
  bool Broke() const { return !FConnection || xcb_connection_has_error(FConnection.get()); }

private:
  void Watch(std::chrono::milliseconds Time)
  {
    std::unique_lock Lock(FMutex);
    if (FDoneChanged.wait_for(Lock, Time, [this] { return FDone; }))
      return;
    for (const auto& [Inode, Fd] : OwnDisplaySockets())
      if (!FBefore.count(Inode))
        ::shutdown(Fd, SHUT_RDWR);
  }

  TConnection FConnection;
  xcb_window_t FRoot = XCB_WINDOW_NONE;
  std::set<ino_t> FBefore;
  std::mutex FMutex;
  std::condition_variable FDoneChanged;
  bool FDone = false;
  std::thread FWatch;
};

} // namespace

TDesktopWindows ListDesktopWindows()
{
  TDesktopWindows Result;
  if (OnWayland()) {
    Result.Reason = UnitsText("Ending the running programs is not available on a Wayland desktop");
    return Result;
  }
  if (qEnvironmentVariableIsEmpty("DISPLAY")) {
    Result.Reason = UnitsText("Ending the running programs is not available without a desktop (no X display)");
    return Result;
  }
  const auto Unreached = [] {
    TDesktopWindows None;
    None.Reason = UnitsText("Ending the running programs is not available: the X display cannot be reached");
    return None;
  };
  const TBoundConnection Connection(DisplayAnswerTime);
  if (!Connection.Get())
    return Unreached();
  TXcbDesktop Desktop(Connection.Get(), Connection.Root());
  Result.Available = true;
  Result.Host = ThisHost();

  const xcb_atom_t ClientList = Desktop.Atom("_NET_CLIENT_LIST");
  std::vector<xcb_window_t> Windows;
  if (Desktop.HasProperty(Desktop.Root(), ClientList)) {
    for (const std::uint32_t Window : Desktop.Cardinals(Desktop.Root(), ClientList, XCB_ATOM_WINDOW))
      Windows.push_back(Window);
    // The window manager names itself on its check window.
    const std::vector<std::uint32_t> Check =
        Desktop.Cardinals(Desktop.Root(), Desktop.Atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW);
    if (!Check.empty())
      if (const pid_t Manager = Desktop.PidOf(Check.front()); Manager > 0)
        Result.SessionPids.push_back(Manager);
  } else {
    Windows = Desktop.ViewableTopLevels();
  }
  for (const xcb_window_t Window : Windows)
    Result.Windows.push_back(Desktop.Describe(Window));
  Result.ClientPids = Desktop.AllClientPids();
  // What a server that stopped answering midway told is no list.
  if (Connection.Broke())
    return Unreached();
  // The connection asked through is this process's own, and goes now.
  if (const auto Own = std::find(Result.ClientPids.begin(), Result.ClientPids.end(), getpid());
      Own != Result.ClientPids.end())
    Result.ClientPids.erase(Own);
  return Result;
}

std::vector<TWindowClosing> CloseDesktopWindows(const std::vector<TWindowToClose>& Windows,
                                                std::chrono::milliseconds Grace)
{
  using namespace std::chrono;
  std::vector<TWindowClosing> Result;
  for (const TWindowToClose& Window : Windows)
    Result.push_back({Window, woNotAsked});
  if (Windows.empty() || OnWayland() || qEnvironmentVariableIsEmpty("DISPLAY"))
    return Result;
  // The windows' grace time, and the server's as for any request.
  const TBoundConnection Connection(duration_cast<milliseconds>(Grace) + DisplayAnswerTime);
  xcb_connection_t* C = Connection.Get();
  if (!C)
    return Result;
  TXcbDesktop Desktop(C, Connection.Root());
  const xcb_atom_t Protocols = Desktop.Atom("WM_PROTOCOLS");
  const xcb_atom_t Delete = Desktop.Atom("WM_DELETE_WINDOW");

  // A window is asked only when it takes the request (ICCCM); it is watched
  // from before the request on, so that its end is never missed.
  std::set<xcb_window_t> Asked;
  for (const TWindowToClose& Window : Windows) {
    const std::vector<std::uint32_t> Taken = Desktop.Cardinals(Window.Window, Protocols, XCB_ATOM_ATOM);
    if (std::find(Taken.begin(), Taken.end(), Delete) == Taken.end())
      continue;
    const std::uint32_t Mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    if (xcb_generic_error_t* Error = xcb_request_check(
            C, xcb_change_window_attributes_checked(C, Window.Window, XCB_CW_EVENT_MASK, &Mask))) {
      std::free(Error); // gone already
      continue;
    }
    xcb_client_message_event_t Message = {};
    Message.response_type = XCB_CLIENT_MESSAGE;
    Message.format = 32;
    Message.window = Window.Window;
    Message.type = Protocols;
    Message.data.data32[0] = Delete;
    Message.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(C, 0, Window.Window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&Message));
    Asked.insert(Window.Window);
  }
  xcb_flush(C);

  // Destroyed or withdrawn (unmapped by its client) counts as closed.
  std::set<xcb_window_t> Closed;
  const steady_clock::time_point Deadline = steady_clock::now() + Grace;
  while (Closed.size() < Asked.size() && !xcb_connection_has_error(C)) {
    while (xcb_generic_event_t* Event = xcb_poll_for_event(C)) {
      const std::uint8_t Type = Event->response_type & 0x7F;
      if (Type == XCB_DESTROY_NOTIFY)
        Closed.insert(reinterpret_cast<xcb_destroy_notify_event_t*>(Event)->window);
      else if (Type == XCB_UNMAP_NOTIFY)
        Closed.insert(reinterpret_cast<xcb_unmap_notify_event_t*>(Event)->window);
      std::free(Event);
    }
    if (Closed.size() >= Asked.size())
      break;
    const std::int64_t Left = ceil<milliseconds>(Deadline - steady_clock::now()).count();
    if (Left <= 0)
      break;
    pollfd Wait{xcb_get_file_descriptor(C), POLLIN, 0};
    if (poll(&Wait, 1, int(std::min<std::int64_t>(Left, 1000))) < 0 && errno != EINTR)
      break;
  }

  for (TWindowClosing& Window : Result)
    if (Asked.count(Window.Window.Window))
      Window.Outcome = Closed.count(Window.Window.Window) ? woClosed : woStayed;
  return Result;
}

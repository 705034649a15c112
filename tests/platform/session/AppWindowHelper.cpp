// A small program with one top-level window, for the tests of ending the
// desktop's programs: keldra_app_window TITLE [TYPE] [ignore-term] [pid:N]
// [machine:NAME] [fork]. The window carries _NET_WM_PID (this program's, or
// N), _NET_WM_NAME, WM_CLIENT_MACHINE (this computer's name, or NAME) and
// _NET_WM_WINDOW_TYPE_TYPE when TYPE is given; it takes WM_DELETE_WINDOW.
// Its id goes to standard output once it is mapped, and "close requested"
// for each WM_DELETE_WINDOW it is sent: it stays open. "ignore-term" makes
// the program ignore SIGTERM. With "fork" the program then forks and ends,
// after "child PID": its child keeps the connection and the window, which
// still name the program's own number.

#include <xcb/xcb.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

xcb_atom_t Atom(xcb_connection_t* C, const std::string& Name)
{
  xcb_intern_atom_reply_t* Reply =
      xcb_intern_atom_reply(C, xcb_intern_atom(C, 0, uint16_t(Name.size()), Name.c_str()), nullptr);
  const xcb_atom_t Result = Reply ? Reply->atom : xcb_atom_t(XCB_ATOM_NONE);
  free(Reply);
  return Result;
}

} // namespace

int main(int argc, char** argv)
{
  if (argc < 2)
    return 2;
  uint32_t Pid = uint32_t(getpid());
  char Machine[HOST_NAME_MAX + 1] = {};
  gethostname(Machine, sizeof(Machine) - 1);
  const char* Type = nullptr;
  bool ObeyClose = false, Fork = false;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "ignore-term") == 0)
      std::signal(SIGTERM, SIG_IGN);
    else if (std::strcmp(argv[i], "obey-close") == 0)
      ObeyClose = true;
    else if (std::strcmp(argv[i], "fork") == 0)
      Fork = true;
    else if (std::strncmp(argv[i], "pid:", 4) == 0)
      Pid = uint32_t(std::strtoul(argv[i] + 4, nullptr, 10));
    else if (std::strncmp(argv[i], "machine:", 8) == 0)
      std::snprintf(Machine, sizeof(Machine), "%s", argv[i] + 8);
    else
      Type = argv[i];
  }
  int Screen = 0;
  xcb_connection_t* C = xcb_connect(nullptr, &Screen);
  if (xcb_connection_has_error(C))
    return 3;
  const xcb_screen_t* Root = xcb_setup_roots_iterator(xcb_get_setup(C)).data;
  const xcb_window_t Window = xcb_generate_id(C);
  xcb_create_window(C, XCB_COPY_FROM_PARENT, Window, Root->root, 10, 10, 100, 60, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, Root->root_visual, 0, nullptr);
  xcb_change_property(C, XCB_PROP_MODE_REPLACE, Window, Atom(C, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &Pid);
  xcb_change_property(C, XCB_PROP_MODE_REPLACE, Window, Atom(C, "_NET_WM_NAME"), Atom(C, "UTF8_STRING"), 8,
                      uint32_t(std::strlen(argv[1])), argv[1]);
  xcb_change_property(C, XCB_PROP_MODE_REPLACE, Window, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, 8,
                      uint32_t(std::strlen(Machine)), Machine);
  const xcb_atom_t Protocols = Atom(C, "WM_PROTOCOLS"), Delete = Atom(C, "WM_DELETE_WINDOW");
  xcb_change_property(C, XCB_PROP_MODE_REPLACE, Window, Protocols, XCB_ATOM_ATOM, 32, 1, &Delete);
  if (Type) {
    const xcb_atom_t TypeAtom = Atom(C, std::string("_NET_WM_WINDOW_TYPE_") + Type);
    xcb_change_property(C, XCB_PROP_MODE_REPLACE, Window, Atom(C, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32,
                        1, &TypeAtom);
  }
  xcb_map_window(C, Window);
  xcb_flush(C);
  // The map has been carried out once the server answers a request.
  free(xcb_get_input_focus_reply(C, xcb_get_input_focus(C), nullptr));
  std::printf("%u\n", Window);
  std::fflush(stdout);
  if (Fork)
    if (const pid_t Child = fork(); Child > 0) {
      std::printf("child %d\n", int(Child));
      std::fflush(stdout);
      _exit(0);
    }
  while (xcb_generic_event_t* Event = xcb_wait_for_event(C)) {
    if ((Event->response_type & 0x7F) == XCB_CLIENT_MESSAGE) {
      const auto* Message = reinterpret_cast<xcb_client_message_event_t*>(Event);
      if (Message->type == Protocols && Message->data.data32[0] == Delete) {
        if (ObeyClose) {
          xcb_destroy_window(C, Window);
          xcb_flush(C);
        }
        std::printf("close requested\n");
        std::fflush(stdout);
      }
    }
    free(Event);
  }
  // The display went away: wait to be ended, as before.
  for (;;)
    pause();
}

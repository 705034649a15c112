// A small program with one top-level window, for the tests of ending the
// desktop's programs: keldra_app_window TITLE [TYPE] [ignore-term]. The
// window carries _NET_WM_PID and _NET_WM_NAME (and _NET_WM_WINDOW_TYPE_TYPE
// when TYPE is given); its id goes to standard output once it is mapped.
// "ignore-term" makes the program ignore SIGTERM.

#include <xcb/xcb.h>

#include <csignal>
#include <cstdio>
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
  for (int i = 2; i < argc; ++i)
    if (std::strcmp(argv[i], "ignore-term") == 0)
      std::signal(SIGTERM, SIG_IGN);
  int Screen = 0;
  xcb_connection_t* C = xcb_connect(nullptr, &Screen);
  if (xcb_connection_has_error(C))
    return 3;
  const xcb_screen_t* Root = xcb_setup_roots_iterator(xcb_get_setup(C)).data;
  const xcb_window_t Window = xcb_generate_id(C);
  xcb_create_window(C, XCB_COPY_FROM_PARENT, Window, Root->root, 10, 10, 100, 60, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, Root->root_visual, 0, nullptr);
  const uint32_t Pid = uint32_t(getpid());
  xcb_change_property(C, XCB_PROP_MODE_REPLACE, Window, Atom(C, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &Pid);
  xcb_change_property(C, XCB_PROP_MODE_REPLACE, Window, Atom(C, "_NET_WM_NAME"), Atom(C, "UTF8_STRING"), 8,
                      uint32_t(std::strlen(argv[1])), argv[1]);
  if (argc > 2 && std::strcmp(argv[2], "ignore-term") != 0) {
    const xcb_atom_t Type = Atom(C, std::string("_NET_WM_WINDOW_TYPE_") + argv[2]);
    xcb_change_property(C, XCB_PROP_MODE_REPLACE, Window, Atom(C, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1,
                        &Type);
  }
  xcb_map_window(C, Window);
  xcb_flush(C);
  // The map has been carried out once the server answers a request.
  free(xcb_get_input_focus_reply(C, xcb_get_input_focus(C), nullptr));
  std::printf("%u\n", Window);
  std::fflush(stdout);
  for (;;)
    pause();
}

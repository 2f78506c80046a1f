// A stand-in for the browser on an X display: it maps its window with
// _NET_WM_PID set to its own process id, and beside it, newer, one window
// without the property and one of another process. In place of a window
// manager it lists the three on the root's _NET_CLIENT_LIST. Then it writes
// its own window's id (decimal) and on the next line its process id to the
// file named by its first argument and
// stays until the display goes away. With STANDIN_CLAIM_PID set, its own
// window claims that process id instead, as any X client can.
//
// Usage: window_standin READY_FILE [browser arguments, ignored]
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 3;
  const Window root = DefaultRootWindow(display);
  const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
  const Atom clientList = XInternAtom(display, "_NET_CLIENT_LIST", False);

  auto window = [&](long pid) {
    Window w = XCreateSimpleWindow(display, root, 0, 0, 200, 100, 0, 0, 0);
    if (pid != 0) {
      XChangeProperty(display, w, pidAtom, XA_CARDINAL, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&pid), 1);
    }
    XMapWindow(display, w);
    XChangeProperty(display, root, clientList, XA_WINDOW, 32, PropModeAppend,
                    reinterpret_cast<unsigned char*>(&w), 1);
    return w;
  };
  const char* claim = std::getenv("STANDIN_CLAIM_PID");
  const Window own = window(claim != nullptr ? std::atol(claim) : getpid());
  window(0);
  window(1);  // init's: never this program's group
  XSync(display, False);

  std::FILE* ready = std::fopen(argv[1], "w");
  if (ready == nullptr) return 4;
  std::fprintf(ready, "%lu\n%ld\n", own, static_cast<long>(getpid()));
  std::fclose(ready);

  // Xlib ends the program when the server closes the connection.
  for (XEvent event;;) XNextEvent(display, &event);
}

// ravik-x11-probe: finds top-level windows by title on the X display named by DISPLAY,
// asks one to close as a window manager would, and saves screenshots.
//
//   ravik-x11-probe find TITLE    prints "<id> <viewable 0|1> <x> <y> <width> <height>"
//                                 for each window titled exactly TITLE; exit 1 if none
//   ravik-x11-probe close TITLE   sends WM_DELETE_WINDOW to each such window
//   ravik-x11-probe shot FILE     saves the whole screen as PNG

#include <gdk/gdk.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

std::string titleOf(Display* d, Window w) {
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
  Atom type = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(d, w, netName, 0, 1024, False, utf8, &type, &format, &n, &after, &data) ==
          Success &&
      data != nullptr) {
    title.assign(reinterpret_cast<char*>(data), n);
    XFree(data);
    return title;
  }
  char* name = nullptr;
  if (XFetchName(d, w, &name) && name != nullptr) {
    title = name;
    XFree(name);
  }
  return title;
}

// Every window below the root titled `title`, depth first (a window manager would put
// frames in between).
void collect(Display* d, Window w, const std::string& title, std::vector<Window>& out) {
  if (titleOf(d, w) == title) out.push_back(w);
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &n)) return;
  for (unsigned i = 0; i < n; ++i) collect(d, children[i], title, out);
  if (children != nullptr) XFree(children);
}

int find(Display* d, const std::string& title) {
  std::vector<Window> found;
  collect(d, DefaultRootWindow(d), title, found);
  for (Window w : found) {
    XWindowAttributes a{};
    XGetWindowAttributes(d, w, &a);
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
    std::printf("%lu %d %d %d %d %d\n", w, a.map_state == IsViewable ? 1 : 0, x, y, a.width,
                a.height);
  }
  return found.empty() ? 1 : 0;
}

int close(Display* d, const std::string& title) {
  std::vector<Window> found;
  collect(d, DefaultRootWindow(d), title, found);
  Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
  Atom del = XInternAtom(d, "WM_DELETE_WINDOW", False);
  for (Window w : found) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = protocols;
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(del);
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &e);
  }
  XFlush(d);
  return found.empty() ? 1 : 0;
}

int shot(const char* file) {
  if (!gdk_init_check(nullptr, nullptr)) return 1;
  GdkWindow* root = gdk_get_default_root_window();
  GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root),
                                                 gdk_window_get_height(root));
  if (pixbuf == nullptr) return 1;
  bool ok = gdk_pixbuf_save(pixbuf, file, "png", nullptr, nullptr);
  g_object_unref(pixbuf);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s find|close TITLE | shot FILE\n", argv[0]);
    return 2;
  }
  std::string cmd = argv[1];
  if (cmd == "shot") return shot(argv[2]);
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) {
    std::fprintf(stderr, "no display\n");
    return 2;
  }
  int rc = cmd == "find" ? find(d, argv[2]) : cmd == "close" ? close(d, argv[2]) : 2;
  XCloseDisplay(d);
  return rc;
}

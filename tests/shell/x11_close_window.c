/* Test helper: asks the top-level window with the given title to close, as
 * a window manager's close button does (WM_DELETE_WINDOW). */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <string.h>

/* The title as the toolkit set it: _NET_WM_NAME (UTF-8, any script), else WM_NAME. */
static int title_matches(Display* d, Window w, const char* title) {
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char* prop = NULL;
  if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), 0, 1024, False, utf8, &type, &format, &n,
                         &after, &prop) == Success && prop) {
    int match = type == utf8 && strcmp((const char*)prop, title) == 0;
    XFree(prop);
    if (match) return 1;
  }
  char* name = NULL;
  if (XFetchName(d, w, &name) && name) {
    int match = strcmp(name, title) == 0;
    XFree(name);
    return match;
  }
  return 0;
}

static Window find(Display* d, Window w, const char* title) {
  XWindowAttributes a;
  if (title_matches(d, w, title) && XGetWindowAttributes(d, w, &a) && a.width > 10 && a.map_state == IsViewable)
    return w;
  Window root, parent, *kids = NULL;
  unsigned int n = 0;
  Window found = 0;
  if (XQueryTree(d, w, &root, &parent, &kids, &n)) {
    for (unsigned int i = 0; i < n && !found; ++i) found = find(d, kids[i], title);
    if (kids) XFree(kids);
  }
  return found;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: x11_close_window TITLE\n");
    return 2;
  }
  Display* d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "no display\n");
    return 1;
  }
  Window w = find(d, DefaultRootWindow(d), argv[1]);
  if (!w) {
    fprintf(stderr, "no window titled %s\n", argv[1]);
    return 1;
  }
  XEvent e;
  memset(&e, 0, sizeof e);
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, w, False, NoEventMask, &e);
  XFlush(d);
  XCloseDisplay(d);
  return 0;
}

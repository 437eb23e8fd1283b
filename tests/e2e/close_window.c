/* Asks the window titled "Quorvalin" (or "… Quorvalin") to close, as a window manager's close
   button does: a WM_DELETE_WINDOW client message. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <string.h>

/* The program's title is "NAME — Quorvalin" once a score shows: the name's
   last word is matched, in whatever encoding the title is stored. */
static int titled(Display* d, Window w, const char* title) {
  XTextProperty p;
  if (!XGetWMName(d, w, &p) || !p.value) return 0;
  size_t n = p.nitems, k = strlen(title);
  const char* v = (const char*)p.value;
  int hit = n == k ? memcmp(v, title, k) == 0
                   : n > k && memcmp(v + n - k, title, k) == 0 && v[n - k - 1] == ' ';
  XFree(p.value);
  return hit;
}

static Window find(Display* d, Window w, const char* title) {
  if (titled(d, w, title)) return w;
  Window root, parent, *kids = NULL;
  unsigned n = 0;
  if (!XQueryTree(d, w, &root, &parent, &kids, &n)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < n && !found; ++i) found = find(d, kids[i], title);
  if (kids) XFree(kids);
  return found;
}

int main(int argc, char** argv) {
  const char* title = argc > 1 ? argv[1] : "Quorvalin";
  Display* d = XOpenDisplay(NULL);
  if (!d) return 2;
  Window w = find(d, DefaultRootWindow(d), title);
  if (!w) {
    fprintf(stderr, "no window titled %s\n", title);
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

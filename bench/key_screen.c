// Key to screen: presses a key through XTest and grabs the screen through
// shared memory until each watched region changes, so the time is what a user
// sees, not what the page thinks it drew.
//
// key_screen DISPLAY taps N KEY[,KEY...] REGION...
//   N taps, keys taken in turn; each once the screen was quiet for 150 ms.
//   Prints one line per tap: the ms from the key to each region's first change
//   ("-" when it did not change within 1 s).
// key_screen DISPLAY held MS KEY REGION...
//   KEY held down for MS (the server's auto-repeat), then let go; prints the
//   ms of every change of each region from the key down, then the release.
// REGION: name:x,y,w,h on the root window.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum { MAX_REGIONS = 8, MAX_KEYS = 8 };

struct region {
  char name[32];
  int x, y, w, h;
};

static Display *dpy;
static Window root;
static XImage *img;
static XShmSegmentInfo shm;
static int width, height;
static struct region regions[MAX_REGIONS];
static int nregions;
static unsigned char *prev;

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static void grab(void) { XShmGetImage(dpy, root, img, 0, 0, AllPlanes); }

// whether region r differs from the kept copy
static int changed(const struct region *r) {
  const int bpl = img->bytes_per_line, bpp = img->bits_per_pixel / 8;
  for (int y = r->y; y < r->y + r->h; y++) {
    const size_t at = (size_t)y * bpl + (size_t)r->x * bpp;
    if (memcmp(img->data + at, prev + at, (size_t)r->w * bpp) != 0) return 1;
  }
  return 0;
}

static void keep(void) { memcpy(prev, img->data, (size_t)img->bytes_per_line * height); }

// waits until no region changed for quiet_ms (at most limit_ms)
static void wait_quiet(double quiet_ms, double limit_ms) {
  double start = now_ms(), last = start;
  grab();
  keep();
  while (now_ms() - last < quiet_ms && now_ms() - start < limit_ms) {
    grab();
    for (int i = 0; i < nregions; i++)
      if (changed(&regions[i])) {
        last = now_ms();
        keep();
        break;
      }
  }
}

static void key(KeyCode code, int down) {
  XTestFakeKeyEvent(dpy, code, down, CurrentTime);
  XFlush(dpy);
}

static KeyCode code_of(const char *name) {
  KeySym sym = XStringToKeysym(name);
  if (sym == NoSymbol) {
    fprintf(stderr, "unknown key %s\n", name);
    exit(2);
  }
  return XKeysymToKeycode(dpy, sym);
}

static void taps(int n, char *keys) {
  KeyCode codes[MAX_KEYS];
  int ncodes = 0;
  for (char *k = strtok(keys, ","); k && ncodes < MAX_KEYS; k = strtok(NULL, ",")) codes[ncodes++] = code_of(k);
  for (int t = 0; t < n; t++) {
    wait_quiet(150, 3000);
    double seen[MAX_REGIONS];
    int left = nregions;
    for (int i = 0; i < nregions; i++) seen[i] = -1;
    const double t0 = now_ms();
    key(codes[t % ncodes], 1);
    key(codes[t % ncodes], 0);
    while (left > 0 && now_ms() - t0 < 1000) {
      grab();
      const double at = now_ms() - t0;
      for (int i = 0; i < nregions; i++)
        if (seen[i] < 0 && changed(&regions[i])) {
          seen[i] = at;
          left--;
        }
    }
    for (int i = 0; i < nregions; i++) {
      if (seen[i] < 0) printf("%s%s -", i ? " " : "", regions[i].name);
      else printf("%s%s %.1f", i ? " " : "", regions[i].name, seen[i]);
    }
    printf("\n");
    fflush(stdout);
  }
}

static void held(double ms, const char *name) {
  const KeyCode code = code_of(name);
  wait_quiet(300, 5000);
  const double t0 = now_ms();
  key(code, 1);
  double up = -1;
  while (now_ms() - t0 < ms + 1500) {
    if (up < 0 && now_ms() - t0 >= ms) {
      key(code, 0);
      up = now_ms() - t0;
      printf("release %.1f\n", up);
    }
    grab();
    const double at = now_ms() - t0;
    int any = 0;
    for (int i = 0; i < nregions; i++)
      if (changed(&regions[i])) {
        printf("%s %.1f\n", regions[i].name, at);
        any = 1;
      }
    if (any) keep();
  }
  fflush(stdout);
}

int main(int argc, char **argv) {
  if (argc < 6) {
    fprintf(stderr, "usage: key_screen DISPLAY taps N KEYS REGION... | DISPLAY held MS KEY REGION...\n");
    return 2;
  }
  dpy = XOpenDisplay(argv[1]);
  if (!dpy) {
    fprintf(stderr, "cannot open display %s\n", argv[1]);
    return 1;
  }
  int ev, err, major, minor;
  if (!XTestQueryExtension(dpy, &ev, &err, &major, &minor) || !XShmQueryExtension(dpy)) {
    fprintf(stderr, "the display lacks XTest or MIT-SHM\n");
    return 1;
  }
  root = DefaultRootWindow(dpy);
  width = DisplayWidth(dpy, 0);
  height = DisplayHeight(dpy, 0);
  for (int i = 5; i < argc && nregions < MAX_REGIONS; i++) {
    struct region *r = &regions[nregions];
    if (sscanf(argv[i], "%31[^:]:%d,%d,%d,%d", r->name, &r->x, &r->y, &r->w, &r->h) != 5) {
      fprintf(stderr, "bad region %s\n", argv[i]);
      return 2;
    }
    // kept on the screen
    if (r->x < 0) r->w += r->x, r->x = 0;
    if (r->y < 0) r->h += r->y, r->y = 0;
    if (r->x + r->w > width) r->w = width - r->x;
    if (r->y + r->h > height) r->h = height - r->y;
    if (r->w > 0 && r->h > 0) nregions++;
  }
  img = XShmCreateImage(dpy, DefaultVisual(dpy, 0), DefaultDepth(dpy, 0), ZPixmap, NULL, &shm, width, height);
  shm.shmid = shmget(IPC_PRIVATE, (size_t)img->bytes_per_line * height, IPC_CREAT | 0600);
  shm.shmaddr = img->data = shmat(shm.shmid, NULL, 0);
  shm.readOnly = False;
  XShmAttach(dpy, &shm);
  XSync(dpy, False);
  shmctl(shm.shmid, IPC_RMID, NULL);
  prev = malloc((size_t)img->bytes_per_line * height);
  if (strcmp(argv[2], "taps") == 0) taps(atoi(argv[3]), argv[4]);
  else held(atof(argv[3]), argv[4]);
  XShmDetach(dpy, &shm);
  shmdt(shm.shmaddr);
  XCloseDisplay(dpy);
  return 0;
}

#!/usr/bin/env python3
"""Grabs the X screen every 50 ms and prints when it settled.

settle.py DISPLAY START QUIET_S LIMIT_S [TRACE_DIR]

START is the launch instant (seconds since the epoch). The screen is cut
into 100 px tiles; a grab that changes more than two tiles counts as drawing
(a blinking caret or a spinner changes one or two). The answer is the time
from START to the last drawing grab, once QUIET_S seconds passed without one
after the screen first changed; "none" if nothing was drawn within LIMIT_S.
With TRACE_DIR, every drawing grab is listed on stderr (time, tiles changed,
their box) and kept there as a PPM picture, to see what was drawn when.
"""
import ctypes
import sys
import time
import zlib

TILE = 100
NOISE_TILES = 2


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_char)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int)]


def main():
    disp_name, start, quiet, limit = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
    trace = sys.argv[5] if len(sys.argv) > 5 else None
    x = ctypes.cdll.LoadLibrary("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XGetImage.restype = ctypes.POINTER(XImage)
    x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                            ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x.XDisplayWidth.argtypes = x.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x.XDestroyImage = None
    libc = ctypes.CDLL(None)
    d = x.XOpenDisplay(disp_name.encode())
    if not d:
        print("none")
        return
    root = x.XDefaultRootWindow(d)
    w, h = x.XDisplayWidth(d, 0), x.XDisplayHeight(d, 0)

    frame = [b"", 0]

    def keep(t, changed, cur, prev):
        cols = (w + TILE - 1) // TILE
        idx = [i for i, (a, b) in enumerate(zip(prev, cur)) if a != b]
        xs = [i % cols * TILE for i in idx]
        ys = [i // cols * TILE for i in idx]
        sys.stderr.write("%.3f s: %d tiles, box %d,%d-%d,%d\n" % (
            t - start, changed, min(xs), min(ys), max(xs) + TILE, max(ys) + TILE))
        raw, bpl = frame
        rgb = bytearray(w * h * 3)
        for y in range(h):
            row = raw[y * bpl:y * bpl + w * 4]
            rgb[y * w * 3:(y + 1) * w * 3:3] = row[2::4]
            rgb[y * w * 3 + 1:(y + 1) * w * 3:3] = row[1::4]
            rgb[y * w * 3 + 2:(y + 1) * w * 3:3] = row[0::4]
        with open("%s/%07.3f.ppm" % (trace, t - start), "wb") as f:
            f.write(b"P6 %d %d 255\n" % (w, h) + bytes(rgb))

    def grab():
        img = x.XGetImage(d, root, 0, 0, w, h, 0xFFFFFFFF, 2)
        im = img.contents
        bpl = im.bytes_per_line
        raw = ctypes.string_at(im.data, bpl * h)
        libc.free(im.data)
        libc.free(img)
        if trace:
            frame[0], frame[1] = raw, bpl
        bpp = bpl // w
        tiles = []
        for ty in range(0, h, TILE):
            for tx in range(0, w, TILE):
                c = 0
                for y in range(ty, min(ty + TILE, h), 4):
                    o = y * bpl + tx * bpp
                    c = zlib.crc32(raw[o:o + TILE * bpp], c)
                tiles.append(c)
        return tiles

    first = grab()
    prev = first
    last_draw = None
    while True:
        t = time.time()
        if t - start > limit:
            break
        cur = grab()
        changed = sum(1 for a, b in zip(prev, cur) if a != b)
        if changed > NOISE_TILES:
            last_draw = t
        if trace and changed:
            keep(t, changed, cur, prev)
        prev = cur
        if last_draw is not None and t - last_draw >= quiet:
            break
        time.sleep(max(0.0, 0.05 - (time.time() - t)))
    print("none" if last_draw is None else "%.3f" % (last_draw - start))


main()

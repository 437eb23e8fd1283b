#!/usr/bin/env python3
"""What a process's proportional set size is made of.

holds.py PID...

One line per process: its name, its PSS and that PSS by kind of mapping:
its own memory (heap and anonymous: for the web process the page's script
heaps, layout, pictures, fonts and sound), the WebKit and JavaScriptCore
libraries, the GL driver (Mesa, LLVM), the other libraries and the
program's own file, and shared memory (drawn frames handed to the host).
"""
import re
import sys

KINDS = ["own", "WebKit", "GL driver", "other libraries", "shared memory"]
GL = re.compile(r"libLLVM|_dri\.so|libgallium|libGLX|libEGL|libGL\.|libGLdispatch|libgbm|libglapi|libvulkan")
WEBKIT = re.compile(r"libwebkit2gtk|libjavascriptcoregtk")
SHARED = re.compile(r"^/(dev/shm|memfd:|SYSV)|^SYSV|\(deleted\)$|^/memfd")


def kind(name):
    if not name or name.startswith("["):
        return "own"
    if SHARED.search(name):
        return "shared memory"
    if WEBKIT.search(name):
        return "WebKit"
    if GL.search(name):
        return "GL driver"
    return "other libraries"


def holds(pid):
    sums = dict.fromkeys(KINDS, 0)
    name = None
    with open("/proc/%s/smaps" % pid) as f:
        for line in f:
            if re.match(r"^[0-9a-f]+-[0-9a-f]+ ", line):
                parts = line.split(None, 5)
                name = parts[5].strip() if len(parts) > 5 else ""
            elif line.startswith("Pss:"):
                sums[kind(name)] += int(line.split()[1])
    with open("/proc/%s/comm" % pid) as f:
        comm = f.read().strip()
    total = sum(sums.values())
    parts = ", ".join("%s %.1f" % (k, sums[k] / 1024) for k in KINDS if sums[k] >= 51)
    return "%s %.1f MB: %s" % (comm, total / 1024, parts)


for pid in sys.argv[1:]:
    try:
        print(holds(pid))
    except OSError:
        pass

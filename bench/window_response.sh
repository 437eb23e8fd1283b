#!/usr/bin/env bash
# Response in the real window under Xvfb: an arrow key to the cursor on the
# screen (XTest and shared-memory grabs) and a held arrow key, with the corpus
# full song open; opening full-song.gp5 to its drawing and its MIDI; and after
# a crash, the launch to the first drawing and to the restore offer.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD_DIR:-build}
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
node bench/key_screen.mjs "$BUILD"
RUNS=${RUNS:-5} node bench/open_window.mjs "$BUILD"
RUNS=${RUNS:-5} node bench/restore_window.mjs "$BUILD"

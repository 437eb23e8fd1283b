#!/usr/bin/env bash
# A 400-edit session of real key presses in the real window under Xvfb on the
# corpus full song: the memory of the host and its web processes every 100
# edits, the growth per 100 edits after the first 100, and the error lines the
# session logged. EDITS and GAP_MS change the session's length and pace.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD_DIR:-build}
node bench/soak.mjs "$BUILD" tests/corpus/misc/full-song.gp

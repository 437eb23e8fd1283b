#!/usr/bin/env bash
# The toolbar, track panel and status bar redrawn after a cursor move and a
# fret edit on a 300-bar score, beside the score view's own time, in headless
# Chromium on the built page (ui/dist, made by `make build`).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
song="${1:-$root/tests/corpus/misc/full-song.gp5}"
cd "$root/ui"
node bench/frame.bench.mjs "$song"

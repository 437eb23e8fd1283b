#!/usr/bin/env bash
# Fret edit to redrawn score against a full layout of a 300-bar score, in
# headless Chromium on the built page (ui/dist, made by `make build`).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
song="${1:-$root/tests/corpus/misc/full-song.gp5}"
cd "$root/ui"
node bench/scoreview.bench.mjs "$song"

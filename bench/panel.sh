#!/usr/bin/env bash
# The scale finder in Node and the instrument panel's redraw while playing in
# headless Chromium on the built page (ui/dist, made by `make build`).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
song="${1:-$root/tests/corpus/misc/full-song.gp5}"
source "$root/bench/node.sh"
cd "$root/ui"
node "$(bundle_bench scales)" "$song"
node bench/panel.bench.mjs "$song"

#!/usr/bin/env bash
# The scale finder in Node and the instrument panel's redraw while playing in
# headless Chromium on the built page (ui/dist, made by `make build`).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
song="${1:-$root/tests/corpus/misc/full-song.gp5}"
cd "$root/ui"
out="node_modules/.cache/quorvalin-bench"
mkdir -p "$out"
npx --no-install rolldown bench/scales.bench.ts --platform node --format esm \
  --external @coderline/alphatab --file "$out/scales.bench.mjs" --log-level warn >/dev/null
node "$out/scales.bench.mjs" "$song"
node bench/panel.bench.mjs "$song"

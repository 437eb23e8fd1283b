#!/usr/bin/env bash
# Median time of one track-scoped fret edit and one whole-score edit, of undo
# and redo of each, and the memory of 100 undo steps of fret typing, on the
# corpus full song, in Node. Run from the project root after `npm ci` in ui/.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
song="${1:-$root/tests/corpus/misc/full-song.gp5}"
source "$root/bench/node.sh"
cd "$root/ui"
bench=$(bundle_bench editor)
# --expose-gc: the undo memory figure is read between full collections
node --expose-gc "$bench" "$song"

#!/usr/bin/env bash
# Time of a bar paste of 999 repetitions, with its undo and redo, through the
# editor document, on a new score and on the corpus full song, in Node.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
song="${1:-$root/tests/corpus/misc/full-song.gp5}"
source "$root/bench/node.sh"
cd "$root/ui"
bench=$(bundle_bench paste)
node "$bench" "$song"

#!/usr/bin/env bash
# Guitar takes in the real window while four other cores are kept busy:
# how many of ten keep every note exact.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD_DIR:-build}
node bench/guitar_take_busy.mjs "$BUILD"

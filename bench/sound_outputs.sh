#!/usr/bin/env bash
# The sound outputs in the real window: idle CPU, metronome regularity, level
# and Space to first sound, per output.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD_DIR:-build}
node bench/sound_outputs.mjs "$BUILD"
node bench/first_sound_steps.mjs "$BUILD"

#!/usr/bin/env bash
# Playback to an external MIDI output in the real window: lateness of each
# note of the full song at a JACK probe port.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD_DIR:-build}
echo "== MIDI playback through the window: lateness"
node bench/midi_playback.mjs "$BUILD"

#!/usr/bin/env bash
# MIDI output figures: lateness of scheduled messages through the MIDI
# thread to a port on a private JACK dummy server, whose period (64 frames
# at 48 kHz, 1.3 ms) bounds how finely JACK can place a message.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD_DIR:-build}
BENCH=$BUILD/quorvalin-bench-midi
[[ -x $BENCH ]] || { echo "midi_out bench: $BENCH missing; build first" >&2; exit 1; }
echo "== MIDI output: lateness"
JACK_PERIOD=${JACK_PERIOD:-64} bash tests/midi_out/with_jack.sh "$BENCH" "${MIDI_BENCH_SECONDS:-10}" 2>&1 | grep -v '^fluidsynth:'

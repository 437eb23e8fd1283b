#!/usr/bin/env bash
# Note detector F1 per guitar program: single notes, re-picked notes, legato
# lines and power chords rendered by FluidSynth from each General MIDI
# SoundFont installed from Debian; a note is right when its pitch matches and
# its onset is within 50 ms. Prints the table, the speed on one core and the
# median onset error, and aubionotes' F1 on the same takes beside ours. Run
# from the project root after the build.
set -euo pipefail

BUILD=${BUILD_DIR:-build}
F1=$BUILD/quorvalin-bench-f1
[[ -x $F1 ]] || { echo "detector_f1 bench: $F1 missing; build first" >&2; exit 1; }
AUBIO=()
command -v aubionotes >/dev/null && AUBIO=(--aubio)
ONE_CORE=()
command -v taskset >/dev/null && ONE_CORE=(taskset -c 0)

# FluidR3 is the SoundFont the tests render from; the other two are heard by
# the detector only here.
fonts=(/usr/share/sounds/sf2/FluidR3_GM.sf2 /usr/share/sounds/sf2/TimGM6mb.sf2
       /usr/share/sounds/sf3/MuseScore_General_Lite.sf3)
echo "== guitar input: note detector F1 within 50 ms, per program"
uptime
for sf in "${fonts[@]}"; do
  [[ -r $sf ]] || { echo "detector_f1 bench: $sf missing (make deps)" >&2; exit 1; }
  echo "-- $(basename "$sf")"
  "${ONE_CORE[@]}" "$F1" "$sf" --takes 3 "${AUBIO[@]}"
done

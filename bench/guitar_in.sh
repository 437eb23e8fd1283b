#!/usr/bin/env bash
# Note detector benchmark: real-time factor on one core over a rendered
# 60-second take, and accuracy and speed next to aubionotes on the same
# rendered takes (FluidSynth, General MIDI guitar programs 25-31 and bass 34).
# Run from the project root after the build.
set -euo pipefail

BUILD=${BUILD_DIR:-build}
DETECT=$BUILD/quorvalin-detect
TAKES=$BUILD/quorvalin-bench-take
for tool in "$DETECT" "$TAKES"; do
  [[ -x $tool ]] || { echo "guitar_in bench: $tool missing; build first" >&2; exit 1; }
done
command -v aubionotes >/dev/null || { echo "guitar_in bench: aubionotes missing (Debian package aubio-tools)" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
ONE_CORE=()
command -v taskset >/dev/null && ONE_CORE=(taskset -c 0)

echo "== guitar input: note detector"
"$TAKES" render "$tmp" > "$tmp/takes.txt"
guitar='{"lowMidi":40,"highMidi":88,"gateDb":-50,"power":"auto"}'
bass='{"lowMidi":28,"highMidi":67,"gateDb":-50,"power":"auto"}'
settings_for() { [[ $1 == bass ]] && echo "$bass" || echo "$guitar"; }

# Real-time factor: detection alone (file already in memory), best of 5 runs.
best=0
for run in 1 2 3 4 5; do
  rtf=$("${ONE_CORE[@]}" "$DETECT" "$tmp/long.wav" --settings "$guitar" 2>&1 >/dev/null |
        sed -n 's/.*: \([0-9.]*\)x real time/\1/p')
  best=$(awk -v a="$best" -v b="$rtf" 'BEGIN { print (b > a) ? b : a }')
done
printf 'real-time factor, one core, 60 s take: %.0fx (goal >= 200x)\n' "$best"

now() { date +%s.%N; }
q_time=0
a_time=0
names=$(awk '{ print $1 }' "$tmp/takes.txt")
for name in $names; do
  wav=$tmp/$name.wav
  t0=$(now)
  "${ONE_CORE[@]}" "$DETECT" "$wav" --settings "$(settings_for "$name")" > "$tmp/$name.q" 2>/dev/null
  t1=$(now)
  "${ONE_CORE[@]}" aubionotes -i "$wav" > "$tmp/$name.a" 2>/dev/null
  t2=$(now)
  q_time=$(awk -v s="$q_time" -v a="$t0" -v b="$t1" 'BEGIN { print s + b - a }')
  a_time=$(awk -v s="$a_time" -v a="$t1" -v b="$t2" 'BEGIN { print s + b - a }')
done
audio=$(awk '{ s += $3 } END { print s }' "$tmp/takes.txt")

# Scores: exact-pitch F1 and onset error, matching each played note to the
# nearest detected onset within the tolerance.
report() {
  local tool=$1 format=$2 tol=$3
  : > "$tmp/errors"
  : > "$tmp/counts"
  for name in $names; do
    "$TAKES" score "$tmp/$name.truth" "$tmp/$name.$format" \
      "$([[ $format == q ]] && echo quorvalin || echo aubio)" "$tol" >> "$tmp/counts" 2>> "$tmp/errors"
  done
  local median
  median=$(sort -g "$tmp/errors" | awk '{ v[NR] = $1 } END { if (NR == 0) print "n/a"; else if (NR % 2) printf "%.1f", v[(NR + 1) / 2]; else printf "%.1f", (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
  awk -v tool="$tool" -v tol="$tol" -v med="$median" '
    { t += $1; d += $2; e += $3; o += $4; w += $5; m += $6; x += $7 }
    END {
      p = d ? e / d : 0; r = t ? e / t : 0; f = (p + r) ? 2 * p * r / (p + r) : 0
      printf "%-16s within %3d ms: exact-pitch F1 %.3f (played %d, found %d, exact %d, octave %d, other pitch %d, missed %d, extra %d), median onset error %s ms\n", tool, tol, f, t, d, e, o, w, m, x, med
    }' "$tmp/counts"
}
for tol in 50 100; do
  report quorvalin-detect q "$tol"
  report aubionotes a "$tol"
done
awk -v q="$q_time" -v a="$a_time" -v s="$audio" 'BEGIN {
  printf "speed over %.0f s of takes, one core, whole process: quorvalin-detect %.3f s (%.0fx real time), aubionotes %.3f s (%.0fx real time): %.1fx faster\n", s, q, s / q, a, s / a, a / q }'

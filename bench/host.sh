#!/usr/bin/env bash
# Host figures: start-up to the first drawn score under Xvfb (median of
# several launches, read off the diagnostic log's own clock), and the size
# of the asset table packed and unpacked.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD_DIR:-build}
APP=$BUILD/quorvalin
RUNS=${RUNS:-5}
work=$(mktemp -d)
display=:$((300 + RANDOM % 300))
Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
sleep 1

figures=()
for i in $(seq "$RUNS"); do
  home=$work/home-$i; mkdir -p "$home"
  logs=$BUILD/quorvalin-logs
  count() { cat "$logs"/session-*.log 2>/dev/null | grep -c '\[page\] first render' || true; }
  before=$(count)
  start=$(date +%s.%N)
  DISPLAY=$display HOME=$home XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache XDG_STATE_HOME=$home/state \
    DBUS_SESSION_BUS_ADDRESS=disabled: "$APP" >/dev/null 2>&1 &
  pid=$!
  line=""
  for _ in $(seq 300); do
    if [ "$(count)" -gt "$before" ]; then
      log=$(ls -t "$logs"/session-*.log | head -1)
      line=$(grep '\[page\] first render' "$log" | tail -1)
      break
    fi
    sleep 0.1
  done
  wall=$(echo "$(date +%s.%N) - $start" | bc)
  kill -9 $pid 2>/dev/null || true
  wait $pid 2>/dev/null || true
  if [ -z "$line" ]; then echo "run $i: no first render within 30 s"; exit 1; fi
  secs=$(echo "$line" | sed -E 's/^[^+]*\+([0-9.]+) .*/\1/')
  figures+=("$secs")
  echo "run $i: first render at +${secs} s (log clock), seen after ${wall} s"
done
median=$(printf '%s\n' "${figures[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
echo "start-up to first render, median of $RUNS: ${median} s"

"$BUILD/quorvalin-pack" --quality "$(grep -m1 QUORVALIN_BROTLI_QUALITY "$BUILD/CMakeCache.txt" | cut -d= -f2)" \
  --out-blob "$BUILD/bench-assets.bin" --out-index "$BUILD/bench-assets.cpp" ui/dist |
  awk '{ printf "asset table: %s entries, %.2f MB packed, %.2f MB unpacked, ratio %.2f\n", $3, $5/1e6, $8/1e6, $5/$8 }'
rm -f "$BUILD/bench-assets.bin" "$BUILD/bench-assets.cpp"

#!/usr/bin/env bash
# Host figures for the real program under Xvfb, counted from process start
# (median of RUNS launches): window mapped (X server), page clock origin and
# frame drawn (the page's own start line in the diagnostic log, whose page
# clock and 300 ms batch window place it), score drawn (when the page marks
# one), and the summed proportional set size of the program's processes
# after start-up. Then the size of the asset table.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD_DIR:-build}
APP=$BUILD/quorvalin
RUNS=${RUNS:-5}
work=$(mktemp -d)
source bench/procs.sh
start_xvfb

now() { date +%s.%N; }
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

maps=(); origins=(); frames=(); scores=(); psss=()
for i in $(seq "$RUNS"); do
  home=$work/home-$i; mkdir -p "$home"
  logs=$BUILD/quorvalin-logs; mkdir -p "$logs"
  seen=$(ls "$logs" 2>/dev/null | wc -l)
  start=$(now)
  DISPLAY=$display HOME=$home XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache XDG_STATE_HOME=$home/state \
    DBUS_SESSION_BUS_ADDRESS=disabled: "$APP" >/dev/null 2>&1 &
  pid=$!
  mapped=""; line=""
  for _ in $(seq 1500); do
    if [ -z "$mapped" ] && DISPLAY=$display xwininfo -name Quorvalin 2>/dev/null | grep -q 'IsViewable'; then
      mapped=$(echo "$(now) - $start" | bc)
    fi
    log=""
    [ "$(ls "$logs" 2>/dev/null | wc -l)" -gt "$seen" ] && log=$(ls -t "$logs"/*.log | head -1 || true)
    if [ -n "$log" ]; then line=$(grep -m1 '\[page\] [0-9.]* \[app\] start' "$log" || true); fi
    [ -n "$mapped" ] && [ -n "$line" ] && break
    sleep 0.02
  done
  if [ -z "$line" ]; then kill -9 $pid 2>/dev/null || true; echo "run $i: the page did not start within 30 s"; exit 1; fi
  # the log's clock counts from the host's start, which is the process start
  # to within a few milliseconds; the start line is the first of its batch
  host_secs=$(echo "$line" | sed -E 's/^[^+]*\+([0-9.]+) .*/\1/')
  page_secs=$(echo "$line" | sed -E 's/.*\[page\] ([0-9.]+) \[app\].*/\1/')
  frame=$(echo "$host_secs - 0.300" | bc)
  origin=$(echo "$frame - $page_secs" | bc)
  sleep 1
  # the first drawing's page clock placed on the process clock by the start line
  render=$(grep -m1 '\[page\] [0-9.]* \[engine\] render' "$log" | sed -E 's/.*\[page\] ([0-9.]+) \[engine\].*/\1/' || true)
  score=""; [ -n "$render" ] && score=$(echo "$origin + $render" | bc)
  sleep 2
  pss=$(pss_mb "$pid")
  if [ "$i" = "$RUNS" ]; then
    for p in $(tree "$pid"); do
      printf '  %s %s MB\n' "$(cat /proc/"$p"/comm 2>/dev/null)" \
        "$(awk '/^Pss:/ {printf "%.1f", $2/1024}' /proc/"$p"/smaps_rollup 2>/dev/null)"
    done > "$work/breakdown"
  fi
  kill -9 $(tree "$pid") 2>/dev/null || true
  wait $pid 2>/dev/null || true
  maps+=("${mapped:-0}"); origins+=("$origin"); frames+=("$frame"); psss+=("$pss")
  [ -n "$score" ] && scores+=("$score")
  echo "run $i: window mapped ${mapped:-?} s, page clock origin ${origin} s, frame drawn ${frame} s, score drawn ${score:-n/a}, PSS ${pss} MB"
done
echo "median of $RUNS from process start: window mapped $(median "${maps[@]}") s, page origin $(median "${origins[@]}") s, frame drawn $(median "${frames[@]}") s (goal with the score drawn: 1.0 s)"
if [ ${#scores[@]} -gt 0 ]; then echo "score drawn, median: $(median "${scores[@]}") s"; else echo "score drawn: not measured (this page draws no score yet)"; fi
echo "summed PSS of the program's processes 2 s after the frame, median: $(median "${psss[@]}") MB (goal: below 200 MB); last run by process:"
cat "$work/breakdown"

"$BUILD/quorvalin-pack" --quality "$(grep -m1 QUORVALIN_BROTLI_QUALITY "$BUILD/CMakeCache.txt" | cut -d= -f2)" \
  --out-blob "$BUILD/bench-assets.bin" --out-index "$BUILD/bench-assets.cpp" ui/dist |
  awk '{ printf "asset table: %s entries, %.2f MB packed, %.2f MB unpacked, ratio %.2f\n", $3, $5/1e6, $8/1e6, $5/$8 }'
rm -f "$BUILD/bench-assets.bin" "$BUILD/bench-assets.cpp"

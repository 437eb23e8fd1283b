#!/usr/bin/env bash
# Score files: open-to-drawn and save times of the corpus full song in headless
# Chromium; then the real program under Xvfb launched with full-song.gp5 as its
# launch file, timed from process start until that score is drawn (median of
# RUNS launches, read off the diagnostic log's page clock), and the peak
# resident memory of the host and its web processes with the song open.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD_DIR:-build}
APP=$BUILD/quorvalin
RUNS=${RUNS:-5}
SONG=$PWD/tests/corpus/misc/full-song.gp5

(cd ui && RUNS=$RUNS node bench/files.bench.mjs)
RUNS=$RUNS node bench/save_window.mjs "$BUILD"

work=$(mktemp -d)
source bench/procs.sh
start_xvfb

drawn=(); mems=(); psss=()
for i in $(seq "$RUNS"); do
  home=$work/home-$i; mkdir -p "$home"
  logs=$BUILD/quorvalin-logs; mkdir -p "$logs"
  seen=$(ls "$logs" 2>/dev/null | wc -l)
  DISPLAY=$display HOME=$home XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache XDG_STATE_HOME=$home/state \
    DBUS_SESSION_BUS_ADDRESS=disabled: "$APP" "$SONG" >/dev/null 2>&1 &
  pid=$!
  start=""; line=""; log=""
  for _ in $(seq 1500); do
    [ -z "$log" ] && [ "$(ls "$logs" 2>/dev/null | wc -l)" -gt "$seen" ] && log=$(ls -t "$logs"/*.log | head -1)
    if [ -n "$log" ]; then
      start=$(grep -m1 '\[page\] [0-9.]* \[app\] start' "$log" || true)
      line=$(grep -m1 '\[page\] [0-9.]* \[file\] drawn full-song.gp5' "$log" || true)
    fi
    [ -n "$start" ] && [ -n "$line" ] && break
    sleep 0.02
  done
  if [ -z "$line" ]; then kill -9 $(tree "$pid") 2>/dev/null || true; echo "run $i: the song was not drawn within 30 s"; exit 1; fi
  # the page clock's origin on the host's clock: the start line is the first of
  # its batch, sent 300 ms after it was queued (as in bench/host.sh)
  host_secs=$(echo "$start" | sed -E 's/^[^+]*\+([0-9.]+) .*/\1/')
  page_secs=$(echo "$start" | sed -E 's/.*\[page\] ([0-9.]+) \[app\].*/\1/')
  origin=$(echo "$host_secs - 0.300 - $page_secs" | bc)
  drawn_page=$(echo "$line" | sed -E 's/.*\[page\] ([0-9.]+) \[file\].*/\1/')
  at=$(echo "$origin + $drawn_page" | bc)
  sleep 2
  mem=$(hwm_mb "$pid")
  pss=$(pss_mb "$pid")
  kill -9 $(tree "$pid") 2>/dev/null || true
  wait $pid 2>/dev/null || true
  drawn+=("$at"); mems+=("$mem"); psss+=("$pss")
  echo "run $i: full-song.gp5 drawn at ${at} s from process start, peak resident ${mem} MiB, PSS ${pss} MiB"
done
echo "launch file full-song.gp5 drawn, median of $RUNS: $(median "${drawn[@]}") s (a desktop tab editor in Java: about 2 s)"
echo "peak resident memory of host and web processes with the song open, median: $(median "${mems[@]}") MiB (the Java editor: about 350 MiB)"
echo "the same processes' summed PSS (shared pages counted once), median: $(median "${psss[@]}") MiB"
echo "load average while measuring: $(cut -d' ' -f1-3 /proc/loadavg)"

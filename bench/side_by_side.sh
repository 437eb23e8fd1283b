#!/usr/bin/env bash
# Side by side with TuxGuitar on one Xvfb, launches alternating: launch to a
# settled window (a screen grab every 50 ms; settled once nothing but a caret
# changed for QUIET s) for a new score and for the corpus full song, and the
# summed PSS of each program's processes 2 s after it settled. Medians of RUNS.
# For ours also where the launch went, from the page's start timing line in
# the session log: page clock origin (web process up, page asked for), script
# evaluated, first drawing, first score drawing by the engine.
# TuxGuitar is installed for this measure only when it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD_DIR:-build}
APP=${APP:-$BUILD/quorvalin}
RUNS=${RUNS:-5}
QUIET=${QUIET:-3}
SONG=$PWD/tests/corpus/misc/full-song.gp5
work=$(mktemp -d)
source bench/procs.sh

tux=1
if ! command -v tuxguitar >/dev/null; then
  if [ "$(id -u)" = 0 ] && apt-get install -y tuxguitar >"$work/apt.log" 2>&1; then :; else tux=0; fi
fi
[ "$tux" = 1 ] || echo "TuxGuitar column skipped: tuxguitar is not installed and could not be installed here"

start_xvfb

logs=$(dirname "$APP")/quorvalin-logs

# "origin script paint score" in s after START from the newest session log
# since SEEN logs, or nothing
stages() {
  local start=$1 seen=$2 log line
  [ "$(ls "$logs" 2>/dev/null | wc -l)" -gt "$seen" ] || return 0
  log=$(ls -t "$logs"/*.log | head -1)
  line=$(grep -m1 '\[app\] timing origin' "$log" || true)
  [ -n "$line" ] || return 0
  awk -v start="$start" -v line="$line" '
    /\[page\] [0-9.]+ \[engine\] render/ && !score { for (i = 1; i < NF; i++) if ($i == "[page]") score = $(i + 1) }
    END {
      n = split(line, w, " ")
      for (i = 1; i < n; i++) { if (w[i] == "origin") o = w[i + 1] / 1000 - start; if (w[i] == "script") s = w[i + 1] / 1000; if (w[i] == "paint") p = w[i + 1] / 1000 }
      printf "%.3f %.3f %.3f %s", o, o + s, o + p, score ? sprintf("%.3f", o + score) : "n/a"
    }' "$log"
}

# one launch: run PROGRAM [FILE]; prints "SETTLED_S PSS_MB"
run() {
  local prog=$1 file=${2:-} home pid start settled pss seen
  home=$(mktemp -d -p "$work")
  mkdir -p "$logs"
  seen=$(ls "$logs" | wc -l)
  start=$(date +%s.%N)
  if [ "$prog" = ours ]; then
    # one GStreamer registry for all launches: its plugin scan (a child process of
    # 15-80 MB) runs at a user's first launch only, so at the first of ours here
    DISPLAY=$display HOME=$home XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache XDG_STATE_HOME=$home/state \
      GST_REGISTRY=$work/gst-registry.bin DBUS_SESSION_BUS_ADDRESS=disabled: "$APP" ${file:+"$file"} >/dev/null 2>&1 &
  else
    DISPLAY=$display HOME=$home DBUS_SESSION_BUS_ADDRESS=disabled: tuxguitar ${file:+"$file"} >/dev/null 2>&1 &
  fi
  pid=$!
  settled=$(python3 bench/settle.py "$display" "$start" "$QUIET" 60)
  sleep 2
  pss=$(pss_mb "$pid")
  if [ "$prog" = ours ]; then
    for p in $(tree "$pid"); do
      printf '    %s %s MB\n' "$(cat /proc/"$p"/comm 2>/dev/null)" \
        "$(awk '/^Pss:/ {printf "%.1f", $2/1024}' /proc/"$p"/smaps_rollup 2>/dev/null)"
    done > "$work/breakdown-$([ -n "$file" ] && echo song || echo new)"
    stages "$start" "$seen" >> "$work/stages-$([ -n "$file" ] && echo song || echo new)"
    echo >> "$work/stages-$([ -n "$file" ] && echo song || echo new)"
  fi
  kill -9 $(tree "$pid") 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  # the next launch starts on a bare screen
  sleep 1
  echo "$settled $pss"
}

ratio() { if [ "$2" = n/a ] || [ "$1" = n/a ]; then echo n/a; else echo "scale=2; $1 / $2" | bc; fi; }

for what in new song; do
  file=""; [ "$what" = song ] && file=$SONG
  o_t=(); o_m=(); t_t=(); t_m=()
  for i in $(seq "$RUNS"); do
    # "none": nothing was drawn in time; that launch counts in neither median
    read -r t m < <(run ours "$file"); [ "$t" != none ] && o_t+=("$t") && o_m+=("$m")
    line="run $i $what: ours settled $t s, PSS $m MB"
    if [ "$tux" = 1 ]; then
      read -r t m < <(run tux "$file"); [ "$t" != none ] && t_t+=("$t") && t_m+=("$m")
      line="$line; TuxGuitar settled $t s, PSS $m MB"
    fi
    echo "$line"
  done
  ot=$(median "${o_t[@]:-n/a}"); om=$(median "${o_m[@]:-n/a}"); tt=n/a; tm=n/a
  if [ "$tux" = 1 ] && [ ${#t_t[@]} -gt 0 ]; then tt=$(median "${t_t[@]}"); tm=$(median "${t_m[@]}"); fi
  label="launch -> settled window, new score"; [ "$what" = song ] && label="launch with full-song.gp5 -> settled window"
  echo "$label, median of $RUNS: ours $ot s, TuxGuitar $tt s, ratio $(ratio "$ot" "$tt") (goal: at most 0.6)"
  echo "summed PSS ($what), median: ours $om MB, TuxGuitar $tm MB, ratio $(ratio "$om" "$tm") (goal: below 1); our processes, last run:"
  cat "$work/breakdown-$what"
  col() { awk -v c="$1" 'NF >= c && $c != "n/a" { print $c }' "$work/stages-$what"; }
  if [ -n "$(col 1)" ]; then
    echo "ours, where the launch went (median s after launch): page clock origin $(median $(col 1)), script evaluated $(median $(col 2)), first drawing $(median $(col 3)), score drawn $(median $(col 4) | sed 's/^$/n\/a/')"
  fi
done
echo "load average while measuring: $(cut -d' ' -f1-3 /proc/loadavg)"

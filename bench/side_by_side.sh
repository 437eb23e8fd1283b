#!/usr/bin/env bash
# Side by side with TuxGuitar on one Xvfb, launches alternating: launch to a
# settled window (a screen grab every 50 ms; settled once nothing but a caret
# changed for QUIET s) for a new score and for the corpus full song, and the
# summed PSS of each program's processes 2 s after it settled (ours: after its
# player is ready too). Medians of RUNS.
# For ours also what each process holds (bench/holds.py) and where the launch
# went: the web process started (from /proc), then from the page's start
# timing line in the session log its clock origin (page asked for), document
# and script received, script evaluated, first drawing, first score drawing by
# the engine, the launch file drawn (its "[file] drawn" line) and the last
# score drawing (the song laid out whole), and when the page had the web
# process release the open's garbage (n/a when that came after the memory
# reading).
# ROWS picks the rows ("new", "song"; both by default).
# Both programs run with GTK's overlay scrolling off (a desktop setting in
# their HOME): TuxGuitar's toolkit never fades its scrollbars, while the web
# view's overlay scrollbars show when a scrolled area fills and fade out over
# seconds, which settle.py saw as drawing for ours alone. OVERLAY=1 measures
# with the desktop's default overlay scrollbars.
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

# "webprocess origin document parsed script paint score song last released" in s after START
# (WEB_START: the web process's start) from the newest session log since SEEN
# logs, or nothing
stages() {
  local start=$1 seen=$2 web=$3 log line
  [ "$(ls "$logs" 2>/dev/null | wc -l)" -gt "$seen" ] || return 0
  log=$(ls -t "$logs"/*.log | head -1)
  line=$(grep -m1 '\[app\] timing origin' "$log" || true)
  [ -n "$line" ] || return 0
  awk -v start="$start" -v web="$web" -v line="$line" '
    /\[page\] [0-9.]+ \[engine\] render/ { for (i = 1; i < NF; i++) if ($i == "[page]") last = $(i + 1); if (!score) score = last }
    /\[page\] [0-9.]+ \[file\] drawn / && !file { for (i = 1; i < NF; i++) if ($i == "[page]") file = $(i + 1) }
    /\[page\] [0-9.]+ \[memory\] release / { for (i = 1; i < NF; i++) if ($i == "[page]") freed = $(i + 1) }
    END {
      n = split(line, w, " ")
      for (i = 1; i < n; i++) if (w[i] ~ /^(origin|document|parsed|script|paint)$/) v[w[i]] = w[i + 1]
      o = v["origin"] / 1000 - start
      printf "%s %.3f", web == "" ? "n/a" : web, o
      split("document parsed script paint", names, " ")
      for (k = 1; k <= 4; k++) printf (v[names[k]] ~ /^[0-9]+$/ ? " %.3f" : " n/a"), o + v[names[k]] / 1000
      printf " %s", score ? sprintf("%.3f", o + score) : "n/a"
      # the launch file drawn (its first screen), else the last engine drawing
      song = file ? file : last
      printf " %s", song ? sprintf("%.3f", o + song) : "n/a"
      printf " %s", last ? sprintf("%.3f", o + last) : "n/a"
      printf " %s", freed ? sprintf("%.3f", o + freed) : "n/a"
    }' "$log"
}

# s from PID's start (the launch) to its web process's, from the kernel's start times
web_start() {
  local pid=$1 p hz host
  hz=$(getconf CLK_TCK)
  host=$(awk '{print $22}' /proc/"$pid"/stat 2>/dev/null) || return 0
  for p in $(tree "$pid"); do
    if [ "$(cat /proc/"$p"/comm 2>/dev/null)" = WebKitWebProces ]; then
      awk -v hz="$hz" -v host="$host" '{printf "%.2f", ($22 - host) / hz}' /proc/"$p"/stat
      return
    fi
  done
}

# waits (30 s at most) until the newest session log since SEEN logs says the player is ready
player_ready() {
  local seen=$1 i log
  for i in $(seq 300); do
    if [ "$(ls "$logs" 2>/dev/null | wc -l)" -gt "$seen" ]; then
      log=$(ls -t "$logs"/*.log | head -1)
      grep -q '\[player\] ready=true' "$log" && return 0
    fi
    sleep 0.1
  done
}

# one launch: run PROGRAM [FILE]; prints "SETTLED_S PSS_MB"
run() {
  local prog=$1 file=${2:-} home pid start settled pss seen
  home=$(mktemp -d -p "$work")
  if [ "${OVERLAY:-0}" != 1 ]; then
    mkdir -p "$home/.config/gtk-3.0"
    printf '[Settings]\ngtk-overlay-scrolling = false\n' > "$home/.config/gtk-3.0/settings.ini"
  fi
  mkdir -p "$logs"
  seen=$(ls "$logs" | wc -l)
  start=$(date +%s.%N)
  if [ "$prog" = ours ]; then
    # one GStreamer registry for all launches: its plugin scan (a child process of
    # 15-80 MB) runs at a user's first launch only, so at the first of ours here
    DISPLAY=$display HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache XDG_STATE_HOME=$home/state \
      GST_REGISTRY=$work/gst-registry.bin DBUS_SESSION_BUS_ADDRESS=disabled: "$APP" ${file:+"$file"} >/dev/null 2>&1 &
  else
    DISPLAY=$display HOME=$home XDG_CONFIG_HOME=$home/.config DBUS_SESSION_BUS_ADDRESS=disabled: tuxguitar ${file:+"$file"} >/dev/null 2>&1 &
  fi
  pid=$!
  settled=$(python3 bench/settle.py "$display" "$start" "$QUIET" 60)
  # ours starts its synthesiser behind the first screen (some 40-50 MB, ready
  # seconds after it on a busy machine): its memory counts once it is up
  [ "$prog" = ours ] && player_ready "$seen"
  sleep 2
  pss=$(pss_mb "$pid")
  if [ "$prog" = ours ]; then
    python3 bench/holds.py $(tree "$pid") | sed 's/^/    /' > "$work/breakdown-$([ -n "$file" ] && echo song || echo new)"
    local line
    line=$(stages "$start" "$seen" "$(web_start "$pid")")
    echo "$line" >> "$work/stages-$([ -n "$file" ] && echo song || echo new)"
    # on a busy machine the start screen can stand QUIET s before the song
    # comes: a reading taken before the song was drawn is not a launch with it
    if [ -n "$file" ] && [ "$settled" != none ] && awk -v s="$settled" -v l="$(echo "$line" | awk '{print $8}')" \
        'BEGIN { exit !(l ~ /^[0-9.]+$/ && s + 0 < l + 0) }'; then
      settled="early($settled)"
    fi
  fi
  kill -9 $(tree "$pid") 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  # the next launch starts on a bare screen
  sleep 1
  echo "$settled $pss"
}

ratio() { if [ "$2" = n/a ] || [ "$1" = n/a ]; then echo n/a; else echo "scale=2; $1 / $2" | bc; fi; }

for what in ${ROWS:-new song}; do
  file=""; [ "$what" = song ] && file=$SONG
  o_t=(); o_m=(); t_t=(); t_m=()
  for i in $(seq "$RUNS"); do
    # "none": nothing was drawn in time; "early(...)": settled before the song
    # was drawn; such a launch counts in neither median
    read -r t m < <(run ours "$file"); [[ "$t" != none && "$t" != early* ]] && o_t+=("$t") && o_m+=("$m")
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
  echo "summed PSS ($what), median: ours $om MB, TuxGuitar $tm MB, ratio $(ratio "$om" "$tm") (goal: below 1)"
  echo "  our processes, last run, PSS by kind (own: heap and anonymous memory; the web process's holds the page's script heaps, layout, pictures, fonts and sound):"
  cat "$work/breakdown-$what"
  col() { awk -v c="$1" 'NF >= c && $c != "n/a" { print $c }' "$work/stages-$what"; }
  at() { local m; m=$(median $(col "$1")); echo "${m:-n/a}"; }
  if [ -n "$(col 2)" ]; then
    echo "  ours, where the launch went (median s after launch): web process started $(at 1), page clock origin $(at 2), document received $(at 3), script received and parsed $(at 4), script evaluated $(at 5), first drawing $(at 6), score drawn $(at 7), launch file drawn $(at 8), last score drawing $(at 9), garbage released $(at 10)"
  fi
done
echo "scrollbars: $([ "${OVERLAY:-0}" = 1 ] && echo "the desktop's default (overlay)" || echo "overlay scrolling off for both")"
echo "load average while measuring: $(cut -d' ' -f1-3 /proc/loadavg)"

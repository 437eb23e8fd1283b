# Shared by the window benchmarks: a private Xvfb, the program's process tree
# and its memory. Source it after `set -euo pipefail`.

# starts Xvfb on a free-looking display into $display/$xvfb and removes $work on exit
start_xvfb() {
  display=:$((300 + RANDOM % 300))
  Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp -noreset >/dev/null 2>&1 &
  xvfb=$!
  trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
  sleep 1
}

# every process below a pid, the pid included
tree() { local p=$1; echo "$p"; for c in $(pgrep -P "$p" || true); do tree "$c"; done; }

# one kB field summed over a process tree, in MiB: sum_mb PID FILE FIELD
sum_mb() {
  local sum=0 kb
  for p in $(tree "$1"); do
    kb=$(awk -v f="$3:" '$1 == f {print $2}' /proc/"$p"/"$2" 2>/dev/null || echo 0)
    sum=$((sum + ${kb:-0}))
  done
  echo "scale=1; $sum / 1024" | bc
}
# proportional set size now (shared pages counted once)
pss_mb() { sum_mb "$1" smaps_rollup Pss; }
# peak resident set
hwm_mb() { sum_mb "$1" status VmHWM; }

median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

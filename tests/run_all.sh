#!/usr/bin/env bash
# Every test of the project: host unit tests (CTest), page unit tests
# (Vitest), the page in Chromium, and the real program under Xvfb.
#
# The groups share nothing but the built page and program, so they run side
# by side: each window group in a process of its own with its own X server,
# each browser group with its own Chromium. Each job's output goes to a log of
# its own (under BUILD/test-logs) and is printed whole when the job ends.
# QV_TEST_JOBS caps how many run at once (the cores by default).
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
cores=$(nproc)
slots=${QV_TEST_JOBS:-$cores}
((slots < 2)) && slots=2
logs=$BUILD/test-logs
rm -rf "$logs" && mkdir -p "$logs"

# A job: name, its share of the slots, the command. Vitest and CTest spread
# over workers of their own, so they take more than one slot.
vitest_workers=$(( cores >= 8 ? 3 : (cores >= 4 ? 2 : 1) ))
ctest_jobs=$(( cores >= 4 ? 2 : 1 ))
names=() weights=() cmds=() kinds=() after=()
following=''
job() { kinds+=("$1"); names+=("$2"); weights+=("$3"); after+=("$following"); following=''; shift 3; cmds+=("$(printf '%q ' "$@")"); }
# the next job starts only once the named one has ended
follows() { following=$1; }
index_of() { local j; for ((j = 0; j < ${#names[@]}; j++)); do [[ ${names[j]} == "$1" ]] && echo "$j" && return; done; }

# the slowest first (as measured in a full run), so the run does not end waiting on one long job
slow_window=(hardening print keyflow files barFxDialogs prefsdialogs shell scoreDialogs trackpanel bardialogs keys foundation)
slow_browser=(leak startscreen bardialogs prefsfitwide toolbar trackpanel themegallery scoreview toolbarsmall prefsfitsmall bardialogsfit scoredialogsfit themepreviews toolbarwide)
first_then_rest() { # the known slow ones (those that exist), then every other in its runner's order
  local -n slow=$1; shift
  local all=("$@") n
  for n in "${slow[@]}"; do [[ " ${all[*]} " == *" $n "* ]] && echo "$n"; done
  for n in "${all[@]}"; do [[ " ${slow[*]} " == *" $n "* ]] || echo "$n"; done
}
mapfile -t window_groups < <(node tests/e2e/run.mjs "$BUILD" --list)
mapfile -t browser_groups < <(node ui/e2e/run.mjs --list)
mapfile -t window_groups < <(first_then_rest slow_window "${window_groups[@]}")
mapfile -t browser_groups < <(first_then_rest slow_browser "${browser_groups[@]}")
if ((${#window_groups[@]} == 0 || ${#browser_groups[@]} == 0)); then
  echo "FAILED: the end-to-end runners list no groups"; exit 1
fi

job "page unit tests" "page unit tests" "$vitest_workers" bash -c "cd ui && exec npx vitest run --maxWorkers=$vitest_workers"
# The groups that judge sound against the clock start last, as the rest of
# the run winds down: the MIDI port and the sink checks (midi, score) and the
# panel's play check hold beside the other groups' end (4 of 4 runs each at
# load 16-32). The midi group follows the host tests: two processes' JACK
# clients of one name take each other's socket, whatever server. The take
# (guitar) starts once half the pool is free: it plays along in real time,
# and with four cores kept busy it holds (3 of 3), beside a full pool not.
late_window=(midi score)
late_browser=(panel)
half_window=(guitar)
is_late() { [[ " ${late_window[*]} ${late_browser[*]} ${half_window[*]} " == *" $1 "* ]]; }
# window and browser groups alternate, so both kinds make headway from the start
for ((i = 0; i < ${#window_groups[@]} || i < ${#browser_groups[@]}; i++)); do
  if ((i < ${#window_groups[@]})) && ! is_late "${window_groups[i]}"; then
    g=${window_groups[i]}; job "program under Xvfb" "window $g" 1 node tests/e2e/run.mjs "$BUILD" "$g"
  fi
  if ((i < ${#browser_groups[@]})) && ! is_late "${browser_groups[i]}"; then
    g=${browser_groups[i]}; job "page in the browser" "browser $g" 1 node ui/e2e/run.mjs "$g"
  fi
  ((i == 1)) && job "host unit tests" "host unit tests" "$ctest_jobs" ctest --test-dir "$BUILD" --output-on-failure -j"$ctest_jobs"
done
for g in "${late_window[@]}"; do
  [[ " ${window_groups[*]} " == *" $g "* ]] || continue
  [[ $g == midi ]] && follows "host unit tests"
  job "program under Xvfb" "window $g" 1 node tests/e2e/run.mjs "$BUILD" "$g"
done
for g in "${late_browser[@]}"; do
  [[ " ${browser_groups[*]} " == *" $g "* ]] && job "page in the browser" "browser $g" 1 node ui/e2e/run.mjs "$g"
done
# A job half as wide as the pool starts only once the jobs still running fill no more than the other half.
for g in "${half_window[@]}"; do
  [[ " ${window_groups[*]} " == *" $g "* ]] && job "program under Xvfb" "window $g" "$(( (slots + 1) / 2 ))" node tests/e2e/run.mjs "$BUILD" "$g"
done

declare -A pid_of_job=() start=() took=() status=()
used=0 next=0 t0=$EPOCHREALTIME
log_of() { echo "$logs/$(echo "$1" | tr ' /' '__').log"; }
secs() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.0f", b - a }'; }

finish_one() {
  local pid j
  wait -n -p pid; local rc=$?
  for j in "${!pid_of_job[@]}"; do [[ ${pid_of_job[$j]} == "$pid" ]] && break; done
  unset "pid_of_job[$j]"
  status[$j]=$rc
  took[$j]=$(secs "${start[$j]}" "$EPOCHREALTIME")
  used=$((used - weights[j]))
  echo "== ${names[j]} ($( ((rc == 0)) && echo ok || echo "FAILED, exit $rc"), ${took[$j]} s)"
  cat "$(log_of "${names[j]}")"
  echo
}

while ((next < ${#names[@]})) || ((${#pid_of_job[@]})); do
  if ((next < ${#names[@]})); then
    w=${weights[next]}; ((w > slots)) && w=$slots
    before=${after[next]:+$(index_of "${after[next]}")}
    if [[ -n $before && -z ${status[$before]:-} ]] && ((${#pid_of_job[@]})); then
      finish_one
      continue
    fi
    if ((used + w <= slots)) || ((${#pid_of_job[@]} == 0)); then
      start[$next]=$EPOCHREALTIME
      bash -c "${cmds[next]}" >"$(log_of "${names[next]}")" 2>&1 </dev/null &
      pid_of_job[$next]=$!
      used=$((used + weights[next]))
      next=$((next + 1))
      continue
    fi
  fi
  finish_one
done

# Times: every job, then each of the four groups from its first start to its last end.
echo "== times (s; $cores cores, up to $slots slots at once; load now: $(cut -d' ' -f1-3 /proc/loadavg))"
failed=()
for ((j = 0; j < ${#names[@]}; j++)); do
  printf '%6s  %s%s\n' "${took[$j]}" "${names[j]}" "$( ((status[$j] == 0)) || echo '  FAILED')"
  ((status[$j] == 0)) || failed+=("${names[j]}")
done
for kind in "host unit tests" "page unit tests" "page in the browser" "program under Xvfb"; do
  first='' last=0 sum=0
  for ((j = 0; j < ${#names[@]}; j++)); do
    [[ ${kinds[j]} == "$kind" ]] || continue
    s=$(secs "$t0" "${start[$j]}"); e=$((s + took[$j])); sum=$((sum + took[$j]))
    [[ -z $first || $s -lt $first ]] && first=$s
    ((e > last)) && last=$e
  done
  printf '%6s  %s (from %s s to %s s; %s s summed over its jobs)\n' "$((last - first))" "$kind" "$first" "$last" "$sum"
done
printf '%6s  all\n' "$(secs "$t0" "$EPOCHREALTIME")"

if ((${#failed[@]})); then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "all test groups passed"

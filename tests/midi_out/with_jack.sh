#!/usr/bin/env bash
# Runs a command beside a JACK dummy server of its own, stopped by its pid.
# The server's name is made from the command, so that runs of other tests or
# checkouts beside it never meet, while a run killed before it could stop its
# server leaves an entry that the next run of the same test takes back: JACK's
# table holds eight servers and frees a dead one's entry only for its name.
set -uo pipefail
name=quorvalin-$(printf '%s\0' "$PWD" "$@" | md5sum | cut -c1-10)
export JACK_NO_START_SERVER=1 JACK_NO_AUDIO_RESERVATION=1
# No PulseAudio here: a client must not spawn one of its own.
export PULSE_SERVER=unix:/nonexistent/quorvalin-no-pulse
log=$(mktemp)
# The program's own log, shown when the command fails: it says what JACK
# refused and why.
export QUORVALIN_TEST_LOG_DIR=$(mktemp -d)
jack=
stop() {
  [[ -n $jack ]] && kill "$jack" 2>/dev/null && wait "$jack" 2>/dev/null
  rm -rf "$log" "$QUORVALIN_TEST_LOG_DIR"
}
trap stop EXIT
# Synchronous: on a busy machine a late cycle then delays messages instead
# of dropping them between two clients.
start() {
  export JACK_DEFAULT_SERVER=$1
  jackd --no-realtime --sync -n "$1" -d dummy -r 48000 -p "${JACK_PERIOD:-256}" >"$log" 2>&1 &
  jack=$!
  for _ in $(seq 100); do
    kill -0 "$jack" 2>/dev/null || break
    jack_lsp >/dev/null 2>&1 && kill -0 "$jack" 2>/dev/null && return 0
    sleep 0.05
  done
  kill "$jack" 2>/dev/null
  wait "$jack" 2>/dev/null
  jack=
  return 1
}
# The name is taken while the same test runs elsewhere, or while a killed
# server's process is not yet reaped: then one of this run's own.
if ! { ! JACK_DEFAULT_SERVER=$name jack_lsp >/dev/null 2>&1 && start "$name"; } && ! start "$name-$$"; then
  echo "the JACK dummy server did not start:" >&2
  cat "$log" >&2
  exit 1
fi
# A test may end the server itself, to see what its clients do then.
export QUORVALIN_JACKD_PID=$jack
"$@"
status=$?
if ((status != 0)); then
  echo "== the program's log" >&2
  cat "$QUORVALIN_TEST_LOG_DIR"/*.log >&2 2>/dev/null
  echo "== the JACK server's output" >&2
  cat "$log" >&2
fi
exit $status

#!/usr/bin/env bash
# Runs a command beside a JACK dummy server of its own: a private server
# name, so that runs beside each other never meet, stopped by its pid.
set -uo pipefail
name=quorvalin-$$-$RANDOM
export JACK_DEFAULT_SERVER=$name JACK_NO_START_SERVER=1 JACK_NO_AUDIO_RESERVATION=1
# No PulseAudio here: a client must not spawn one of its own.
export PULSE_SERVER=unix:/nonexistent/quorvalin-no-pulse
log=$(mktemp)
# Synchronous: on a busy machine a late cycle then delays messages instead
# of dropping them between two clients.
jackd --no-realtime --sync -n "$name" -d dummy -r 48000 -p "${JACK_PERIOD:-256}" >"$log" 2>&1 &
jack=$!
# A test may end the server itself, to see what its clients do then.
export QUORVALIN_JACKD_PID=$jack
stop() {
  kill "$jack" 2>/dev/null
  wait "$jack" 2>/dev/null
  rm -f "$log"
}
trap stop EXIT
ready=
for _ in $(seq 100); do
  if jack_lsp >/dev/null 2>&1; then ready=1; break; fi
  sleep 0.05
done
if [[ -z $ready ]]; then
  echo "the JACK dummy server did not start:" >&2
  cat "$log" >&2
  exit 1
fi
"$@"

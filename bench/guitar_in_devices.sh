#!/usr/bin/env bash
# Guitar input on real software devices: the monitor's latency estimate at
# 128-frame buffers and the capture-to-event delay of played notes, both on
# a private PulseAudio null sink that the benchmark starts and stops itself.
set -euo pipefail
BUILD=${BUILD_DIR:-build}
TOOL=$BUILD/quorvalin-bench-devices
[[ -x $TOOL ]] || { echo "guitar_in devices bench: $TOOL missing; build first" >&2; exit 1; }
echo "== guitar input: devices"
"$TOOL" 2>/dev/null

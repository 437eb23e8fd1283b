#!/usr/bin/env bash
# A guitar take in the real window under Xvfb, from a PulseAudio null sink:
# exact notes and the delay from sound to tab, before and after the detection
# check.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD_DIR:-build}
node bench/guitar_take.mjs "$BUILD"

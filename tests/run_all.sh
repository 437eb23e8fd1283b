#!/usr/bin/env bash
# Every test of the project: host unit tests (CTest), page unit tests
# (Vitest), the page in Chromium, and the real program under Xvfb.
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
failed=()

step() {
  local name=$1; shift
  echo "== $name"
  if "$@"; then echo "-- $name: ok"; else echo "-- $name: FAILED"; failed+=("$name"); fi
}

step "host unit tests" ctest --test-dir "$BUILD" --output-on-failure -j"$(nproc)"
step "page unit tests" bash -c 'cd ui && npx vitest run'
step "page in the browser" node ui/e2e/run.mjs
step "program under Xvfb" node tests/e2e/run.mjs "$BUILD"

if ((${#failed[@]})); then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "all test groups passed"

#!/bin/sh
# The page's packages from the committed lock file, installed only when the
# lock file is newer than the installed tree (the build and `make deps`).
cd "$(dirname "$0")/../ui" || exit 1
[ node_modules/.package-lock.json -nt package-lock.json ] || exec npm ci --no-audit --no-fund

# Shared by the Node benchmarks: bundles a TypeScript bench beside
# node_modules, so that the engine resolves from there, and prints its path.
# Source it after `set -euo pipefail`, from inside ui/.
bundle_bench() {
  local name=$1 out="node_modules/.cache/quorvalin-bench"
  mkdir -p "$out"
  npx --no-install rolldown "bench/$name.bench.ts" --platform node --format esm \
    --external @coderline/alphatab --file "$out/$name.bench.mjs" --log-level warn >/dev/null
  echo "$out/$name.bench.mjs"
}

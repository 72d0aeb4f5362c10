#!/bin/bash
# Draws the project's CMake targets (libraries and programs, grouped by folder) as an SVG.
# Usage: tools/diagram/targets.sh [BUILD_DIR] [OUTPUT_SVG]
#   BUILD_DIR   a configured build tree (default: build)
#   OUTPUT_SVG  default: docs/images/architecture.svg
# Needs Graphviz's dot (`make diagram` installs it).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
out="${2:-$root/docs/images/architecture.svg}"

if ! command -v dot >/dev/null 2>&1; then
    echo "Graphviz's dot is missing: run 'make diagram' (it installs graphviz) or apt-get install graphviz." >&2
    exit 1
fi
if [ ! -f "$build/CMakeCache.txt" ]; then
    echo "$build is not a configured build tree: run cmake -S . -B $build first." >&2
    exit 1
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The file API tells which folder defines each target, so tests, benchmarks and imported
# libraries can be left out by where they live rather than by their names.
query="$build/.cmake/api/v1/query/client-email-diagram"
mkdir -p "$query"
touch "$query/codemodel-v2"

cmake --graphviz="$work/targets.dot" "$build" >"$work/cmake.log" 2>&1 || { cat "$work/cmake.log" >&2; exit 1; }

python3 "$here/targets.py" "$work/targets.dot" "$build/.cmake/api/v1/reply" >"$work/project.dot"
mkdir -p "$(dirname "$out")"
dot -Tsvg -o "$out" "$work/project.dot"
echo "wrote $out"

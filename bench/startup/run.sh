#!/usr/bin/env bash
# Cold start of the program to its main window on a prepared home folder, with peak memory.
# Usage: bench/startup/run.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build}
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/.local/share/Tarnwick/Email"
printf '[ADD\\02]\r\nTEXT=bench@example.jp\r\n[ADD\\06]\r\nTEXT=bench\r\n' > "$home/.local/share/Tarnwick/Email/FKANSET.INI"
export HOME=$home XDG_DATA_HOME=$home/.local/share QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
for run in 1 2 3; do
    /usr/bin/time -f "run $run: wall %e s, peak memory %M KB" "$build/bench/startup/startup_bench"
done

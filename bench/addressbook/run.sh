#!/usr/bin/env bash
# The contacts page on a generated address book (default 100,000 contacts), then the cold start
# of the program on that same book.
# Usage: bench/addressbook/run.sh [BUILD_DIR] [CONTACTS]
set -euo pipefail
build=${1:-build}
count=${2:-100000}
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
folder=$home/.local/share/Tarnwick/Email
mkdir -p "$folder"
# A sender and (ASCII) group names, so that the program starts straight into its window.
{
    printf '[ADD\\02]\r\nTEXT=bench@example.jp\r\n[ADD\\06]\r\nTEXT=bench\r\n'
    for n in 01 02 03 04 05 06 07 08 09 10 11 12 13 14 15; do
        printf '[Group\\%s]\r\n%s=Group%s\r\n' "$n" "$([ "$n" = 01 ] && echo text || echo Text)" "$n"
    done
} > "$folder/FKANSET.INI"
export HOME=$home XDG_DATA_HOME=$home/.local/share QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
"$build/bench/addressbook/addressbook_bench" generate "$folder" "$count"
"$build/bench/addressbook/addressbook_bench" measure "$folder"
for run in 1 2 3; do
    /usr/bin/time -f "cold start run $run: wall %e s, peak memory %M KB" "$build/bench/startup/startup_bench"
done

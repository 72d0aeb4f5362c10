#!/usr/bin/env bash
# The contacts page on a generated address book (default 100,000 contacts), then the cold start
# of the program on that same book.
# Usage: bench/addressbook/run.sh [BUILD_DIR] [CONTACTS]
# BENCH_HOME=DIR keeps the generated book in DIR and uses it again on the next run of the same size
# (a book of 999,999 contacts takes a couple of minutes to generate).
set -euo pipefail
build=${1:-build}
count=${2:-100000}
if [ -n "${BENCH_HOME:-}" ]; then
    home=$BENCH_HOME
    mkdir -p "$home"
else
    home=$(mktemp -d)
    trap 'rm -rf "$home"' EXIT
fi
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
if [ "$(cat "$home/contacts" 2>/dev/null)" != "$count" ]; then
    rm -f "$folder"/EMDB.sqlite*
    "$build/bench/addressbook/addressbook_bench" generate "$folder" "$count"
    echo "$count" > "$home/contacts"
fi
"$build/bench/addressbook/addressbook_bench" measure "$folder"
for run in 1 2 3; do
    /usr/bin/time -f "cold start run $run: wall %e s, peak memory %M KB" "$build/bench/startup/startup_bench"
done

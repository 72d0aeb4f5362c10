#!/bin/bash
# Runs one end-to-end scenario against the built program: a virtual X display, a private session
# bus with the accessibility bus on it, and a new home folder for the program.
# Usage: run.sh PROGRAM SCENARIO ARTEFACT_DIR
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
program="$1" scenario="$2" artefacts="$3"
mkdir -p "$artefacts"
export E2E_ARTEFACTS="$artefacts" E2E_PROGRAM="$program"
# A caller may name the (new, empty) home folder; it is removed at the end like a made one.
export E2E_HOME="${E2E_HOME:-$(mktemp -d)}"
work="$(mktemp -d)"
xvfb_pid=""
# The display is gone before the next run starts one, so a new run never finds a dying server.
trap '[ -n "$xvfb_pid" ] && { kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; }; rm -rf "$E2E_HOME" "$work"' EXIT

# The server picks a free display itself and names it once it accepts connections, so two runs
# on one machine never race for a number.
# -noreset: the server must not restart when the accessibility launcher, its first client, leaves.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3> "$work/display" 2> "$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
[ -s "$work/display" ] || { echo "the virtual display did not start:"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"

# Only the driver's own output matters; the buses are quiet.
dbus-run-session -- bash -c '
    /usr/libexec/at-spi-bus-launcher --launch-immediately 2>/dev/null &
    launcher=$!
    sleep 0.5
    /usr/bin/python3 "$0/scenarios.py" "$1"
    status=$?
    kill $launcher 2>/dev/null || true
    exit $status' "$here" "$scenario" 2> >(grep -v -e "fd limit" -e "XDG_RUNTIME_DIR" -e "Activating service" \
                                             -e "Successfully activated" -e "SpiRegistry" >&2)

#!/bin/bash
# Runs one end-to-end scenario against the built program: a virtual X display, a private session
# bus with the accessibility bus on it, and a new home folder for the program.
# Usage: run.sh PROGRAM SCENARIO ARTEFACT_DIR
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
program="$1" scenario="$2" artefacts="$3"
mkdir -p "$artefacts"
export E2E_ARTEFACTS="$artefacts" E2E_PROGRAM="$program"
# A caller may name the (new, empty) home folder; it is removed at the end like a made one
# (the run is not exec'd, so that this trap runs).
export E2E_HOME="${E2E_HOME:-$(mktemp -d)}"
trap 'rm -rf "$E2E_HOME"' EXIT
# Only the driver's own output matters; the display and the buses are quiet.
xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- bash -c '
    /usr/libexec/at-spi-bus-launcher --launch-immediately 2>/dev/null &
    launcher=$!
    sleep 0.5
    /usr/bin/python3 "$0/scenarios.py" "$1"
    status=$?
    kill $launcher 2>/dev/null || true
    exit $status' "$here" "$scenario" 2> >(grep -v -e "fd limit" -e "XDG_RUNTIME_DIR" -e "Activating service" \
                                             -e "Successfully activated" -e "SpiRegistry" >&2)

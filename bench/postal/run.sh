#!/usr/bin/env bash
# The address-to-postal-code lookup with 72,000 candidates, as a screen-reader user has it: the
# accessibility bus on (QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1). With Xvfb, the AT-SPI bus launcher and
# pyatspi present it runs on a virtual X display with a private session and accessibility bus and a
# listener that asks for a screen reader's events, so that Qt's AT-SPI bridge really sends them;
# otherwise it falls back to the offscreen platform, where Qt has no accessibility bridge (the
# program says which it got).
# Usage: bench/postal/run.sh [BUILD_DIR] [CANDIDATES]
set -euo pipefail
build=${1:-build}
count=${2:-72000}
bench=$(realpath "$build/bench/postal/postal_bench")
launcher=/usr/libexec/at-spi-bus-launcher
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
listener=$(dirname "$0")/listener.py
if command -v xvfb-run >/dev/null && command -v dbus-run-session >/dev/null && [ -x "$launcher" ] &&
    /usr/bin/python3 -c 'import pyatspi' 2>/dev/null; then
    exec dbus-run-session -- bash -c '
        "$1" --launch-immediately & launcher=$!
        sleep 1
        /usr/bin/python3 "$2" & listener=$!
        trap "kill $listener $launcher 2>/dev/null" EXIT
        sleep 1
        QT_QPA_PLATFORM=xcb xvfb-run -a "$3" "$4"' run "$launcher" "$listener" "$bench" "$count" 2>&1 |
        grep -v -e 'fd limit' -e 'Activating service' -e 'Successfully activated' -e 'SpiRegistry daemon'
    exit "${PIPESTATUS[0]}"
fi
QT_QPA_PLATFORM=offscreen "$bench" "$count"

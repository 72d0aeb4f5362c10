#!/bin/bash
# Re-makes the pictures of the user guide: the built program under a virtual display, one PNG per
# page into docs/images/ (or the folder given). Pages not built yet are skipped with a line.
# Usage: docs/screenshots.sh [PROGRAM] [FOLDER]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
program="$(realpath "${1:-$root/build/src/app/Email}")"
out="$(realpath -m "${2:-$root/docs/images}")"
[ -x "$program" ] || { echo "no program at $program: build it first (make build)" >&2; exit 2; }
mkdir -p "$out"
artefacts="$(mktemp -d)"
trap 'rm -rf "$artefacts"' EXIT
# Fixed language and zone so that the pictures do not depend on the machine.
EMAIL_SCREENSHOTS="$out" QT_LOGGING_RULES="qt.qpa.*=false" TZ=Asia/Tokyo \
    "$root/tests/e2e/run.sh" "$program" screenshots "$artefacts"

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
trap '[ -n "$(ls "$artefacts")" ] || rm -rf "$artefacts"' EXIT
# The data folder's path shows in a picture: a home of a fixed name keeps the pictures the same
# from run to run.
home=/tmp/email-guide
# Fixed language and zone so that the pictures do not depend on the machine. A second try covers a
# virtual display that another run took at the same moment.
for try in 1 2; do
    rm -rf "$home" && mkdir "$home" || home="$(mktemp -d)"
    if E2E_HOME="$home" EMAIL_SCREENSHOTS="$out" QT_LOGGING_RULES="qt.qpa.*=false" TZ=Asia/Tokyo \
        "$root/tests/e2e/run.sh" "$program" screenshots "$artefacts"; then
        rm -rf "$home"
        exit 0
    fi
    echo "screenshots: try $try failed (details in $artefacts)" >&2
done
rm -rf "$home"
exit 1

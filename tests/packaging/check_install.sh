#!/bin/bash
# Installs the built program into a temporary prefix, checks the menu entry and the AppStream
# metadata with their validators, starts the installed program far enough to reach its windows
# (and close it), checks that it wrote nothing beside itself, and builds the Debian package and has
# lintian check it.
# Usage: check_install.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build="$1" source="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

cmake --install "$build" --prefix "$prefix" > "$work/install.log"
for file in bin/Email bin/lzh bin/email-postal share/applications/jp.tarnwick.Email.desktop \
            share/metainfo/jp.tarnwick.Email.metainfo.xml share/icons/hicolor/scalable/apps/jp.tarnwick.Email.svg \
            share/icons/hicolor/256x256/apps/jp.tarnwick.Email.png; do
    [ -e "$prefix/$file" ] || { echo "not installed: $file"; exit 1; }
done
desktop-file-validate "$prefix/share/applications/jp.tarnwick.Email.desktop"
appstreamcli validate --no-net --pedantic "$prefix/share/metainfo/jp.tarnwick.Email.metainfo.xml" > "$work/as.log" ||
    { cat "$work/as.log"; exit 1; }

before="$(ls -A "$prefix/bin")"
"$source/tests/e2e/run.sh" "$prefix/bin/Email" start_and_close "$build/e2e-installed"
after="$(ls -A "$prefix/bin")"
[ "$before" = "$after" ] || { echo "the installed program wrote beside itself:"; diff <(echo "$before") <(echo "$after"); exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$work/package" > "$work/cpack.log" || { cat "$work/cpack.log"; exit 1; }
deb="$(ls "$work"/package/email_*.deb)"
depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
if echo "$depends" | tr ',' '\n' | grep -q -- '-dev\b'; then echo "a development package is a dependency"; exit 1; fi
for needed in libqt6widgets6 libcurl4 libzip4 libfreexl1 libqt6sql6-sqlite libqt6sql6-psql fonts-noto-cjk fonts-morisawa-bizud-gothic; do
    echo "$depends" | grep -q "$needed" || { echo "missing dependency: $needed"; exit 1; }
done
contents="$(dpkg-deb -c "$deb")"
for file in ./usr/bin/Email ./usr/share/applications/jp.tarnwick.Email.desktop \
            ./usr/share/doc/email/copyright ./usr/share/doc/email/changelog.gz; do
    grep -qF " $file" <<< "$contents" || { echo "not in the package: $file"; exit 1; }
done
# Debian's own package checker: no error; its warnings are printed for the reader.
lintian --fail-on error --no-tag-display-limit "$deb" > "$work/lintian.log" 2>&1 ||
    { cat "$work/lintian.log"; echo "lintian reports errors on the package"; exit 1; }
grep -E '^[WIE]: ' "$work/lintian.log" || echo "lintian: nothing to report"
echo "install and package: 1 passed, 0 failed"

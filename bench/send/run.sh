#!/bin/sh
# The whole bulk run of the send page against the transport benchmark's peer (STARTTLS + AUTH PLAIN,
# 2 KB Japanese body): first the transport alone in one session, then the send page's run on the
# same number of contacts in one group, then the run on four times as many (memory flat?).
# Uses the already built build/bench/smtp/smtp_bench and build/bench/send/send_bench.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build}
count=${COUNT:-1000}
for exe in "$build/bench/smtp/smtp_bench" "$build/bench/send/send_bench"; do
    [ -x "$exe" ] || { echo "build first: cmake --build build --target smtp_bench send_bench" >&2; exit 1; }
done

work=$(mktemp -d)
peer=
cleanup() {
    [ -n "$peer" ] && kill "$peer" 2>/dev/null && wait "$peer" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$work/key.pem" \
    -out "$work/cert.pem" -days 2 -subj "/CN=localhost" -addext "subjectAltName=DNS:localhost" 2>/dev/null
SMTP_BENCH_PASSWORD=$(od -An -tx1 -N12 /dev/urandom | tr -d ' \n')
export SMTP_BENCH_PASSWORD
/usr/bin/python3 "$root/tests/peers/smtp_peer.py" --discard --cert "$work/cert.pem" --key "$work/key.pem" \
    --user bench --password "$SMTP_BENCH_PASSWORD" >"$work/ready" &
peer=$!
i=0
until grep -q READY "$work/ready" 2>/dev/null; do
    i=$((i + 1)); [ $i -lt 100 ] || { echo "peer did not start" >&2; exit 1; }; sleep 0.1
done
port=$(awk '/READY/ {print $2}' "$work/ready")

"$build/bench/smtp/smtp_bench" --port "$port" --ca "$work/cert.pem" --count "$count" --mode session
"$build/bench/send/send_bench" --port "$port" --ca "$work/cert.pem" --count "$count"
# The transport once more, now that the peer has warmed up as it had for the run.
"$build/bench/smtp/smtp_bench" --port "$port" --ca "$work/cert.pem" --count "$count" --mode session
"$build/bench/send/send_bench" --port "$port" --ca "$work/cert.pem" --count "$((count * 4))"

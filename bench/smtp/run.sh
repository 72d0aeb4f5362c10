#!/bin/sh
# Mail throughput on loopback: STARTTLS + AUTH PLAIN against the aiosmtpd peer, 1,000 messages with
# a 2 KB Japanese body, one session per message vs one session for the run vs Python smtplib.
# Uses the already built build/bench/smtp/smtp_bench (BUILD_DIR overrides build/, COUNT the count).
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build}
bench=$build/bench/smtp/smtp_bench
count=${COUNT:-1000}
[ -x "$bench" ] || { echo "build first: cmake --build build --target smtp_bench" >&2; exit 1; }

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

"$bench" --port "$port" --ca "$work/cert.pem" --count "$count" --mode per-message
"$bench" --port "$port" --ca "$work/cert.pem" --count "$count" --mode session
/usr/bin/python3 "$root/bench/smtp/smtplib_client.py" --port "$port" --ca "$work/cert.pem" --count "$count"

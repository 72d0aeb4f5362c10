#!/bin/sh
# FTP throughput on loopback: one 200 MB file uploaded and downloaded by the program's jobs and by
# curl against the same pyftpdlib peer in the same run (plain FTP, then explicit FTPS).
# Each tool runs ROUNDS times (default 3), in alternating order; the summary gives each one's best
# round, as the machine's other load only ever slows a round down.
# Uses the already built build/bench/ftp/ftp_bench (BUILD_DIR overrides build/, SIZE_MB the size).
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build}
bench=$build/bench/ftp/ftp_bench
size=${SIZE_MB:-200}
rounds=${ROUNDS:-3}
[ -x "$bench" ] || { echo "build first: cmake --build build --target ftp_bench" >&2; exit 1; }

work=$(mktemp -d)
peer=
stop_peer() {
    if [ -n "$peer" ]; then kill "$peer" 2>/dev/null || true; wait "$peer" 2>/dev/null || true; fi
    peer=
}
cleanup() { stop_peer; rm -rf "$work"; }
trap cleanup EXIT INT TERM

openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$work/key.pem" \
    -out "$work/cert.pem" -days 2 -subj "/CN=localhost" -addext "subjectAltName=DNS:localhost" 2>/dev/null
FTP_BENCH_PASSWORD=$(od -An -tx1 -N12 /dev/urandom | tr -d ' \n')
export FTP_BENCH_PASSWORD
mkdir -p "$work/root/email" "$work/root/curl" "$work/local" "$work/down-email" "$work/down-curl"
head -c "$((size * 1024 * 1024))" /dev/urandom >"$work/local/big.bin"

start_peer() {
    /usr/bin/python3 "$root/tests/peers/ftp_peer.py" --root "$work/root" --user bench \
        --password "$FTP_BENCH_PASSWORD" "$@" >"$work/ready" &
    peer=$!
    i=0
    until grep -q READY "$work/ready" 2>/dev/null; do
        i=$((i + 1)); [ $i -lt 100 ] || { echo "peer did not start" >&2; exit 1; }; sleep 0.1
    done
    port=$(awk '/READY/ {print $2}' "$work/ready")
}

curl_pair() { # $1: extra curl options
    # The password goes through a netrc file, not the command line.
    printf 'machine localhost login bench password %s\n' "$FTP_BENCH_PASSWORD" >"$work/netrc"
    up=$(curl -s -4 --netrc-file "$work/netrc" $1 -T "$work/local/big.bin" -w '%{speed_upload}' \
        "ftp://localhost:$port/curl/big.bin")
    down=$(curl -s -4 --netrc-file "$work/netrc" $1 -o "$work/down-curl/big.bin" -w '%{speed_download}' \
        "ftp://localhost:$port/curl/big.bin")
    awk -v u="$up" -v d="$down" 'BEGIN { printf "curl    upload   %7.1f MB/s\ncurl    download %7.1f MB/s\n", u/1048576, d/1048576 }'
}

for mode in plain tls; do
    if [ "$mode" = tls ]; then
        start_peer --tls "$work/cert.pem" "$work/key.pem"
        echo "== explicit FTPS, $size MB"
        extra="--ssl-reqd --cacert $work/cert.pem"
        ca="--ca $work/cert.pem"
    else
        start_peer
        echo "== plain FTP, $size MB"
        extra=""
        ca=""
    fi
    : >"$work/results"
    round=0
    while [ $round -lt "$rounds" ]; do
        round=$((round + 1))
        echo "-- round $round"
        if [ $((round % 2)) = 1 ]; then
            "$bench" --port "$port" $ca --file "$work/local/big.bin" --target /email/ --down "$work/down-email" | tee -a "$work/results"
            curl_pair "$extra" | tee -a "$work/results"
        else
            curl_pair "$extra" | tee -a "$work/results"
            "$bench" --port "$port" $ca --file "$work/local/big.bin" --target /email/ --down "$work/down-email" | tee -a "$work/results"
        fi
        cmp -s "$work/local/big.bin" "$work/down-email/big.bin" || { echo "downloaded file differs" >&2; exit 1; }
        rm -f "$work/down-email/big.bin" "$work/down-curl/big.bin" "$work/root/email/big.bin" "$work/root/curl/big.bin"
    done
    awk -v mode="$mode" '$3 == "MB/s" || $4 == "MB/s" {
            key = $1 " " $2; v = $3 + 0; if (v > best[key]) best[key] = v }
        END { printf "best of rounds (%s): email up %.1f, curl up %.1f -> %.2fx; email down %.1f, curl down %.1f -> %.2fx\n",
              mode, best["email upload"], best["curl upload"], best["email upload"] / best["curl upload"],
              best["email download"], best["curl download"], best["email download"] / best["curl download"] }' "$work/results"
    stop_peer
done

# Click to done for a 50 MiB file: the upload job (connect, log in, enter the folder, store) beside
# curl's whole run for the same file on the same peer, best of ROUNDS each.
start_peer
head -c "$((50 * 1024 * 1024))" /dev/urandom >"$work/local/mid.bin"
printf 'machine localhost login bench password %s\n' "$FTP_BENCH_PASSWORD" >"$work/netrc"
: >"$work/click"
round=0
while [ $round -lt "$rounds" ]; do
    round=$((round + 1))
    "$bench" --port "$port" --file "$work/local/mid.bin" --target /email/ --down "$work/down-email" |
        awk '/email   upload/ { gsub(/[()s]/, "", $5); print "email", $5 }' >>"$work/click"
    curl -s -4 --netrc-file "$work/netrc" -T "$work/local/mid.bin" -w 'curl %{time_total}\n' \
        "ftp://localhost:$port/curl/mid.bin" >>"$work/click"
    rm -f "$work/down-email/mid.bin" "$work/root/email/mid.bin" "$work/root/curl/mid.bin"
done
awk '{ if (!($1 in best) || $2 < best[$1]) best[$1] = $2 }
     END { printf "50 MiB upload, click to done (best of rounds): email %.3f s, curl %.3f s\n", best["email"], best["curl"] }' "$work/click"
stop_peer

# Twenty small downloads in one session after a listing: each data connection after the first must
# open as fast as the first. curl downloads the same twenty over one connection in one command.
start_peer
mkdir -p "$work/root/many"
i=0
while [ $i -lt 20 ]; do head -c 4096 /dev/urandom >"$work/root/many/f$i.bin"; i=$((i + 1)); done
urls="ftp://localhost:$port/many/"
i=0
while [ $i -lt 20 ]; do urls="$urls ftp://localhost:$port/many/f$i.bin"; i=$((i + 1)); done
: >"$work/many"
round=0
while [ $round -lt "$rounds" ]; do
    round=$((round + 1))
    "$bench" --port "$port" --many /many/ | awk '/email   many/ { print "email", $8 }' >>"$work/many"
    # shellcheck disable=SC2086
    curl -s -4 --netrc-file "$work/netrc" -w '%{time_total}\n' $urls -o /dev/null \
        $(for _ in $(seq 20); do printf ' -o /dev/null'; done) | awk '{ t += $1 } END { print "curl", t }' >>"$work/many"
done
awk '{ if (!($1 in best) || $2 < best[$1]) best[$1] = $2 }
     END { printf "listing + 20 small downloads in one session (best of rounds): email %.3f s, curl %.3f s (curl includes its login)\n", best["email"], best["curl"] }' "$work/many"
stop_peer

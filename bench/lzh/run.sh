#!/usr/bin/env bash
# Packs and unpacks a fixed ~55 MB mixed corpus with our lzh, jlha (default method), lhasa (unpacking only)
# and gzip -6, and prints sizes and speeds.
# usage: bench/lzh/run.sh [path/to/lzh]   (default: build/tools/lzh/lzh)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
lzh="$(realpath "${1:-$root/build/tools/lzh/lzh}")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 "$here/make_corpus.py" "$work/corpus"
corpus_bytes=$(du -sb "$work/corpus" | cut -f1)
cat "$work"/corpus/* > /dev/null # warm the page cache

now() { date +%s.%N; }
speed() { awk -v b="$corpus_bytes" -v t="$1" 'BEGIN { printf "%8.1f MB/s", b / 1e6 / t }'; }
ratio() { awk -v a="$1" -v b="$corpus_bytes" 'BEGIN { printf "%6.2f%%", 100 * a / b }'; }
row() { printf "%-22s %11d bytes %s  %s  (%.2f s)\n" "$1" "$2" "$(ratio "$2")" "$(speed "$3")" "$3"; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { print b - a }'; }

echo "corpus: $corpus_bytes bytes in $(ls "$work/corpus" | wc -l) files"

t0=$(now); "$lzh" u -a1 "$work/ours.lzh" "$work/corpus" > /dev/null; t1=$(now)
ours_pack=$(elapsed "$t0" "$t1"); ours_size=$(stat -c %s "$work/ours.lzh")
row "ours pack (lh5)" "$ours_size" "$ours_pack"

t0=$(now); (cd "$work/corpus" && jlha c "$work/jlha.lzh" * > /dev/null); t1=$(now)
jlha_pack=$(elapsed "$t0" "$t1"); jlha_size=$(stat -c %s "$work/jlha.lzh")
row "jlha pack (default)" "$jlha_size" "$jlha_pack"

t0=$(now); tar -C "$work" -cf - corpus | gzip -6 > "$work/corpus.tar.gz"; t1=$(now)
gzip_pack=$(elapsed "$t0" "$t1"); gzip_size=$(stat -c %s "$work/corpus.tar.gz")
row "gzip -6 pack" "$gzip_size" "$gzip_pack"

mkdir "$work/out-ours" "$work/out-lha" "$work/out-gzip"
t0=$(now); "$lzh" x "$work/ours.lzh" "$work/out-ours"; t1=$(now)
ours_unpack=$(elapsed "$t0" "$t1")
row "ours unpack" "$ours_size" "$ours_unpack"

t0=$(now); (cd "$work/out-lha" && lhasa xq "$work/ours.lzh"); t1=$(now)
lha_unpack=$(elapsed "$t0" "$t1")
row "lha unpack (ours.lzh)" "$ours_size" "$lha_unpack"

t0=$(now); gzip -dc "$work/corpus.tar.gz" | tar -C "$work/out-gzip" -xf -; t1=$(now)
gzip_unpack=$(elapsed "$t0" "$t1")
row "gzip -d unpack" "$gzip_size" "$gzip_unpack"

diff -r "$work/corpus" "$work/out-ours" > /dev/null && diff -r "$work/corpus" "$work/out-lha" > /dev/null \
    && echo "round trips: identical" || { echo "round trips: DIFFERENT"; exit 1; }

# Packed bytes per file class (name up to its digits), read from both archives' headers.
echo "per class (packed bytes of the entries):"
per_class() { "$lzh" l "$1" | awk -F'\t' '{ c = $1; sub(/[0-9]*\..*$/, "", c); s[c] += $3 } END { for (c in s) print c, s[c] }' | sort; }
join <(per_class "$work/ours.lzh") <(per_class "$work/jlha.lzh") | awk '{
    printf "  %-10s ours %10d  jlha %10d  %.4fx (goal <= 1.01)\n", $1, $2, $3, $2 / $3
    if ($2 > 1.01 * $3) worse = 1
} END { if (worse) print "  some class is above the goal" }'

awk -v o="$ours_size" -v j="$jlha_size" -v op="$ours_pack" -v jp="$jlha_pack" -v gp="$gzip_pack" \
    -v ou="$ours_unpack" -v lu="$lha_unpack" 'BEGIN {
    printf "size vs jlha: %.3fx (goal <= 1.01)\n", o / j
    printf "pack speed vs jlha: %.2fx (goal >= 2), vs gzip -6: %.2fx (goal >= 0.5)\n", jp / op, gp / op
    printf "unpack speed vs lha: %.2fx (goal >= 1)\n", lu / ou
}'

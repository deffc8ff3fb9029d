#!/usr/bin/env bash
# The updater's image digest (SHA-256 through libcrypto, a memory-mapped window at a time)
# against sha256sum on the same file, both reading it from the page cache, in alternating
# rounds. Prints each run's time,
# throughput and peak resident memory, the throughput ratio (ours / sha256sum) and the machine's
# load. A second, smaller file shows whether our peak memory grows with the file.
#
# usage: tools/bench/digest-bench.sh [BUILD_DIR]      (default: build)
# environment: SIZE_MIB (default 1024), SMALL_MIB (default 64), ROUNDS (default 3), BENCH_DIR
# (where the files go, default /tmp; needs SIZE_MIB + SMALL_MIB free).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
bench=$build/tools/bench/digest_bench
cmake --build "$build" --target digest_bench >/dev/null  # not part of the default build
size_mib=${SIZE_MIB:-1024}
small_mib=${SMALL_MIB:-64}
rounds=${ROUNDS:-3}
work=$(mktemp -d "${BENCH_DIR:-/tmp}/vornic-digest-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

make_file() {  # make_file PATH MIB: pseudo-random bytes (AES-CTR of zeros)
    { openssl enc -aes-128-ctr -nosalt -pass pass:vornic-bench -pbkdf2 </dev/zero 2>/dev/null ||
        true; } | head -c $(($2 << 20)) >"$1"
    [[ $(stat -c %s "$1") -eq $(($2 << 20)) ]]
}
make_file "$work/image.dmg" "$size_mib"
make_file "$work/small.dmg" "$small_mib"
cat "$work/image.dmg" "$work/small.dmg" >/dev/null  # both read from the page cache

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs)"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 min); nice: $(nice)"
echo "file: $size_mib MiB, $rounds rounds"

ours_best=0
theirs_best=0
for round in $(seq "$rounds"); do
    out=$("$bench" "$work/image.dmg")
    ours_digest=$(awk '/^digest/ {print $2}' <<<"$out")
    ours_rate=$(awk '/^MiB\/s/ {print $2}' <<<"$out")
    ours_rss=$(awk '/^peak_rss_kib / {print $2}' <<<"$out")
    ours_idle=$(awk '/^peak_rss_kib_before/ {print $2}' <<<"$out")
    theirs=$( { /usr/bin/time -f '%e %M' sha256sum "$work/image.dmg" >"$work/sum"; } 2>&1 )
    theirs_digest=$(cut -d' ' -f1 "$work/sum")
    read -r theirs_seconds theirs_rss <<<"$theirs"
    theirs_rate=$(awk -v m="$size_mib" -v s="$theirs_seconds" 'BEGIN {printf "%.1f", m / s}')
    [[ "$ours_digest" == "$theirs_digest" ]] || { echo "digests differ" >&2; exit 1; }
    echo "round $round: ours $ours_rate MiB/s, peak RSS $ours_rss KiB ($ours_idle KiB before" \
        "hashing); sha256sum $theirs_rate MiB/s, peak RSS $theirs_rss KiB"
    ours_best=$(awk -v a="$ours_best" -v b="$ours_rate" 'BEGIN {print (b > a ? b : a)}')
    theirs_best=$(awk -v a="$theirs_best" -v b="$theirs_rate" 'BEGIN {print (b > a ? b : a)}')
done
small=$("$bench" "$work/small.dmg")
echo "ours on $small_mib MiB: peak RSS $(awk '/^peak_rss_kib / {print $2}' <<<"$small") KiB"
echo "best: ours $ours_best MiB/s, sha256sum $theirs_best MiB/s, ratio" \
    "$(awk -v a="$ours_best" -v b="$theirs_best" 'BEGIN {printf "%.2f", a / b}')"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

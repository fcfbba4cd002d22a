#!/bin/sh
# The client's signed balance request against ccxt's, in turns: ROUNDS rounds (5 unless given), each
# one run of the client's benchmark then one of ccxt's, both pinned to CPU (7 unless given), so a
# change of the machine's load weighs on both sides alike; then per row the medians and the median
# and range of the rounds' ratios. With INSTRUCTIONS=1, also each side's instructions per request
# under callgrind (the difference of a run of COUNT requests and a run of none, over COUNT; ROWS
# names the rows, all six unless given).
# The load average is printed before and after. ccxt is installed into a temporary folder (or
# CCXT_DIR when given and already holding it); nothing lands in the repository.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
rounds=${ROUNDS:-5}
cpu=${CPU:-7}
count=${COUNT:-1000}
# An existing benchmark tree keeps its own settings (a GUI build serves as well).
if [ -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -DVANTOREL_BENCH=ON >/dev/null
else
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTOREL_BENCH=ON -DVANTOREL_GUI=OFF >/dev/null
fi
cmake --build "$build" --target exchanges_sign_bench >/dev/null
bench="$build/bench/exchanges_sign/exchanges_sign_bench"
work=$(mktemp -d)
if [ -z "${CCXT_DIR:-}" ]; then
    CCXT_DIR="$work/ccxt"
    mkdir -p "$CCXT_DIR"
fi
trap 'rm -rf "$work"' EXIT
if [ ! -d "$CCXT_DIR/node_modules/ccxt" ]; then
    (cd "$CCXT_DIR" && npm init -y >/dev/null && npm install --no-audit --no-fund ccxt >/dev/null 2>&1)
fi
export CCXT_DIR

echo "load before: $(uptime)"
i=1
while [ "$i" -le "$rounds" ]; do
    taskset -c "$cpu" "$bench" --benchmark_filter='SignAndRead|SignOnly' --benchmark_min_time=0.3 \
        --benchmark_out="$work/client_$i.json" --benchmark_out_format=json >/dev/null 2>&1
    CCXT_RUNS=3 CCXT_OUT="$work/ccxt_$i.json" taskset -c "$cpu" node "$here/ccxt_compare.js" >/dev/null
    i=$((i + 1))
done
echo "load after:  $(uptime)"
node "$here/ccxt_compare.js" summary "$work" "$rounds"

[ "${INSTRUCTIONS:-0}" = 1 ] || exit 0
# Total instructions of a command under callgrind (every thread).
instructions() {
    out="$work/callgrind.out"
    taskset -c "$cpu" valgrind --tool=callgrind --callgrind-out-file="$out" "$@" >/dev/null 2>&1
    sed -n 's/^summary: *//p' "$out" | head -n 1
}
echo
echo "instructions per request (callgrind, $count requests):"
printf '%-32s %10s %10s %s\n' "client row" client ccxt "ccxt / client"
for row in ${ROWS:-BM_Huobi_SignAndRead/sample BM_Huobi_SignAndRead/full_300 BM_Binance_SignAndRead/sample \
    BM_Binance_SignAndRead/full_300 BM_Huobi_SignOnly BM_Binance_SignOnly}; do
    c1=$(instructions "$bench" "--count=$row" "$count")
    c0=$(instructions "$bench" "--count=$row" 0)
    n1=$(instructions --smc-check=all-non-file node "$here/ccxt_compare.js" count "$row" "$count")
    n0=$(instructions --smc-check=all-non-file node "$here/ccxt_compare.js" count "$row" 0)
    echo "$row $c1 $c0 $n1 $n0 $count" | awk '{ c = ($2 - $3) / $6; n = ($4 - $5) / $6;
        printf "%-32s %10.0f %10.0f %8.2fx\n", $1, c, n, n / c }'
done

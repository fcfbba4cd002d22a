#!/bin/sh
# Runs the client's benchmark and the ccxt comparison in one go, then prints each client row beside
# its ccxt figure with the ratio. ccxt is installed into a temporary folder (or CCXT_DIR when given
# and already holding it); nothing lands in the repository.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
# An existing benchmark tree keeps its own settings (a GUI build serves as well).
if [ -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -DVANTOREL_BENCH=ON >/dev/null
else
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTOREL_BENCH=ON -DVANTOREL_GUI=OFF >/dev/null
fi
cmake --build "$build" --target exchanges_sign_bench >/dev/null
if [ -z "${CCXT_DIR:-}" ]; then
    CCXT_DIR=$(mktemp -d)
    trap 'rm -rf "$CCXT_DIR"' EXIT
fi
if [ ! -d "$CCXT_DIR/node_modules/ccxt" ]; then
    (cd "$CCXT_DIR" && npm init -y >/dev/null && npm install --no-audit --no-fund ccxt >/dev/null 2>&1)
fi
report=$(mktemp)
"$build/bench/exchanges_sign/exchanges_sign_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_out="$report" --benchmark_out_format=json
CCXT_DIR=$CCXT_DIR CLIENT_JSON=$report node "$here/ccxt_compare.js"
rm -f "$report"

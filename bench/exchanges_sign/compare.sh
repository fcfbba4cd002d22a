#!/bin/sh
# Runs the client's benchmark and the ccxt comparison in one go. ccxt is installed into a temporary
# folder (or CCXT_DIR when given and already holding it); nothing lands in the repository.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTOREL_BENCH=ON -DVANTOREL_GUI=OFF >/dev/null
cmake --build "$build" --target exchanges_sign_bench >/dev/null
if [ -z "${CCXT_DIR:-}" ]; then
    CCXT_DIR=$(mktemp -d)
    trap 'rm -rf "$CCXT_DIR"' EXIT
fi
if [ ! -d "$CCXT_DIR/node_modules/ccxt" ]; then
    (cd "$CCXT_DIR" && npm init -y >/dev/null && npm install --no-audit --no-fund ccxt >/dev/null 2>&1)
fi
"$build/bench/exchanges_sign/exchanges_sign_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
CCXT_DIR=$CCXT_DIR node "$here/ccxt_compare.js"

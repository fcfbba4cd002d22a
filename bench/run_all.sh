#!/bin/sh
# Runs every benchmark of a build without the GUI one after the other, each pinned to one CPU, with
# the load average before and after each: the figures of "Against the floors" in README.md come
# from one such run. The GUI ones (startup/, charts/, engine_ui/) need a GUI build and are run by
# hand as their READMEs say.
#
#   bench/run_all.sh [CPU] > figures.txt      (CPU 5 unless given; BUILD_DIR: build-bench)
set -u
here=$(cd "$(dirname "$0")" && pwd)
build=${BUILD_DIR:-$here/../build-bench}
cpu=${1:-5}
run() {
    echo "=== $* (CPU $cpu)"
    echo "load before: $(uptime)"
    taskset -c "$cpu" "$@" 2>&1
    echo "load after:  $(uptime)"
}
b="$build/bench"
run "$b/engine/engine_step_bench"
run "$b/engine/order_records_bench" --benchmark_repetitions=5 --benchmark_min_time=3 \
    --benchmark_report_aggregates_only=true
run "$b/engine/engine_pass_bench"
run "$b/engine/due_at_one_price_bench"
run "$b/http/http_bench"
run "$b/data/data_bench"
run "$b/exchanges_monitor/exchanges_monitor_bench"
run "$b/error_log/error_log_bench"
run "$b/updater/updater_inventory_bench"
# The updater's download runs on two CPUs (its README).
echo "=== updater_update_bench (CPUs $cpu and the next)"
echo "load before: $(uptime)"
taskset -c "$cpu,$((cpu + 1))" "$b/updater/updater_update_bench" 2>&1
echo "load after:  $(uptime)"
echo "=== exchanges_sign/compare.sh (CPU $cpu)"
CPU=$cpu INSTRUCTIONS=${INSTRUCTIONS:-1} BUILD_DIR=$build sh "$here/exchanges_sign/compare.sh" 2>&1

#!/bin/sh
# Runs every benchmark of a build one after the other, each pinned to one CPU, with the load average
# before and after each, then the instruction counts the READMEs quote (callgrind): the figures of
# "Against the floors" in README.md and of the folders' READMEs come from one such run. The GUI
# ones (startup/, charts/, engine_ui/) run when the build has them (a build with the GUI, the
# default), the chart under its own Xvfb server.
#
#   bench/run_all.sh [CPU] > figures.txt      (CPU 5 unless given; BUILD_DIR: build-bench)
#
# INSTRUCTIONS=0 leaves out the callgrind counts (they take some ten minutes more); GUI=0 the GUI
# benchmarks; SIGN=0 the signing comparison (it installs ccxt from npm into a temporary folder).
set -u
here=$(cd "$(dirname "$0")" && pwd)
build=${BUILD_DIR:-$here/../build-bench}
cpu=${1:-5}
b="$build/bench"
load() { cut -d ' ' -f 1-3 /proc/loadavg; }
run() {
    echo "=== $* (CPU $cpu)"
    echo "load before: $(load)"
    taskset -c "$cpu" "$@" 2>&1
    echo "load after:  $(load)"
}
# The instruction counts of a benchmark's labelled stretches (bench/callgrind_regions.sh).
count() {
    echo "=== instructions: $* (callgrind, CPU $cpu)"
    echo "load before: $(load)"
    taskset -c "$cpu" sh "$here/callgrind_regions.sh" "$@" 2>&1
    echo "load after:  $(load)"
}
exists() { [ -x "$1" ] || { echo "=== $1: not built, left out"; return 1; }; }

echo "run_all.sh: $(date '+%Y-%m-%d %H:%M:%S'), $(nproc) CPUs ($(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)), build $build ($(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$build/CMakeCache.txt" 2>/dev/null))"
echo "git: $(git -C "$here/.." log -1 --format='%h %s' 2>/dev/null)"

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
echo "load before: $(load)"
taskset -c "$cpu,$((cpu + 1))" "$b/updater/updater_update_bench" 2>&1
echo "load after:  $(load)"
if [ "${SIGN:-1}" = 1 ]; then
    echo "=== exchanges_sign/compare.sh (CPU $cpu)"
    CPU=$cpu INSTRUCTIONS=${INSTRUCTIONS:-1} BUILD_DIR=$build sh "$here/exchanges_sign/compare.sh" 2>&1
fi

if [ "${GUI:-1}" = 1 ]; then
    if exists "$b/startup/startup_process_bench"; then
        # Offscreen and under an Xvfb server of its own; the in-process one offscreen.
        run "$b/startup/startup_process_bench"
        run "$b/startup/startup_bench"
    fi
    # Offscreen; some 3.5 minutes.
    if exists "$b/engine_ui/engine_ui_bench"; then run "$b/engine_ui/engine_ui_bench"; fi
    if exists "$b/charts/chart_open_bench"; then
        echo "=== chart_open_bench (CPUs $cpu and the next, Xvfb)"
        echo "load before: $(load)"
        QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x800x24" \
            taskset -c "$cpu,$((cpu + 1))" "$b/charts/chart_open_bench" 2>&1
        echo "load after:  $(load)"
    fi
fi

if [ "${INSTRUCTIONS:-1}" = 1 ]; then
    if ! command -v valgrind >/dev/null; then
        echo "=== instructions: valgrind is not installed, left out"
        exit 0
    fi
    # Per row: the client's instructions per task (row) and its floor's, and their ratio; only the
    # calling thread's (the fake exchange's threads are in neither side).
    count "$b/engine/engine_pass_bench" --benchmark_filter='BM_PassEndWrite'
    count "$b/engine/engine_pass_bench" --benchmark_filter='BM_PassWithoutAnOrder/.*/0|BM_PassOf50TasksNewLow/0'
    count "$b/engine/engine_pass_bench" --benchmark_filter='BM_PassOfTasksInFlight'
fi

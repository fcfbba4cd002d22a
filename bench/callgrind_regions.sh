#!/bin/sh
# Runs one benchmark program under callgrind, counting only the stretches it labels
# (bench/engine/counted_region.h), and prints per row and side the instructions per unit (task or
# row) and, where a row has both, the client's side over its floor's.
#
#   bench/callgrind_regions.sh PROGRAM [benchmark arguments, e.g. --benchmark_filter=...]
set -eu
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ! valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$work/cg" "$@" \
    >"$work/log" 2>&1; then
    echo "callgrind_regions.sh: the run failed:" >&2
    tail -n 20 "$work/log" >&2
    exit 1
fi
for f in "$work"/cg.*; do
    label=$(sed -n 's/^desc: Trigger: Client Request: //p' "$f")
    [ -n "$label" ] && printf '%s\t%s\n' "$label" "$(sed -n 's/^summary: *//p' "$f" | head -n 1)"
done |
    awk -F '\t' '{
        split($1, label, " per=")
        side = label[1]; sum[side] += $2; units[side] += label[2]; dumps[side]++
        row = side; sub(/:[^:]*$/, "", row); rows[row] = 1
    }
    END {
        for (side in sum)
            printf "%-56s %14.0f instructions per unit (%d stretches, %d units)\n", side,
                (units[side] > 0 ? sum[side] / units[side] : sum[side]), dumps[side], units[side]
        for (row in rows)
            if (units[row ":client"] > 0 && units[row ":floor"] > 0)
                printf "%-56s %14.3fx\n", row ":client/floor",
                    (sum[row ":client"] / units[row ":client"]) / (sum[row ":floor"] / units[row ":floor"])
    }' | sort

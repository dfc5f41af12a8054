#!/usr/bin/env bash
# Instructions per call of each pair operation and of its floor, counted by
# callgrind in PROGRAM (bench/instructions.cpp), which makes as many calls of
# each as it prints.
set -euo pipefail
if [ $# -ne 1 ]; then
    echo "usage: $0 PROGRAM" >&2
    exit 2
fi

count() {
    valgrind --tool=callgrind --callgrind-out-file=/dev/null --toggle-collect="*$2loop*" "$1" 2>&1 |
        sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}

calls=$("$1")
printf '%-10s %14s %14s %8s\n' operation 'instructions' 'floor' ratio
for operation in addvec:add_floor swapvec:swap_floor; do
    name=${operation%%:*}
    own=$(count "$1" "$name")
    floor=$(count "$1" "${operation##*:}")
    awk -v name="$name" -v own="$own" -v floor="$floor" -v calls="$calls" \
        'BEGIN { printf "%-10s %14.1f %14.1f %8.3f\n", name, own / calls, floor / calls, own / floor }'
done

#!/usr/bin/env bash
# Instructions per read of each lock kind, through the kind's own read() and
# written inline, counted by callgrind in PROGRAM (bench/kind_reads.cpp),
# which lists the kinds and makes as many reads in each loop as it prints.
set -euo pipefail
if [ $# -ne 1 ]; then
    echo "usage: $0 PROGRAM" >&2
    exit 2
fi

# The loops are templates on the kind's index: kind_loop<3ul>, or <3u> in a
# 32-bit build; the u after the digits keeps 1 from matching 10. A loop that
# callgrind never entered under its name counts nothing: stop there rather
# than print a ratio of nothing.
count() {
    local counted
    counted=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null --toggle-collect="*$3<$2u*" "$1" "$2" 2>&1 |
        sed -n 's/.*Collected : \([0-9]*\).*/\1/p')
    if [ -z "$counted" ] || [ "$counted" -eq 0 ]; then
        echo "$0: nothing counted in $3<$2>" >&2
        exit 1
    fi
    echo "$counted"
}

{
    read -r reads
    printf '%-20s %12s %12s %8s\n' kind 'through kind' inline ratio
    while IFS=$'\t' read -r index hasinline name; do
        own=$(count "$1" "$index" kind_loop)
        if [ "$hasinline" = 1 ]; then
            inline=$(count "$1" "$index" inline_loop)
        else
            inline=
        fi
        awk -v name="$name" -v own="$own" -v inline="$inline" -v reads="$reads" 'BEGIN {
            if (inline == "")
                printf "%-20s %12.1f %12s %8s\n", name, own / reads, "-", "-"
            else
                printf "%-20s %12.1f %12.1f %8.3f\n", name, own / reads, inline / reads, own / inline
        }'
    done
} < <("$1")

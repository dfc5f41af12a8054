#!/usr/bin/env bash
# What one whole run of the program costs beside a run of a program that does
# nothing: instructions executed (callgrind, all threads, the loader included)
# and peak resident memory (the least of five runs, as RSS varies a little).
set -euo pipefail
if [ $# -ne 2 ]; then
    echo "usage: $0 PROGRAM EMPTY-PROGRAM" >&2
    exit 2
fi

instructions() {
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1" 2>&1 >/dev/null |
        sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}

peakrss() {
    local least=
    for _ in 1 2 3 4 5; do
        local kib
        kib=$(/usr/bin/time -v "$1" 2>&1 >/dev/null | sed -n 's/.*Maximum resident set size (kbytes): //p')
        if [ -z "$least" ] || [ "$kib" -lt "$least" ]; then least=$kib; fi
    done
    echo "$least"
}

printf '%-8s %14s %16s\n' program instructions 'peak RSS (KiB)'
for program in "$1" "$2"; do
    printf '%-8s %14s %16s\n' "$(basename "$program")" "$(instructions "$program")" "$(peakrss "$program")"
done

#!/bin/sh
# What the profile costs a tight loop of read holds: hold_loop under the
# preload library on 1 and 4 threads, with RWKIND_PROFILE set and without,
# the four cases taken in turn in each of REPETITIONS rounds, so that a
# change in the machine's load falls on all of them; then each case's
# median, in holds a second.
#
#   overhead.sh LIBRARY HOLD_LOOP [REPETITIONS [HOLDS [own]]]
#
# Run it under taskset to keep it to the processors it may use.
set -eu
library=$1 loop=$2 repetitions=${3:-7} holds=${4:-2000000} own=${5:-}
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
for round in $(seq "$repetitions"); do
    for threads in 1 4; do
        for profile in off on; do
            named=
            if [ "$profile" = on ]; then
                named=$(mktemp -d -p "$folder")
            fi
            rate=$(LD_PRELOAD=$library RWKIND_PROFILE=$named "$loop" "$threads" "$holds" $own | cut -d' ' -f1)
            echo "$threads $profile $rate" >>"$folder/rates"
        done
    done
done
for threads in 1 4; do
    for profile in off on; do
        awk -v t="$threads" -v p="$profile" '$1 == t && $2 == p { print $3 }' "$folder/rates" | sort -n |
            awk -v t="$threads" -v p="$profile" '{ rate[NR] = $1 }
                END { m = NR % 2 ? rate[(NR + 1) / 2] : (rate[NR / 2] + rate[NR / 2 + 1]) / 2
                      printf "threads=%s profile=%s median=%.0f holds/s over %d runs\n", t, p, m, NR }'
    done
done

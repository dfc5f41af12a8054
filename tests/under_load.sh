#!/bin/sh
# Runs a command on a busy machine: pinned to two processors, each kept busy
# by two loops of its own beside it, as on a shared two-processor CI runner.
#   tests/under_load.sh COMMAND [ARGUMENT...]
# UNDERLOAD_CPUS picks the processors ("2,3"; "all" for every one this
# process may use; by default the first two) and UNDERLOAD_LOOPS the loops on
# each (2): UNDERLOAD_CPUS=all UNDERLOAD_LOOPS=1 is a machine whose every
# processor is taken by something else. The loops are killed however the
# command ends, and its status is the script's.
set -eu

if [ $# -eq 0 ]; then
    echo "usage: $0 COMMAND [ARGUMENT...]" >&2
    exit 2
fi

# The first two processors that this process may run on.
firsttwo() {
    found=
    count=0
    cpu=0
    while [ "$count" -lt 2 ] && [ "$cpu" -lt 4096 ]; do
        if taskset -c "$cpu" true 2>/dev/null; then
            found=${found:+$found,}$cpu
            count=$((count + 1))
        fi
        cpu=$((cpu + 1))
    done
    echo "$found"
}

# Every processor that this process may run on, from the kernel's list of
# ranges ("0-3,8").
every() {
    found=
    for part in $(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status | tr ',' ' '); do
        cpu=${part%-*}
        while [ "$cpu" -le "${part#*-}" ]; do
            found=${found:+$found,}$cpu
            cpu=$((cpu + 1))
        done
    done
    echo "$found"
}

case ${UNDERLOAD_CPUS:-} in
'') cpus=$(firsttwo) ;;
all) cpus=$(every) ;;
*) cpus=$UNDERLOAD_CPUS ;;
esac
loops=${UNDERLOAD_LOOPS:-2}

pids=
command=
stoploops() {
    for pid in $pids; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in $pids; do
        wait "$pid" 2>/dev/null || true
    done
    pids=
}
# On a signal the command is ended too, and the loops stop. The command runs
# in the background because a shell runs no trap until a foreground command
# ends, and waiting for it can be interrupted; there it ignores SIGINT, so it
# is sent SIGTERM whatever came.
stopall() {
    if [ -n "$command" ]; then
        kill -TERM "$command" 2>/dev/null || true
    fi
    exit "$1"
}
trap stoploops EXIT
trap 'stopall 129' HUP
trap 'stopall 130' INT
trap 'stopall 143' TERM

for cpu in $(echo "$cpus" | tr ',' ' '); do
    i=0
    while [ "$i" -lt "$loops" ]; do
        taskset -c "$cpu" sh -c 'while :; do :; done' &
        pids="$pids $!"
        i=$((i + 1))
    done
done
echo "underload: $loops busy loops on each of processors $cpus beside: $*" >&2

# Its standard input is the script's own, not the /dev/null that a command in
# the background gets: handed over on another descriptor.
exec 3<&0
taskset -c "$cpus" "$@" 0<&3 3<&- &
exec 3<&-
command=$!
status=0
wait "$command" || status=$?
exit "$status"

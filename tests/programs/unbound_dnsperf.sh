#!/usr/bin/env bash
# Serves a small local zone with unbound on 127.0.0.1 and drives it with
# dnsperf: a real server and a real client, neither of them ours. Checks that
# every query was answered, and answered rightly, then prints dnsperf's
# queries a second. With --preload, or started with LD_PRELOAD set, only
# unbound gets the library, with RWKIND and RWKIND_PROFILE as they are.
set -euo pipefail

# Started with a library preloaded, as crossover --program starts a program:
# again without it, handing it to unbound alone, so that neither this shell
# nor dnsperf runs under it or writes a profile of its own.
if [ -n "${LD_PRELOAD-}" ]; then
    exec env -u LD_PRELOAD "$BASH" "$0" --preload="$LD_PRELOAD" "$@"
fi

name=${0##*/}
usage="Usage: $name [OPTION]..."
unbound=unbound
dnsperf=dnsperf
threads=8
passes=1000
seconds=20
clients=8
preload=

refuse() {
    printf '%s: %s\nTry '\''%s --help'\'' for more information.\n' "$name" "$1" "$name" >&2
    exit 2
}
whole() {
    [[ $2 =~ ^[1-9][0-9]{0,5}$ ]] || refuse "invalid $1: '$2'"
}
for argument in "$@"; do
    case $argument in
    --help)
        cat <<EOF
$usage
Serve a local zone with unbound on 127.0.0.1 and query it with dnsperf.

  --unbound=PATH   the server (unbound)
  --dnsperf=PATH   the client (dnsperf)
  --preload=LIB    load LIB into unbound alone (else LD_PRELOAD, if set)
  --threads=N      unbound's threads (8)
  --passes=N       how many times dnsperf sends its 10 queries (1000)
  --seconds=N      the most dnsperf runs, in seconds (20)
  --clients=N      dnsperf's clients (8)
      --help       display this help and exit

Prints dnsperf's "Queries per second" line. Exit status: 0 every query
answered rightly, 1 not, 2 a bad argument.
EOF
        exit 0
        ;;
    --unbound=*) unbound=${argument#*=} ;;
    --dnsperf=*) dnsperf=${argument#*=} ;;
    --preload=*) preload=${argument#*=} ;;
    --threads=*) threads=${argument#*=} && whole "number of threads" "$threads" ;;
    --passes=*) passes=${argument#*=} && whole "number of passes" "$passes" ;;
    --seconds=*) seconds=${argument#*=} && whole "number of seconds" "$seconds" ;;
    --clients=*) clients=${argument#*=} && whole "number of clients" "$clients" ;;
    *) refuse "unrecognized argument '$argument'" ;;
    esac
done

folder=$(mktemp -d)
server=
fail() {
    printf '%s: %s\n' "$name" "$1" >&2
    if [ -s "$folder/unbound.log" ]; then
        tail -n 20 "$folder/unbound.log" >&2
    fi
    exit 1
}
# Stops the server, bounded: SIGTERM, up to 10 s for it to end, then SIGKILL.
stop_server() {
    if [ -z "$server" ]; then
        return 0
    fi
    kill -TERM "$server" 2>/dev/null || true
    for _ in $(seq 100); do
        kill -0 "$server" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$server" 2>/dev/null; then
        kill -KILL "$server" 2>/dev/null || true
        echo "$name: unbound did not end within 10 s of SIGTERM" >&2
    fi
    local status=0
    wait "$server" || status=$?
    server=
    return "$status"
}
trap 'stop_server || true; rm -rf "$folder"' EXIT

# A port no UDP socket of this machine holds now (/proc/net/udp lists them
# in hexadecimal); a race with another program is caught at the start.
free_port() {
    local port
    for _ in $(seq 50); do
        port=$((20000 + RANDOM % 40000))
        if ! grep -qi ":$(printf '%04X' "$port") " /proc/net/udp /proc/net/udp6 2>/dev/null; then
            echo "$port"
            return
        fi
    done
    fail "no free UDP port found"
}

# Nine names that exist and one that does not: NOERROR nine times, NXDOMAIN
# once, each pass.
cat >"$folder/queries" <<'EOF'
a.zone.test A
b.zone.test A
c.zone.test A
a.zone.test TXT
b.zone.test AAAA
c.zone.test MX
zone.test SOA
zone.test NS
d.zone.test A
missing.zone.test A
EOF

write_config() {
    cat >"$folder/unbound.conf" <<EOF
server:
    interface: 127.0.0.1
    port: $1
    do-ip6: no
    do-tcp: no
    num-threads: $threads
    chroot: ""
    username: ""
    directory: "$folder"
    pidfile: "$folder/unbound.pid"
    use-syslog: no
    logfile: "$folder/unbound.log"
    verbosity: 1
    do-daemonize: no
    module-config: "iterator"
    access-control: 127.0.0.0/8 allow
    local-zone: "zone.test." static
    local-data: "zone.test. 3600 IN SOA ns.zone.test. admin.zone.test. 1 3600 600 86400 60"
    local-data: "zone.test. 3600 IN NS ns.zone.test."
    local-data: "a.zone.test. 60 IN A 192.0.2.1"
    local-data: "b.zone.test. 60 IN A 192.0.2.2"
    local-data: "c.zone.test. 60 IN A 192.0.2.3"
    local-data: "d.zone.test. 60 IN A 192.0.2.4"
    local-data: "a.zone.test. 60 IN TXT \"one\""
    local-data: "b.zone.test. 60 IN AAAA 2001:db8::2"
    local-data: "c.zone.test. 60 IN MX 10 a.zone.test."
remote-control:
    control-enable: no
EOF
}

# One query and its answer: whether the server serves yet.
answers() {
    "$dnsperf" -s 127.0.0.1 -p "$port" -d <(echo "a.zone.test A") -n 1 -t 1 2>/dev/null |
        grep -q 'Queries completed: *1 '
}

# Starts the server and waits, at most 10 s, until it answers; false if it
# ended first (a port taken in between, say).
start_server() {
    if [ -n "$preload" ]; then
        LD_PRELOAD=$preload "$unbound" -d -c "$folder/unbound.conf" 2>>"$folder/unbound.log" &
    else
        "$unbound" -d -c "$folder/unbound.conf" 2>>"$folder/unbound.log" &
    fi
    server=$!
    for _ in $(seq 100); do
        if ! kill -0 "$server" 2>/dev/null; then
            wait "$server" || true
            server=
            return 1
        fi
        if grep -q 'start of service' "$folder/unbound.log" 2>/dev/null && answers; then
            return 0
        fi
        sleep 0.1
    done
    fail "unbound did not answer within 10 s"
}

started=0
for _ in 1 2 3; do
    port=$(free_port)
    write_config "$port"
    if start_server; then
        started=1
        break
    fi
done
[ "$started" -eq 1 ] || fail "unbound did not start"
if [ -n "$preload" ]; then
    # The library is in the server, not left out by the loader.
    grep -qF "$(realpath "$preload")" "/proc/$server/maps" || fail "$preload is not loaded into unbound"
fi

"$dnsperf" -s 127.0.0.1 -p "$port" -d "$folder/queries" -n "$passes" -l "$seconds" -c "$clients" -t 5 \
    >"$folder/dnsperf.out" 2>"$folder/dnsperf.err" || fail "dnsperf failed: $(tail -n 3 "$folder/dnsperf.err")"
stop_server || fail "unbound ended with status $?"

# Every query sent was answered, each as its name says: 9 of 10 NOERROR,
# the missing name's NXDOMAIN, and nothing else.
figure() {
    sed -n "s/^ *$1: *\([0-9.]*\).*/\1/p" "$folder/dnsperf.out"
}
sent=$(figure "Queries sent")
completed=$(figure "Queries completed")
codes=$(sed -n 's/^ *Response codes: *//p' "$folder/dnsperf.out")
if [ -z "$sent" ] || [ "$sent" -eq 0 ]; then
    fail "dnsperf sent no queries: $(cat "$folder/dnsperf.out")"
fi
[ "$completed" = "$sent" ] || fail "$completed of $sent queries answered"
missing=$((sent / 10))
expected="NOERROR $((sent - missing)) ($(awk -v n=$((sent - missing)) -v s="$sent" 'BEGIN { printf "%.2f", 100 * n / s }')%)"
if [ "$missing" -gt 0 ]; then
    expected="$expected, NXDOMAIN $missing ($(awk -v n="$missing" -v s="$sent" 'BEGIN { printf "%.2f", 100 * n / s }')%)"
fi
[ "$codes" = "$expected" ] || fail "answers: $codes; expected $expected"
sed -n 's/^ *\(Queries per second: *[0-9.]*\)/\1/p' "$folder/dnsperf.out"

#!/bin/sh
# Runs the preload library's cases under one kind with the profile on: each
# must pass as it does with the profile off, and the processes must leave
# their profile files in the folder, each one whole.
#
#   cases_with_profile.sh LIBRARY KIND CASES_PROGRAM CASE...
set -u
library=$1 kind=$2 program=$3
shift 3
# A kind this build left out ends every program before its main, status 2.
if ! LD_PRELOAD=$library RWKIND=$kind env true 2>/dev/null; then
    echo "$kind: not in this build"
    exit 77
fi
folder=$(mktemp -d) || exit 1
trap 'rm -rf "$folder"' EXIT
for case in "$@"; do
    if ! LD_PRELOAD=$library RWKIND=$kind RWKIND_PROFILE=$folder "$program" "$case"; then
        echo "$case failed under $kind with the profile on"
        exit 1
    fi
done
count=0
for file in "$folder"/profile.*; do
    [ -e "$file" ] || break
    if [ "$(head -n 1 "$file")" != "rwkind profile 1" ] || [ "$(tail -c 1 "$file" | od -An -c | tr -d ' ')" != '\n' ]; then
        echo "$file is not a whole profile"
        exit 1
    fi
    count=$((count + 1))
done
echo "$count profile files"
[ "$count" -ge "$#" ]

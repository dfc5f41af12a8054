#!/bin/sh
# cmake --build <build> --target uninstall: takes away what the latest install
# with this DESTDIR put (the record of cmake/install_end.cmake), the folders
# that install created once they are empty, and nothing else.
#   sh uninstall.sh <build>/installs
set -eu
installs=$1
destdir=${DESTDIR-}
while [ "${destdir%/}" != "$destdir" ]; do destdir=${destdir%/}; done
# The uninstall runs in the build folder, not where an install was run from.
case $destdir in
"" | /*) ;;
*)
    echo "uninstall: DESTDIR=$destdir is not an absolute path" >&2
    exit 1
    ;;
esac

named() { if [ -n "$1" ]; then echo "DESTDIR=$1"; else echo "no DESTDIR"; fi; }

record=
latest=0
for folder in "$installs"/*/; do
    [ -f "$folder/order" ] || continue
    [ "$(cat "$folder/destdir")" = "$destdir" ] || continue
    order=$(cat "$folder/order")
    if [ "$order" -gt "$latest" ]; then
        record=${folder%/}
        latest=$order
    fi
done
if [ -z "$record" ]; then
    made=
    for folder in "$installs"/*/; do
        [ -f "$folder/order" ] || continue
        made="$made, $(named "$(cat "$folder/destdir")")"
    done
    if [ -z "$made" ]; then
        echo "uninstall: nothing was installed from this build" >&2
    else
        echo "uninstall: nothing was installed from this build with $(named "$destdir"); its installs were made with ${made#, }" >&2
    fi
    exit 1
fi

files=0
while IFS= read -r path; do
    [ -n "$path" ] || continue
    if [ -f "$destdir$path" ] || [ -L "$destdir$path" ]; then
        rm -f -- "$destdir$path"
        echo "removed $destdir$path"
        files=$((files + 1))
    fi
done <"$record/files"
folders=0
while IFS= read -r folder; do
    [ -n "$folder" ] || continue
    if [ -d "$folder" ] && [ -z "$(ls -A -- "$folder")" ]; then
        rmdir -- "$folder"
        echo "removed $folder/"
        folders=$((folders + 1))
    fi
done <"$record/created"
prefix=$(cat "$record/prefix")
rm -rf -- "$record"
counted() { if [ "$1" -eq 1 ]; then echo "1 $2"; else echo "$1 $2s"; fi; }
echo "uninstall: $(counted "$files" file) and $(counted "$folders" folder) taken away from $destdir$prefix"

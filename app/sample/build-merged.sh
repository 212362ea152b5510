#!/bin/sh
# build-merged.sh MERGED.wxs TABLES.sql OUT.msi: wixl builds the merged package, then msibuild adds
# the maker's tables, one SQL statement a line.
set -e
wxs=$1 sql=$2 out=$3
rm -f "$out"
wixl -o "$out" "$wxs"
while IFS= read -r statement; do
  [ -n "$statement" ] || continue
  msibuild "$out" -q "$statement" || { rm -f "$out"; echo "msibuild failed: $statement" >&2; exit 1; }
done < "$sql"

#!/bin/sh
# Has the Linux pollvane-cli write a few surveys and draw them with cairo, then runs the GDI+
# comparison on them under Wine. Arguments: the native pollvane-cli, the comparison program, the
# Wine runner.
set -e
cli=$1 comparison=$2 runner=$3
if [ ! -x "$cli" ]; then
    echo "no native pollvane-cli at $cli: build the native tree first (make test does)" >&2
    exit 1
fi
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
"$cli" new -o "$folder/default.txt"
"$cli" new -o "$folder/small.txt" --size 160x90
"$cli" new -o "$folder/four-ways.txt" --question "Which way to the station?" --answer "North=10" \
    --answer "South=20" --answer "East=30" --answer "West=40" --size 800x300
"$cli" new -o "$folder/no-slice.txt" --question "Nobody answered" --answer "=" --size 300x200
"$cli" new -o "$folder/letters.txt" --question "Grüße, Straße & Co. <\"Ä\">" --answer "Ja, gewiß=60" \
    --answer "Nö=40" --size 500x250
"$cli" picture --out-dir "$folder" "$folder"/*.txt
POLLVANE_CAIRO_PICTURES="Z:$(printf '%s' "$folder" | tr / '\\')" "$runner" "$comparison" --gtest_brief=1

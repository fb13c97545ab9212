#!/usr/bin/env bash
# Lays out a fresh demo board, shows it and what the run will do, runs
# vantelos in it, and shows it again.
set -euo pipefail
program=$1 board_tool=$2 show=$3 board=$4

rm -rf "$board"
"$board_tool" make "$board" --users 40 --messages 12 --notice-users 7,23,7

echo "=== vantelos-show: the demo board before the run ==="
"$show" "$board"
echo
echo "=== vantelos, run in $board ==="
(cd "$board" && "$program")
echo "=== (end of vantelos output; exit status $?) ==="
echo
echo "=== vantelos-show: the demo board after the run ==="
"$show" "$board"

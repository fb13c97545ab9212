#!/usr/bin/env bash
# Lays out a fresh demo board, shows it, runs vantelos in it, shows it again.
set -euo pipefail
program=$1 board_tool=$2 board=$3

rm -rf "$board"
"$board_tool" make "$board" --users 40 --messages 12 --notice-users 7,23,7

echo "=== The demo board before the run ==="
"$board_tool" show "$board"
echo
echo "=== vantelos, run in $board ==="
(cd "$board" && "$program")
echo "=== (end of vantelos output; exit status $?) ==="
echo
echo "=== The demo board after the run ==="
"$board_tool" show "$board"

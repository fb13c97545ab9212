#!/bin/sh
# vantelos-nightly BOARD_DIR LOG_FILE
#
# Runs vantelos (found on the PATH) in the board's main directory, for cron
# or a systemd timer, and appends a dated line and everything the run
# printed to LOG_FILE, on every run.
#
# vantelos itself always exits with 0, since the board's own batch files
# rely on that. This wrapper exits with 1 when the run ended in a fatal
# report (or could not run at all), so that cron mails the sysop and the
# timer's unit shows as failed; otherwise with 0.
#
# crontab:  30 4 * * *  /usr/local/bin/vantelos-nightly /srv/board /srv/board/logs/vantelos.log
set -u

if [ $# -ne 2 ]; then
    echo "usage: vantelos-nightly BOARD_DIR LOG_FILE" >&2
    exit 2
fi
board=$1
log=$2

# Every report line holds these words, whatever its message.
report=' in line No line number in module VANTELOS at address '

output=$(mktemp) || exit 1
trap 'rm -f "$output"' EXIT

printf '%s vantelos in %s\n' "$(date '+%Y-%m-%d %H:%M:%S')" "$board" >>"$log" || exit 1
# The log's name is taken before the change of directory, so a relative one
# stays where the caller meant it.
(cd -- "$board" && exec vantelos) </dev/null >"$output" 2>&1
status=$?
cat "$output" >>"$log" || exit 1

if [ "$status" -ne 0 ]; then
    echo "vantelos-nightly: vantelos did not run to its end in $board (status $status)" >>"$log"
    exit 1
fi
if LC_ALL=C grep -q -F -e "$report" "$output"; then
    exit 1
fi
exit 0

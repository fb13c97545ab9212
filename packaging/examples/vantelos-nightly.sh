#!/bin/sh
# vantelos-nightly BOARD_DIR LOG_FILE
#
# Runs vantelos in the board's main directory, for cron or a systemd timer,
# and appends to LOG_FILE, on every run, a dated line, vantelos-show's
# summary of what the run is about to do, and everything the run printed.
#
# vantelos itself always exits with 0, since the board's own batch files
# rely on that. This wrapper exits with 1 when a run ended in a fatal
# report, or could not run at all, and then prints the report lines and a
# line that names the board and the log on standard output, which is what
# cron mails to the sysop; otherwise it prints nothing and exits with 0.
#
# A run that stops at a bad user number (reports 5, 6 and 13) has marked
# that notice, so vantelos is run again at once, up to 20 runs a night: one
# bad notice does not hold back the others until the next night.
#
# The log holds the output in the form that vantelos uses at a terminal,
# so that a caller's bytes in a notice cannot drive the terminal of whoever
# reads it: control bytes as ^X, bytes 0x80 to 0x9F as <XX>, and plain LF
# line ends for grep and less.
#
# Run by root, it runs again as the board's owner before it opens the log
# (the owner of data, or of the main directory where data is root's or
# missing, as vantelos finds it), so that it can write no file that the
# board's account could not.
#
# It takes vantelos and vantelos-show from its own directory first, then
# from /usr/local/bin and /usr/bin, then from the PATH.
#
# crontab:  30 4 * * *  /usr/local/bin/vantelos-nightly /srv/board /srv/board/logs/vantelos.log
set -u
# Byte order for the name match below, and bytes, not characters, for awk.
LC_ALL=C
export LC_ALL

me="vantelos-nightly"
if [ $# -ne 2 ]; then
    echo "usage: $me BOARD_DIR LOG_FILE" >&2
    exit 2
fi
board=$1
log=$2
# cd takes "-" for $OLDPWD and a leading dash for an option.
case $board in -*) board=./$board ;; esac

# Every report line holds these words, whatever its message; no other line
# of vantelos does (a notice's echo is four bytes at most).
report=' in line No line number in module VANTELOS at address '
# vantelos prints a line with these words when, run by root, it cannot
# take the rights of the board's owner; it then runs nothing.
rights="the rights of the board's owner"
# The reports of a bad user number: the notice is marked, and the next run
# goes on past it.
bad_number="^(Illegal function call|Overflow|Type mismatch)${report}[0-9A-F]{4}:[0-9A-F]{4}\$"
most_runs=20

here=$(CDPATH="" cd -P -- "$(dirname -- "$0")" 2>/dev/null && pwd -P) || here=

# The program's absolute name: beside this script, in /usr/local/bin, in
# /usr/bin, else on the PATH. cron's PATH is /usr/bin:/bin alone.
find_program() {
    for candidate in "${here:-/nonexistent}/$1" "/usr/local/bin/$1" "/usr/bin/$1"; do
        if [ -f "$candidate" ] && [ -x "$candidate" ]; then
            printf '%s\n' "$candidate"
            return 0
        fi
    done
    found=$(command -v -- "$1" 2>/dev/null) || return 1
    case $found in
        /*) printf '%s\n' "$found" ;;
        */*) printf '%s\n' "$PWD/$found" ;;
        *) return 1 ;;  # a function or a builtin, no program
    esac
}

# Standard input as vantelos shows it at a terminal: control bytes as ^X,
# bytes 0x80 to 0x9F as <XX>, CR LF and LF as LF; a last line without its
# line end gets one.
safe_form() {
    od -An -v -tu1 | awk '
        BEGIN {
            hex = "0123456789ABCDEF"
            for (i = 0; i < 256; i++) {
                if (i < 32) shown[i] = "^" sprintf("%c", i + 64)
                else if (i == 127) shown[i] = "^?"
                else if (i >= 128 && i < 160)
                    shown[i] = "<" substr(hex, int(i / 16) + 1, 1) substr(hex, i % 16 + 1, 1) ">"
                else shown[i] = sprintf("%c", i)
            }
            line = ""; cr = 0; open = 0
        }
        {
            for (f = 1; f <= NF; f++) {
                b = $f + 0
                if (cr) {
                    cr = 0
                    if (b == 10) { print line; line = ""; open = 0; continue }
                    line = line shown[13]
                }
                if (b == 13) { cr = 1; open = 1 }
                else if (b == 10) { print line; line = ""; open = 0 }
                else { line = line shown[b]; open = 1 }
            }
        }
        END { if (cr) line = line shown[13]; if (open) print line }'
}

# The board's owner as vantelos finds it, as "UID GID": the owner of data
# as lstat sees it (a symlink's own owner), the name matched without regard
# to letter case (the exact name first, else the first in byte order);
# where that is root, or there is no data, the owner of the main directory.
board_owner() {
    data=
    if [ -e "$1/data" ] || [ -L "$1/data" ]; then
        data=$1/data
    else
        for name in "$1"/[dD][aA][tT][aA]; do
            if [ -e "$name" ] || [ -L "$name" ]; then
                data=$name
                break
            fi
        done
    fi
    if [ -n "$data" ]; then
        owner=$(stat -c '%u %g' -- "$data") || return 1
        case $owner in 0\ *) ;; *) printf '%s\n' "$owner"; return 0 ;; esac
    fi
    stat -L -c '%u %g' -- "$1"
}

# Run by root: once more as the board's owner, before anything is opened.
# Its groups are those of its passwd entry, or the group of the file it
# owns alone when it has none. Where the owner is root too, the run stays
# root.
if [ "$(id -u)" -eq 0 ]; then
    if [ ! -d "$board" ]; then
        echo "$me: no such directory $board; nothing was run, nothing was logged"
        exit 1
    fi
    owner=$(board_owner "$board") || {
        echo "$me: cannot find the owner of $board; nothing was run, nothing was logged"
        exit 1
    }
    uid=${owner% *}
    gid=${owner#* }
    if [ "$uid" -ne 0 ]; then
        case $board in /*) ;; *) board=$PWD/$board ;; esac
        case $log in /*) ;; *) log=$PWD/$log ;; esac
        script=$here/$(basename -- "$0")
        if entry=$(getent passwd "$uid"); then
            name=${entry%%:*}
            gid=$(printf '%s\n' "$entry" | cut -d: -f4)
            if command -v setpriv >/dev/null 2>&1; then
                set -- setpriv "--reuid=$uid" "--regid=$gid" --init-groups --
            else
                set -- runuser -u "$name" --
            fi
        else
            set -- setpriv "--reuid=$uid" "--regid=$gid" --clear-groups --
        fi
        # Tried first, so that a switch that fails is told here, and not
        # taken for a run of the wrapper.
        # shellcheck disable=SC2016
        if ! (cd / && "$@" /bin/sh -c '[ "$(id -u)" = "$1" ] && [ -r "$2" ]' sh "$uid" "$script"); then
            echo "$me: cannot take the rights of the board's owner (uid $uid) for $board, or that user cannot read $script; nothing was run, nothing was logged"
            exit 1
        fi
        cd / && exec "$@" /bin/sh "$script" "$board" "$log"
        echo "$me: cannot start $script as uid $uid"
        exit 1
    fi
fi

output='' shown='' night=''
trap 'rm -f "$output" "$shown" "$night"' EXIT
trap 'exit 1' HUP INT TERM
if ! { output=$(mktemp) && shown=$(mktemp) && night=$(mktemp); }; then
    echo "$me: no temporary file; nothing was run in $board"
    exit 1
fi

log_failed=0
# Appends a file or a line to the log; a failure is remembered and told.
log_file() { cat -- "$1" 2>/dev/null >>"$log" || log_failed=1; }
log_line() { printf '%s\n' "$1" 2>/dev/null >>"$log" || log_failed=1; }
# The wrapper's own word on a failure: in the log, and on standard output
# at the end.
say() {
    printf '%s\n' "$1" >>"$night"
    log_line "$1"
}

# The end of a night with a failure: the report lines, then the board and
# the log, on standard output.
fail() {
    cat "$night"
    if [ "$log_failed" -ne 0 ]; then
        echo "$me: $board: $1; and the log $log could not be written"
    else
        echo "$me: $board: $1; the log is $log"
    fi
    exit 1
}

if ! printf '%s vantelos in %s\n' "$(date '+%Y-%m-%d %H:%M:%S')" "$board" 2>/dev/null >>"$log"; then
    echo "$me: cannot write the log $log; nothing was run in $board"
    exit 1
fi
if [ ! -d "$board" ]; then
    say "$me: no such directory $board"
    fail "nothing was run"
fi
vantelos=$(find_program vantelos) || {
    say "$me: no vantelos beside $me, in /usr/local/bin, in /usr/bin or on the PATH ($PATH)"
    fail "nothing was run"
}
show=$(find_program vantelos-show) || show=

runs=0
reports=0
while :; do
    runs=$((runs + 1))
    if [ "$runs" -gt 1 ]; then
        log_line "$(date '+%Y-%m-%d %H:%M:%S') vantelos in $board again, run $runs: the last one stopped at a bad user number"
    fi
    # What the run is about to do, in one line.
    if [ -n "$show" ]; then
        (CDPATH="" cd -P -- "$board" && exec "$show" --check) </dev/null >"$output" 2>&1
        safe_form <"$output" >"$shown"
        log_file "$shown"
    fi
    (CDPATH="" cd -P -- "$board" && exec "$vantelos") </dev/null >"$output" 2>&1
    status=$?
    safe_form <"$output" >"$shown"
    log_file "$shown"
    if [ "$status" -ne 0 ]; then
        grep -F -e "$report" -e "$rights" "$shown" >>"$night"
        say "$me: vantelos did not run to its end in $board (status $status)"
        fail "a run failed"
    fi
    if grep -F -e "$report" -e "$rights" "$shown" >>"$night"; then
        reports=$((reports + 1))
        if grep -q -E -e "$bad_number" "$shown"; then
            [ "$runs" -lt "$most_runs" ] && continue
            say "$me: $most_runs runs stopped at a bad user number; the next night goes on"
        fi
    fi
    break
done

if [ "$reports" -gt 0 ]; then
    if [ "$runs" -eq 1 ]; then fail "the run ended in a report"; fi
    fail "$reports of $runs runs ended in a report"
fi
if [ "$log_failed" -ne 0 ]; then
    echo "$me: the log $log could not be written in full; the run in $board was good"
    exit 1
fi
exit 0

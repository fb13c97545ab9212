#!/usr/bin/env bash
# What the flushes cost a run that forwards many notices: vantelos against
# the same binary with every flush a no-op (libeatmydata preloaded), on a
# disk, paired; and the flush calls, counted with strace. See
# bench/README.md ("Batches").
#
#   bash bench/batches.sh
#
# Environment (all optional):
#   BENCH_PAIRS      pairs per board (default 5; the medians need 3 at least)
#   BENCH_DISK       a directory on the disk to measure on (default
#                    build/release/bench-batches, on the build tree's own disk)
#   BENCH_BEFORE     another vantelos binary to time beside it on the same
#                    boards, with and without flushes, such as one built from
#                    an earlier commit
#   BENCH_NO_BUILD=1 use the binaries already in build/release
#   BENCH_KEEP=1     keep the boards afterwards
#
# The boards: 10^5 records and 500 users, one record in 10, 100 or 1000 a
# notice, the notices spread over users 1 to 499. Exits non-zero when a
# check fails: a run that does not print one line per notice, more than two
# flush calls per batch of 128 notices, or the median ratio at one notice
# in 10 above 2.

set -euo pipefail

source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$source_dir/build/release"
pairs=${BENCH_PAIRS:-5}
vantelos="$build/vantelos"
board_tool="$build/vantelos-board"
measure="$build/bench/bench_peak_rss"
before=${BENCH_BEFORE:-}
ratio_limit=2.0
batch=128

source "$source_dir/bench/common.sh"

command -v strace >/dev/null || { say "strace is needed"; exit 2; }
noflush=$(ldconfig -p | awk '/libeatmydata\.so[^.]/ { print $NF; exit }')
[[ -n $noflush && -e $noflush ]] || { say "libeatmydata is needed (Debian: eatmydata)"; exit 2; }

if [[ -z ${BENCH_NO_BUILD:-} ]]; then
    say "== building the release tree"
    (cd "$source_dir" && cmake --preset release >/dev/null &&
        cmake --build build/release --target vantelos vantelos-board bench_peak_rss >/dev/null)
fi
for program in "$vantelos" "$board_tool" "$measure" ${before:+"$before"}; do
    [[ -x $program ]] || { say "$program is not built"; exit 2; }
done

work=${BENCH_DISK:-$build/bench-batches}/vantelos-batches
if [[ -e $work && ! -e $work/.vantelos-bench ]]; then
    say "$work exists and was not made by bench/batches.sh; remove it"
    exit 2
fi
rm -rf "$work"
mkdir -p "$work"
touch "$work/.vantelos-bench"
cleanup() { [[ -n ${BENCH_KEEP:-} ]] || rm -rf "$work"; }
trap cleanup EXIT
fs=$(findmnt -n -o FSTYPE,SOURCE -T "$work" | tail -n 1)
[[ $fs != tmpfs* ]] || say "WARNING: $work is on a tmpfs: a flush there costs no disk time"

records=100000
users=500
notice_users=$(seq -s, 1 499)


# One timed run of PROGRAM on a fresh copy of the board, flushed to the
# disk beforehand, so that no write-back of the copying falls into it; the
# wall time goes to FILE. With "noflush", libeatmydata makes every flush a
# no-op.
timed_run() {  # PRISTINE FILE NOTICES PROGRAM [noflush]
    local run="$work/run" line
    rm -rf "$run"
    cp -r "$1" "$run"
    sync "$run/data/shortmsg.dat" "$run/data/users.dat"
    if [[ ${5:-} == noflush ]]; then
        line=$(LD_PRELOAD=$noflush "$measure" -C "$run" -o "$work/out" "$4")
    else
        line=$("$measure" -C "$run" -o "$work/out" "$4")
    fi
    field wall_ns "$line" >>"$2"
    local lines
    lines=$(wc -l <"$work/out")
    (( lines == $3 )) || fail "$(basename "$1"): $4 printed $lines lines, expected $3"
}

summary=()
flush_lines=()
for every in 10 100 1000; do
    notices=$((records / every))
    pristine="$work/board-$every"
    "$board_tool" make "$pristine" --users "$users" --messages "$records" --notice-every "$every" \
        --notice-users "$notice_users"
    say "== one notice in $every ($notices notices), $pairs pairs"
    : >"$work/v-$every" && : >"$work/n-$every" && : >"$work/b-$every" && : >"$work/bn-$every"
    for ((r = 1; r <= pairs; r++)); do
        # Each pair in the other order than the one before.
        if (( r % 2 )); then
            timed_run "$pristine" "$work/v-$every" "$notices" "$vantelos"
            timed_run "$pristine" "$work/n-$every" "$notices" "$vantelos" noflush
        else
            timed_run "$pristine" "$work/n-$every" "$notices" "$vantelos" noflush
            timed_run "$pristine" "$work/v-$every" "$notices" "$vantelos"
        fi
        if [[ -n $before ]]; then
            timed_run "$pristine" "$work/b-$every" "$notices" "$before"
            timed_run "$pristine" "$work/bn-$every" "$notices" "$before" noflush
        fi
    done
    read -r _ v_med _ < <(stats <"$work/v-$every")
    read -r _ n_med _ < <(stats <"$work/n-$every")
    ratio=$(paired_median "$work/v-$every" "$work/n-$every")
    line=$(printf '%-14s %8s %12s %12s %8s' "1 in $every" "$notices" "$(ms "$v_med")" "$(ms "$n_med")" "$ratio")
    if [[ -n $before ]]; then
        read -r _ b_med _ < <(stats <"$work/b-$every")
        read -r _ bn_med _ < <(stats <"$work/bn-$every")
        line+=$(printf ' %12s %12s %8s' "$(ms "$b_med")" "$(ms "$bn_med")" \
            "$(paired_median "$work/b-$every" "$work/bn-$every")")
    fi
    summary+=("$line")
    if [[ $every == 10 ]] && above "$ratio" "$ratio_limit"; then
        fail "one notice in 10: vantelos / no-op flushes is $ratio, goal $ratio_limit"
    fi

    # The flush calls of one run, and how many batches its notices make.
    rm -rf "$work/run"
    cp -r "$pristine" "$work/run"
    (cd "$work/run" && strace -f -y -e trace=fdatasync,fsync -o "$work/flushes" "$vantelos" \
        </dev/null >/dev/null)
    message_flushes=$(grep -c 'shortmsg\.dat>' "$work/flushes" || true)
    user_flushes=$(grep -c 'users\.dat>' "$work/flushes" || true)
    batches=$(((notices + batch - 1) / batch))
    flush_lines+=("1 in $every: $notices notices, $batches batches; fdatasync: $message_flushes of the short-message file, $user_flushes of the user file")
    (( message_flushes + user_flushes <= 2 * batches )) ||
        fail "1 in $every: $((message_flushes + user_flushes)) flushes for $batches batches"
    rm -rf "$pristine" "$work/run"
done

{
    echo
    echo "vantelos against no-op flushes, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) CPUs, $pairs pairs"
    echo "boards on $fs ($work): $records records, $users users"
    echo
    header=$(printf '%-14s %8s %12s %12s %8s' notices count "vantelos ms" "no-op ms" ratio)
    [[ -z $before ]] || header+=$(printf ' %12s %12s %8s' "before ms" "no-op ms" ratio)
    echo "$header"
    printf '%s\n' "${summary[@]}"
    echo "(medians; ratio: the median of each pair's own ratio${before:+; before: $before})"
    echo
    printf '%s\n' "${flush_lines[@]}"
    echo
    report_checks
}
(( ${#failures[@]} == 0 ))

#!/usr/bin/env bash
# Benchmarks and system-call counts for whole runs of vantelos; see
# bench/README.md for what each figure means.
#
#   bash bench/run.sh
#
# Environment (all optional):
#   BENCH_REPS      repetitions per size for the timings (default 21)
#   BENCH_SHOW_REPS repetitions of the vantelos-show comparison (default 11)
#   BENCH_WORK      scratch directory for the timed boards (default /dev/shm/vantelos-bench
#                   when /dev/shm is a tmpfs, else build/release/bench-work)
#   BENCH_DISK      directory on a disk file system for the cost per forwarded
#                   notice (default: an ext4 image loop-mounted under
#                   build/release/bench-disk when run as root, else that
#                   directory itself)
#   BENCH_DISK_REPS repetitions of the cost per forwarded notice (default 7)
#   BENCH_KEEP=1    keep the boards and traces afterwards
#   BENCH_NO_BUILD=1  use the binaries already in build/release
#   BENCH_PRESET    the configure preset to build and time (default release); for
#                   a cross build (arm64), whose programs run under an emulator,
#                   only a smoke run: whole runs at 10^3 to 10^5 records, their
#                   output and the forecast checked, times shown, no ratio and
#                   no other check, since emulated time is not the target's time
#
# Exits non-zero when a check fails: a system-call count, the peak RSS
# growth, the median of the paired vantelos / cat ratios at 10^6 records
# without notices above 1.5, vantelos-show taking more than twice as long
# as cat, or a notice marked before its copy and flag were flushed. That
# median above 1.2 only warns (the stretch goal), and so does the one with
# 0.1% notices above 1.5.

set -euo pipefail

source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
preset=${BENCH_PRESET:-release}
build="$source_dir/build/$preset"
reps=${BENCH_REPS:-21}
show_reps=${BENCH_SHOW_REPS:-11}
show_limit=2.0
disk_reps=${BENCH_DISK_REPS:-7}
# The file system type of the mount that holds a path, the last one mounted
# there (stat names ext4 "ext2/ext3").
fs_type() {
    local type
    type=$(findmnt -n -o FSTYPE -T "$1" 2>/dev/null | tail -n 1) || true
    [[ -n $type ]] || type=$(stat -f -c %T "$1")
    printf '%s\n' "$type"
}
if [[ -n ${BENCH_WORK:-} ]]; then
    work=$BENCH_WORK
elif [[ $(fs_type /dev/shm 2>/dev/null) == tmpfs ]]; then
    work=/dev/shm/vantelos-bench
else
    work=$build/bench-work
fi
ratio_limit=1.5
ratio_stretch=1.2
rss_limit_kib=1024

vantelos="$build/vantelos"
board_tool="$build/vantelos-board"
show="$build/vantelos-show"
bare="$build/bench/bench_bare_read_loop"
measure="$build/bench/bench_peak_rss"

source "$source_dir/bench/common.sh"

if [[ -z ${BENCH_NO_BUILD:-} ]]; then
    say "== building the $preset tree"
    (cd "$source_dir" && cmake --preset "$preset" >/dev/null &&
        cmake --build "build/$preset" \
            --target vantelos vantelos-board vantelos-show bench_bare_read_loop bench_peak_rss \
            >/dev/null)
fi

# A cross build's programs run under the emulator that its tree names
# (bench/CMakeLists.txt writes it there).
emulator=()
if [[ -f $build/bench/emulator ]]; then read -ra emulator <"$build/bench/emulator"; fi
if (( ${#emulator[@]} > 0 )); then
    # bench_peak_rss takes a path, not a name to look up.
    emulator[0]=$(command -v "${emulator[0]}") || { say "the emulator is not installed"; exit 2; }
fi
(( ${#emulator[@]} > 0 )) || command -v strace >/dev/null || { say "strace is needed"; exit 2; }

# Only a directory that this script made is ever emptied.
if [[ -e $work && ! -e $work/.vantelos-bench ]]; then
    say "$work exists and was not made by bench/run.sh; choose another BENCH_WORK"
    exit 2
fi
rm -rf "$work"
mkdir -p "$work"
touch "$work/.vantelos-bench"
# The timed boards belong on a tmpfs: there a flush costs a system call and
# no disk time, so the ratio is the program's own cost.
work_fs=$(fs_type "$work")
[[ $work_fs == tmpfs ]] ||
    say "WARNING: $work is on $work_fs, not tmpfs: the timings include the flushes' disk time"

# The cost per forwarded notice is measured where a flush goes to a disk:
# BENCH_DISK, or else the build tree's own file system and, when run as
# root, a fresh ext4 in a loop image on it; and on the tmpfs as well, where
# a flush costs no disk time, to tell the flushes from the rest.
disk_image_dir=$build/bench-disk
disk_mount=
cost_dirs=() cost_labels=()
if [[ -n ${BENCH_DISK:-} ]]; then
    cost_dirs+=("$BENCH_DISK/vantelos-bench-disk")
    mkdir -p "${cost_dirs[0]}"
    cost_labels+=("$(fs_type "${cost_dirs[0]}") (BENCH_DISK)")
else
    if [[ -e $disk_image_dir && ! -e $disk_image_dir/.vantelos-bench ]]; then
        say "$disk_image_dir exists and was not made by bench/run.sh; remove it"
        exit 2
    fi
    rm -rf "$disk_image_dir"
    mkdir -p "$disk_image_dir/own"
    touch "$disk_image_dir/.vantelos-bench"
    cost_dirs+=("$disk_image_dir/own")
    cost_labels+=("$(fs_type "$disk_image_dir") (the build tree's own disk)")
    if (( EUID == 0 && ${#emulator[@]} == 0 )) && command -v mkfs.ext4 >/dev/null; then
        truncate -s 256M "$disk_image_dir/ext4.img"
        mkfs.ext4 -q -F "$disk_image_dir/ext4.img"
        mkdir "$disk_image_dir/mnt"
        if mount -o loop "$disk_image_dir/ext4.img" "$disk_image_dir/mnt"; then
            disk_mount=$disk_image_dir/mnt
            cost_dirs+=("$disk_mount")
            cost_labels+=("ext4 in a loop image on the build tree's disk")
        fi
    fi
fi
cost_dirs+=("$work/cost")
cost_labels+=("$work_fs (the timed boards' own)")
cleanup() {
    if [[ -n $disk_mount ]]; then umount "$disk_mount" || umount -l "$disk_mount"; fi
    if [[ -z ${BENCH_KEEP:-} ]]; then
        rm -rf "$work"
        if [[ -n ${BENCH_DISK:-} ]]; then rm -rf "${cost_dirs[0]}"; else rm -rf "$disk_image_dir"; fi
    fi
}
trap cleanup EXIT

# A users file of 64 users; the notices name users 7, 23, 42 and 59, all of
# whom exist, so every notice reads and writes its flag byte.
users=64
notice_users=7,23,42,59
make_board() {  # DIR MESSAGES NOTICE_EVERY
    if [[ $3 == 0 ]]; then
        "${emulator[@]}" "$board_tool" make "$1" --users "$users" --messages "$2" --notice-every 0 \
            --notice-users ''
    else
        "${emulator[@]}" "$board_tool" make "$1" --users "$users" --messages "$2" --notice-every "$3" \
            --notice-users "$notice_users"
    fi
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

for program in "$vantelos" "$board_tool" "$show" "$measure"; do
    [[ -x $program ]] || { say "$program is not built (BENCH_NO_BUILD is set)"; exit 2; }
done

# ------------------------------------------------------------- smoke run
# Under an emulator: each size once per repetition on a fresh copy, the
# printed lines and vantelos-show's forecast checked, the times only shown.
if (( ${#emulator[@]} > 0 )); then
    smoke_reps=${BENCH_REPS:-3}
    say "== smoke run under ${emulator[*]}, $smoke_reps repetitions"
    smoke_lines=()
    for n in 1000 10000 100000; do
        pristine="$work/board-$n"
        make_board "$pristine" "$n" 1000
        forecast=$("${emulator[@]}" "$show" --json "$pristine" |
            sed -n 's/.*"summary": {"waiting": [0-9]*, "forward": \([0-9]*\).*/\1/p')
        [[ $forecast == $((n / 1000)) ]] || fail "$n records: vantelos-show forecast '$forecast' forwards"
        : >"$work/v-$n"
        for ((r = 1; r <= smoke_reps; r++)); do
            rm -rf "$work/run-$n"
            cp -r "$pristine" "$work/run-$n"
            line=$("${emulator[@]}" "$measure" -C "$work/run-$n" -o "$work/out-$n" \
                "${emulator[@]}" "$vantelos")
            field wall_ns "$line" >>"$work/v-$n"
            lines=$(wc -l <"$work/out-$n")
            (( lines == n / 1000 )) || fail "$n records: the run printed $lines lines, expected $((n / 1000))"
        done
        read -r lo mid _ < <(stats <"$work/v-$n")
        smoke_lines+=("$(printf '%-9s %12s %12s' "$n" "$(ms "$lo")" "$(ms "$mid")")")
        rm -rf "$pristine" "$work/run-$n"
    done
    echo
    echo "vantelos smoke run ($preset) under ${emulator[*]}, $(date -u '+%Y-%m-%d %H:%M UTC'), $smoke_reps repetitions"
    echo "emulated time, not the target's: no ratio, no limit"
    printf '%-9s %12s %12s\n' records "min ms" "median ms"
    printf '%s\n' "${smoke_lines[@]}"
    if (( ${#failures[@]} == 0 )); then echo "all checks passed"; else printf '  %s\n' "${failures[@]}"; fi
    (( ${#failures[@]} == 0 ))
    exit
fi

# ---------------------------------------------------------------- timings
# For every size: a pristine board with 0.1% notices. Each repetition copies
# it afresh (a run marks its notices and appends copies, and a second run on
# the result would make no writes at all, which is not the job being timed),
# flushes the copy so no write-back of it falls into the timed run, and
# times vantelos on the copy, cat of the pristine short-message file and
# the bare loop (one read per record, the pass's old floor) on it, in a
# rotating order. All files are in the page cache throughout. At 10^6
# records a board without notices is timed as well, vantelos against cat:
# that run writes nothing, so the one board serves every repetition.
declare -A v_min v_med c_min c_med b_min b_med rss_peak rc_med rb_med
sizes=(1000 10000 100000 1000000)
for n in "${sizes[@]}"; do
    say "== timing $n records, $reps repetitions"
    pristine="$work/board-$n"
    make_board "$pristine" "$n" 1000
    cat "$pristine/data/shortmsg.dat" "$pristine/data/users.dat" >/dev/null
    : >"$work/v-$n" && : >"$work/c-$n" && : >"$work/b-$n" && : >"$work/rss-$n"
    for ((r = 1; r <= reps; r++)); do
        copy="$work/run-$n"
        rm -rf "$copy"
        cp -r "$pristine" "$copy"
        sync "$copy/data/shortmsg.dat" "$copy/data/users.dat"
        for turn in 0 1 2; do
            case $(( (r + turn) % 3 )) in
                0) line=$("$measure" -C "$copy" -o "$work/out-$n" "$vantelos")
                   field wall_ns "$line" >>"$work/v-$n"
                   field peak_rss_kib "$line" >>"$work/rss-$n" ;;
                1) line=$("$measure" "$(command -v cat)" "$pristine/data/shortmsg.dat")
                   field wall_ns "$line" >>"$work/c-$n" ;;
                2) line=$("$measure" "$bare" "$pristine/data/shortmsg.dat")
                   field wall_ns "$line" >>"$work/b-$n" ;;
            esac
        done
        lines=$(wc -l <"$work/out-$n")
        if (( lines != n / 1000 )); then
            fail "$n records: the run printed $lines lines, expected $((n / 1000))"
        fi
    done
    read -r lo mid _ < <(stats <"$work/v-$n"); v_min[$n]=$lo; v_med[$n]=$mid
    read -r lo mid _ < <(stats <"$work/c-$n"); c_min[$n]=$lo; c_med[$n]=$mid
    read -r lo mid _ < <(stats <"$work/b-$n"); b_min[$n]=$lo; b_med[$n]=$mid
    read -r _ _ hi < <(stats <"$work/rss-$n"); rss_peak[$n]=$hi
    # Over the repetitions, of the runs of one repetition, which ran side by side.
    rc_med[$n]=$(paired_median "$work/v-$n" "$work/c-$n")
    rb_med[$n]=$(paired_median "$work/v-$n" "$work/b-$n")
    rm -rf "$work/run-$n"
    # The largest boards are only needed for their timings.
    if [[ $n == 1000000 ]]; then rm -rf "$pristine"; fi
done

say "== timing 1000000 records without notices, $reps repetitions"
plain="$work/board-plain"
make_board "$plain" 1000000 0
cat "$plain/data/shortmsg.dat" "$plain/data/users.dat" >/dev/null
: >"$work/pv" && : >"$work/pc"
for ((r = 1; r <= reps; r++)); do
    for turn in 0 1; do
        if (( (r + turn) % 2 == 0 )); then
            line=$("$measure" -C "$plain" -o "$work/out-plain" "$vantelos")
            field wall_ns "$line" >>"$work/pv"
        else
            line=$("$measure" "$(command -v cat)" "$plain/data/shortmsg.dat")
            field wall_ns "$line" >>"$work/pc"
        fi
    done
done
[[ ! -s $work/out-plain ]] || fail "the board without notices printed something"
read -r pv_min pv_med _ < <(stats <"$work/pv")
read -r pc_min pc_med _ < <(stats <"$work/pc")
plain_ratio=$(paired_median "$work/pv" "$work/pc")
rm -rf "$plain"

rss_growth=$((rss_peak[1000000] - rss_peak[1000]))
if (( rss_growth >= rss_limit_kib )); then
    fail "peak RSS grew by $rss_growth KiB from 10^3 to 10^6 records (limit: under $rss_limit_kib)"
fi

notice_ratio=${rc_med[1000000]}
floor_ratio=${rb_med[1000000]}
warnings=()
# The goal is the pass itself, on the board without notices; the notices'
# own system calls and flushes come on top, and only warn.
if above "$plain_ratio" "$ratio_limit"; then
    fail "vantelos / cat at 10^6 records without notices: median $plain_ratio, limit $ratio_limit"
elif above "$plain_ratio" "$ratio_stretch"; then
    warnings+=("vantelos / cat at 10^6 records without notices: median $plain_ratio, above the stretch goal $ratio_stretch")
fi
if above "$notice_ratio" "$ratio_limit"; then
    warnings+=("vantelos / cat at 10^6 records with 0.1% notices: median $notice_ratio, above $ratio_limit")
fi

# ------------------------------------------------ cost per forwarded notice
# 1000 records, one in ten a notice, against the same 1000 records with no
# notice; each repetition runs both on fresh copies, flushed beforehand so
# that no write-back of the copying falls into a timed run. The difference
# of the medians over the 100 notices is the cost of one forwarded notice:
# its writes, its two flushes, its echo.
cost_notices=100
notice_cost() {  # DIR NAME -> sets cost_with_med cost_without_med cost_ms
    local dir=$1 name=$2 r turn line
    make_board "$dir/with" 1000 10
    make_board "$dir/without" 1000 0
    : >"$work/c-with-$name" && : >"$work/c-without-$name"
    for ((r = 1; r <= disk_reps; r++)); do
        for turn in 1 2; do
            local kind=with
            if (( (r + turn) % 2 == 0 )); then kind=without; fi
            rm -rf "$dir/run"
            cp -r "$dir/$kind" "$dir/run"
            sync "$dir/run/data/shortmsg.dat" "$dir/run/data/users.dat"
            line=$("$measure" -C "$dir/run" -o "$work/out-cost" "$vantelos")
            field wall_ns "$line" >>"$work/c-$kind-$name"
            if [[ $kind == with ]] && (( $(wc -l <"$work/out-cost") != cost_notices )); then
                fail "cost per notice in $dir: the run printed $(wc -l <"$work/out-cost") lines"
            fi
        done
    done
    read -r _ cost_with_med _ < <(stats <"$work/c-with-$name")
    read -r _ cost_without_med _ < <(stats <"$work/c-without-$name")
    cost_ms=$(awk -v a="$cost_with_med" -v b="$cost_without_med" -v n="$cost_notices" \
        'BEGIN { printf "%.3f", (a - b) / n / 1e6 }')
    rm -rf "$dir/with" "$dir/without" "$dir/run"
}
cost_lines=()
for i in "${!cost_dirs[@]}"; do
    say "== cost per forwarded notice on ${cost_labels[$i]}, $disk_reps repetitions"
    mkdir -p "${cost_dirs[$i]}"
    notice_cost "${cost_dirs[$i]}" "$i"
    cost_lines+=("on ${cost_labels[$i]}: $cost_ms ms (runs $(ms "$cost_with_med") ms and $(ms "$cost_without_med") ms)")
done

# ---------------------------------------------------------- vantelos-show
# vantelos-show --json on a pristine board of 10^6 records with 0.1% notices
# (it writes nothing, so one board serves every repetition), against a
# vantelos run on a fresh copy of it, as above, and against cat of the
# short-message file to /dev/null. All three in the page cache, interleaved.
say "== timing vantelos-show, vantelos and cat at 10^6 records, $show_reps repetitions"
show_board="$work/board-show"
make_board "$show_board" 1000000 1000
cat "$show_board/data/shortmsg.dat" "$show_board/data/users.dat" >/dev/null
: >"$work/s-show" && : >"$work/s-run" && : >"$work/s-cat" && : >"$work/s-rss"
for ((r = 1; r <= show_reps; r++)); do
    copy="$work/run-show"
    rm -rf "$copy"
    cp -r "$show_board" "$copy"
    sync "$copy/data/shortmsg.dat" "$copy/data/users.dat"
    for turn in 0 1 2; do
        case $(( (r + turn) % 3 )) in
            0) line=$("$measure" -o "$work/out-show" "$show" --json "$show_board")
               field wall_ns "$line" >>"$work/s-show"
               field peak_rss_kib "$line" >>"$work/s-rss" ;;
            1) line=$("$measure" -C "$copy" "$vantelos")
               field wall_ns "$line" >>"$work/s-run" ;;
            2) line=$("$measure" "$(command -v cat)" "$show_board/data/shortmsg.dat")
               field wall_ns "$line" >>"$work/s-cat" ;;
        esac
    done
done
shown_forward=$(sed -n 's/.*"summary": {"waiting": [0-9]*, "forward": \([0-9]*\).*/\1/p' "$work/out-show")
[[ $shown_forward == 1000 ]] || fail "vantelos-show forecast $shown_forward forwards, expected 1000"
read -r show_min show_med _ < <(stats <"$work/s-show")
read -r run_min run_med _ < <(stats <"$work/s-run")
read -r cat_min cat_med _ < <(stats <"$work/s-cat")
read -r _ _ show_rss < <(stats <"$work/s-rss")
show_ratio=$(paired_median "$work/s-show" "$work/s-cat")
if above "$show_ratio" "$show_limit"; then
    fail "vantelos-show / cat at 10^6 records: median $show_ratio, limit $show_limit"
fi
rm -rf "$show_board" "$work/run-show"

# ---------------------------------------------------------------- strace
# Sorts one trace (strace -f -y -s 0) into the pass's own calls and the
# rest, and checks the order of the pass: the blocks are read one after the
# other from offset 0, each a whole number of records, a write-back goes
# into a record that the pass has read (the marks of a batch may go to the
# block before the last), and the copies follow one another from the old end
# of the file.
analyse_trace() {  # TRACE RECORDS
    awk -v records="$2" '
    function args_of(line,   a) {
        a = substr(line, index(line, "(") + 1)
        sub(/\) += [^=]*$/, "", a)
        return a
    }
    {
        line = $0
        sub(/^[0-9]+ +/, "", line)
        if (line ~ /^\+\+\+/ || line ~ /^---/) next
        name = line; sub(/\(.*/, "", name)
        result = line; sub(/.*\) += /, "", result); sub(/ .*/, "", result)
        kind = ""
        if (name == "fdatasync" || name == "fsync") {
            f = args_of(line)
            if (f ~ /shortmsg\.dat>$/) kind = "ss"
            if (f ~ /users\.dat>$/) kind = "us"
        } else if (name == "pwritev2") {
            # A copy appended at the end: fd, the buffers, 1, the end it
            # was expected at, RWF_APPEND.
            n = split(args_of(line), a, ", ")
            count = result; offset = a[n - 1]
            if (a[1] ~ /shortmsg\.dat>$/ && count == 163) kind = "rw"
        } else if (name == "newfstatat" || name == "fstat" || name == "lseek") {
            # The length of the short-message file: the count, the end of
            # the last block (a status call), and the checks before and
            # after each copy (lseek to the end).
            if (args_of(line) ~ /^[0-9]+<[^>]*shortmsg\.dat>/) kind = started ? "len" : ""
        } else if (name == "pread64" || name == "pwrite64") {
            n = split(args_of(line), a, ", ")
            count = a[n - 1]; offset = a[n]
            if (a[1] ~ /shortmsg\.dat>$/ && name == "pread64") kind = "br"
            if (a[1] ~ /shortmsg\.dat>$/ && name == "pwrite64" && count == 163) kind = "rw"
            if (a[1] ~ /users\.dat>$/ && count == 1) kind = name == "pread64" ? "fr" : "fw"
        } else if (name == "write" && line ~ /^write\(1[<,]/) {
            kind = "con"
        } else if (name == "rt_sigprocmask" && started) {
            kind = "mask"
        }
        # The host reads on after a short count until the end of the file:
        # the rest of a block read is part of it.
        if (kind == "br" && offset == block_got && block_got < next_block) {
            rests++; block_got += result; next
        }
        if (kind == "br") {
            if (offset != next_block || count % 163 != 0 || result <= 0) bad_order++
            next_block = offset + count
            block_got = offset + result; started = 1
        } else if (kind == "rw") {
            if (offset == records * 163 + copies * 163) {
                copies++; copy_unsynced = 1
            } else if (offset < next_block && offset < records * 163 && offset % 163 == 0) {
                back++
                # The mark goes last: after the copy and its flag are flushed.
                if (copy_unsynced || flag_unsynced || copies < back) unsynced_marks++
            } else bad_order++
            if (result != 163) bad_result++
        } else if (kind == "fr" || kind == "fw") {
            if (result != 1) bad_result++
            if (kind == "fw") flag_unsynced = 1
        } else if (kind == "ss") {
            copy_unsynced = 0
        } else if (kind == "us") {
            flag_unsynced = 0
        }
        if (kind != "") {
            tally[kind]++
            if (kind != "con" && kind != "mask") last_pass = NR
            next
        }
        # Anything else: inside the pass, or start-up and shut-down.
        if (started) later[NR] = name; else outside[name]++
    }
    END {
        for (i in later) if (i + 0 < last_pass) inside[later[i]]++; else outside[later[i]]++
        printf "block_reads=%d write_backs=%d copies=%d flag_reads=%d flag_writes=%d",
               tally["br"], back, copies, tally["fr"], tally["fw"]
        printf " console_writes=%d signal_masks=%d bad_order=%d bad_result=%d",
               tally["con"], tally["mask"], bad_order + 0, bad_result + 0
        printf " message_syncs=%d user_syncs=%d unsynced_marks=%d rest_reads=%d length_checks=%d\n",
               tally["ss"], tally["us"], unsynced_marks + 0, rests + 0, tally["len"]
        printf "inside:"; for (s in inside) printf " %s:%d", s, inside[s]; printf "\n"
        printf "outside:"; for (s in outside) printf " %s:%d", s, outside[s]; printf "\n"
    }' "$1"
}

# Calls a run may make outside the pass: loading, the signal set-up, the
# terminal test, resolving and opening the two files, and closing them.
allowed=(execve brk mmap munmap mprotect access openat open read pread64 newfstatat fstat stat
    lstat statx arch_prctl set_tid_address set_robust_list rseq prlimit64 getrandom rt_sigaction
    ioctl fcntl getdents64 close exit_group)
allowed_outside=" ${allowed[*]} "

trace_board() {  # NAME RECORDS NOTICE_EVERY -> sets trace_counts, trace_inside, trace_outside
    local dir="$work/strace-$1"
    make_board "$dir" "$2" "$3"
    (cd "$dir" && strace -f -y -s 0 -o "$work/$1.trace" "$vantelos" </dev/null >"$work/$1.out")
    local analysis
    analysis=$(analyse_trace "$work/$1.trace" "$2")
    trace_counts=$(sed -n 1p <<<"$analysis")
    trace_inside=$(sed -n 2p <<<"$analysis" | sed 's/^inside: *//')
    trace_outside=$(sed -n 3p <<<"$analysis" | sed 's/^outside: *//' | tr ' ' '\n' | sort | tr '\n' ' ')
    trace_outside=${trace_outside# }; trace_outside=${trace_outside% }
    local call
    for call in $trace_outside; do
        [[ $allowed_outside == *" ${call%%:*} "* ]] ||
            fail "$1: unexpected system call outside the pass: $call"
    done
    [[ -z $trace_inside ]] || fail "$1: system calls inside the pass besides its own: $trace_inside"
}

expect_counts() {  # NAME WANTED...
    local name=$1 key want got
    shift
    for want in "$@"; do
        key=${want%%=*}
        got=$(field "$key" "$trace_counts")
        [[ $got == "${want#*=}" ]] || fail "$name: $key is $got, expected ${want#*=}"
    done
}

say "== strace: 100000 records, no notices"
trace_board plain-100000 100000 0
# Blocks of 402 records: 249 of them hold 100,000 records, 3 hold 1,000.
# The last block comes back short: its length is taken, once.
expect_counts plain-100000 block_reads=249 write_backs=0 copies=0 flag_reads=0 flag_writes=0 \
    console_writes=0 signal_masks=0 bad_order=0 bad_result=0 message_syncs=0 user_syncs=0 \
    length_checks=1
plain_counts=$trace_counts plain_outside=$trace_outside
(cd "$work/strace-plain-100000" && strace -c -f -o "$work/plain-100000.summary" "$vantelos" \
    </dev/null >/dev/null)
plain_summary_preads=$(awk '$NF == "pread64" { print $4 }' "$work/plain-100000.summary")
loader_preads=$(tr ' ' '\n' <<<"$plain_outside" | sed -n 's/^pread64://p')
plain_rests=$(field rest_reads "$plain_counts")
(( plain_summary_preads == 249 + plain_rests + ${loader_preads:-0} )) ||
    fail "strace -c counts $plain_summary_preads pread64 calls, expected 249 + $plain_rests + ${loader_preads:-0}"

say "== strace: 1000 records, no notices (start-up and shut-down must not depend on the size)"
trace_board plain-1000 1000 0
small_outside=$trace_outside
[[ $small_outside == "$plain_outside" ]] ||
    fail "the calls outside the pass differ between 10^3 and 10^5 records: '$small_outside' vs '$plain_outside'"

say "== strace: 1000 records, every one a notice"
trace_board notices-1000 1000 1
# Eight batches (seven of 128, one of 104): a flush of each file and two
# signal-mask calls each; each copy's length checked before it and after it.
expect_counts notices-1000 block_reads=3 write_backs=1000 copies=1000 flag_reads=1000 \
    flag_writes=1000 console_writes=1000 signal_masks=16 bad_order=0 bad_result=0 \
    message_syncs=8 user_syncs=8 unsynced_marks=0 length_checks=2000
notice_counts=$trace_counts notice_outside=$trace_outside
# How often the allocator moves the heap's end is its own: freeing the block
# buffer at the end trims the heap or not, as the notices' strings lie. And
# the last block of a board without notices comes back short, where the file
# ends, so the run takes the file's length there (a status call); with
# notices the copies have grown the file past that block, which comes back
# whole.
without_varying() { sed 's/brk:[0-9]*/brk/; s/newfstatat:[0-9]*/newfstatat/' <<<"$1"; }
[[ $(without_varying "$notice_outside") == "$(without_varying "$plain_outside")" ]] ||
    fail "the calls outside the pass differ with notices: '$notice_outside' vs '$plain_outside'"
flags_set=$("$show" --json "$work/strace-notices-1000" |
    sed -n 's/.*"noticeWaiting": \[\([^]]*\)\].*/\1/p' | tr -d ,)
[[ $flags_set == "7 23 42 59" ]] || fail "notices-1000: notice-waiting bit set for '$flags_set', expected 7 23 42 59"

# ---------------------------------------------------------------- summary
{
    echo
    echo "vantelos benchmarks, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) CPUs, $reps repetitions"
    echo "timed boards on $work_fs ($work)"
    echo
    printf '%-9s %12s %12s %12s %12s %12s %12s %9s %9s %9s\n' records "vantelos min" \
        "vantelos med" "cat min" "cat med" "bare min" "bare med" "/ cat" "/ bare" "peak RSS"
    printf '%-9s %12s %12s %12s %12s %12s %12s %9s %9s %9s\n' "" ms ms ms ms ms ms med med KiB
    for n in "${sizes[@]}"; do
        printf '%-9s %12s %12s %12s %12s %12s %12s %9s %9s %9s\n' "$n" "$(ms "${v_min[$n]}")" \
            "$(ms "${v_med[$n]}")" "$(ms "${c_min[$n]}")" "$(ms "${c_med[$n]}")" \
            "$(ms "${b_min[$n]}")" "$(ms "${b_med[$n]}")" "${rc_med[$n]}" "${rb_med[$n]}" \
            "${rss_peak[$n]}"
    done
    echo "(boards with one notice per 1000 records; / cat and / bare: the median over the"
    echo " repetitions of each repetition's vantelos run over its cat, or its bare loop, run)"
    echo
    echo "vantelos / cat at 10^6 records, medians of $reps pairs (limit $ratio_limit, stretch $ratio_stretch):"
    echo "  without notices:   $plain_ratio (vantelos min $(ms "$pv_min") ms, median $(ms "$pv_med") ms;" \
         "cat min $(ms "$pc_min") ms, median $(ms "$pc_med") ms)"
    echo "  with 0.1% notices: $notice_ratio"
    echo "vantelos / the one-read-per-record floor (bare loop) at 10^6 records: $floor_ratio"
    echo "peak RSS: ${rss_peak[1000]} KiB at 10^3, ${rss_peak[1000000]} KiB at 10^6," \
         "growth $rss_growth KiB (limit under $rss_limit_kib)"
    echo
    echo "cost per forwarded notice ($cost_notices notices in 1000 records against none, medians of $disk_reps):"
    printf '  %s\n' "${cost_lines[@]}"
    echo
    echo "vantelos-show --json at 10^6 records, 0.1% notices ($show_reps repetitions):"
    echo "  vantelos-show min $(ms "$show_min") ms, median $(ms "$show_med") ms, peak RSS $show_rss KiB"
    echo "  vantelos run  min $(ms "$run_min") ms, median $(ms "$run_med") ms"
    echo "  cat           min $(ms "$cat_min") ms, median $(ms "$cat_med") ms"
    echo "  vantelos-show / cat (median of the pairs): $show_ratio (limit $show_limit)"
    echo
    echo "strace, 100000 records, no notices:"
    echo "  $plain_counts"
    echo "  pread64 in strace -c: $plain_summary_preads (block reads plus the loader's own)"
    echo "  outside the pass: $plain_outside"
    echo "strace, 1000 records, all notices:"
    echo "  $notice_counts"
    echo "  outside the pass: $notice_outside"
    echo "  notice-waiting bit set for users: $flags_set"
    for w in "${warnings[@]+"${warnings[@]}"}"; do echo "WARNING: $w"; done
    echo
    report_checks
}
(( ${#failures[@]} == 0 ))

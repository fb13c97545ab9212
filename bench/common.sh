# The helpers that the benchmark scripts share; sourced, not run.

say() { printf '%s\n' "$*" >&2; }
failures=()
fail() { failures+=("$*"); say "CHECK FAILED: $*"; }

field() {  # KEY LINE -> value of KEY=value
    local key=$1 line=$2
    line=${line#*"$key="}
    printf '%s\n' "${line%% *}"
}

# Sorted numbers on stdin -> "min median max".
stats() { sort -n | awk '{ v[NR] = $1 } END { print v[1], v[int((NR + 1) / 2)], v[NR] }'; }

ms() { awk -v ns="$1" 'BEGIN { printf "%.2f", ns / 1e6 }'; }

# The median of the ratios of two files' lines, pair by pair.
paired_median() { paste "$1" "$2" | awk '{ printf "%.3f\n", $1 / $2 }' | stats | cut -d' ' -f2; }

above() { awk -v r="$1" -v l="$2" 'BEGIN { exit !(r > l) }'; }

# The summary's last lines: whether every check passed.
report_checks() {
    if (( ${#failures[@]} == 0 )); then
        echo "all checks passed"
    else
        echo "${#failures[@]} check(s) failed:"
        printf '  %s\n' "${failures[@]}"
    fi
}

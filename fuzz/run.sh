#!/usr/bin/env bash
# Builds the fuzz targets with clang++ and runs each for a bounded time on a
# copy of its seed corpus (the committed corpus stays as it is).
#   fuzz/run.sh [build dir, default build/fuzz]
# VANTELOS_FUZZ_SECONDS sets the time per target (default 60).
# Exits non-zero when the build fails or a target finds a crash, a sanitizer
# report, a broken invariant or a hang.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-build/fuzz}"
seconds="${VANTELOS_FUZZ_SECONDS:-60}"

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: clang++ not found, fuzzing skipped"
  exit 0
fi

cmake -S "$root" -B "$build" \
  -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVANTELOS_FUZZ=ON \
  -DVANTELOS_TESTS=OFF >/dev/null
cmake --build "$build" --target read_leading_number_fuzz --parallel

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

run_target() {
  local target="$1"
  local corpus="$work/$target"
  mkdir -p "$corpus" "$build/fuzz/artifacts"
  cp -R "$root/fuzz/corpus/$target/." "$corpus/"
  echo "fuzz: $target for ${seconds}s"
  "$build/fuzz/${target}_fuzz" \
    -max_total_time="$seconds" \
    -max_len=600 \
    -timeout=10 \
    -print_final_stats=1 \
    -artifact_prefix="$build/fuzz/artifacts/" \
    "$corpus"
}

run_target read_leading_number
echo "fuzz: clean"

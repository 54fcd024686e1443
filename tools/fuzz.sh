#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer + UndefinedBehaviorSanitizer) in
# build-fuzz/ and runs each for a bounded time on its seed corpus in tests/fuzz/corpus/<name>/.
# Any crash, leak, timeout or sanitizer report fails the script; the input that caused it is
# left in build-fuzz/artifacts/. New inputs found go to a scratch folder, never into the source.
#   FUZZ_SECONDS=60 (per target)   FUZZ_TARGETS="timetable ..." (default: every target built)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-60}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVOLSEK_FUZZ=ON \
  -DKAVOLSEK_SANITIZE=address,undefined -DKAVOLSEK_TESTS=OFF -DKAVOLSEK_BENCH=OFF -DKAVOLSEK_DESKTOP=OFF \
  -DKAVOLSEK_WERROR="${KAVOLSEK_WERROR:-OFF}" >/dev/null
cmake --build build-fuzz -j2 --target fuzzers

targets=${FUZZ_TARGETS:-$(cd build-fuzz/tests/fuzz && ls -1 ./*_fuzz | sed 's|^\./||; s|_fuzz$||')}
mkdir -p build-fuzz/artifacts
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for target in $targets; do
  mkdir -p "$scratch/$target"
  dict=()
  [ -f "tests/fuzz/$target.dict" ] && dict=(-dict="tests/fuzz/$target.dict")
  echo "== fuzz $target for ${seconds}s"
  if ! UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ASAN_OPTIONS=detect_leaks=1 \
    "build-fuzz/tests/fuzz/${target}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=65536 -print_final_stats=1 -artifact_prefix="build-fuzz/artifacts/${target}-" "${dict[@]}" \
    "$scratch/$target" "tests/fuzz/corpus/$target" >"$scratch/$target.log" 2>&1; then
    tail -n 60 "$scratch/$target.log"
    echo "fuzz target $target failed; the input is in build-fuzz/artifacts/" >&2
    exit 1
  fi
  grep -E '^#[0-9]+[[:space:]]+DONE|stat::number_of_executed_units|stat::peak_rss_mb' "$scratch/$target.log"
done

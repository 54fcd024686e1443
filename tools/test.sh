#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test, in four stages:
#   1. fuzz  (build-fuzz/): each libFuzzer target for FUZZ_SECONDS (60) with ASan+UBSan (tools/fuzz.sh);
#   2. asan  (build-asan/): the whole suite under AddressSanitizer + UndefinedBehaviorSanitizer,
#      except the tests labelled "soak" and "data" (the search on the real timetables);
#   3. tsan  (build-tsan/): the concurrent tests under ThreadSanitizer: every test whose name
#      holds "Concurrent", by convention in the suite name (TEST(ServerConcurrent, ...));
#   4. release (build/): everything, the soak and data tests included. Its ctest summary is printed last.
# KAVOLSEK_STAGES="release" (any of: fuzz asan tsan release) runs only the stages named.
set -euo pipefail
cd "$(dirname "$0")/.."

KAVOLSEK_ALL_DEPS=1 tools/install-deps.sh

werror=OFF
[ "${CI:-}" = true ] && werror=ON
stages=" ${KAVOLSEK_STAGES:-fuzz asan tsan release} "
sanitized=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVOLSEK_WERROR=$werror -DKAVOLSEK_DESKTOP=OFF -DKAVOLSEK_BENCH=OFF)

if [[ $stages == *" fuzz "* ]]; then
  KAVOLSEK_WERROR=$werror tools/fuzz.sh
fi

if [[ $stages == *" asan "* ]]; then
  cmake -S . -B build-asan "${sanitized[@]}" -DKAVOLSEK_SANITIZE=address,undefined
  cmake --build build-asan -j2
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure -j2 -LE 'soak|data'
fi

if [[ $stages == *" tsan "* ]]; then
  # ThreadSanitizer cannot map its shadow memory under the address randomisation of some kernels:
  # run it with randomisation off for the processes it starts.
  norandom=()
  setarch "$(uname -m)" -R true 2>/dev/null && norandom=(setarch "$(uname -m)" -R)
  cmake -S . -B build-tsan "${sanitized[@]}" -DKAVOLSEK_SANITIZE=thread
  "${norandom[@]}" cmake --build build-tsan -j2
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    "${norandom[@]}" ctest --test-dir build-tsan --output-on-failure -R Concurrent
fi

if [[ $stages == *" release "* ]]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DKAVOLSEK_WERROR=$werror
  cmake --build build -j2
  ctest --test-dir build --output-on-failure -j2
fi

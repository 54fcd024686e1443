#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

KAVOLSEK_ALL_DEPS=1 tools/install-deps.sh

werror=OFF
[ "${CI:-}" = true ] && werror=ON
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DKAVOLSEK_WERROR=$werror
cmake --build build -j2
ctest --test-dir build --output-on-failure -j2

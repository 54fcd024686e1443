#!/usr/bin/env bash
# Installs what is missing, builds the console server alone (the test command builds the rest,
# in the same folder), and starts it on the bundled sample timetable (sample/Kavolsek.ini: port
# 8080).
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j2 --target kavolsek-console
cd sample
exec ../build/kavolsek-console

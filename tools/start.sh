#!/usr/bin/env bash
# Installs what is missing, builds, and starts the console server on the bundled sample
# timetable (sample/Kavolsek.ini: port 8080).
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j2
cd sample
exec ../build/kavolsek-console

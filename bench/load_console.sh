#!/usr/bin/env bash
# Starts each given console server on a timetable file, reads the load time from its own log line
# ("Načítání jízdních řádů dokončeno [N ms].") and the resident memory once it listens, and stops it.
#   bench/load_console.sh TIMETABLE ROUNDS CONSOLE...
# Each round runs every console once, in turn, so all of them see the same state of the machine.
set -euo pipefail
file=$(realpath "$1"); rounds=$2; shift 2
bytes=$(stat -c %s "$file")
port=18400
for ((round = 1; round <= rounds; ++round)); do
  for console in "$@"; do
    program=$(realpath "$console")
    dir=$(mktemp -d)
    port=$((port + 1))
    printf '%s %s' "$port" "$file" > "$dir/Kavolsek.ini"
    (cd "$dir" && printf '\n\n' | exec "$program" > "$dir/out" 2>&1) &
    pid=$!
    ms=""
    for ((wait = 0; wait < 600; ++wait)); do  # at most 60 s
      if grep -q "\[[0-9]* ms\]" "$dir/out" 2>/dev/null && grep -q "$port" <(grep -a "spu" "$dir/out" || true); then
        ms=$(grep -ao "\[[0-9]* ms\]" "$dir/out" | head -1 | tr -dc 0-9)
        break
      fi
      sleep 0.1
    done
    child=$(pgrep -P "$pid" || echo "$pid")
    rss=$(awk '/VmRSS/ {print $2}' "/proc/$child/status" 2>/dev/null || echo "?")
    kill "$child" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    if [ -n "$ms" ]; then
      awk -v c="$console" -v ms="$ms" -v b="$bytes" -v rss="$rss" \
        'BEGIN { printf "%-40s load %5d ms  %7.1f MB/s  VmRSS %6.1f MB\n", c, ms, b / 1e6 / (ms / 1000), rss / 1024 }'
    else
      echo "$console: no load line"; cat "$dir/out"
    fi
    rm -rf "$dir"
  done
done

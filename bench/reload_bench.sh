#!/usr/bin/env bash
# Requests through reloads: the console server on one timetable answers 32 clients without pause
# (the searches of a query list and the station list, one connection per request) while it is
# sent SIGHUP every EVERY seconds. Prints the answers, the errors, each reload's load time from
# the log, and the server's resident memory before and after.
#
# Usage, from the repository root after a Release build in build/, with a timetable unpacked as
# the data README says (gunzip -c):
#   bench/reload_bench.sh TIMETABLE QUERIES
#   e.g. bench/reload_bench.sh "$DATA/nyc-all.xml" ../shared/data/queries-all.txt
# Environment: SECONDS_EACH (20), EVERY (4), PORT (18090).
set -euo pipefail
cd "$(dirname "$0")/.."

[ $# -eq 2 ] || { sed -n '2,11p' "$0"; exit 2; }
seconds=${SECONDS_EACH:-20}
every=${EVERY:-4}
port=${PORT:-18090}

cmake --build build -j2 --target kavolsek-console http_load >/dev/null
console=$PWD/build/kavolsek-console
load=$PWD/build/bench/http_load

work=$(mktemp -d)
serverPid=""
cleanup() {
  [ -n "$serverPid" ] && kill "$serverPid" 2>/dev/null && wait "$serverPid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

rss() { awk '/^VmRSS/ { print $2 / 1024 " MB" }' "/proc/$serverPid/status"; }

printf '%d %s' "$port" "$(realpath "$1")" >"$work/Kavolsek.ini"
(cd "$work" && exec "$console" </dev/null >"$work/log.txt" 2>&1) &
serverPid=$!
for _ in $(seq 600); do
  grep -q "portu $port" "$work/log.txt" 2>/dev/null && break
  kill -0 "$serverPid" 2>/dev/null || { cat "$work/log.txt" >&2; exit 1; }
  sleep 0.2
done
grep -q "portu $port" "$work/log.txt" || { echo "the server did not start" >&2; exit 1; }

# The searches of the query list, with the station list among them.
python3 bench/search_targets.py "$2" "$work/targets.txt" /SeznamStanic

echo "reload_bench: $(basename "$1"), $seconds s of requests, SIGHUP every $every s, $(nproc) cores"
echo "resident after the first load: $(rss)"
"$load" "$port" "$work/targets.txt" "$seconds" 32 2 >"$work/load.txt" &
loadPid=$!
for _ in $(seq $((seconds / every))); do
  sleep "$every"
  kill -HUP "$serverPid"
done
wait "$loadPid"
# The last reload may still run: wait for its end line (bounded).
asked=$((seconds / every))
for _ in $(seq 300); do
  [ "$(grep -c "podle nov\|podle dosavadn" "$work/log.txt")" -ge "$asked" ] && break
  sleep 0.1
done
echo "load client: $(cat "$work/load.txt")"
echo "reloads asked: $asked, done: $(grep -c "podle nov" "$work/log.txt"), failed: $(grep -c "podle dosavadn" "$work/log.txt")"
echo "load times: $(grep -o "dokon.eno \[[0-9]* ms\]" "$work/log.txt" | grep -o "[0-9]* ms" | tr '\n' ' ')(the first is the start)"
sleep 1  # the reloader frees the old timetable once its last request has ended
echo "resident after the reloads: $(rss)"

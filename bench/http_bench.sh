#!/usr/bin/env bash
# Whole requests over loopback, 32 clients at once, one TCP connection per request:
#   - /SeznamStanic of build/kavolsek-console beside nginx serving the same bytes as a static file
#     (the two alternate, ROUNDS times; medians and their ratio);
#   - /NajdiSpojeni (prestupy 3, spojeni 5) over the queries of a list, in turn;
#   - the server's CPU time per wall second while it answers (2.00 = both cores busy).
#
# Usage, from the repository root after a Release build in build/ (the script builds the two
# programs it runs), with timetables unpacked as the data README says (gunzip -c):
#   bench/http_bench.sh TIMETABLE:QUERIES [TIMETABLE:QUERIES ...]
#   e.g. bench/http_bench.sh "$DATA/nyc-subway.xml:../shared/data/queries-subway.txt" \
#                            "$DATA/nyc-all.xml:../shared/data/queries-all.txt"
# Environment: SECONDS_EACH (10) per measurement, ROUNDS (3), PORT (18080; PORT+1 for nginx),
# CONSOLE (build/kavolsek-console: another build of the server, to compare two versions).
# Installs nginx from Debian's packages when it is missing (a benchmark tool, not a dependency).
# The load client is bench/http_load.cpp: it ends each answer at the close of the connection,
# which is how this server ends every answer and how nginx ends one to "Connection: close".
set -euo pipefail
cd "$(dirname "$0")/.."

[ $# -ge 1 ] || { sed -n '2,17p' "$0"; exit 2; }
seconds=${SECONDS_EACH:-10}
rounds=${ROUNDS:-3}
port=${PORT:-18080}
nginxPort=$((port + 1))

if ! command -v nginx >/dev/null; then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends nginx
fi
cmake --build build -j2 --target kavolsek-console http_load >/dev/null
console=$(realpath "${CONSOLE:-build/kavolsek-console}")
load=$PWD/build/bench/http_load

work=$(mktemp -d)
chmod 755 "$work"  # nginx's workers run as another user and read the file there
serverPid=""
nginxPid=""
cleanup() {
  [ -n "$serverPid" ] && kill "$serverPid" 2>/dev/null && wait "$serverPid" 2>/dev/null
  [ -n "$nginxPid" ] && kill "$nginxPid" 2>/dev/null && wait "$nginxPid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Runs the load client against PORT while watching the CPU time of the processes PIDS; prints
# its line to stderr; on stdout the answers per second, the CPU microseconds per answer and the
# CPU time per second (2.00: both cores busy).
measure() {  # port targets label pids...
  local port=$1 targets=$2 label=$3 line before after
  shift 3
  before=$(cpuSeconds "$@")
  line=$("$load" "$port" "$targets" "$seconds" 32 2)
  after=$(cpuSeconds "$@")
  awk -v line="$line" -v label="$label" -v cpu="$(awk -v a="$before" -v b="$after" 'BEGIN { print b - a }')" -v s="$seconds" \
    'BEGIN { split(line, f, " "); us = f[2] ? cpu * 1e6 / f[2] : 0
             printf "    %s: %s, server CPU %.2f cores, %.0f us per answer\n", label, line, cpu / s, us > "/dev/stderr"
             printf "%s %.0f %.2f\n", f[8], us, cpu / s }'
}

# CPU seconds (user + system) that the processes have used so far.
cpuSeconds() {
  local pid total=0
  for pid in "$@"; do
    total=$(awk -v t="$total" -v hz="$(getconf CLK_TCK)" '{ print t + ($14 + $15) / hz }' "/proc/$pid/stat")
  done
  echo "$total"
}

startServer() {  # timetable
  mkdir -p "$work/server"
  printf '%d %s' "$port" "$(realpath "$1")" >"$work/server/Kavolsek.ini"
  # The two empty answers confirm the path and the port of Kavolsek.ini.
  (cd "$work/server" && exec "$console" <<<$'\n' >"$work/server/log.txt" 2>&1) &
  serverPid=$!
  for _ in $(seq 600); do
    grep -q "portu $port" "$work/server/log.txt" 2>/dev/null && return 0
    kill -0 "$serverPid" 2>/dev/null || break
    sleep 0.2
  done
  echo "the server did not start:" >&2
  cat "$work/server/log.txt" >&2
  exit 1
}

stopServer() {
  kill "$serverPid"
  wait "$serverPid" 2>/dev/null || true
  serverPid=""
}

startNginx() {  # body file
  mkdir -p "$work/nginx/www" "$work/nginx/logs"
  cp "$1" "$work/nginx/www/SeznamStanic"
  chmod -R a+rX "$work/nginx/www"
  cat >"$work/nginx/nginx.conf" <<EOF
worker_processes auto;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log;
events { worker_connections 4096; }
http {
  access_log $work/nginx/logs/access.log;
  sendfile on;
  tcp_nopush on;
  default_type text/xml;
  server {
    listen 127.0.0.1:$nginxPort;
    root $work/nginx/www;
  }
}
EOF
  nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -g 'daemon off;' &
  nginxPid=$!
  for _ in $(seq 50); do
    (exec 3<>"/dev/tcp/127.0.0.1/$nginxPort") 2>/dev/null && return 0
    sleep 0.1
  done
  echo "nginx did not start" >&2
  exit 1
}

stopNginx() {
  kill "$nginxPid"
  wait "$nginxPid" 2>/dev/null || true
  nginxPid=""
}

# The body of one answer: what follows the blank line after the header.
fetchBody() {  # port path output
  python3 - "$@" <<'EOF'
import socket, sys
port, path, output = int(sys.argv[1]), sys.argv[2], sys.argv[3]
with socket.create_connection(("127.0.0.1", port), timeout=30) as s:
    s.sendall(b"GET " + path.encode() + b" HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
    data = b""
    while chunk := s.recv(1 << 16):
        data += chunk
open(output, "wb").write(data.split(b"\r\n\r\n", 1)[1])
EOF
}

echo "http_bench: $rounds rounds of $seconds s, 32 clients, one connection per request, $(nproc) cores"
summary=()
for pair in "$@"; do
  timetable=${pair%%:*}
  queries=${pair#*:}
  name=$(basename "$timetable" .xml)
  echo "== $name"
  startServer "$timetable"
  fetchBody "$port" /SeznamStanic "$work/list.xml"
  startNginx "$work/list.xml"
  fetchBody "$nginxPort" /SeznamStanic "$work/list-nginx.xml"
  cmp -s "$work/list.xml" "$work/list-nginx.xml" || { echo "nginx serves other bytes" >&2; exit 1; }
  echo /SeznamStanic >"$work/list.txt"
  python3 bench/search_targets.py "$queries" "$work/search.txt"

  ours=() theirs=() searches=() oursCpu=() theirsCpu=() searchCpu=() searchCores=()
  for round in $(seq "$rounds"); do
    echo "  round $round"
    read -r rate cpu _ < <(measure "$port" "$work/list.txt" "ours  /SeznamStanic" "$serverPid")
    ours+=("$rate") oursCpu+=("$cpu")
    read -r rate cpu _ < <(measure "$nginxPort" "$work/list.txt" "nginx /SeznamStanic" $(pgrep -P "$nginxPid"))
    theirs+=("$rate") theirsCpu+=("$cpu")
    read -r rate cpu cores < <(measure "$port" "$work/search.txt" "ours  /NajdiSpojeni" "$serverPid")
    searches+=("$rate") searchCpu+=("$cpu") searchCores+=("$cores")
  done
  stopNginx
  stopServer
  m() { printf '%s\n' "$@" | median; }
  listOurs=$(m "${ours[@]}")
  listNginx=$(m "${theirs[@]}")
  search=$(m "${searches[@]}")
  bytes=$(wc -c <"$work/list.xml")
  summary+=("$(printf '%-11s /SeznamStanic (%d B): ours %.0f/s, nginx %.0f/s, ratio %.2f (CPU per answer: ours %s us, nginx %s us)' \
    "$name" "$bytes" "$listOurs" "$listNginx" "$(awk -v a="$listOurs" -v b="$listNginx" 'BEGIN { print a / b }')" \
    "$(m "${oursCpu[@]}")" "$(m "${theirsCpu[@]}")")")
  summary+=("$(printf '%-11s /NajdiSpojeni: %.0f/s (CPU per answer %s us, server busy %s cores)' \
    "$name" "$search" "$(m "${searchCpu[@]}")" "$(m "${searchCores[@]}")")")
done
echo "== medians"
printf '%s\n' "${summary[@]}"

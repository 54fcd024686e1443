#!/usr/bin/env bash
# Pictures of the operator page, then of the desktop program, as riders and operators see them.
# The page: in headless Chromium at 1280x800 and 390x844, every state tests/server/page_test.py
# goes through (page-<size>-<state>.png: the empty form, suggestions, results, later and
# earlier connections, a running search, an unknown station with the closest names, the date
# field of a timetable with dates and its results, scripts off: the form, the readable results,
# an error and the station list).
# The desktop program: under Xvfb with IceWM (window manager and tray host), the settings
# dialog, the timetable chooser, a message box, the failure on a port in use and the settings
# that come back after it, the tray icon's menu, and the status window with a dozen log lines
# brought back from the tray icon, and a line's tooltip; the program serves a copy of sample/ on
# a free port.
#   bash tools/screenshots.sh [OUTPUT_FOLDER]     (default: build/screenshots)
# Installs what it needs with apt-get when missing. Not part of the tests: they stay offscreen.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${KAVOLSEK_BUILD:-build}
out=$(realpath -m "${1:-$build/screenshots}")
mkdir -p "$out"

missing=()
for package in xvfb xauth icewm xdotool imagemagick x11-utils chromium; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
if [ ! -x "$build/kavolsek" ] || [ ! -x "$build/kavolsek-console" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release
  cmake --build "$build" -j2 --target kavolsek kavolsek-console
fi

# The operator page: the browser test takes its pictures on the way (it fails if a state is wrong).
python3 tests/server/page_test.py "$build/kavolsek-console" sample resources/Kavolsek.html "$out" |
  grep '^picture: ' | sed 's/^picture: //'

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local seconds=$1
  shift
  for ((i = 0; i < seconds * 10; ++i)); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "gave up waiting for: $*" >&2
  return 1
}

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
# A port held by another program while the pictures are taken.
python3 -c 'import socket, sys, time
s = socket.socket(); s.bind(("0.0.0.0", 0)); s.listen(); print(s.getsockname()[1], flush=True); time.sleep(600)' > "$work/busy_port" &
pids+=($!)
wait_for 10 test -s "$work/busy_port"
busy_port=$(cat "$work/busy_port")
cp sample/Kavolsek.xml "$work/"
printf '%d Kavolsek.xml' "$port" > "$work/Kavolsek.ini"

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3> "$work/display" 2>/dev/null &
pids+=($!)
wait_for 10 test -s "$work/display"
export DISPLAY=":$(cat "$work/display")"
HOME=$work icewm >/dev/null 2>&1 &
pids+=($!)
wait_for 10 xprop -root _NET_SUPPORTING_WM_CHECK
sleep 1

(cd "$work" && exec env QT_QPA_PLATFORM=xcb LANG=C.UTF-8 "$root/$build/kavolsek" > "$work/kavolsek.log" 2>&1) &
program=$!
pids+=($program)

shot() {
  sleep 0.7
  import -window root "$out/$1.png"
  echo "$out/$1.png"
}

wait_for 15 xdotool search --onlyvisible --name '^Nastavení Kavolseku$'
shot settings

# "Procházet" (the path field has the focus; the button is next in tab order).
xdotool key Tab space
wait_for 10 bash -c '[ "$(xdotool search --onlyvisible --class kavolsek | wc -l)" -ge 2 ]'
shot chooser
xdotool key Escape
sleep 0.5
# An empty port field at OK: the integer rule's message box.
xdotool key Tab ctrl+a BackSpace Return
wait_for 10 bash -c '[ "$(xdotool search --onlyvisible --class kavolsek | wc -l)" -ge 2 ]'
shot message
xdotool key Return
sleep 0.5
# A port that another program holds: the server names it and the reason, and the settings come
# back.
xdotool type "$busy_port"
xdotool key Return
wait_for 15 xdotool search --onlyvisible --name '^Kavolsek$'
wait_for 10 bash -c '[ "$(xdotool search --onlyvisible --class kavolsek | wc -l)" -ge 2 ]'
shot port-in-use
xdotool key Return
wait_for 15 xdotool search --onlyvisible --name '^Nastavení Kavolseku$'
shot settings-again
# The port field (after the path and "Procházet"), then Enter: OK, the default button.
xdotool key Tab Tab ctrl+a
xdotool type "$port"
xdotool key Return

# The window hides into the tray once the server listens.
wait_for 15 python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 1).close()"
python3 - "$port" <<'PY'
import socket, sys
port = int(sys.argv[1])
nadrazi = "Kavolsek%2C+n%E1dra%9E%ED"  # Kavolsek, nádraží in Windows-1250
for target in ["/", "/SeznamStanic",
               "/NajdiSpojeni?odkud=" + nadrazi + "&odjezd=5%3A00&kam=%C8ermn%E1&prestupy=3&spojeni=2",
               "/NajdiSpojeni?odkud=" + nadrazi + "&odjezd=5%3A00&prestupy=3&spojeni=2"]:
    with socket.create_connection(("127.0.0.1", port), 5) as s:
        s.settimeout(5)
        s.sendall(("GET " + target + " HTTP/1.0\r\n\r\n").encode("ascii"))
        while s.recv(65536):
            pass
PY

# The tray icon's menu (a right click), then back from the tray with a single click on the
# icon, the small window of its own.
tray=""
for window in $(xdotool search --class kavolsek); do
  eval "$(xdotool getwindowgeometry --shell "$window")"
  if [ "$WIDTH" -le 48 ] && [ "$HEIGHT" -le 48 ] && [ "$X" -gt 0 ]; then tray=$window; fi
done
if [ -z "$tray" ]; then
  echo "no tray icon found" >&2
  exit 1
fi
xdotool mousemove --window "$tray" 5 5 click 3
sleep 0.5
shot tray-menu
xdotool key Escape
sleep 0.3
xdotool mousemove --window "$tray" 5 5 click 1
wait_for 10 xdotool search --onlyvisible --name '^Kavolsek$'
shot status
# The tooltip of the second line (the faulty request's, wider than the window) shows it whole.
xdotool mousemove --window "$(xdotool search --onlyvisible --name '^Kavolsek$' | head -1)" 230 32
sleep 1.5
shot tooltip

# "&Konec" ends the program.
xdotool search --onlyvisible --name '^Kavolsek$' windowactivate --sync key alt+k
wait_for 10 bash -c "! kill -0 $program"
echo "the program ended; its output:"
cat "$work/kavolsek.log"

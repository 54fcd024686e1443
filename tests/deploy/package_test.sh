#!/usr/bin/env bash
# The Debian package, checked in steps that share one .deb in WORK_DIR:
#   package_test.sh build    BUILD_DIR WORK_DIR              cpack -G DEB into WORK_DIR
#   package_test.sh contents WORK_DIR VERSION DESKTOP(ON|OFF)  files, control fields, scripts
#   package_test.sh units    WORK_DIR                        systemd-analyze verify on the units
#   package_test.sh install  WORK_DIR PORT_HINT              dpkg --root into a scratch root
# Exits 77 (skipped) when a tool a step needs is missing.
set -euo pipefail

SKIP=77
step=$1
shift

fail() { echo "FAIL: $*" >&2; exit 1; }
need() { command -v "$1" >/dev/null 2>&1 || { echo "skipped: $1 is not installed"; exit $SKIP; }; }
the_deb() {
  local debs=("$1"/out/kavolsek_*.deb)
  [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one package in $1/out, found: ${debs[*]}"
  echo "${debs[0]}"
}

case $step in
build)
  build_dir=$1 work=$2
  need dpkg-shlibdeps
  rm -rf "$work"
  mkdir -p "$work/out"
  cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "cpack failed"; }
  deb=$(the_deb "$work")
  echo "built $deb"
  ;;

contents)
  work=$1 version=$2 desktop=$3
  deb=$(the_deb "$work")

  # Control fields.
  field() { dpkg-deb -f "$deb" "$1"; }
  [ "$(field Package)" = kavolsek ] || fail "Package: $(field Package)"
  [ "$(field Version)" = "$version" ] || fail "Version: $(field Version), expected $version"
  [ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture: $(field Architecture)"
  [ -n "$(field Maintainer)" ] && [ -n "$(field Description)" ] || fail "no Maintainer or Description"
  depends=$(field Depends)
  echo "Depends: $depends"
  wanted=(libc6 libstdc++6 libzip4 passwd init-system-helpers)
  [ "$desktop" = ON ] && wanted+=(libqt6widgets6 libqt6svg6)
  for package in "${wanted[@]}"; do
    [[ ", $depends," == *", $package "* || ", $depends," == *", $package,"* ]] ||
      fail "Depends lacks $package"
  done
  # Nothing the package does not need: no compiler, test or benchmark library.
  for package in libgtest libbenchmark libgcc-s1-dev; do
    [[ $depends != *"$package"* ]] || fail "Depends names $package"
  done

  # Files: the programs and nothing else in /usr/bin, the unit, the service's files; all root's;
  # nothing under /etc or /var (the working folder is made by postinst, never shipped).
  listing=$(dpkg-deb -c "$deb")
  files=$(awk '{ print $6 }' <<<"$listing" | sed 's|^\./|/|')
  expected=(/usr/bin/kavolsek-console /usr/bin/kavolsek-gtfs
            /usr/lib/systemd/system/kavolsek.service
            /usr/share/kavolsek/Kavolsek.ini /usr/share/kavolsek/Kavolsek.html
            /usr/share/kavolsek/Kavolsek.xml /usr/share/kavolsek/kavolsek-answer.schema.json
            /usr/share/kavolsek/openapi.json /usr/share/doc/kavolsek/README.md
            /usr/share/doc/kavolsek/examples/kavolsek-timetable.service
            /usr/share/doc/kavolsek/examples/kavolsek-timetable.timer
            /usr/share/doc/kavolsek/examples/kavolsek.conf)
  programs=(kavolsek-console kavolsek-gtfs)
  if [ "$desktop" = ON ]; then
    expected+=(/usr/bin/kavolsek /usr/share/applications/kavolsek.desktop
               /usr/share/icons/hicolor/scalable/apps/kavolsek.svg)
    programs+=(kavolsek)
  fi
  for path in "${expected[@]}"; do
    grep -qxF "$path" <<<"$files" || fail "not in the package: $path"
  done
  shipped_programs=$(grep '^/usr/bin/.' <<<"$files" | sed 's|^/usr/bin/||' | sort | tr '\n' ' ')
  wanted_programs=$(printf '%s\n' "${programs[@]}" | sort | tr '\n' ' ')
  [ "$shipped_programs" = "$wanted_programs" ] || fail "/usr/bin holds: $shipped_programs; expected: $wanted_programs"
  if grep -E '^/(etc|var|home|tmp)/' <<<"$files"; then fail "the files above lie outside /usr"; fi
  if awk '$2 != "root/root"' <<<"$listing" | grep .; then fail "the files above are not root's"; fi
  grep -E '^-rwxr-xr-x .* \./usr/bin/kavolsek-console$' <<<"$listing" >/dev/null ||
    fail "kavolsek-console is not mode 755"

  # The maintainer scripts: present, executable, valid shell.
  mkdir -p "$work/control"
  dpkg-deb -e "$deb" "$work/control/DEBIAN"
  for script in postinst prerm postrm; do
    [ -x "$work/control/DEBIAN/$script" ] || fail "no executable $script"
    sh -n "$work/control/DEBIAN/$script" || fail "$script is not valid shell"
  done
  # The unit as shipped: the settings the service depends on.
  unit=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/lib/systemd/system/kavolsek.service)
  for line in 'Type=notify' 'TimeoutStopSec=20s' 'User=kavolsek' 'WorkingDirectory=/var/lib/kavolsek' 'StandardInput=null' \
              'Restart=on-failure' 'NoNewPrivileges=yes' 'ProtectSystem=strict' 'ProtectHome=yes' \
              'PrivateTmp=yes' 'ReadWritePaths=/var/lib/kavolsek' 'ExecReload=/bin/kill -HUP $MAINPID' \
              'ExecStart=/usr/bin/kavolsek-console $KAVOLSEK_OPTIONS'; do
    grep -qxF "$line" <<<"$unit" || fail "the unit lacks: $line"
  done
  echo "contents as expected: ${#expected[@]} files checked"
  ;;

units)
  work=$1
  need systemd-analyze
  deb=$(the_deb "$work")
  # A root holding the package's files, the system's own units (for the targets the units name)
  # and the commands they run, laid out as Debian 12's merged /usr: systemd-analyze checks that
  # every command exists there.
  root="$work/units-root"
  rm -rf "$root"
  dpkg-deb -x "$deb" "$root"
  ln -s usr/bin "$root/bin"
  ln -s usr/lib "$root/lib"
  system_units=$(pkg-config --variable=systemdsystemunitdir systemd 2>/dev/null || echo /lib/systemd/system)
  cp -rn "$system_units/." "$root/usr/lib/systemd/system/"
  for command in kill sh dash systemctl; do
    cp -L "$(type -P $command)" "$root/usr/bin/$command"
  done
  mkdir -p "$root/etc/systemd/system"
  cp "$root/usr/share/doc/kavolsek/examples/kavolsek-timetable."{service,timer} "$root/etc/systemd/system/"
  # Warnings as failures: verify prints them but still exits 0 for some.
  output=$(systemd-analyze verify --root="$root" --man=no \
             "$root/usr/lib/systemd/system/kavolsek.service" \
             "$root/etc/systemd/system/kavolsek-timetable.service" \
             "$root/etc/systemd/system/kavolsek-timetable.timer" 2>&1) || { echo "$output"; fail "systemd-analyze verify refused"; }
  if [ -n "$output" ]; then echo "$output"; fail "systemd-analyze verify complained"; fi
  echo "systemd-analyze verify accepts kavolsek.service, kavolsek-timetable.service and .timer"
  ;;

install)
  work=$1
  deb=$(the_deb "$work")
  need useradd
  if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: dpkg --root needs root (chown to the service user)"
    exit $SKIP
  fi
  # In the temporary folder, not the build folder: the service user must reach its files, and a
  # build folder may sit under a home that only its owner can enter.
  root=$(mktemp -d "${TMPDIR:-/tmp}/kavolsek-root.XXXXXX")
  chmod 755 "$root"
  server=
  cleanup() {
    [ -z "$server" ] || kill "$server" 2>/dev/null || true
    rm -rf "$root"
  }
  trap cleanup EXIT
  mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/etc"
  touch "$root/var/lib/dpkg/status"
  # The user and group files a fresh system starts from, and the rules useradd reads.
  printf 'root:x:0:0:root:/root:/bin/bash\n' >"$root/etc/passwd"
  printf 'root:x:0:\n' >"$root/etc/group"
  printf 'root:*:19000:0:99999:7:::\n' >"$root/etc/shadow"
  printf 'root:*::\n' >"$root/etc/gshadow"
  chmod 640 "$root/etc/shadow" "$root/etc/gshadow"
  [ -f /etc/login.defs ] && cp /etc/login.defs "$root/etc/"
  dpkg_root() {
    dpkg --root="$root" --log=/dev/null --force-script-chrootless --force-depends \
         --force-unsafe-io "$@"
  }

  dpkg_root -i "$deb" >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "dpkg -i into $root failed"; }
  entry=$(grep '^kavolsek:' "$root/etc/passwd") || fail "postinst made no user kavolsek"
  IFS=: read -r _ _ uid gid _ home shell <<<"$entry"
  [ "$uid" -gt 0 ] && [ "$uid" -lt 1000 ] || fail "kavolsek is not a system user: uid $uid"
  [ "$home" = /var/lib/kavolsek ] && [ "$shell" = /usr/sbin/nologin ] || fail "user entry: $entry"
  grep -q "^kavolsek:x:$gid:" "$root/etc/group" || fail "no group kavolsek with id $gid"
  ! grep -q '^kavolsek:' /etc/passwd || [ "$(grep -c '^kavolsek:' /etc/passwd)" -le 1 ] ||
    fail "the host's /etc/passwd changed"
  home="$root/var/lib/kavolsek"
  [ "$(stat -c '%u:%g %a' "$home")" = "$uid:$gid 750" ] || fail "working folder: $(stat -c '%u:%g %a' "$home")"
  for file in Kavolsek.ini Kavolsek.html Kavolsek.xml; do
    cmp -s "$root/usr/share/kavolsek/$file" "$home/$file" || fail "$file not copied into the working folder"
    [ "$(stat -c '%u:%g' "$home/$file")" = "$uid:$gid" ] || fail "$file is not the service user's"
  done
  [ -L "$root/etc/systemd/system/multi-user.target.wants/kavolsek.service" ] ||
    fail "the service is not enabled"

  # The operator's own files survive a reinstall; only a missing one comes back.
  printf '8099 region.xml' >"$home/Kavolsek.ini"
  printf '<html>own</html>' >"$home/Kavolsek.html"
  rm "$home/Kavolsek.xml"
  dpkg_root -i "$deb" >"$work/reinstall.log" 2>&1 || { cat "$work/reinstall.log"; fail "reinstall failed"; }
  [ "$(cat "$home/Kavolsek.ini")" = '8099 region.xml' ] || fail "reinstall overwrote Kavolsek.ini"
  [ "$(cat "$home/Kavolsek.html")" = '<html>own</html>' ] || fail "reinstall overwrote Kavolsek.html"
  [ -f "$home/Kavolsek.xml" ] || fail "reinstall did not bring back the missing Kavolsek.xml"
  [ "$(grep -c '^kavolsek:' "$root/etc/passwd")" = 1 ] || fail "reinstall added a second user"

  # The installed server starts in the working folder as the service would (standard input
  # /dev/null) and serves the operator page; port 0 and loopback, for the test only.
  printf '0 Kavolsek.xml' >"$home/Kavolsek.ini"
  cp "$root/usr/share/kavolsek/Kavolsek.html" "$home/"
  log="$work/server.log"
  (cd "$home" && exec setpriv --reuid="$uid" --regid="$gid" --clear-groups \
     "$root/usr/bin/kavolsek-console" --bind 127.0.0.1 </dev/null >"$log" 2>&1) &
  server=$!
  port=
  for _ in $(seq 100); do
    port=$(grep -aoE 'na portu [0-9]+' "$log" | grep -oE '[0-9]+$' | head -1 || true)
    [ -n "$port" ] && break
    kill -0 $server 2>/dev/null || { cat "$log"; fail "the installed server ended"; }
    sleep 0.1
  done
  [ -n "$port" ] || { cat "$log"; fail "the installed server named no port"; }
  python3 - "$port" "$work/page" <<'PY'
import socket, sys
with socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=10) as s:
    s.sendall(b"GET / HTTP/1.0\r\n\r\n")
    data = b""
    while chunk := s.recv(65536):
        data += chunk
open(sys.argv[2], "wb").write(data.split(b"\r\n\r\n", 1)[1])
PY
  # The page goes out as the file holds it (the server ends the answer with a CR LF of its own).
  if ! cmp -s -n "$(stat -c %s "$home/Kavolsek.html")" "$work/page" "$home/Kavolsek.html"; then
    cat "$log"
    fail "the installed server did not serve the operator page"
  fi
  kill $server
  wait $server 2>/dev/null || true
  server=

  dpkg_root --purge kavolsek >"$work/purge.log" 2>&1 || { cat "$work/purge.log"; fail "purge failed"; }
  [ ! -e "$home" ] || fail "purge left /var/lib/kavolsek"
  [ ! -e "$root/usr/bin/kavolsek-console" ] || fail "purge left the programs"
  [ ! -e "$root/etc/systemd/system/multi-user.target.wants/kavolsek.service" ] || fail "purge left the service enabled"
  echo "installed, reinstalled, served the page as user $uid, purged in a scratch root"
  ;;

*)
  fail "unknown step $step"
  ;;
esac

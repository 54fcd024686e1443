#!/usr/bin/env bash
# Installs the Debian 12 packages that building and testing need, when any is missing.
set -euo pipefail

packages=(
  cmake g++ make pkg-config python3
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev libgl-dev qt6-svg-dev
  # Qt's own texts in Czech for the desktop program; the desktop entry's checker for its tests
  qt6-translations-l10n desktop-file-utils
  # the GTFS importer reads zips; its tests unpack the gzipped timetables with zlib
  libzip-dev zlib1g-dev
  # time zones of dated timetables, from the system's tzdata
  libcctz-dev tzdata
  # the readable station list in Czech alphabetical order
  libicu-dev
  # the Debian package: cpack's dependency scan (dpkg-shlibdeps) and its file type check
  dpkg-dev file
)
if [ "${KAVOLSEK_ALL_DEPS:-0}" = 1 ]; then
  # What only the tests need: a browser for the end-to-end test, clang and its fuzzer runtime,
  # systemd-analyze for the package's units, nginx for the recipe with several servers, and
  # jsonschema for the check of the JSON answers against their schema.
  packages+=(chromium clang libclang-rt-dev xvfb xauth systemd nginx python3-jsonschema)
fi

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}"
# nginx is installed for a test, which runs its own: its package must not start (and leave
# running) a web server on port 80. Where no policy says otherwise, one refuses service starts
# while apt-get runs.
policy=/usr/sbin/policy-rc.d
if [[ " ${missing[*]} " == *" nginx "* ]] && [ ! -e "$policy" ]; then
  trap '"${sudo[@]}" rm -f "$policy"' EXIT
  printf '#!/bin/sh\nexit 101\n' | "${sudo[@]}" tee "$policy" >/dev/null
  "${sudo[@]}" chmod 755 "$policy"
fi
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"

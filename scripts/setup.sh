#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Safe to run again:
# packages already present are skipped and the package index is refreshed at most once.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  libfmt-dev nlohmann-json3-dev libsystemd-dev libssl-dev
  libpcre2-dev libcurl4-openssl-dev
  libcpp-httplib-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  netcat-openbsd desktop-file-utils
  chromium
  # The desktop program's window and tray; Mesa's software renderer draws the web view
  # where there is no GPU (Xvfb in the tests).
  libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libgl1-mesa-dri
  xvfb xauth
  # A private session bus and a D-Bus client for the tray tests.
  dbus-daemon libglib2.0-bin
)
# The front end is built with Node.js and npm. A machine that has them already (the
# NodeSource nodejs package carries npm and conflicts with Debian's) keeps its own;
# otherwise Debian's are installed (Node.js 18: enough for the build, while the browser
# tests' playwright-core wants 20).
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  packages+=(nodejs npm)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

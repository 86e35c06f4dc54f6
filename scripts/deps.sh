#!/usr/bin/env bash
# Installs every Debian and npm package the project uses. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

DEB_PACKAGES=(
  build-essential cmake pkg-config git ca-certificates
  clang-14 libclang-rt-14-dev
  libboost1.81-dev libboost-url1.81-dev libboost-json1.81-dev
  libcurl4-openssl-dev libqrencode-dev libpng-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libx11-dev libxtst-dev libgtk-3-dev libayatana-appindicator3-dev
  xclip xdg-utils libglib2.0-bin zenity xvfb x11-utils xauth fonts-dejavu-core
  chromium zbar-tools fonts-noto-color-emoji fonts-droid-fallback
  wrk nginx
  dbus python3 python3-gi gir1.2-glib-2.0 gir1.2-gdkpixbuf-2.0
  mutter wev xwayland wl-clipboard gir1.2-gtk-3.0
  dpkg-dev desktop-file-utils
  lintian librsvg2-common
)

missing=()
for p in "${DEB_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

# Node.js with npm: Debian's nodejs, unless a Node.js (with its own npm) is already there.
command -v npm >/dev/null 2>&1 || missing+=(nodejs npm)

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm packages for the browser tests and the ES5 check (versions pinned in package-lock.json).
if [ -f package.json ]; then
  if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
    npm ci --no-audit --no-fund --loglevel=error
  fi
fi

#!/usr/bin/env bash
# Installs what the build and the tests need from Debian's packages.
# Idempotent: apt-get runs only when a package is missing.
set -euo pipefail

packages=(
  cmake
  g++-mingw-w64-i686-posix
  g++-mingw-w64-x86-64-posix
  libz-mingw-w64-dev
  googletest
  libpugixml-dev
  libfftw3-dev
  libfreetype-dev
  libpng-dev
  zlib1g-dev
  fonts-dejavu-core
  g++
  wine64
  xvfb
  xauth
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo_cmd apt-get update -qq
  $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

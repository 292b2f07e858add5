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
  zlib1g-dev
  libfftw3-dev
  libfreetype-dev
  libpng-dev
  zlib1g-dev
  fonts-dejavu-core
  g++
  wine64
  wine32:i386
  xvfb
  xauth
)

sudo_cmd=""
[ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
export DEBIAN_FRONTEND=noninteractive

# The shipped DLL is 32-bit: its smoke test runs under Wine's 32-bit half.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "Adding the i386 architecture for 32-bit Wine"
  $sudo_cmd dpkg --add-architecture i386
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $sudo_cmd apt-get update -qq
  $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Some kernels run no 32-bit code natively: there qemu-user runs Wine's
# 32-bit loader, registered for i386 programs in binfmt_misc.
if ! /usr/lib/wine/wine --version >/dev/null 2>&1; then
  if ! dpkg-query -W -f='${Status}' qemu-user-static 2>/dev/null | grep -q 'install ok installed'; then
    $sudo_cmd apt-get install -y -qq --no-install-recommends qemu-user-static
  fi
  binfmt=/proc/sys/fs/binfmt_misc
  [ -e "$binfmt/register" ] || $sudo_cmd mount -t binfmt_misc binfmt_misc "$binfmt"
  if [ ! -e "$binfmt/qemu-i386" ]; then
    printf '%s' ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386-static:F' |
      $sudo_cmd tee "$binfmt/register" >/dev/null
  fi
  if ! /usr/lib/wine/wine --version >/dev/null 2>&1; then
    echo "setup.sh: 32-bit programs do not run here, even through qemu-user" >&2
    exit 1
  fi
fi

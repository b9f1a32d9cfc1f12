#!/usr/bin/env bash
# Installs the Debian packages the build, tests and benchmarks need, only those that are missing,
# then brings the programs the tests read files with (ImageMagick and the codec tools) up to the
# versions a fresh machine would install, so that every machine tests against what a new user
# gets. Quiet and quick when everything is present and current; uses sudo only when not root.
set -eu
packages=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev liblcms2-dev
  libgs-common libpng-dev libjpeg62-turbo-dev libturbojpeg0-dev libwebp-dev libtiff-dev libgif-dev
  libpixman-1-dev libfltk1.3-dev libcairo2-dev qt6-base-dev xvfb xdotool x11-utils imagemagick
  qemu-user clang libclang-rt-14-dev valgrind fonts-dejavu-core dpkg-dev file man-db make
  python3-xlib)
# The test peers: upgraded when the package lists know of a newer version (only those installed).
peers=(imagemagick imagemagick-6.q16 libtiff-tools webp libjpeg-turbo-progs giflib-tools)
sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo
export DEBIAN_FRONTEND=noninteractive
apt_get() { $sudo apt-get -o DPkg::Lock::Timeout=600 "$@"; }
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
updated=0
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}" >&2
  apt_get update -qq >/dev/null
  updated=1
  apt_get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
# Package lists older than a day are read again first: a fresh machine reads them when it starts.
if [ $updated -eq 0 ] && [ -z "$(find /var/lib/apt/lists -maxdepth 1 -name '*Packages*' -mmin -1440 2>/dev/null | head -n 1)" ]; then
  apt_get update -qq >/dev/null 2>&1 || echo "install-deps: could not read the package lists" >&2
fi
stale=$(apt-get -s -o Debug::NoLocking=1 install --only-upgrade "${peers[@]}" 2>/dev/null |
  awk '$1 == "Inst" { print $2 }' | tr '\n' ' ')
if [ -n "$stale" ]; then
  echo "upgrading the test peers: $stale" >&2
  apt_get install -y -qq --no-install-recommends --only-upgrade "${peers[@]}" >/dev/null
fi

#!/usr/bin/env bash
# Installs the Debian packages the build, tests and benchmarks need, only those that are missing.
# Quiet and quick when everything is present; uses sudo only when not already root.
set -eu
packages=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev liblcms2-dev
  libgs-common libpng-dev libjpeg62-turbo-dev libturbojpeg0-dev libwebp-dev libtiff-dev libgif-dev
  libpixman-1-dev libfltk1.3-dev libcairo2-dev xvfb xdotool imagemagick
  qemu-user clang libclang-rt-14-dev valgrind fonts-dejavu-core)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo
echo "installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq >/dev/null
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null

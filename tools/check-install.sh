#!/usr/bin/env bash
# Installs the library into temporary prefixes, as a static and as a shared library, and builds and
# runs a small program against each install as users' code does: with CMake's
# find_package(vellum CONFIG REQUIRED), and with a plain Makefile through pkg-config; the same for
# the Qt widget when Qt 6 is installed.
set -eu
src=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for kind in static shared; do
  shared=OFF
  [ "$kind" = shared ] && shared=ON
  prefix=$work/$kind/prefix
  cmake -S "$src" -B "$work/$kind/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELLUM_BUILD_TESTS=OFF \
    -DBUILD_SHARED_LIBS=$shared -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
  cmake --build "$work/$kind/build" >/dev/null
  cmake --install "$work/$kind/build" >/dev/null
  cmake -S "$src/tools/consumer" -B "$work/$kind/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
  cmake --build "$work/$kind/consumer" >/dev/null
  printf '%s, CMake: ' "$kind"
  "$work/$kind/consumer/consumer"
  libdir=$(dirname "$(find "$prefix" -name vellum.pc)")/..
  PKG_CONFIG_PATH="$libdir/pkgconfig" make -s -C "$src/tools/consumer" OUT="$work/$kind/consumer-make"
  printf '%s, pkg-config: ' "$kind"
  LD_LIBRARY_PATH="$libdir" "$work/$kind/consumer-make"
  # The Qt widget, where the build made it: find_package(vellum COMPONENTS qt), and vellum-qt.pc.
  if [ -f "$libdir/pkgconfig/vellum-qt.pc" ]; then
    cmake -S "$src/tools/consumer-qt" -B "$work/$kind/consumer-qt" -G Ninja \
      -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
    cmake --build "$work/$kind/consumer-qt" >/dev/null
    printf '%s, CMake, Qt: ' "$kind"
    XDG_RUNTIME_DIR=$work "$work/$kind/consumer-qt/consumer-qt"
    PKG_CONFIG_PATH="$libdir/pkgconfig" make -s -C "$src/tools/consumer-qt" \
      OUT="$work/$kind/consumer-qt-make"
    printf '%s, pkg-config, Qt: ' "$kind"
    XDG_RUNTIME_DIR=$work LD_LIBRARY_PATH="$libdir" "$work/$kind/consumer-qt-make"
  fi
done

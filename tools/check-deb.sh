#!/usr/bin/env bash
# Makes the Debian package, installs it into this machine, checks that its programs run, that its
# manual pages are found and that a consumer builds against it with CMake and with pkg-config
# alone (no build tree, no prefix given), then removes it and checks that nothing is left.
set -eu
src=$(cd "$(dirname "$0")/.." && pwd)
cd "$src"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo
deb=$(./tools/package.sh | tail -n 1)
work=$(mktemp -d)
cleanup() {
  rm -rf "$work"
  if dpkg-query -W -f='${Status}' vellum 2>/dev/null | grep -q 'install ok installed'; then
    $sudo dpkg -r vellum >/dev/null
  fi
}
trap cleanup EXIT
fail() { echo "check-deb: $*" >&2; exit 1; }
$sudo dpkg -i "$deb" >/dev/null
/usr/bin/vellum-view --help >/dev/null || fail "vellum-view --help failed"
/usr/bin/vellum-demo --help >/dev/null || fail "vellum-demo --help failed"
for page in vellum-view vellum-cut vellum-demo; do
  man -w "$page" >/dev/null || fail "no manual page for $page"
done
cp tools/consumer/consumer.cpp tools/consumer/CMakeLists.txt tools/consumer/Makefile "$work/"
cmake -S "$work" -B "$work/cmake" -G Ninja >/dev/null
cmake --build "$work/cmake" >/dev/null
printf 'package, CMake: '
"$work/cmake/consumer"
make -s -C "$work" OUT="$work/consumer-make"
printf 'package, pkg-config: '
"$work/consumer-make"
$sudo dpkg -r vellum >/dev/null
for f in /usr/bin/vellum-view /usr/lib/x86_64-linux-gnu/libvellum.so /usr/include/vellum; do
  [ ! -e "$f" ] || fail "$f is left after the package was removed"
done
echo "check-deb: $(basename "$deb") installs, runs, builds a consumer and removes cleanly"

#!/usr/bin/env bash
# Makes the Debian package: a shared, optimised build installed under /usr, packed by CPack with
# the dependencies dpkg-shlibdeps reads off the binaries. Prints the package's path.
# BUILD_DIR selects the build directory (default build-deb).
set -eu
cd "$(dirname "$0")/.."
./tools/install-deps.sh
dir=${BUILD_DIR:-build-deb}
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
  -DVELLUM_BUILD_TESTS=OFF -DVELLUM_QT=OFF -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$dir" >/dev/null
(cd "$dir" && rm -f ./*.deb && { cpack -G DEB >cpack.log 2>&1 || { cat cpack.log >&2; exit 1; }; })
ls "$PWD/$dir"/*.deb

#!/usr/bin/env bash
# Builds the project and runs every test suite. Installs missing Debian packages first.
# BUILD_DIR and CMAKE_ARGS select another build (the sanitizer run uses them).
set -eu
cd "$(dirname "$0")/.."
./tools/install-deps.sh
# Subsystems whose headers include each other fail the run before anything is built.
./tools/check-includes.sh
dir=${BUILD_DIR:-build}
# shellcheck disable=SC2086
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${CMAKE_ARGS:-} >/dev/null
cmake --build "$dir"
ctest --test-dir "$dir" --output-on-failure -j "$(nproc)"

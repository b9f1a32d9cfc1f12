#!/usr/bin/env bash
# Builds the project (the demo and the viewer) and runs the demo (arguments are passed on: --headless, --help, ...). Installs missing Debian packages first.
set -eu
cd "$(dirname "$0")/.."
./tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target vellum-demo vellum-view vellum-info
exec ./build/vellum-demo "$@"

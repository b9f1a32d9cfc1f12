#!/usr/bin/env bash
# Builds the fuzzers with clang in their own directory (build-fuzz/ unless BUILD_DIR says
# otherwise), apart from the g++ builds: build-fuzz/fuzz/vellum_fuzz_<name> for every
# fuzz/fuzz_<name>.cpp.
set -eu
cd "$(dirname "$0")/.."
dir=${BUILD_DIR:-build-fuzz}
CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELLUM_FUZZ=ON -DVELLUM_BUILD_TESTS=OFF >/dev/null
cmake --build "$dir" --target vellum_fuzzers

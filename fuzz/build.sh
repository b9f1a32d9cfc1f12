#!/usr/bin/env bash
# Builds the fuzzers listed in fuzz/targets (or only the NAMEs given) with clang in their own
# directory (build-fuzz/ unless BUILD_DIR says otherwise), apart from the g++ builds.
set -eu
cd "$(dirname "$0")/.."
dir=${BUILD_DIR:-build-fuzz}
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  mapfile -t names < <(grep -v '^#' fuzz/targets | awk 'NF { print $1 }')
fi
CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELLUM_FUZZ=ON -DVELLUM_BUILD_TESTS=OFF >/dev/null
cmake --build "$dir" --target "${names[@]/#/vellum_fuzz_}"

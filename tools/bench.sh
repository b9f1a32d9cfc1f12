#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them all (or those named: ./tools/bench.sh fill render).
# Each reports its figures as ratios against reference points measured in the same run.
set -eu
cd "$(dirname "$0")/.."
./tools/install-deps.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELLUM_BUILD_TESTS=OFF \
  -DVELLUM_BUILD_BENCH=ON >/dev/null
cmake --build build-bench
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for exe in build-bench/bench/vellum_bench_*; do "$exe"; done
else
  for n in "${names[@]}"; do "build-bench/bench/vellum_bench_$n"; done
fi

#!/usr/bin/env bash
# Runs the fuzzer for SECONDS (default 60) on a copy of the seed corpus, so that the inputs it finds
# stay out of the repository. Further arguments go to libFuzzer (-jobs=4 -workers=4, ...).
# A finding is written to the current folder as crash-*, leak-*, timeout-* or oom-*.
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
seconds=${1:-60}
shift || true
fuzzer=${FUZZER:-$here/../build-fuzz/fuzz/vellum_fuzz_bitmap}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$here"/corpus/* "$work"/
"$fuzzer" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 "$@" "$work"

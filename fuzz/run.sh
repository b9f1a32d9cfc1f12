#!/usr/bin/env bash
# Runs each fuzzer of fuzz/targets (or only those named in FUZZERS, "view bitmap") for SECONDS
# (default 60) on a copy of its seed corpus, so that the inputs it finds stay out of the
# repository. Further arguments go to libFuzzer (-jobs=4 -workers=4, ...). A finding is written to
# the current folder as crash-*, leak-*, timeout-* or oom-*, and the run stops with an error.
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
seconds=${1:-60}
shift || true
build=${BUILD_DIR:-$here/../build-fuzz}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
while read -r name corpus flags; do
  case "$name" in '' | '#'*) continue ;; esac
  if [ -n "${FUZZERS:-}" ] && [[ " $FUZZERS " != *" $name "* ]]; then continue; fi
  mkdir -p "$work/$name"
  cp "$here/$corpus"/* "$work/$name"/
  echo "fuzz_$name: $seconds seconds"
  # shellcheck disable=SC2086
  "$build/fuzz/vellum_fuzz_$name" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 \
    $flags "$@" "$work/$name" </dev/null
done <"$here/targets"

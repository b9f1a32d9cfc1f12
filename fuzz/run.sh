#!/usr/bin/env bash
# Runs a fuzzer for SECONDS (default 60) on a copy of its seed corpus, so that the inputs it finds
# stay out of the repository:  ./fuzz/run.sh [NAME] [SECONDS] [libFuzzer arguments...]
# NAME is a fuzz/fuzz_<NAME>.cpp target (default bitmap); its seeds are fuzz/corpus_<NAME>/
# (the bitmap fuzzer's are fuzz/corpus/). FUZZER names another binary. Further arguments go to
# libFuzzer (-jobs=4 -workers=4, ...). A finding is written to the current folder as crash-*,
# leak-*, timeout-* or oom-*.
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
name=bitmap
if [ $# -gt 0 ] && ! [[ $1 =~ ^[0-9]+$ ]] && [[ $1 != -* ]]; then
  name=$1
  shift
fi
seconds=${1:-60}
shift || true
fuzzer=${FUZZER:-$here/../build-fuzz/fuzz/vellum_fuzz_$name}
corpus=$here/corpus_$name
[ "$name" = bitmap ] && corpus=$here/corpus
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$corpus"/* "$work"/
"$fuzzer" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 "$@" "$work"

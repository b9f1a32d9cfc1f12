#!/usr/bin/env bash
# Lists the pairs of subsystems whose headers include each other's headers, one way and the other,
# and fails when there is any. A subsystem is a folder of imaging/ (bitmap, io, proc, settings,
# view, with their sub-folders), platform/ or app/. Headers are what the other subsystems and users
# build against: two that need each other can be neither compiled nor understood one without the
# other. Shared types go into a small header of the lower side, and a pointer needs no more than a
# forward declaration.
set -eu
cd "$(dirname "$0")/.."

subsystem() {
  case "$1" in
    imaging/*/*) echo "$1" | cut -d/ -f2 ;;
    *) echo "$1" | cut -d/ -f1 ;;
  esac
}

edges=$(mktemp)
trap 'rm -f "$edges"' EXIT
while IFS= read -r header; do
  from=$(subsystem "$header")
  sed -nE 's/^[[:space:]]*#[[:space:]]*include[[:space:]]+"([^"]+)".*/\1/p' "$header" |
    while IFS= read -r target; do
      [ -e "$target" ] || continue
      to=$(subsystem "$target")
      [ "$from" = "$to" ] || echo "$from $to $header -> $target"
    done
done < <(find imaging platform app -name '*.h' | sort) > "$edges"

status=0
while read -r a b; do
  if [[ "$a" < "$b" ]] && grep -q "^$b $a " "$edges"; then
    echo "$a and $b include each other:"
    grep -E "^($a $b|$b $a) " "$edges" | cut -d' ' -f3- | sed 's/^/  /'
    status=1
  fi
done < <(cut -d' ' -f1,2 "$edges" | sort -u)
exit $status

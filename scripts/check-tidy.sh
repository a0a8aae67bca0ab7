#!/usr/bin/env bash
# Runs clang-tidy (Debian 12's, with the checks of .clang-tidy) over every
# source of the program, using the compile commands of build/test, and fails
# on any finding. Needs a build of build/test (scripts/build.sh test) for the
# compile commands, the generated moc sources and the list of what each
# source includes.
#
# A source whose input is unchanged since a clean run (the same command, the
# same text of it and of every file of the tree it includes, the same
# .clang-tidy and clang-tidy) is not run again: scripts/tidy-cache.py keeps
# one mark per clean input in $LUMIVANE_TIDY_CACHE (build/test/tidy-clean
# unless set). LUMIVANE_TIDY_CACHE=none runs every source.
#   scripts/check-tidy.sh [FILE-REGEX]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
db="$root/build/test"
if [ ! -f "$db/compile_commands.json" ]; then
  echo "check-tidy: $db/compile_commands.json is missing (run scripts/build.sh test)" >&2
  exit 2
fi
runner=$(command -v run-clang-tidy-14 || command -v run-clang-tidy || true)
if [ -z "$runner" ]; then
  echo "check-tidy: run-clang-tidy was not found (clang-tidy is in scripts/packages.txt)" >&2
  exit 2
fi
files=${1:-"$root/(library|platform|shell|connectors|import)/"}
jobs=${LUMIVANE_BUILD_JOBS:-$(nproc)}
tidy=$(command -v clang-tidy-14 || command -v clang-tidy)
cache=${LUMIVANE_TIDY_CACHE:-$db/tidy-clean}
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if [ "$cache" = none ]; then
  keys=(-)
  sources=("$files")
else
  mapfile -t work < <(python3 "$root/scripts/tidy-cache.py" select "$db" "$files" "$cache" "$tidy")
  if [ ${#work[@]} -eq 0 ]; then
    echo "check-tidy: clean (every source as in a clean run before)"
    exit 0
  fi
  keys=("${work[@]%%$'\t'*}")
  sources=()
  for w in "${work[@]}"; do
    # Each source as a regular expression of its own path, exactly.
    sources+=("^$(sed 's/[][\\.^$*+?(){}|]/\\&/g' <<<"${w#*$'\t'}")\$")
  done
  echo "check-tidy: ${#sources[@]} source(s) to look at"
fi
status=0
"$runner" -p "$db" -j "$jobs" -quiet "${sources[@]}" >"$log" 2>&1 || status=$?
# Findings only, each once (a header is seen by many sources).
findings=$(sed 's/\x1b\[[0-9;]*m//g' "$log" | grep -E ': (warning|error): ' | sort -u || true)
if [ "$status" -ne 0 ] || [ -n "$findings" ]; then
  if [ -n "$findings" ]; then
    printf '%s\n' "$findings" >&2
  else
    tail -n 40 "$log" >&2
  fi
  echo "check-tidy: clang-tidy found the above" >&2
  exit 1
fi
[ "$cache" = none ] || python3 "$root/scripts/tidy-cache.py" record "$cache" "${keys[@]}"
echo "check-tidy: clean"

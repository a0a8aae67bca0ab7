#!/usr/bin/env bash
# Runs clang-tidy (Debian 12's, with the checks of .clang-tidy) over every
# source of the program, using the compile commands of build/test, and fails
# on any finding. Needs a build of build/test (scripts/build.sh test) for the
# compile commands and the generated moc sources.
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
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
"$runner" -p "$db" -j "$jobs" -quiet "$files" >"$log" 2>&1 || status=$?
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
echo "check-tidy: clean"

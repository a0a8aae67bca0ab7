#!/usr/bin/env bash
# Checks that every C++ source of the tree is laid out as .clang-format says,
# and fails with clang-format's report when one is not:
#   scripts/check-format.sh            check every file
#   scripts/check-format.sh --fix      reformat them in place
#   scripts/check-format.sh [--fix] FILE...   only these files
# The whole tree is kept formatted, so every file is checked rather than only
# those a change touched: the check needs no base to compare against and holds
# the same in a fresh checkout as in a working tree. Files git ignores (build
# folders) are left alone, and so are test fixtures (inputs whose bytes a test
# relies on); new files not yet added are checked too.
# CLANG_FORMAT names another clang-format binary (the CI uses Debian 12's).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
clang_format=${CLANG_FORMAT:-clang-format}
command -v "$clang_format" >/dev/null ||
  { echo "check-format: $clang_format is not installed (scripts/setup.sh)" >&2; exit 2; }

fix=0
if [ "${1:-}" = --fix ]; then
  fix=1
  shift
fi
if [ $# -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(git ls-files --cached --others --exclude-standard -- \
    '*.cpp' '*.h' '*.hpp' '*.cc' '*.cxx' ':!tests/fixtures' | sort -u | while read -r f; do
      [ -f "$f" ] && printf '%s\n' "$f"
    done)
fi
[ ${#files[@]} -eq 0 ] && exit 0

if [ "$fix" = 1 ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -n 50 -P 4 "$clang_format" -i --style=file
  exit 0
fi
if ! printf '%s\0' "${files[@]}" |
  xargs -0 -n 50 -P 4 "$clang_format" --dry-run --Werror --style=file; then
  echo "check-format: files above are not formatted; scripts/check-format.sh --fix formats them" >&2
  exit 1
fi

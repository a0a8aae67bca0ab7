#!/usr/bin/env bash
# Every folder's CMakeLists.txt lists its sources by name (no globs). This
# check names each source file of the tree that no list holds, so a new file
# is never left out of the build (or a new test out of the run).
#   scripts/check-sources.sh [TREE]
set -euo pipefail
root=$(cd "${1:-$(dirname "$0")/..}" && pwd)
cd "$root"
missing=0
# listed FILE LIST-FILE ENTRY: is ENTRY a line of the list in LIST-FILE?
listed() {
  if ! grep -qxF "  $3" "$2"; then
    echo "$1: not listed in $2" >&2
    missing=1
  fi
}
for top in library connectors import platform shell; do
  while IFS= read -r f; do
    listed "$f" "$top/CMakeLists.txt" "${f#"$top"/}"
  done < <(find "$top" -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.qrc' \) \
             ! -path shell/main.cpp | sort)
done
for suite in library connectors platform platform/gui shell shell/core; do
  while IFS= read -r f; do
    listed "$f" tests/CMakeLists.txt "${f#tests/}"
  done < <(find "tests/$suite" -maxdepth 1 -type f -name '*.cpp' | sort)
done
while IFS= read -r f; do
  listed "$f" tests/CMakeLists.txt "${f#tests/}"
done < <(find tests/common -maxdepth 1 -type f \( -name '*.cpp' -o -name '*.h' \) | sort)
while IFS= read -r f; do
  name=$(basename "$f" .cpp)
  listed "$f" bench/CMakeLists.txt "$name"
done < <(find bench -maxdepth 1 -type f -name '*.cpp' | sort)
exit $missing

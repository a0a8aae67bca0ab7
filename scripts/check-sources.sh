#!/usr/bin/env bash
# Every folder's CMakeLists.txt lists its sources by name (no globs). This
# check names each source file of the tree that its own list does not hold,
# so a new file is never left out of the build (or a new test or fuzz target
# out of the run). A file counts only in the list that builds its folder: a
# test of tests/shell named in the list of tests/library is still missing.
#   scripts/check-sources.sh [TREE]
set -euo pipefail
root=$(cd "${1:-$(dirname "$0")/..}" && pwd)
cd "$root"
missing=0

# entries FILE VAR: the entries of "set(VAR ...)" in FILE, one a line.
entries() {
  awk -v var="$2" '
    { sub(/#.*/, "") }
    !on && match($0, "^[[:space:]]*set\\(" var) {
      rest = substr($0, RLENGTH + 1)
      if (rest ~ /^([[:space:]]|\)|$)/) { on = 1; $0 = rest }
    }
    on {
      done = sub(/\).*/, "")
      n = split($0, word, /[[:space:]]+/)
      for (i = 1; i <= n; i++) if (word[i] != "") print word[i]
      if (done) on = 0
    }' "$1"
}

# listed FILE LIST-FILE VAR ENTRY: is ENTRY in the list VAR of LIST-FILE?
listed() {
  if [ ! -f "$2" ] || ! entries "$2" "$3" | grep -qxF -- "$4"; then
    echo "$1: not listed in $2 ($3)" >&2
    missing=1
  fi
}

# files FOLDER [DEPTH]: the C++ sources and resources under FOLDER.
files() {
  [ -d "$1" ] || return 0
  find "$1" ${2:+-maxdepth "$2"} -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.qrc' \) |
    sort
}

# The program's folders: one list per target a folder feeds.
while IFS= read -r f; do
  listed "$f" library/CMakeLists.txt sources "${f#library/}"
done < <(files library)
while IFS= read -r f; do
  listed "$f" connectors/CMakeLists.txt sources "${f#connectors/}"
done < <(files connectors)
while IFS= read -r f; do
  case "$f" in
    import/forms/*) listed "$f" import/CMakeLists.txt form_sources "${f#import/}" ;;
    *) listed "$f" import/CMakeLists.txt sources "${f#import/}" ;;
  esac
done < <(files import)
while IFS= read -r f; do
  case "$f" in
    platform/gui/*) listed "$f" platform/CMakeLists.txt gui_sources "${f#platform/}" ;;
    *) listed "$f" platform/CMakeLists.txt sources "${f#platform/}" ;;
  esac
done < <(files platform)
while IFS= read -r f; do
  case "$f" in
    shell/main.cpp) ;; # the executable's own source
    shell/core/*) listed "$f" shell/CMakeLists.txt core_sources "${f#shell/}" ;;
    *) listed "$f" shell/CMakeLists.txt sources "${f#shell/}" ;;
  esac
done < <(files shell)

# Test suites: tests/<folder>/*.cpp in <folder>_test_sources (with "/" as "_").
for suite in library connectors import platform platform/gui shell shell/core; do
  while IFS= read -r f; do
    listed "$f" tests/CMakeLists.txt "${suite//\//_}_test_sources" "${f#tests/}"
  done < <([ -d "tests/$suite" ] && find "tests/$suite" -maxdepth 1 -type f -name '*.cpp' | sort)
done
while IFS= read -r f; do
  listed "$f" tests/CMakeLists.txt common_sources "${f#tests/}"
done < <(files tests/common 1)
while IFS= read -r f; do
  listed "$f" tests/CMakeLists.txt widget_sources "${f#tests/}"
done < <(files tests/common/widgets)

# Fuzz targets by name; the replay's own sources by file name.
while IFS= read -r f; do
  name=${f#tests/fuzz/}
  if entries tests/fuzz/CMakeLists.txt replay_sources | grep -qxF -- "$name"; then
    continue
  fi
  listed "$f" tests/fuzz/CMakeLists.txt fuzz_targets "${name%.cpp}"
done < <(files tests/fuzz 1)

# Benchmarks by name.
while IFS= read -r f; do
  name=$(basename "$f" .cpp)
  listed "$f" bench/CMakeLists.txt benchmarks "$name"
done < <(find bench -maxdepth 1 -type f -name '*.cpp' 2>/dev/null | sort)
exit $missing

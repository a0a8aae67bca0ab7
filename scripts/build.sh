#!/usr/bin/env bash
# Configures and builds one build folder: scripts/build.sh release|test
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-test}
case "$kind" in
  release) dir="$root/build/release"; type=Release ;;
  test) dir="$root/build/test"; type=Debug ;;
  *) echo "usage: scripts/build.sh release|test" >&2; exit 2 ;;
esac
# Warnings fail the build unless LUMIVANE_WERROR=OFF (a newer compiler than
# the CI's); a folder configured the other way is configured again.
werror=${LUMIVANE_WERROR:-ON}
if [ ! -f "$dir/build.ninja" ] ||
  ! grep -qx "LUMIVANE_WERROR:BOOL=$werror" "$dir/CMakeCache.txt" 2>/dev/null; then
  launcher=()
  # A compiler cache, when the machine has one, shares work between checkouts.
  if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DLUMIVANE_WERROR="$werror" \
    "${launcher[@]}" >/dev/null
fi
jobs=${LUMIVANE_BUILD_JOBS:-$(nproc)}
cmake --build "$dir" -j "$jobs" | { grep -vE '^\[[0-9]+/[0-9]+\] |^ninja: no work to do' || true; }
test "${PIPESTATUS[0]}" -eq 0

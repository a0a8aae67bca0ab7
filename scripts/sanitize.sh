#!/usr/bin/env bash
# Builds the library, platform and connector tests and the fuzz replays with
# AddressSanitizer and UndefinedBehaviorSanitizer in build/asan and runs them
# there. Any sanitizer report fails the run. Extra arguments go to ctest.
# Expects the test services to be running (scripts/test.sh starts them).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir="$root/build/asan"
werror=${LUMIVANE_WERROR:-ON}
if [ ! -f "$dir/build.ninja" ] ||
  ! grep -qx "LUMIVANE_WERROR:BOOL=$werror" "$dir/CMakeCache.txt" 2>/dev/null; then
  launcher=()
  if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLUMIVANE_SANITIZE=ON \
    -DLUMIVANE_WERROR="$werror" "${launcher[@]}" >/dev/null
fi
jobs=${LUMIVANE_BUILD_JOBS:-$(nproc)}
targets=(lumivane_library_tests lumivane_platform_tests lumivane_platform_gui_tests
  lumivane_connectors_tests fuzz_replays)
# The tests read the empty repository and the word list beside the program.
targets+=(lumivane)
cmake --build "$dir" -j "$jobs" --target "${targets[@]}" |
  { grep -vE '^\[[0-9]+/[0-9]+\] |^ninja: no work to do' || true; }
test "${PIPESTATUS[0]}" -eq 0

# The Java machine handles its own SIGSEGV; leaks of the libraries we load
# (Qt plugins, the JVM, ODBC drivers) at exit are not ours to report.
export ASAN_OPTIONS=${ASAN_OPTIONS:-handle_segv=0:detect_leaks=0:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen
cd "$dir"
ctest --output-on-failure -j "${LUMIVANE_TEST_JOBS:-$(nproc)}" -L 'library|platform|connectors|fuzz' "$@"

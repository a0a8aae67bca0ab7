#!/usr/bin/env bash
# Fuzzes one parser with libFuzzer (clang): scripts/fuzz.sh TARGET [SECONDS]
# TARGET is one of option_text blob_text text_reader qvx_reader
# workbook_structure tnsnames version_block. Runs in build/fuzz, starting from
# the seed corpus; new inputs it finds go to build/fuzz/corpus/TARGET.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
target=${1:?usage: scripts/fuzz.sh TARGET [SECONDS]}
seconds=${2:-60}
command -v clang++ >/dev/null || { echo "clang++ is needed for libFuzzer" >&2; exit 2; }
dir="$root/build/fuzz"
# Warnings are errors in the gcc builds that CI makes (the same sources, so
# the fuzz targets are held to them there); clang's warning set differs from
# release to release, and a warning of its own should not stop a fuzzing run,
# so this build shows them without failing on them.
if [ ! -f "$dir/build.ninja" ] ||
  ! grep -qx 'LUMIVANE_WERROR:BOOL=OFF' "$dir/CMakeCache.txt" 2>/dev/null; then
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DLUMIVANE_SANITIZE=ON -DLUMIVANE_LIBFUZZER=ON \
    -DLUMIVANE_WERROR=OFF -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
fi
cmake --build "$dir" -j "${LUMIVANE_BUILD_JOBS:-$(nproc)}" --target "${target}_fuzzer"
mkdir -p "$dir/corpus/$target"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
"$dir/tests/fuzz/${target}_fuzzer" -max_total_time="$seconds" -rss_limit_mb=2048 \
  "$dir/corpus/$target" "$root/tests/fuzz/corpus/$target"

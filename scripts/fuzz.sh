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
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DLUMIVANE_SANITIZE=ON -DLUMIVANE_LIBFUZZER=ON \
    -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
fi
cmake --build "$dir" -j "${LUMIVANE_BUILD_JOBS:-$(nproc)}" --target "${target}_fuzzer"
mkdir -p "$dir/corpus/$target"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
"$dir/tests/fuzz/${target}_fuzzer" -max_total_time="$seconds" -rss_limit_mb=2048 \
  "$dir/corpus/$target" "$root/tests/fuzz/corpus/$target"

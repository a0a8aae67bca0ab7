#!/usr/bin/env bash
# The layer link (cmake/LayerSymbols.cmake) on a two-layer fixture: clean, it
# builds; with a hand-declared upward call, the program still links but the
# low layer's own link fails and names the function.
set -u
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
configure() { # folder, extra cmake arguments
  cmake -S "$here/fixtures/symbols" -B "$work/$1" -DLUMIVANE_CMAKE_DIR="$here/../cmake" \
    "${@:2}" >/dev/null 2>&1 || { echo "configure of $1 failed"; exit 1; }
}
build() { cmake --build "$work/$1" "${@:2}" 2>&1; }
configure clean -DLOW_CALLS_HIGH=OFF
configure upward -DLOW_CALLS_HIGH=ON
if ! out=$(build clean); then
  echo "the clean fixture did not build:"
  printf '%s\n' "$out"
  exit 1
fi
# The program links both layers, so the upward call goes unnoticed there.
if ! out=$(build upward --target program); then
  echo "the fixture's program should link:"
  printf '%s\n' "$out"
  exit 1
fi
if out=$(build upward); then
  echo "an upward call linked:"
  printf '%s\n' "$out"
  exit 1
fi
if ! grep -q "undefined reference to .highAnswer" <<<"$out"; then
  echo "the failure does not name the upward call:"
  printf '%s\n' "$out"
  exit 1
fi

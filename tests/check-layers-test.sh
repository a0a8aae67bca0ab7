#!/usr/bin/env bash
# scripts/check-layers.sh on a small tree with one upward include of each
# kind (and allowed ones beside them): it must fail and name exactly those,
# by file and line.
set -u
here=$(cd "$(dirname "$0")" && pwd)
tree=$here/fixtures/layers
out=$(bash "$here/../scripts/check-layers.sh" "$tree" 2>&1 >/dev/null)
rc=$?
if [ $rc -ne 1 ]; then
  echo "check-layers exited with $rc, expected 1; it said:"
  printf '%s\n' "$out"
  exit 1
fi
diff -u "$tree/expected.txt" <(printf '%s\n' "$out")

#!/usr/bin/env bash
# scripts/check-sources.sh on a small tree where some files are listed in no
# list or only in the list of another folder: it must fail and name exactly
# those, with the list each belongs in.
set -u
here=$(cd "$(dirname "$0")" && pwd)
tree=$here/fixtures/sources
out=$(bash "$here/../scripts/check-sources.sh" "$tree" 2>&1 >/dev/null)
rc=$?
if [ $rc -ne 1 ]; then
  echo "check-sources exited with $rc, expected 1; it said:"
  printf '%s\n' "$out"
  exit 1
fi
diff -u "$tree/expected.txt" <(printf '%s\n' "$out")

#!/usr/bin/env bash
# Runs the tests that drive the main window again under a real X server
# (Xvfb) with a window manager (openbox): focus, activation and input held
# during a wait behave there as on a desktop, which the offscreen platform of
# the normal run does not show. Needs build/test and the test services
# (scripts/test.sh starts them); extra arguments go to the test program.
#   scripts/window-tests.sh [--gtest_filter=...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program="$root/build/test/tests/lumivane_shell_tests"
if [ ! -x "$program" ]; then
  echo "window-tests: $program is missing (run scripts/build.sh test)" >&2
  exit 2
fi
for tool in xvfb-run openbox; do
  if ! command -v "$tool" >/dev/null; then
    echo "window-tests: $tool was not found (run scripts/setup.sh)" >&2
    exit 2
  fi
done

# The suites of every test file that builds the main window (TMFrm).
mapfile -t files < <(grep -l 'TMFrm' "$root"/tests/shell/*.cpp | sort)
filter=$(sed -nE 's/^TEST(_F)?\(([A-Za-z0-9_]+),.*/\2.*/p' "${files[@]}" | sort -u | paste -sd: -)
if [ -z "$filter" ]; then
  echo "window-tests: no test drives the main window" >&2
  exit 2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# openbox runs the tests once it manages the screen, then leaves; the
# result comes back through a file.
cat >"$work/run" <<EOF
#!/usr/bin/env bash
QT_QPA_PLATFORM=xcb "$program" --gtest_filter='$filter' $(printf '%q ' "$@") >"$work/log" 2>&1
echo \$? >"$work/rc"
openbox --exit
EOF
chmod +x "$work/run"
HOME="$work" xvfb-run -a -s "-screen 0 1600x1200x24 -nolisten tcp" \
  openbox --sm-disable --startup "$work/run" >/dev/null 2>&1 || true
rc=$(cat "$work/rc" 2>/dev/null || echo 2)
if [ "$rc" != 0 ]; then
  cat "$work/log" >&2
  echo "window-tests: the window tests failed under Xvfb and openbox" >&2
  exit 1
fi
tail -n 3 "$work/log"
echo "window-tests: passed under Xvfb and openbox"

#!/usr/bin/env bash
# Sets up the machine, builds, starts the test services, runs every test and
# stops the services again. Extra arguments go to ctest (e.g. -R Pattern).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
# No layer includes a higher one (platform < core < shell); see the script.
"$root/scripts/check-layers.sh"
# Every source file is named in its folder's CMakeLists.txt.
"$root/scripts/check-sources.sh"
# Layout: it takes seconds and says which files to run --fix on.
"$root/scripts/check-format.sh"
"$root/scripts/build.sh" test

export LUMIVANE_SERVICES_DIR=${LUMIVANE_SERVICES_DIR:-$root/build/services}
export LUMIVANE_SERVICES_ENV="$LUMIVANE_SERVICES_DIR/env"
"$root/scripts/services.sh" start
trap '"$root/scripts/services.sh" stop' EXIT

export QT_QPA_PLATFORM=offscreen
(cd "$root/build/test" && ctest --output-on-failure -j "${LUMIVANE_TEST_JOBS:-$(nproc)}" "$@")

# The tests that drive the main window again under Xvfb with a window
# manager, when LUMIVANE_WINDOW_TESTS=1.
if [ "${LUMIVANE_WINDOW_TESTS:-0}" = 1 ]; then
  "$root/scripts/window-tests.sh"
fi

# The same library, platform and connector tests under the address and
# undefined-behaviour sanitizers, when LUMIVANE_SANITIZE=1.
if [ "${LUMIVANE_SANITIZE:-0}" = 1 ]; then
  "$root/scripts/sanitize.sh" "$@"
fi

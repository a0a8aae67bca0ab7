#!/usr/bin/env bash
# Sets up the machine, builds the release and starts Lumivane.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" release
exec "$root/build/release/bin/lumivane" "$@"

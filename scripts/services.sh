#!/usr/bin/env bash
# Starts or stops the servers that the tests need, on 127.0.0.1 only, with
# their data in $LUMIVANE_SERVICES_DIR (default build/services).
#   scripts/services.sh start|stop|env
# Each service is a script scripts/services/NAME.sh taking "start DIR" or
# "stop DIR"; on start it prints KEY=VALUE lines that the tests read from
# $LUMIVANE_SERVICES_DIR/env. A script holding the line "# services: last"
# starts after the others and finds their values in the file named by
# $LUMIVANE_SERVICES_STARTED (ODBC data sources point at the servers).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
state=${LUMIVANE_SERVICES_DIR:-$root/build/services}
envfile="$state/env"
cmd=${1:-}

plugins=()
late=()
for p in "$root"/scripts/services/*.sh; do
  [ -e "$p" ] || continue
  [ "$(basename "$p")" = lib.sh ] && continue
  if grep -qx '# services: last' "$p"; then late+=("$p"); else plugins+=("$p"); fi
done
plugins+=("${late[@]}")

case "$cmd" in
  start)
    mkdir -p "$state"
    : > "$envfile.new"
    for p in "${plugins[@]}"; do
      name=$(basename "$p" .sh)
      mkdir -p "$state/$name"
      if ! out=$(LUMIVANE_SERVICES_STARTED="$envfile.new" bash "$p" start "$state/$name" 2> "$state/$name.log"); then
        echo "services: $name failed to start (see $state/$name.log):" >&2
        tail -n 20 "$state/$name.log" >&2
        exit 1
      fi
      printf '%s\n' "$out" >> "$envfile.new"
    done
    mv "$envfile.new" "$envfile"
    ;;
  stop)
    for p in "${plugins[@]}"; do
      name=$(basename "$p" .sh)
      [ -d "$state/$name" ] && bash "$p" stop "$state/$name" >/dev/null 2>&1 || true
    done
    ;;
  env)
    cat "$envfile"
    ;;
  *)
    echo "usage: scripts/services.sh start|stop|env" >&2
    exit 2
    ;;
esac

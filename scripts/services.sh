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

# The servers run as their own system users (postgres, firebird, ...), which
# must reach their data. When a folder above the state folder is closed to
# others (a checkout in a private temporary folder), the data goes to a
# folder of its own under /tmp, named after the state folder; the env file
# and the logs stay in the state folder.
traversable() {
  local p
  p=$(realpath -m "$1")
  while [ "$p" != / ]; do
    if [ -e "$p" ]; then
      case $(stat -c %A "$p") in *[xt]) ;; *) return 1 ;; esac
    fi
    p=$(dirname "$p")
  done
}
data=$state
if ! traversable "$state"; then
  data=/tmp/lumivane-services-$(realpath -m "$state" | md5sum | cut -c1-12)
fi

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
    mkdir -p "$state" "$data"
    chmod 755 "$data"
    : > "$envfile.new"
    for p in "${plugins[@]}"; do
      name=$(basename "$p" .sh)
      mkdir -p "$data/$name"
      if ! out=$(LUMIVANE_SERVICES_STARTED="$envfile.new" bash "$p" start "$data/$name" 2> "$state/$name.log"); then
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
      [ -d "$data/$name" ] && bash "$p" stop "$data/$name" >/dev/null 2>&1 || true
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

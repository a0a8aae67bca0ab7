#!/usr/bin/env bash
# Firebird 3 for the tests: a server of our own started by hand (not the
# machine's service), listening on 127.0.0.1 only, with its own configuration
# root, lock folder and security database in DIR and a SYSDBA password set for
# this run.
#   firebird.sh start DIR | stop DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
cmd=$1
dir=$(mkdir -p "$2" && cd "$2" && pwd)
fbroot=$(ls -d /usr/lib/*/firebird/3.0 | head -n 1)
template=/var/lib/firebird/3.0/system/security3.fdb

export FIREBIRD="$dir/root" FIREBIRD_LOCK="$dir/lock" FIREBIRD_TMP="$dir/tmp"

case "$cmd" in
  start)
    kill_pidfile "$dir/firebird.pid"
    rm -rf "$dir/root" "$dir/lock" "$dir/tmp" "$dir"/*.fdb
    mkdir -p "$dir/root" "$dir/lock" "$dir/tmp"
    for f in firebird.msg intl lib plugins UDF; do ln -s "$fbroot/$f" "$dir/root/$f"; done
    cp /etc/firebird/3.0/plugins.conf /etc/firebird/3.0/fbtrace.conf "$dir/root/"
    port=$(free_port)
    password=$(random_password)
    cat > "$dir/root/firebird.conf" <<CONF
RemoteServicePort = $port
RemoteBindAddress = 127.0.0.1
ServerMode = Super
AuthServer = Srp
UserManager = Srp
WireCrypt = Enabled
SecurityDatabase = $dir/security3.fdb
CONF
    echo "security.db = $dir/security3.fdb" > "$dir/root/databases.conf"
    cp "$template" "$dir/security3.fdb"
    chmod 600 "$dir/security3.fdb"
    # Embedded access (no server yet) sets this run's SYSDBA password and
    # creates the test database.
    isql-fb -q -user SYSDBA "$dir/security3.fdb" >&2 <<SQL
CREATE OR ALTER USER SYSDBA PASSWORD '$password' USING PLUGIN Srp;
COMMIT;
SQL
    isql-fb -q >&2 <<SQL
CREATE DATABASE '$dir/lumivane.fdb' USER 'SYSDBA' DEFAULT CHARACTER SET UTF8;
COMMIT;
SQL
    /usr/sbin/firebird >"$dir/server.log" 2>&1 &
    echo $! > "$dir/firebird.pid"
    wait_port "$port" 30
    echo "FIREBIRD_HOST=127.0.0.1"
    echo "FIREBIRD_PORT=$port"
    echo "FIREBIRD_USER=SYSDBA"
    echo "FIREBIRD_PASSWORD=$password"
    echo "FIREBIRD_DATABASE=$dir/lumivane.fdb"
    echo "FIREBIRD_DSN=127.0.0.1/$port:$dir/lumivane.fdb"
    ;;
  stop)
    kill_pidfile "$dir/firebird.pid"
    ;;
  *)
    echo "usage: firebird.sh start|stop DIR" >&2
    exit 2
    ;;
esac

#!/usr/bin/env bash
# PostgreSQL for the tests: 127.0.0.1 only, TLS on (a CA of this run), password
# logins (scram), data in DIR. The server runs as the "postgres" system user,
# since it refuses to run as root.
#   postgresql.sh start DIR | stop DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
cmd=$1
dir=$(mkdir -p "$2" && cd "$2" && pwd)
bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
as_pg() { runuser -u postgres -- "$@"; }

stop() {
  if [ -f "$dir/data/postmaster.pid" ]; then
    as_pg "$bin/pg_ctl" -D "$dir/data" -m fast -w -t 20 stop >/dev/null 2>&1 || true
  fi
}

case "$cmd" in
  start)
    stop
    rm -rf "$dir/data" "$dir/sock" "$dir/tls"
    mkdir -p "$dir/data" "$dir/sock"
    make_tls "$dir/tls"
    port=$(free_port)
    password=$(random_password)
    chown -R postgres: "$dir"
    chmod 700 "$dir/data"
    as_pg "$bin/initdb" -D "$dir/data" -U postgres -E UTF8 --locale=C.UTF-8 \
      --auth-local=trust --auth-host=scram-sha-256 >&2
    cat >> "$dir/data/postgresql.conf" <<CONF
listen_addresses = '127.0.0.1'
port = $port
unix_socket_directories = '$dir/sock'
ssl = on
ssl_cert_file = '$dir/tls/server.crt'
ssl_key_file = '$dir/tls/server.key'
ssl_ca_file = '$dir/tls/ca.crt'
fsync = off
CONF
    as_pg "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 40 start >&2
    as_pg "$bin/psql" -h "$dir/sock" -p "$port" -U postgres -d postgres -v ON_ERROR_STOP=1 -q >&2 <<SQL
CREATE ROLE lumivane LOGIN CREATEDB PASSWORD '$password';
CREATE DATABASE lumivane OWNER lumivane;
SQL
    echo "PG_HOST=127.0.0.1"
    echo "PG_PORT=$port"
    echo "PG_USER=lumivane"
    echo "PG_PASSWORD=$password"
    echo "PG_DATABASE=lumivane"
    echo "PG_CA=$dir/tls/ca.crt"
    ;;
  stop)
    stop
    ;;
  *)
    echo "usage: postgresql.sh start|stop DIR" >&2
    exit 2
    ;;
esac

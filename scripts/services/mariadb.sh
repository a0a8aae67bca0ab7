#!/usr/bin/env bash
# MariaDB for the tests: 127.0.0.1 only, TLS on (a CA of this run), a password
# login for the tests, data in DIR.
#   mariadb.sh start DIR | stop DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
cmd=$1
dir=$(mkdir -p "$2" && cd "$2" && pwd)

case "$cmd" in
  start)
    kill_pidfile "$dir/mariadbd.pid"
    rm -rf "$dir/data" "$dir/tls"
    mkdir -p "$dir/data"
    make_tls "$dir/tls"
    port=$(free_port)
    password=$(random_password)
    cat > "$dir/my.cnf" <<CONF
[mariadbd]
datadir=$dir/data
port=$port
socket=$dir/mariadb.sock
bind-address=127.0.0.1
user=root
pid-file=$dir/server.pid
log-error=$dir/server.log
skip-name-resolve
ssl-ca=$dir/tls/ca.crt
ssl-cert=$dir/tls/server.crt
ssl-key=$dir/tls/server.key
innodb-buffer-pool-size=64M
innodb-log-file-size=16M
innodb-flush-log-at-trx-commit=0
character-set-server=utf8mb4
collation-server=utf8mb4_general_ci
CONF
    mariadb-install-db --defaults-file="$dir/my.cnf" --user=root \
      --auth-root-authentication-method=socket --skip-test-db >&2
    mariadbd --defaults-file="$dir/my.cnf" >/dev/null 2>&1 &
    echo $! > "$dir/mariadbd.pid"
    wait_port "$port" 40
    for _ in $(seq 100); do
      [ -S "$dir/mariadb.sock" ] && break
      sleep 0.1
    done
    mariadb --no-defaults -uroot --socket="$dir/mariadb.sock" >&2 <<SQL
CREATE USER 'lumivane'@'%' IDENTIFIED BY '$password';
GRANT ALL PRIVILEGES ON *.* TO 'lumivane'@'%' WITH GRANT OPTION;
CREATE DATABASE lumivane;
FLUSH PRIVILEGES;
SQL
    echo "MARIADB_HOST=127.0.0.1"
    echo "MARIADB_PORT=$port"
    echo "MARIADB_USER=lumivane"
    echo "MARIADB_PASSWORD=$password"
    echo "MARIADB_DATABASE=lumivane"
    echo "MARIADB_CA=$dir/tls/ca.crt"
    echo "MARIADB_SOCKET=$dir/mariadb.sock"
    ;;
  stop)
    kill_pidfile "$dir/mariadbd.pid"
    ;;
  *)
    echo "usage: mariadb.sh start|stop DIR" >&2
    exit 2
    ;;
esac

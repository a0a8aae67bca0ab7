#!/usr/bin/env bash
# ODBC for the tests: this run's own odbcinst.ini (drivers) and odbc.ini (data
# sources pointing at this run's servers), so nothing of the machine's ODBC
# set-up is read or changed. Tests export ODBCSYSINI and ODBCINI as published.
# Logins are not stored in the data sources; tests pass them when connecting.
#   odbc.sh start DIR | stop DIR
# services: last
set -euo pipefail
cmd=$1
dir=$(mkdir -p "$2" && cd "$2" && pwd)
drivers=$(ls -d /usr/lib/*/odbc | head -n 1)

# Value of KEY published by a service started before this one.
started() {
  local f=${LUMIVANE_SERVICES_STARTED:-}
  [ -n "$f" ] && [ -f "$f" ] || return 0
  sed -n "s/^$1=//p" "$f" | tail -n 1
}

case "$cmd" in
  start)
    rm -f "$dir/odbcinst.ini" "$dir/odbc.ini" "$dir/lumivane.sqlite"
    cat > "$dir/odbcinst.ini" <<INI
[SQLite3]
Description=SQLite3 ODBC Driver
Driver=$drivers/libsqlite3odbc.so
Setup=$drivers/libsqlite3odbc.so

[PostgreSQL Unicode]
Description=PostgreSQL ODBC driver (Unicode)
Driver=$drivers/psqlodbcw.so

[MariaDB Unicode]
Description=MariaDB Connector/ODBC (Unicode)
Driver=$drivers/libmaodbc.so

[FreeTDS]
Description=TDS driver (SQL Server)
Driver=$drivers/libtdsodbc.so

[MDBTools]
Description=MDBTools driver (Access, read only)
Driver=$drivers/libmdbodbc.so
INI
    sqlite3 "$dir/lumivane.sqlite" 'PRAGMA user_version = 1;'
    {
      echo "[lumivane_sqlite]"
      echo "Driver=SQLite3"
      echo "Database=$dir/lumivane.sqlite"
      echo
      pg_port=$(started PG_PORT)
      if [ -n "$pg_port" ]; then
        echo "[lumivane_pg]"
        echo "Driver=PostgreSQL Unicode"
        echo "Servername=$(started PG_HOST)"
        echo "Port=$pg_port"
        echo "Database=$(started PG_DATABASE)"
        echo "SSLmode=verify-full"
        echo "pqopt=sslrootcert=$(started PG_CA)"
        echo
      fi
      my_port=$(started MARIADB_PORT)
      if [ -n "$my_port" ]; then
        echo "[lumivane_mariadb]"
        echo "Driver=MariaDB Unicode"
        echo "Server=$(started MARIADB_HOST)"
        echo "Port=$my_port"
        echo "Database=$(started MARIADB_DATABASE)"
        echo "SSLCA=$(started MARIADB_CA)"
        echo "SSLVerify=1"
        echo
      fi
    } > "$dir/odbc.ini"
    echo "ODBCSYSINI=$dir"
    echo "ODBCINI=$dir/odbc.ini"
    echo "ODBC_SQLITE_DRIVER=SQLite3"
    echo "ODBC_SQLITE_DSN=lumivane_sqlite"
    echo "ODBC_SQLITE_DATABASE=$dir/lumivane.sqlite"
    if [ -n "$pg_port" ]; then
      echo "ODBC_PG_DRIVER=PostgreSQL Unicode"
      echo "ODBC_PG_DSN=lumivane_pg"
    fi
    if [ -n "$my_port" ]; then
      echo "ODBC_MARIADB_DRIVER=MariaDB Unicode"
      echo "ODBC_MARIADB_DSN=lumivane_mariadb"
    fi
    ;;
  stop)
    ;;
  *)
    echo "usage: odbc.sh start|stop DIR" >&2
    exit 2
    ;;
esac

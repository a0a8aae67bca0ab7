#!/usr/bin/env bash
# Builds the release benchmarks and runs them side by side with the
# command-line clients (interleaved, $LUMIVANE_BENCH_RUNS runs, default 5),
# printing medians and ratios; the last line is the ratio line.
#   scripts/bench.sh load-sqlite FILE    Load All of FILE's table t run in a workspace tab,
#                                        from process start, against sqlite3 -csv (FILE is
#                                        made by bench/make_rows.py when missing)
#   scripts/bench.sh load-pg             the same table in the PostgreSQL test service
#                                        against psql -At (data loaded by this script),
#                                        then a wider one (make_rows.py --wide)
#   scripts/bench.sh load-maria          the same two tables in the MariaDB test service
#                                        against mariadb -B -N (data loaded by this script)
#   scripts/bench.sh export-sqlite FILE  load and export of the rows to CSV against
#                                        sqlite3 -csv reading them and writing a file
#   scripts/bench.sh startup             main window's first paint and settled screen
#                                        against a Qt main window with one menu (and an
#                                        empty one), in time and in instructions (callgrind)
#   scripts/bench.sh scaling             Load All at 100,000, 1,000,000 and 3,000,000 rows
#   scripts/bench.sh builder-offline [mariadb]  the query builder going offline with 2,000
#                                        tables of the PostgreSQL (or MariaDB) test service
#                                        (catalog read in one query per kind against one per
#                                        table, 5 rounds) and its metadata tree regrouping
#                                        10,000 objects
#   scripts/bench.sh sort FILE           sorting the loaded rows of FILE's table t by a click
#                                        on a text and a number column's title against
#                                        sqlite3 ORDER BY
#   scripts/bench.sh filter FILE         typing a filter over the loaded rows: the longest
#                                        event-loop stall against the 100 ms goal
#   scripts/bench.sh querybuilder-scaling  the query builder's parser and writer at 1k, 10k
#                                        and 100k tokens (time per 1k tokens stays flat)
#   scripts/bench.sh script              Run Script of 2,000 one-row INSERTs in a workspace
#                                        tab against sqlite3 FILE < script, psql -f and
#                                        mariadb < script (the PostgreSQL and MariaDB test
#                                        services), a ratio= line for each
#   scripts/bench.sh import              the import wizard posting $LUMIVANE_BENCH_ROWS
#                                        (default 50,000) rows of ten columns from a
#                                        workbook, row by row, against one autocommit
#                                        INSERT per row by sqlite3, psql -f and mariadb
#                                        (the test services as for script); rows per
#                                        second, peak memory, a ratio= line for each
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:-}
case "$mode" in
  load-sqlite|export-sqlite|sort|filter) [ $# -ge 2 ] || { echo "usage: scripts/bench.sh $mode FILE" >&2; exit 2; } ;;
  load-pg|load-maria|startup|scaling|builder-offline|querybuilder-scaling|script|import) ;;
  *) sed -n '2,/^set /{/^#/p}' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2 ;;
esac

bash "$root/scripts/build.sh" release
cmake --build "$root/build/release" --target workspace_load result_load sort_filter empty_window \
  builder_offline script_run import_run lumivane >/dev/null
bin="$root/build/release/bin"
work="$root/build/bench"
mkdir -p "$work"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
compare=(python3 "$root/bench/compare.py")
# The machine's load, which compare.py prints for the modes it runs.
load_average() {
  echo "load average $1: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) processors)"
}

case "$mode" in
  load-sqlite) "${compare[@]}" load-sqlite "$bin/workspace_load" "$2" ;;
  export-sqlite) "${compare[@]}" export-sqlite "$bin/workspace_load" "$2" "$work" ;;
  startup)
    home=$(mktemp -d "$work/home.XXXXXX")
    trap 'rm -rf "$home"' EXIT
    "${compare[@]}" startup "$bin/lumivane" "$home"
    ;;
  scaling) "${compare[@]}" scaling "$bin/workspace_load" "$work" ;;
  sort) "${compare[@]}" sort "$bin/sort_filter" "$2" ;;
  filter) "${compare[@]}" filter "$bin/sort_filter" "$2" ;;
  querybuilder-scaling)
    cmake --build "$root/build/release" --target querybuilder >/dev/null
    load_average "at the start"
    "$bin/querybuilder" --scaling
    ;;
  script|import)
    # The PostgreSQL and MariaDB test services, found or started as for
    # load-pg and load-maria.
    stops=()
    for service in postgresql mariadb; do
      prefix=PG
      [ "$service" = mariadb ] && prefix=MARIADB
      envfile=${LUMIVANE_SERVICES_ENV:-}
      if [ -z "$envfile" ] || ! grep -q "^${prefix}_PORT=" "$envfile" 2>/dev/null; then
        state="$work/script-$service"
        rm -rf "$state"
        mkdir -p "$state"
        stops+=("bash '$root/scripts/services/$service.sh' stop '$state' >/dev/null 2>&1 || true")
        bash "$root/scripts/services/$service.sh" start "$state" > "$state.env" 2> "$state.log"
        envfile="$state.env"
      fi
      while IFS='=' read -r key value; do
        case "$key" in "$prefix"_*) export "$key=$value" ;; esac
      done < "$envfile"
    done
    trap 'for s in "${stops[@]}"; do eval "$s"; done; rm -f "$work/script-maria.cnf"' EXIT
    export PGHOST=$PG_HOST PGPORT=$PG_PORT PGUSER=$PG_USER PGPASSWORD=$PG_PASSWORD \
      PGDATABASE=$PG_DATABASE PGSSLMODE=verify-full PGSSLROOTCERT=$PG_CA
    (umask 077; printf '[client]\nhost=%s\nport=%s\nuser=%s\npassword=%s\ndatabase=%s\nssl-ca=%s\n' \
      "$MARIADB_HOST" "$MARIADB_PORT" "$MARIADB_USER" "$MARIADB_PASSWORD" "$MARIADB_DATABASE" \
      "$MARIADB_CA" > "$work/script-maria.cnf")
    LUMIVANE_NONINTERACTIVE=1 python3 "$root/bench/${mode}_compare.py" "$bin/${mode}_run" \
      "$work/$mode" "$work/script-maria.cnf"
    ;;
  load-pg)
    # The PostgreSQL test service: the one the tests run against when
    # $LUMIVANE_SERVICES_ENV names it, else one started here for the run.
    envfile=${LUMIVANE_SERVICES_ENV:-}
    if [ -z "$envfile" ] || ! grep -q '^PG_PORT=' "$envfile" 2>/dev/null; then
      state="$work/postgresql"
      rm -rf "$state"
      mkdir -p "$state"
      trap 'bash "$root/scripts/services/postgresql.sh" stop "$state" >/dev/null 2>&1 || true' EXIT
      bash "$root/scripts/services/postgresql.sh" start "$state" > "$work/pg.env" 2> "$work/pg.log"
      envfile="$work/pg.env"
    fi
    # KEY=VALUE lines; values may hold blanks, so they are read, never run.
    while IFS='=' read -r key value; do
      case "$key" in PG_*) export "$key=$value" ;; esac
    done < "$envfile"
    export PGHOST=$PG_HOST PGPORT=$PG_PORT PGUSER=$PG_USER PGPASSWORD=$PG_PASSWORD \
      PGDATABASE=$PG_DATABASE PGSSLMODE=verify-full PGSSLROOTCERT=$PG_CA
    # Two data sets: t, and t_wide with a unique date-time and a long text
    # of its own in every row.
    columns='id integer PRIMARY KEY, n integer, x double precision, code text,
      descr text, day date, note text, flag boolean'
    psql -X -q -v ON_ERROR_STOP=1 -c 'DROP TABLE IF EXISTS t, t_wide' \
      -c "CREATE TABLE t ($columns)" \
      -c "CREATE TABLE t_wide ($columns, at timestamp, memo text)"
    python3 "$root/bench/make_rows.py" csv "${LUMIVANE_BENCH_ROWS:-1000000}" |
      psql -X -q -v ON_ERROR_STOP=1 -c '\copy t from stdin csv'
    python3 "$root/bench/make_rows.py" csv "${LUMIVANE_BENCH_ROWS:-1000000}" --wide |
      psql -X -q -v ON_ERROR_STOP=1 -c '\copy t_wide from stdin csv'
    psql -X -q -c 'VACUUM ANALYZE t' -c 'VACUUM ANALYZE t_wide'
    "${compare[@]}" load-pg "$bin/workspace_load"
    ;;
  builder-offline)
    # The PostgreSQL (or MariaDB) test service, found or started as for
    # load-pg; the program makes its tables in a schema (a database) of its
    # own and drops it.
    case "${2:-postgresql}" in
      mariadb) service=mariadb prefix=MARIADB ;;
      postgresql) service=postgresql prefix=PG ;;
      *) echo "usage: scripts/bench.sh builder-offline [mariadb]" >&2; exit 2 ;;
    esac
    envfile=${LUMIVANE_SERVICES_ENV:-}
    if [ -z "$envfile" ] || ! grep -q "^${prefix}_PORT=" "$envfile" 2>/dev/null; then
      state="$work/$service"
      rm -rf "$state"
      mkdir -p "$state"
      trap 'bash "$root/scripts/services/$service.sh" stop "$state" >/dev/null 2>&1 || true' EXIT
      bash "$root/scripts/services/$service.sh" start "$state" > "$work/$service.env" \
        2> "$work/$service.log"
      envfile="$work/$service.env"
    fi
    while IFS='=' read -r key value; do
      case "$key" in "$prefix"_*) export "$key=$value" ;; esac
    done < "$envfile"
    load_average "at the start"
    "$bin/builder_offline" "${LUMIVANE_BENCH_TABLES:-2000}" "${2:-postgresql}"
    ;;
  load-maria)
    # The MariaDB test service, found or started as for load-pg.
    envfile=${LUMIVANE_SERVICES_ENV:-}
    if [ -z "$envfile" ] || ! grep -q '^MARIADB_PORT=' "$envfile" 2>/dev/null; then
      state="$work/mariadb"
      rm -rf "$state"
      mkdir -p "$state"
      trap 'bash "$root/scripts/services/mariadb.sh" stop "$state" >/dev/null 2>&1 || true' EXIT
      bash "$root/scripts/services/mariadb.sh" start "$state" > "$work/maria.env" 2> "$work/maria.log"
      envfile="$work/maria.env"
    fi
    while IFS='=' read -r key value; do
      case "$key" in MARIADB_*) export "$key=$value" ;; esac
    done < "$envfile"
    # The client's options (the password among them) in a file only we read.
    defaults="$work/maria.cnf"
    rows="${LUMIVANE_BENCH_ROWS:-1000000}"
    csv="$work/maria-rows.csv"
    (umask 077; printf '[client]\nhost=%s\nport=%s\nuser=%s\npassword=%s\ndatabase=%s\nssl-ca=%s\n' \
      "$MARIADB_HOST" "$MARIADB_PORT" "$MARIADB_USER" "$MARIADB_PASSWORD" "$MARIADB_DATABASE" \
      "$MARIADB_CA" > "$defaults")
    # The two data sets of load-pg.
    columns='id int PRIMARY KEY, n int, x double, code varchar(16), descr varchar(64),
      day date, note varchar(32), flag boolean'
    python3 "$root/bench/make_rows.py" csv "$rows" > "$csv"
    mariadb --defaults-file="$defaults" --local-infile=1 -e "DROP TABLE IF EXISTS t, t_wide;
      CREATE TABLE t ($columns);
      LOAD DATA LOCAL INFILE '$csv' INTO TABLE t FIELDS TERMINATED BY ',' OPTIONALLY ENCLOSED BY '\"'
        (id, n, x, code, descr, day, @note, @flag)
        SET note = NULLIF(@note, ''), flag = (@flag = 't');
      ANALYZE TABLE t" > /dev/null
    python3 "$root/bench/make_rows.py" csv "$rows" --wide > "$csv"
    mariadb --defaults-file="$defaults" --local-infile=1 -e "
      CREATE TABLE t_wide ($columns, at datetime, memo varchar(160));
      LOAD DATA LOCAL INFILE '$csv' INTO TABLE t_wide FIELDS TERMINATED BY ','
        OPTIONALLY ENCLOSED BY '\"'
        (id, n, x, code, descr, day, @note, @flag, at, memo)
        SET note = NULLIF(@note, ''), flag = (@flag = 't');
      ANALYZE TABLE t_wide" > /dev/null
    rm -f "$csv"
    "${compare[@]}" load-maria "$bin/workspace_load" "$defaults" "$rows"
    rm -f "$defaults"
    ;;
esac

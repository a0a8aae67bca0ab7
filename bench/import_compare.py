#!/usr/bin/env python3
"""The import wizard posting the rows of a workbook one by one (import_run)
against the server's own client running one autocommit INSERT per row of the
same rows: sqlite3 FILE < SCRIPT, psql -f SCRIPT, mariadb < SCRIPT. Runs
interleaved, $LUMIVANE_BENCH_RUNS times (default 3), $LUMIVANE_BENCH_ROWS rows
(default 50,000) of ten columns; the table is made anew before every run.
After each load the server's client reads a digest of the table (count, sums,
nulls, first and last day), which must be the same after ours as after its
own. One line a server with rows per second, the wizard's peak memory and
the machine's load, ending with the ratio in time (ratio=).

    import_compare.py BIN WORKDIR [MARIADB_DEFAULTS]

PostgreSQL is measured when PGHOST is set (psql's own variables), MariaDB when
MARIADB_DEFAULTS names the client's option file.
"""
import os
import statistics
import subprocess
import sys
import time

RUNS = int(os.environ.get("LUMIVANE_BENCH_RUNS", "3"))
ROWS = int(os.environ.get("LUMIVANE_BENCH_ROWS", "50000"))
TABLE = "lv_bench_import"
COLUMNS = ("id integer primary key, n integer, x double precision, code varchar(16), "
           "descr varchar(64), day date, note varchar(32), qty integer, "
           "price double precision, label varchar(32)")
DIGEST = ("select count(*), sum(n), sum(x), count(note), sum(qty), sum(price), "
          "min(day), max(day), max(length(descr)), count(distinct label) from " + TABLE)


def run(cmd, stdin=None):
    source = open(stdin, "rb") if stdin else None
    try:
        start = time.perf_counter()
        proc = subprocess.run(cmd, stdin=source or subprocess.DEVNULL, capture_output=True)
        wall = time.perf_counter() - start
    finally:
        if source:
            source.close()
    if proc.returncode != 0:
        sys.stderr.write(proc.stderr.decode(errors="replace"))
        raise SystemExit("failed: %s" % " ".join(cmd))
    return wall, proc.stdout.decode()


def field(output, name):
    for word in output.split():
        if word.startswith(name + "="):
            return float(word[len(name) + 1:])
    raise SystemExit("no %s from the program:\n%s" % (name, output))


def measure(label, reset, client, ours, digest):
    theirs, mine, peaks = [], [], []
    for _ in range(RUNS):
        reset()
        theirs.append(client())
        expected = digest()
        reset()
        output = ours()
        mine.append(field(output, "seconds"))
        peaks.append(field(output, "peak_kib"))
        got = digest()
        if got != expected:
            raise SystemExit("%s: the table after the import differs from the client's load:\n"
                             "  client: %s\n  import: %s" % (label, expected, got))
    t, m = statistics.median(theirs), statistics.median(mine)
    print("%s: %d rows x 10 columns, median of %d: client one INSERT a row %.3f s (%.0f rows/s), "
          "import wizard %.3f s (%.0f rows/s), peak memory %.0f MiB, load average %s, "
          "ratio=%.2f"
          % (label, ROWS, RUNS, t, ROWS / t, m, ROWS / m, max(peaks) / 1024,
             " ".join(open("/proc/loadavg").read().split()[:3]), m / t))


def main(argv):
    if len(argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    binary, work = argv[1], argv[2]
    os.makedirs(work, exist_ok=True)
    script = os.path.join(work, "import.sql")
    book = os.path.join(work, "import.xlsx")
    run([binary, "sql", script, str(ROWS)])
    run([binary, "book", book, str(ROWS)])
    create = "create table %s (%s)" % (TABLE, COLUMNS)
    print("load average at the start: %s (%d processors)"
          % (" ".join(open("/proc/loadavg").read().split()[:3]), os.cpu_count()))

    db = os.path.join(work, "import.sqlite")

    def sqlite_reset():
        if os.path.exists(db):
            os.remove(db)
        run(["sqlite3", db, create])

    measure("SQLite", sqlite_reset, lambda: run(["sqlite3", db], stdin=script)[0],
            lambda: run([binary, "sqlite", db, book])[1],
            lambda: run(["sqlite3", db, DIGEST])[1])
    os.remove(db)

    if os.environ.get("PGHOST"):
        psql = ["psql", "-X", "-q", "-v", "ON_ERROR_STOP=1"]
        measure("PostgreSQL",
                lambda: run(psql + ["-c", "drop table if exists " + TABLE, "-c", create]),
                lambda: run(psql + ["-f", script])[0],
                lambda: run([binary, "postgresql", book])[1],
                lambda: run(psql + ["-At", "-c", DIGEST])[1])
        run(psql + ["-c", "drop table " + TABLE])
    else:
        print("PostgreSQL: no server given")

    if len(argv) > 3:
        maria = ["mariadb", "--defaults-file=" + argv[3]]
        measure("MariaDB",
                lambda: run(maria + ["-e", "drop table if exists %s; %s" % (TABLE, create)]),
                lambda: run(maria, stdin=script)[0],
                lambda: run([binary, "mariadb", book])[1],
                lambda: run(maria + ["-B", "-N", "-e", DIGEST])[1])
        run(maria + ["-e", "drop table " + TABLE])
    else:
        print("MariaDB: no server given")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

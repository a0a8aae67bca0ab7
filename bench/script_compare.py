#!/usr/bin/env python3
"""Run Script of a file of one-row INSERTs in a workspace tab (script_run)
against the server's own client running the same file: sqlite3 FILE < SCRIPT,
psql -f SCRIPT, mariadb < SCRIPT. Runs interleaved, $LUMIVANE_BENCH_RUNS times
(default 5); the table is made anew before every run, and after each of ours
the server's client counts the rows. One line a server, ending with ratio=.

    script_compare.py BIN WORKDIR [MARIADB_DEFAULTS]

PostgreSQL is measured when PGHOST is set (psql's own variables), MariaDB when
MARIADB_DEFAULTS names the client's option file.
"""
import os
import statistics
import subprocess
import sys
import time

RUNS = int(os.environ.get("LUMIVANE_BENCH_RUNS", "5"))
ROWS = int(os.environ.get("LUMIVANE_BENCH_STATEMENTS", "2000"))
TABLE = "lv_bench_script"


def run(cmd, stdin=None, capture=False):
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
    return wall, proc.stdout.decode() if capture else None


def make_script(path):
    with open(path, "w", encoding="utf-8") as f:
        for i in range(1, ROWS + 1):
            f.write("insert into %s (id, name) values (%d, 'row %d');\n" % (TABLE, i, i))


def ours_seconds(output):
    for word in output.split():
        if word.startswith("seconds="):
            return float(word[len("seconds="):])
    raise SystemExit("no time from the program:\n" + output)


def measure(label, reset, client, ours, count):
    theirs, mine = [], []
    for _ in range(RUNS):
        reset()
        theirs.append(client())
        reset()
        mine.append(ours_seconds(ours()))
        rows = int(count().split()[-1])
        if rows != ROWS:
            raise SystemExit("%s: the table holds %d rows after Run Script, not %d"
                             % (label, rows, ROWS))
    t, m = statistics.median(theirs), statistics.median(mine)
    print("%s: %d one-row INSERTs, median of %d: client %.3f s, Run Script %.3f s, ratio=%.2f"
          % (label, ROWS, RUNS, t, m, m / t))


def main(argv):
    if len(argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    binary, work = argv[1], argv[2]
    os.makedirs(work, exist_ok=True)
    script = os.path.join(work, "inserts.sql")
    make_script(script)
    create = "create table %s (id integer primary key, name varchar(40))" % TABLE
    count = "select count(*) from %s" % TABLE

    db = os.path.join(work, "script.sqlite")

    def sqlite_reset():
        if os.path.exists(db):
            os.remove(db)
        run(["sqlite3", db, create])

    measure("SQLite", sqlite_reset, lambda: run(["sqlite3", db], stdin=script)[0],
            lambda: run([binary, "sqlite", db, script], capture=True)[1],
            lambda: run(["sqlite3", db, count], capture=True)[1])
    os.remove(db)

    if os.environ.get("PGHOST"):
        psql = ["psql", "-X", "-q", "-v", "ON_ERROR_STOP=1"]
        measure("PostgreSQL",
                lambda: run(psql + ["-c", "drop table if exists " + TABLE, "-c", create]),
                lambda: run(psql + ["-f", script])[0],
                lambda: run([binary, "postgresql", script], capture=True)[1],
                lambda: run(psql + ["-At", "-c", count], capture=True)[1])
        run(psql + ["-c", "drop table " + TABLE])
    else:
        print("PostgreSQL: no server given")

    if len(argv) > 3:
        maria = ["mariadb", "--defaults-file=" + argv[3]]
        measure("MariaDB",
                lambda: run(maria + ["-e", "drop table if exists %s; %s" % (TABLE, create)]),
                lambda: run(maria, stdin=script)[0],
                lambda: run([binary, "mariadb", script], capture=True)[1],
                lambda: run(maria + ["-B", "-N", "-e", count], capture=True)[1])
        run(maria + ["-e", "drop table " + TABLE])
    else:
        print("MariaDB: no server given")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

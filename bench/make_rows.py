#!/usr/bin/env python3
"""Writes the benchmark table: ROWS rows (default 1,000,000) of eight columns
(an integer, an integer, a double, a short text, a 60-character text, a date,
a text that is null in every third row, a Boolean), the same rows on every run.

    make_rows.py sqlite FILE [ROWS]   a new SQLite file with the table t
    make_rows.py csv [ROWS]           the rows as CSV on standard output (for COPY)
"""
import csv
import datetime
import os
import sqlite3
import sys

WORDS = ["alder", "birch", "cedar", "dogwood", "elm", "fir", "ginkgo", "hazel",
         "ilex", "juniper", "larch", "maple", "oak", "pine", "rowan", "spruce"]
EPOCH = datetime.date(1990, 1, 1)


def rows(count):
    state = 12345
    for i in range(1, count + 1):
        # A fixed linear congruential sequence: no dependence on Python's
        # random module between versions.
        state = (state * 6364136223846793005 + 1442695040888963407) % (1 << 64)
        r = state >> 33
        word = WORDS[r % len(WORDS)]
        code = "%s-%04d" % (word[:4].upper(), r % 10000)
        text = ("%s %s %d " % (word, WORDS[(r >> 4) % len(WORDS)], r)) * 4
        long_text = text[:60].ljust(60, ".")
        day = (EPOCH + datetime.timedelta(days=r % 12000)).isoformat()
        note = None if i % 3 == 0 else "note %d" % (r % 100000)
        yield (i, r % 1000003 - 500000, (r % 10000000) / 1024.0, code, long_text, day, note,
               (r >> 7) % 2 == 1)


def main(argv):
    if len(argv) >= 3 and argv[1] == "sqlite":
        count = int(argv[3]) if len(argv) > 3 else 1000000
        if os.path.exists(argv[2]):
            os.remove(argv[2])
        db = sqlite3.connect(argv[2])
        db.execute("CREATE TABLE t (id INTEGER PRIMARY KEY, n INTEGER, x DOUBLE, code TEXT, "
                   "descr TEXT, day DATE, note TEXT, flag BOOLEAN)")
        db.executemany("INSERT INTO t VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                       ((a, b, c, d, e, f, g, int(h)) for a, b, c, d, e, f, g, h in rows(count)))
        db.commit()
        db.close()
        return 0
    if len(argv) >= 2 and argv[1] == "csv":
        count = int(argv[2]) if len(argv) > 2 else 1000000
        out = csv.writer(sys.stdout, lineterminator="\n")
        for a, b, c, d, e, f, g, h in rows(count):
            out.writerow((a, b, repr(c), d, e, f, "" if g is None else g, "t" if h else "f"))
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))

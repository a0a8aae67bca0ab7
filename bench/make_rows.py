#!/usr/bin/env python3
"""Writes the benchmark table: ROWS rows (default 1,000,000) of eight columns
(an integer, an integer, a double, a short text, a 60-character text, a date,
a text that is null in every third row, a Boolean), the same rows on every run.

With --wide two more columns follow: a date-time that differs in every row
(`at`, a timestamp in whole seconds) and a text of about 90 to 150 characters
that differs in every row too (`memo`), as real tables of events and
comments have; their values neither repeat as the short texts do nor fit a
dictionary.

    make_rows.py sqlite FILE [ROWS] [--wide]   a new SQLite file with the table t
    make_rows.py csv [ROWS] [--wide]           the rows as CSV on standard output (for COPY)
"""
import csv
import datetime
import os
import sqlite3
import sys

WORDS = ["alder", "birch", "cedar", "dogwood", "elm", "fir", "ginkgo", "hazel",
         "ilex", "juniper", "larch", "maple", "oak", "pine", "rowan", "spruce"]
EPOCH = datetime.date(1990, 1, 1)
MOMENT = datetime.datetime(2001, 3, 4, 5, 6, 7)
COLUMNS = ("id INTEGER PRIMARY KEY, n INTEGER, x DOUBLE, code TEXT, descr TEXT, day DATE, "
           "note TEXT, flag BOOLEAN")
WIDE_COLUMNS = ", at TIMESTAMP, memo TEXT"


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
               (r >> 7) % 2 == 1), r


def wide(i, r):
    """The wide set's two more values of row i: a moment some seconds after
    the last row's (so every row has its own) and a text of its own."""
    at = (MOMENT + datetime.timedelta(seconds=i * 37 + r % 29)).isoformat(sep=" ")
    memo = "entry %d by %s: %s" % (i, WORDS[(r >> 8) % len(WORDS)], "%x" % (r * 2654435761))
    memo = (memo + " ") * 8
    return at, memo[:90 + r % 61].rstrip()


def table_rows(count, wide_set):
    for values, r in rows(count):
        yield values + wide(values[0], r) if wide_set else values


def main(argv):
    wide_set = "--wide" in argv
    argv = [a for a in argv if a != "--wide"]
    if len(argv) >= 3 and argv[1] == "sqlite":
        count = int(argv[3]) if len(argv) > 3 else 1000000
        if os.path.exists(argv[2]):
            os.remove(argv[2])
        db = sqlite3.connect(argv[2])
        db.execute("CREATE TABLE t (%s%s)" % (COLUMNS, WIDE_COLUMNS if wide_set else ""))
        marks = ", ".join("?" * (10 if wide_set else 8))
        db.executemany("INSERT INTO t VALUES (%s)" % marks,
                       (v[:7] + (int(v[7]),) + v[8:] for v in table_rows(count, wide_set)))
        db.commit()
        db.close()
        return 0
    if len(argv) >= 2 and argv[1] == "csv":
        count = int(argv[2]) if len(argv) > 2 else 1000000
        out = csv.writer(sys.stdout, lineterminator="\n")
        for v in table_rows(count, wide_set):
            a, b, c, d, e, f, g, h = v[:8]
            out.writerow((a, b, repr(c), d, e, f, "" if g is None else g, "t" if h else "f")
                         + v[8:])
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))

#!/usr/bin/env python3
"""Runs our benchmark programs side by side with the command-line clients,
interleaved, several runs, and prints a table of medians and ratios. Called by
scripts/bench.sh, which builds the programs and sets the environment.

For the load and export modes BIN is workspace_load (a statement run in a
workspace tab, timed from the start of its process against the clients'
whole processes); result_load beside it gives the older measure (the data set
alone, timed inside the process), printed as the "older path" line.

    compare.py load-sqlite BIN FILE
    compare.py load-pg BIN                    (tables t and t_wide; the last line the worse)
    compare.py load-maria BIN DEFAULTS ROWS   (DEFAULTS: the mariadb client's option file)
    compare.py export-sqlite BIN FILE WORKDIR
    compare.py startup BIN WORKDIR       (BIN: the program, which ends after its first paint;
                                         instructions counted with valgrind's callgrind)
    compare.py scaling BIN WORKDIR       (100,000, 1,000,000 and 3,000,000 rows)
    compare.py sort BIN FILE             sort_filter's sort against sqlite3 ORDER BY
    compare.py filter BIN FILE           sort_filter's filter: the longest stall

Runs: $LUMIVANE_BENCH_RUNS (default 5).
"""
import os
import re
import statistics
import subprocess
import sys
import time

RUNS = int(os.environ.get("LUMIVANE_BENCH_RUNS", "5"))
HERE = os.path.dirname(os.path.abspath(__file__))


def run(cmd, stdout=subprocess.DEVNULL, env=None):
    """Runs cmd; returns (wall seconds, its output or None)."""
    out_pipe = subprocess.PIPE if stdout == "capture" else stdout
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, stdout=out_pipe, stderr=subprocess.PIPE, env=env)
    out, err = proc.communicate()
    wall = time.perf_counter() - start
    if proc.returncode != 0:
        sys.stderr.write(err.decode(errors="replace"))
        raise SystemExit("failed: %s" % " ".join(cmd))
    return wall, out.decode() if out is not None else None


def run_usage(cmd, env=None):
    """Runs cmd; returns (wall seconds, CPU seconds, peak RSS bytes) from wait4,
    and the seconds until it wrote its first line (None without one)."""
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    first_line = proc.stdout.readline()
    said = time.perf_counter() - start if first_line else None
    proc.stdout.read()
    err = proc.stderr.read()
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.stderr.write(err.decode(errors="replace"))
        raise SystemExit("failed: %s" % " ".join(cmd))
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss * 1024, said


def shared_libraries(binary):
    """How many shared libraries the loader maps before main (ldd's count)."""
    out = subprocess.run(["ldd", binary], capture_output=True, text=True).stdout
    return sum(1 for line in out.splitlines() if ".so" in line)


def run_rss(cmd, stdout=subprocess.DEVNULL, env=None):
    """Like run(), with the child's own peak RSS from wait4."""
    out_file = subprocess.PIPE if stdout == "capture" else stdout
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, stdout=out_file, stderr=subprocess.PIPE, env=env)
    out = proc.stdout.read() if stdout == "capture" else None
    err = proc.stderr.read()
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    wall = time.perf_counter() - start
    if proc.returncode != 0:
        sys.stderr.write(err.decode(errors="replace"))
        raise SystemExit("failed: %s" % " ".join(cmd))
    return wall, usage.ru_maxrss * 1024, out.decode() if out is not None else None


def seconds_of(output):
    m = re.search(r"seconds=([0-9.]+) rows=(\d+)", output)
    if not m:
        raise SystemExit("no timing in output:\n" + output)
    return float(m.group(1)), int(m.group(2))


def load_average(when):
    """The machine's load average (1, 5 and 15 minutes), printed at the start
    and the end of every mode: a run on a loaded machine shows as one."""
    one, five, fifteen = os.getloadavg()
    print("load average %s: %.2f %.2f %.2f (%d processors)"
          % (when, one, five, fifteen, os.cpu_count() or 0), flush=True)


def table(rows):
    width = max(len(r[0]) for r in rows)
    for name, value in rows:
        print("%-*s  %s" % (width, name, value))


def csv_bytes(cmd):
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE)
    total = 0
    while True:
        block = proc.stdout.read(1 << 20)
        if not block:
            break
        total += len(block)
    proc.wait()
    return total


def ensure_sqlite(path, rows=1000000):
    if not os.path.exists(path):
        print("making %s (%d rows)" % (path, rows), flush=True)
        subprocess.check_call([sys.executable, os.path.join(HERE, "make_rows.py"), "sqlite",
                               path, str(rows)])


def run_from_start(cmd):
    """Runs one of our workspace benchmarks with LUMIVANE_BENCH_T0 set to the
    moment of the spawn, so its times count from the start of the process;
    returns (whole-process wall seconds, peak RSS bytes, its timings)."""
    env = dict(os.environ, LUMIVANE_BENCH_T0=str(time.monotonic_ns()))
    wall, rss, out = run_rss(cmd, stdout="capture", env=env)
    found = dict(re.findall(r"(\w+)=([0-9.]+)", out.strip().splitlines()[-1]))
    if "all_rows" not in found:
        raise SystemExit("no timing in output:\n" + out)
    return wall, rss, found


def first_screen(cmd, lines=30):
    """Seconds from starting cmd until its first `lines` lines of output have
    come (a screen of rows); the program is then stopped."""
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    seen = 0
    while seen < lines:
        block = os.read(proc.stdout.fileno(), 1 << 16)
        if not block:
            break
        seen += block.count(b"\n")
    took = time.perf_counter() - start
    proc.kill()
    proc.communicate()
    return took


def load(ours_cmd, older_cmd, cli_cmd, csv_cmd, label):
    """ours_cmd takes the user's path (workspace_load), timed from the start
    of its process against the client's whole process; older_cmd is the data
    set alone, timed inside its process, kept for comparison."""
    first, whole, ours_all, ours_m, cli_t, cli_first, older_t, older_m, stalls = (
        [] for _ in range(9))
    rows = 0
    for _ in range(RUNS):
        wall, rss, found = run_from_start(ours_cmd)
        rows = int(found["rows"])
        first.append(float(found["first_screen"]))
        ours_all.append(float(found["all_rows"]))
        stalls.append(int(found["stall_ms"]))
        whole.append(wall)
        ours_m.append(rss)
        cli_t.append(run(cli_cmd)[0])
        cli_first.append(first_screen(cli_cmd))
        _, rss, out = run_rss(older_cmd, stdout="capture")
        older_t.append(seconds_of(out)[0])
        older_m.append(rss)
    size = csv_bytes(csv_cmd)
    med = statistics.median
    t, c, m = med(ours_all), med(cli_t), med(ours_m)
    f, cf = med(first), med(cli_first)
    table([("rows", "%d" % rows), ("CSV bytes", "%d" % size),
           ("first screen of rows, from process start (median of %d)" % RUNS,
            "%.3f s, %s %.3f s" % (f, label, cf)),
           ("all rows read and shown, from process start (median)",
            "%.3f s (process ends at %.3f s)" % (t, med(whole))),
           ("longest event-loop stall while the rows are read (median; goal 100 ms)",
            "%d ms" % med(stalls)),
           ("%s, whole process (median)" % label, "%.3f s" % c),
           ("peak RSS (median)", "%.1f MiB" % (m / 1048576.0)),
           ("older path: data set alone, timed inside the process (median)",
            "%.3f s, peak RSS %.1f MiB" % (med(older_t), med(older_m) / 1048576.0))])
    print("older path: ratio=%.2f memory=%.2f" % (med(older_t) / c, med(older_m) / size))
    return t / c, f / cf, m / size, med(stalls)


def print_load(ratios):
    print("ratio=%.2f first_screen=%.2f memory=%.2f stall_ms=%d" % ratios)


def main(argv):
    if len(argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    mode, binary = argv[1], argv[2]
    load_average("at the start")
    held = LastLineHeld(sys.stdout)
    sys.stdout = held
    try:
        code = run_mode(mode, binary, argv)
    finally:
        sys.stdout = held.out
    # The ratio line stays the last one.
    load_average("at the end")
    held.release()
    return code


class LastLineHeld:
    """Passes output on, holding back the last whole line until release()."""

    def __init__(self, out):
        self.out, self.last = out, ""

    def write(self, text):
        text = self.last + text
        cut = text.rfind("\n", 0, len(text) - 1) + 1 if "\n" in text[:-1] else 0
        self.out.write(text[:cut])
        self.last = text[cut:]
        return len(text)

    def flush(self):
        self.out.flush()

    def release(self):
        self.out.write(self.last)
        self.out.flush()
        self.last = ""


def run_mode(mode, binary, argv):
    # The older measure: the data set alone, timed inside the process.
    older = os.path.join(os.path.dirname(binary), "result_load")
    if mode == "load-sqlite":
        ensure_sqlite(argv[3])
        sql = "select * from t"
        print_load(load([binary, "sqlite", argv[3], sql], [older, "sqlite", argv[3], sql],
                        ["sqlite3", "-csv", argv[3], sql], ["sqlite3", "-csv", argv[3], sql],
                        "sqlite3 -csv"))
    elif mode == "load-pg":
        # Both data sets of scripts/bench.sh: t and the wider t_wide.
        worst = None
        for name in ("t", "t_wide"):
            sql = "select * from " + name
            print("-- %s" % name)
            ratios = load([binary, "pg", sql], [older, "pg", sql],
                          ["psql", "-X", "-At", "-c", sql],
                          ["psql", "-X", "-c", "\\copy (%s) to stdout csv" % sql], "psql -At")
            print("table=%s ratio=%.2f first_screen=%.2f memory=%.2f stall_ms=%d"
                  % ((name,) + ratios))
            worst = ratios if worst is None or ratios[0] > worst[0] else worst
        print_load(worst)
    elif mode == "load-maria":
        worst = None
        for name, wide in (("t", []), ("t_wide", ["--wide"])):
            sql = "select * from " + name
            print("-- %s" % name)
            cli = ["mariadb", "--defaults-file=" + argv[3], "-B", "-N", "-e", sql]
            # The loaded rows as CSV, as the script generated them.
            ratios = load([binary, "maria", sql], [older, "maria", sql], cli,
                          [sys.executable, os.path.join(HERE, "make_rows.py"), "csv", argv[4]]
                          + wide, "mariadb -B -N")
            print("table=%s ratio=%.2f first_screen=%.2f memory=%.2f stall_ms=%d"
                  % ((name,) + ratios))
            worst = ratios if worst is None or ratios[0] > worst[0] else worst
        print_load(worst)
    elif mode == "export-sqlite":
        ensure_sqlite(argv[3])
        work = argv[4]
        ours_out = os.path.join(work, "export-ours.csv")
        cli_out = os.path.join(work, "export-cli.csv")
        sql = "select * from t"
        ours, cli, older_t = [], [], []
        for _ in range(RUNS):
            _, _, found = run_from_start([binary, "export-sqlite", argv[3], ours_out])
            ours.append(float(found["export"]))
            with open(cli_out, "wb") as f:
                cli.append(run(["sqlite3", "-csv", argv[3], sql], stdout=f)[0])
            _, out = run([older, "export-sqlite", argv[3], ours_out], stdout="capture")
            older_t.append(seconds_of(out)[0])
        t, c, o = (statistics.median(x) for x in (ours, cli, older_t))
        table([("load and export to CSV, from process start (median of %d)" % RUNS,
                "%.3f s, %d bytes" % (t, os.path.getsize(ours_out))),
               ("sqlite3 -csv reading and writing a file, whole process",
                "%.3f s, %d bytes" % (c, os.path.getsize(cli_out))),
               ("older path: the export alone, timed inside the process", "%.3f s" % o)])
        for p in (ours_out, cli_out):
            os.remove(p)
        print("older path: ratio=%.2f" % (o / c))
        print("ratio=%.2f" % (t / c))
    elif mode == "startup":
        startup(binary, argv[3])
    elif mode == "scaling":
        work = argv[3]
        sql = "select * from t"
        for rows in (100000, 1000000, 3000000):
            path = os.path.join(work, "rows-%d.sqlite" % rows)
            ensure_sqlite(path, rows)
            print("-- %d rows" % rows)
            ratio, first, memory, stall = load([binary, "sqlite", path, sql],
                                               [older, "sqlite", path, sql],
                                               ["sqlite3", "-csv", path, sql],
                                               ["sqlite3", "-csv", path, sql], "sqlite3 -csv")
            print("rows=%d ratio=%.2f first_screen=%.2f memory=%.2f stall_ms=%d"
                  % (rows, ratio, first, memory, stall))
    elif mode == "sort":
        ensure_sqlite(argv[3])
        worst = 0.0
        for column in ("descr", "x"):
            ours, cli, stalls = [], [], []
            rows = 0
            for _ in range(RUNS):
                _, out = run([binary, "sort", argv[3], column], stdout="capture")
                t, rows = seconds_of(out)
                ours.append(t)
                stalls.append(int(re.search(r"stall_ms=(\d+)", out).group(1)))
                # One click, one sort.
                sorts = int(re.search(r"sorts=(\d+)", out).group(1))
                if sorts != 1:
                    raise SystemExit("the click sorted %d times" % sorts)
                cli.append(sqlite_order_by(argv[3], column, rows))
            t, c = statistics.median(ours), statistics.median(cli)
            table([("rows", "%d" % rows),
                   ("sort by %s, a click on its title (median of %d)" % (column, RUNS),
                    "%.3f s" % t),
                   ("sqlite3 ORDER BY %s, in-memory table (median)" % column, "%.3f s" % c),
                   ("longest event-loop stall while sorting (median)",
                    "%d ms" % statistics.median(stalls))])
            print("column=%s ratio=%.2f" % (column, t / c))
            worst = max(worst, t / c)
        print("ratio=%.2f" % worst)
    elif mode == "filter":
        ensure_sqlite(argv[3])
        stalls, totals = [], []
        rows = 0
        for _ in range(RUNS):
            _, out = run([binary, "filter", argv[3], "descr"], stdout="capture")
            t, rows = seconds_of(out)
            totals.append(t)
            stalls.append(int(re.search(r"stall_ms=(\d+)", out).group(1)))
        s = statistics.median(stalls)
        table([("rows kept by the filter", "%d" % rows),
               ("typing 7 keys, 120 ms apart, until the filter shows (median of %d)" % RUNS,
                "%.3f s" % statistics.median(totals)),
               ("longest event-loop stall (median)", "%d ms" % s)])
        # The goal: no stall over 100 ms.
        print("ratio=%.2f" % (s / 100.0))
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


def settled_run(cmd, env):
    """Runs a program with LUMIVANE_QUIT_WHEN_IDLE=settled; returns the
    seconds from its start to the end of its first paint and to the end of
    its last paint (it says how long before its "settled" line that was)."""
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            env=dict(env, LUMIVANE_QUIT_WHEN_IDLE="settled"))
    painted = settled = None
    for line in proc.stdout:
        now = time.perf_counter() - start
        if line.startswith(b"painted"):
            painted = now
        m = re.match(rb"settled ago_ms=(\d+)", line)
        if m:
            settled = now - int(m.group(1)) / 1000.0
    err = proc.stderr.read()
    if proc.wait() != 0 or painted is None or settled is None:
        sys.stderr.write(err.decode(errors="replace"))
        raise SystemExit("failed: %s" % " ".join(cmd))
    return painted, settled


def instructions(cmd, env, work):
    """Instructions (valgrind's callgrind, which no load on the machine
    changes) from the start of the process to the end of its first paint, to
    its settled screen and to its end, cut where it says so
    (sayToMeasurer)."""
    base = os.path.join(work, "callgrind.out")
    for name in os.listdir(work):
        if name.startswith("callgrind.out"):
            os.remove(os.path.join(work, name))
    subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + base,
                    "--dump-before=*sayToMeasurer*", "--dump-instr=no"] + cmd,
                   env=dict(env, LUMIVANE_QUIT_WHEN_IDLE="settled"), check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    parts = {}
    for name in os.listdir(work):
        if not name.startswith("callgrind.out"):
            continue
        path = os.path.join(work, name)
        with open(path) as f:
            text = f.read()
        os.remove(path)
        part = re.search(r"^part: (\d+)", text, re.M)
        total = re.search(r"^(?:summary|totals): (\d+)", text, re.M)
        parts[int(part.group(1)) if part else 1] = int(total.group(1))
    if sorted(parts) != [1, 2, 3]:
        raise SystemExit("callgrind: expected three parts of %s, got %s" % (cmd[0], sorted(parts)))
    return parts[1], parts[1] + parts[2], parts[1] + parts[2] + parts[3]


def startup(binary, work):
    """The program's start against an empty Qt main window and the same
    window with one menu and a status text (the yardstick of the goals)."""
    empty = os.path.join(os.path.dirname(binary), "empty_window")
    env = dict(os.environ, HOME=work, XDG_CONFIG_HOME=os.path.join(work, "config"),
               LUMIVANE_QUIT_WHEN_IDLE="1", LUMIVANE_NONINTERACTIVE="1")
    shown = dict(env, LUMIVANE_QUIT_WHEN_IDLE="shown")
    programs = {"ours": [binary], "empty": [empty], "text": [empty, "--text"]}
    usage = {k: [] for k in programs}
    settled = {k: [] for k in programs}
    ours_shown, base_shown = [], []
    run([binary], env=env)  # first run fills caches and settings
    run([empty], env=env)
    for _ in range(RUNS):
        for k, cmd in programs.items():
            usage[k].append(run_usage(cmd, env=env))
            settled[k].append(settled_run(cmd, env))
        ours_shown.append(run_usage([binary], env=shown)[0])
        base_shown.append(run_usage([empty], env=shown)[0])
    med = statistics.median

    def medians(samples, n):
        return [med(s[i] for s in samples) for i in range(n)]

    t, tc, tm, tp = medians(usage["ours"], 4)
    b, bc, bm, bp = medians(usage["empty"], 4)
    _, xc, xm, xp = medians(usage["text"], 4)
    sp = {k: medians(v, 2) for k, v in settled.items()}
    ir = {k: instructions(cmd, env, work) for k, cmd in programs.items()}
    # CPU time and the idle process's size are printed beside the wall time:
    # on a machine busy with other work they show what the wall time hides;
    # the instruction counts hold on any machine.
    table([("main window's first paint done, from process start (median of %d)" % RUNS,
             "%.3f s (process ends at %.3f s), CPU %.3f s, peak RSS %.1f MiB, "
             "%d shared libraries" % (tp, t, tc, tm / 1048576.0, shared_libraries(binary))),
           ("empty Qt main window",
            "%.3f s (process ends at %.3f s), CPU %.3f s, peak RSS %.1f MiB, "
            "%d shared libraries" % (bp, b, bc, bm / 1048576.0, shared_libraries(empty))),
           ("the same with a menu and a status text (loads the fonts)",
            "%.3f s, CPU %.3f s, peak RSS %.1f MiB; ours against it: %.2f times, memory %.2f"
            % (xp, xc, xm / 1048576.0, tp / xp, tm / xm)),
           ("first paint and settled screen (last paint done, none for 0.5 s), median",
            "ours %.3f s and %.3f s, empty %.3f s and %.3f s, with a menu %.3f s and %.3f s"
            % (sp["ours"][0], sp["ours"][1], sp["empty"][0], sp["empty"][1], sp["text"][0],
               sp["text"][1])),
           ("instructions (callgrind) to first paint / settled screen / process end",
            "ours %.1f M / %.1f M / %.1f M, empty %.1f M / %.1f M / %.1f M, "
            "with a menu %.1f M / %.1f M / %.1f M"
            % tuple(n / 1e6 for k in ("ours", "empty", "text") for n in ir[k])),
           ("older measures: whole process ending after the first paint; shown and idle",
            "%.3f s against %.3f s; %.3f s against %.3f s"
            % (t, b, med(ours_shown), med(base_shown)))])
    print("against the empty window: first_paint=%.2f instructions=%.2f memory=%.2f"
          % (tp / bp, ir["ours"][0] / ir["empty"][0], tm / bm))
    print("older path: ratio=%.2f" % (t / b))
    # The goals' yardstick: the window with one menu and a status text.
    print("ratio=%.2f settled=%.2f instructions=%.2f instructions_settled=%.2f "
          "instructions_end=%.2f memory=%.2f"
          % (tp / xp, sp["ours"][1] / sp["text"][1], ir["ours"][0] / ir["text"][0],
             ir["ours"][1] / ir["text"][1], ir["ours"][2] / ir["text"][2], tm / xm))


def sqlite_order_by(path, column, rows):
    """sqlite3's time for SELECT * ... ORDER BY column over an in-memory copy
    of t, sorting in memory, the rows written to /dev/null (.timer: the
    statement alone)."""
    script = ("PRAGMA temp_store=MEMORY;\nATTACH '%s' AS f;\n"
              "CREATE TABLE m AS SELECT * FROM f.t;\n.output /dev/null\n.timer on\n"
              "SELECT * FROM m ORDER BY %s;\n" % (path.replace("'", "''"), column))
    proc = subprocess.run(["sqlite3", ":memory:"], input=script, capture_output=True, text=True,
                          check=True)
    m = re.findall(r"Run Time: real ([0-9.]+)", proc.stdout + proc.stderr)
    if not m:
        raise SystemExit("no timing from sqlite3:\n" + proc.stdout + proc.stderr)
    return float(m[-1])


if __name__ == "__main__":
    sys.exit(main(sys.argv))

#!/usr/bin/env python3
"""The sources that clang-tidy has something new to say about.

A source needs a run unless a run over exactly the same input was clean: the
same compile command, the same text of the source and of every file of the
tree it includes (as the build's own dependency list names them), the same
.clang-tidy and the same clang-tidy. Each clean run leaves one empty file,
named by the hash of that input, in the cache folder.

  tidy-cache.py select BUILD REGEX CACHE TIDY  prints "hash<TAB>source" per
                                               source that needs a run
  tidy-cache.py record CACHE HASH...           marks those inputs clean
"""
import hashlib
import json
import os
import re
import subprocess
import sys


def ninja_deps(build):
    """Object file -> the files it was built from, as ninja recorded them."""
    out = subprocess.run(["ninja", "-C", build, "-t", "deps"], check=True,
                         capture_output=True, text=True).stdout
    deps, current = {}, None
    for line in out.splitlines():
        if not line.strip():
            current = None
        elif not line.startswith(" "):
            current = line.split(":", 1)[0]
            deps[current] = []
        elif current is not None:
            deps[current].append(line.strip())
    return deps


def file_digest(path, memo):
    if path not in memo:
        h = hashlib.sha256()
        try:
            with open(path, "rb") as f:
                h.update(f.read())
        except OSError:
            h.update(b"<missing>")
        memo[path] = h.hexdigest()
    return memo[path]


def select(build, regex, cache, tidy):
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    build = os.path.abspath(build)
    with open(os.path.join(build, "compile_commands.json")) as f:
        commands = json.load(f)
    version = subprocess.run([tidy, "--version"], capture_output=True, text=True).stdout
    config = file_digest(os.path.join(root, ".clang-tidy"), {})
    deps = ninja_deps(build)
    memo = {}
    pattern = re.compile(regex)
    for entry in commands:
        source = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
        if not pattern.search(source):
            continue
        command = entry.get("command") or " ".join(entry.get("arguments", []))
        h = hashlib.sha256()
        for part in (version, config, command, source):
            h.update(part.encode() + b"\0")
        output = entry.get("output") or next(iter(re.findall(r"\s-o\s+(\S+)", command)), "")
        inputs = deps.get(output)
        if inputs is None:
            # Not built yet, so its includes are unknown: always run it.
            print(f"-\t{source}")
            continue
        for path in sorted({source, *inputs}):
            full = os.path.normpath(os.path.join(build, path))
            if full.startswith(root + os.sep):
                h.update(full.encode() + b"\0" + file_digest(full, memo).encode() + b"\0")
        key = h.hexdigest()
        if not os.path.exists(os.path.join(cache, key)):
            print(f"{key}\t{source}")


def record(cache, keys):
    os.makedirs(cache, exist_ok=True)
    for key in keys:
        if key != "-":
            open(os.path.join(cache, key), "w").close()


if __name__ == "__main__":
    if len(sys.argv) == 6 and sys.argv[1] == "select":
        select(*sys.argv[2:])
    elif len(sys.argv) >= 3 and sys.argv[1] == "record":
        record(sys.argv[2], sys.argv[3:])
    else:
        sys.exit(__doc__)

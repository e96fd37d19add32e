#!/usr/bin/python3
"""Every installed module exports its entry points and nothing else.

Reads the manifest the build writes (one line per module: its file, then its
entry points separated by commas) and lists each file's defined dynamic
symbols with `nm -D --defined-only`. Skipped (exit 77) when nm is missing.
"""
import shutil
import subprocess
import sys

# What the linker itself puts into every shared object's dynamic table.
LINKER_SYMBOLS = {"_init", "_fini", "_edata", "_end", "__bss_start"}
# A module file is small; nm of one never takes long.
NM_TIMEOUT_SECONDS = 60
# Bound on what a manifest may hold, so a broken one cannot run away.
MAX_MODULES = 1000


def exported(path):
    out = subprocess.run(["nm", "-D", "--defined-only", path], capture_output=True, text=True,
                         stdin=subprocess.DEVNULL, timeout=NM_TIMEOUT_SECONDS, check=True).stdout
    names = set()
    for line in out.splitlines():
        fields = line.split()
        if len(fields) >= 3:
            name = fields[2].split("@")[0]
            if name not in LINKER_SYMBOLS:
                names.add(name)
    return names


def main():
    if len(sys.argv) != 2:
        print("usage: module_exports_test.py <modules.manifest>")
        return 2
    if shutil.which("nm") is None:
        print("nm not found: skipped")
        return 77
    with open(sys.argv[1], encoding="utf-8") as f:
        lines = [l.strip() for l in f if l.strip()]
    if not lines or len(lines) > MAX_MODULES:
        print("manifest lists %d modules" % len(lines))
        return 1
    failed = 0
    for line in lines:
        path, _, entries = line.partition(" ")
        expected = set(e for e in entries.split(",") if e)
        got = exported(path)
        extra, missing = sorted(got - expected), sorted(expected - got)
        if extra or missing:
            failed += 1
            print("%s: %d exported beyond its entry points %s, missing %s" %
                  (path, len(extra), extra[:20], missing))
    print("%d passed, %d failed" % (len(lines) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""No shipped library reads the environment but the core.

getenv_imports_test.py <dist directory>

Every setting of the system is declared in the core's table and read
through it, so of the libraries in the run directory only libtavixcore
(and libtestbed, which stands apart from the core and reads its one
setting itself) may import getenv or secure_getenv. Each library's
undefined dynamic symbols come from `nm -D --undefined-only`. Skipped (exit
77) when nm is missing.
"""
import os
import shutil
import subprocess
import sys

ALLOWED = {"libtavixcore.so", "libtestbed.so"}
READERS = {"getenv", "secure_getenv"}
NM_TIMEOUT_SECONDS = 60
# A run directory holds a few dozen libraries; fewer than this means the
# walk found the wrong directory, and more a runaway one.
MIN_LIBRARIES = 10
MAX_FILES = 1000


def imported(path):
    out = subprocess.run(["nm", "-D", "--undefined-only", path], capture_output=True, text=True,
                         stdin=subprocess.DEVNULL, timeout=NM_TIMEOUT_SECONDS, check=True).stdout
    names = set()
    for line in out.splitlines():
        fields = line.split()
        if fields:
            names.add(fields[-1].split("@")[0])
    return names


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    if not shutil.which("nm"):
        print("nm is missing: skipped")
        return 77
    libraries = []
    for top, dirs, files in os.walk(sys.argv[1]):
        dirs.sort()
        for name in sorted(files):
            if name.endswith(".so") and not os.path.islink(os.path.join(top, name)):
                libraries.append(os.path.join(top, name))
        if len(libraries) > MAX_FILES:
            print("more than %d libraries under %s" % (MAX_FILES, sys.argv[1]))
            return 1
    if len(libraries) < MIN_LIBRARIES:
        print("only %d libraries under %s" % (len(libraries), sys.argv[1]))
        return 1
    failed = 0
    seen_allowed = set()
    for path in libraries:
        name = os.path.basename(path)
        reads = sorted(imported(path) & READERS)
        if name in ALLOWED:
            if reads:
                seen_allowed.add(name)
            continue
        if reads:
            print("%s imports %s: only the core reads the environment" % (path, ", ".join(reads)))
            failed += 1
    # The core reads the environment: a check that cannot see that sees nothing.
    if "libtavixcore.so" not in seen_allowed:
        print("libtavixcore.so shows no getenv import: the check itself is broken")
        failed += 1
    print("%d libraries looked at, %d failures" % (len(libraries), failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

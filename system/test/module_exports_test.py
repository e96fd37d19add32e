#!/usr/bin/python3
"""Every installed module and library exports what it should and nothing else.

module_exports_test.py [--update] <modules.manifest> <libraries.manifest>

The build writes both manifests. A module's line holds its file, then its
entry points separated by commas: it exports those and nothing else. A
library's line holds its file, then the list of its exports kept in the
source tree beside it (lib<name>.exports, one name a line, as `nm -C`
shows it): it exports exactly what that list names, so a symbol that starts
or stops leaving a library is a change of its list, seen in review.
--update rewrites the library lists from the built files (and fails, so a
run that rewrote them is never taken for a pass). Each file's defined
dynamic symbols come from `nm -D --defined-only`. Skipped (exit 77) when nm
is missing.
"""
import os
import shutil
import subprocess
import sys

# What the linker itself puts into every shared object's dynamic table.
LINKER_SYMBOLS = {"_init", "_fini", "_edata", "_end", "__bss_start"}
# A library file is small; nm of one never takes long.
NM_TIMEOUT_SECONDS = 60
# Bounds on what a manifest or a list may hold, so a broken one cannot run away.
MAX_FILES = 1000
MAX_LIST_LINES = 20000

LIST_HEADER = ("# What this library exports, one name a line as `nm -C` shows it; checked by\n"
               "# system/test/module_exports_test.py (--update rewrites it from the build).\n")


def exported(path, demangle):
    command = ["nm", "-D", "--defined-only"] + (["-C"] if demangle else []) + [path]
    out = subprocess.run(command, capture_output=True, text=True, stdin=subprocess.DEVNULL,
                         timeout=NM_TIMEOUT_SECONDS, check=True).stdout
    names = set()
    for line in out.splitlines():
        fields = line.split(None, 2)
        if len(fields) < 3:
            continue
        name = fields[2]
        if not demangle:
            name = name.split("@")[0]
        if name in LINKER_SYMBOLS:
            continue
        names.add(name)
    return names


def read_manifest(path):
    with open(path, encoding="utf-8") as f:
        lines = [l.strip() for l in f if l.strip()]
    if not lines or len(lines) > MAX_FILES:
        raise ValueError("%s lists %d files" % (path, len(lines)))
    return [l.partition(" ")[::2] for l in lines]


def read_list(path):
    names = set()
    with open(path, encoding="utf-8") as f:
        for count, line in enumerate(f):
            if count >= MAX_LIST_LINES:
                raise ValueError("%s: more than %d lines" % (path, MAX_LIST_LINES))
            line = line.rstrip("\n")
            if line and not line.startswith("# "):
                names.add(line)
    return names


def show(names, limit=20):
    names = sorted(names)
    more = " and %d more" % (len(names) - limit) if len(names) > limit else ""
    return "%s%s" % (names[:limit], more)


def check_modules(manifest):
    failed = 0
    for path, entries in manifest:
        expected = set(e for e in entries.split(",") if e)
        got = exported(path, demangle=False)
        extra, missing = got - expected, expected - got
        if extra or missing:
            failed += 1
            print("%s: %d exported beyond its entry points %s, missing %s" %
                  (path, len(extra), show(extra), sorted(missing)))
    return failed


def check_libraries(manifest, update):
    failed = 0
    for path, listed in manifest:
        got = exported(path, demangle=True)
        if update:
            with open(listed, "w", encoding="utf-8") as f:
                f.write(LIST_HEADER + "".join(name + "\n" for name in sorted(got)))
            print("%s: list rewritten (%d names)" % (listed, len(got)))
            failed += 1
            continue
        if not os.path.exists(listed):
            failed += 1
            print("%s: no list of its exports at %s" % (path, listed))
            continue
        expected = read_list(listed)
        extra, missing = got - expected, expected - got
        if extra or missing:
            failed += 1
            print("%s: %d exported beyond %s %s; %d listed but not exported %s" %
                  (path, len(extra), os.path.basename(listed), show(extra), len(missing), show(missing)))
    return failed


def main():
    args = sys.argv[1:]
    update = bool(args) and args[0] == "--update"
    if update:
        args = args[1:]
    if len(args) != 2:
        print("usage: module_exports_test.py [--update] <modules.manifest> <libraries.manifest>")
        return 2
    if shutil.which("nm") is None:
        print("nm not found: skipped")
        return 77
    try:
        modules, libraries = read_manifest(args[0]), read_manifest(args[1])
    except (OSError, ValueError) as e:
        print(e)
        return 1
    failed = check_libraries(libraries, update)
    if not update:
        failed += check_modules(modules)
    total = len(libraries) + (0 if update else len(modules))
    print("%d passed, %d failed" % (total - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

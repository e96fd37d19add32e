#!/usr/bin/env bash
# Checks the sources' layout, then builds and runs every test twice: a
# normal build with warnings as errors,
# then a clang build under AddressSanitizer and UndefinedBehaviorSanitizer,
# whose tree also holds the fuzzing harnesses for the short fuzzing runs.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/packages.sh"
. "$top/scripts/trees.sh"
# Twice as many tests as processors at once: many of them mostly wait (a
# simulated controller's time-out, a browser, a program held by a tracer),
# and those that keep a processor busy claim two slots (PROCESSORS), so the
# waits overlap work without the busy ones outnumbering the processors.
jobs=$(($(nproc) * 2))

echo "== layout check (scripts/format.sh --check) =="
"$top/scripts/format.sh" --check

echo "== normal build (warnings are errors) =="
"$top/scripts/build.sh" "$top/build" "${NORMAL_TREE_ARGS[@]}"
(cd "$top/build" && ctest --no-tests=error --output-on-failure -j "$jobs")

echo "== sanitizer build (clang, ASan + UBSan, with the fuzzing harnesses) =="
CC=clang CXX=clang++ "$top/scripts/build.sh" "$top/build-san" "${SANITIZER_TREE_ARGS[@]}"
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# std::regex recurses once per character, and instrumented frames are large:
# the tests' own output checks need more than the default 8 MiB of stack.
ulimit -s 65536 2>/dev/null || true
(cd "$top/build-san" && ctest --no-tests=error --output-on-failure -j "$jobs")

echo "== short fuzzing runs =="
# Every harness a few seconds on its seeds: a parser that crashes on a known
# input fails here. Kept under five minutes in total.
TAVIX_FUZZ_BUILD="$top/build-san" "$top/scripts/fuzz.sh" 10 240

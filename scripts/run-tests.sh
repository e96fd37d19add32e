#!/usr/bin/env bash
# Builds and runs every test twice: a normal build with warnings as errors,
# then a build under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/packages.sh"
jobs=$(nproc)

echo "== normal build (warnings are errors) =="
"$top/scripts/build.sh" "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVIX_WERROR=ON
(cd "$top/build" && ctest --no-tests=error --output-on-failure -j "$jobs")

echo "== sanitizer build (ASan + UBSan) =="
# No -Werror here: GCC 12 gives false warnings under ASan.
"$top/scripts/build.sh" "$top/build-asan" -DCMAKE_BUILD_TYPE=Debug -DTAVIX_SANITIZE=ON
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
(cd "$top/build-asan" && ctest --no-tests=error --output-on-failure -j "$jobs")

echo "== short fuzzing runs =="
# Every harness a few seconds on its seeds: a parser that crashes on a known
# input fails here. Kept under five minutes in total.
"$top/scripts/fuzz.sh" 10 240

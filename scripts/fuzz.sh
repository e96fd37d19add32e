#!/usr/bin/env bash
# scripts/fuzz.sh [seconds] [total]: builds the fuzzing tree ($TAVIX_FUZZ_BUILD
# or build-fuzz, clang) and runs every harness for the given time (default 60 s each) on a
# working copy of its seeds; with a total, each harness gets less when the
# harnesses would otherwise take longer than that together (at least 2 s).
# As many harnesses run at once as there are processors. Crashes are kept
# under <tree>/crashes/<harness>/; the script ends non-zero when any harness
# crashed or could not run.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
total=${2:-0}
case $seconds$total in
  ''|*[!0-9]*) echo "usage: $0 [seconds per harness] [total seconds]" >&2; exit 2 ;;
esac
"$top/scripts/packages.sh"

. "$top/scripts/trees.sh"
# The instrumented tree of the tests serves (run-tests.sh names it), or one of its own.
build=${TAVIX_FUZZ_BUILD:-$top/build-fuzz}
echo "== fuzzing build (clang, libFuzzer + ASan + UBSan) =="
start=$(date +%s)
CC=clang CXX=clang++ BUILD_TARGET=fuzzers "$top/scripts/build.sh" "$build" "${SANITIZER_TREE_ARGS[@]}"
echo "fuzzing build took $(( $(date +%s) - start )) s"

list=$build/fuzz/fuzzers.list
[ -s "$list" ] || { echo "no harnesses listed in $list" >&2; exit 1; }
mapfile -t names < <(grep -v '^$' "$list")
if [ "$total" -gt 0 ] && [ $(( seconds * ${#names[@]} )) -gt "$total" ]; then
  seconds=$(( total / ${#names[@]} ))
  [ "$seconds" -ge 2 ] || seconds=2
  echo "${#names[@]} harnesses within ${total} s: ${seconds} s each"
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# The parsers must not pick up this machine's settings or devices.
while IFS='=' read -r var _; do
  case $var in TAVIX_*|QORV_*|QPX_*) unset "$var" ;; esac
done < <(env)

# One harness: its seeds copied, a run, and what it says kept in
# crashes/<name>.summary; crashes/<name>.failed marks a crash.
run_one() {
  local name=$1
  local bin=$build/fuzz/fuzz_$name
  local corpus=$build/corpus/$name
  local crashes=$build/crashes/$name
  local log=$build/crashes/$name.log
  local summary=$build/crashes/$name.summary
  mkdir -p "$corpus" "$crashes"
  rm -f "$build/crashes/$name.failed"
  # Seeds are copied (named by their content), never fuzzed in place.
  while IFS= read -r seed; do
    [ -n "$seed" ] || continue
    while IFS= read -r -d '' f; do
      cp "$f" "$corpus/seed-$(sha1sum <"$f" | cut -c1-40)"
    done < <(find "$seed" -type f -print0)
  done < "$build/fuzz/$name.seeds"
  echo "== fuzz_$name: ${seconds} s, $(find "$corpus" -type f | wc -l) inputs ==" >"$summary"
  # Each harness runs in its own directory: libFuzzer may leave files behind.
  if (cd "$crashes" && "$bin" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$crashes/" "$corpus") \
        >"$log" 2>&1; then
    { grep -E '^stat::(number_of_executed_units|peak_rss_mb)' "$log" | tr '\n' ' ' || true; echo; } >>"$summary"
  else
    { echo "fuzz_$name FAILED (log: $log):"
      grep -E 'ERROR|runtime error|SUMMARY|Test unit written' "$log" | head -n 12 || tail -n 20 "$log"
    } >>"$summary"
    touch "$build/crashes/$name.failed"
  fi
}

# As many harnesses at once as there are processors; each keeps its time.
mkdir -p "$build/crashes"
parallel=$(nproc)
for name in "${names[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do
    wait -n || true
  done
  run_one "$name" &
done
wait

failed=()
for name in "${names[@]}"; do
  cat "$build/crashes/$name.summary"
  [ ! -e "$build/crashes/$name.failed" ] || failed+=("$name")
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "harnesses that crashed: ${failed[*]} (inputs under $build/crashes/)"
  exit 1
fi
echo "all ${#names[@]} harnesses ran ${seconds} s without a crash"

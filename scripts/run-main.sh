#!/usr/bin/env bash
# The main job: builds the run directory build/dist and takes a snapshot of
# this machine in batch mode into build/out, with its plain-text report.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/packages.sh"
"$top/scripts/build.sh" "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
out="$top/build/out"
mkdir -p "$out"
if [ -x "$top/build/dist/harvester" ]; then
  "$top/build/dist/harvester" -b -text -d "$out" </dev/null
  echo "Output written to $out:"
  ls -l "$out"
else
  echo "The run directory is ready:"
  ls -l "$top/build/dist"
fi

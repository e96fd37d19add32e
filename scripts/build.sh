#!/usr/bin/env bash
# scripts/build.sh <build dir> [cmake options...]: configures and builds
# (everything, or only $BUILD_TARGET when set).
# ccache, when installed, keeps rebuilds of unchanged units cheap.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=$1; shift
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# Ninja when the tree is new: it schedules the whole build at once and costs
# far less of its own than make's recursive steps. A tree made earlier keeps
# the generator it was made with.
generator=()
if [ ! -f "$dir/CMakeCache.txt" ] && command -v ninja >/dev/null; then
  generator=(-G Ninja)
fi
cmake -S "$top" -B "$dir" "${generator[@]}" "${launcher[@]}" "$@" >/dev/null
cmake --build "$dir" ${BUILD_TARGET:+--target "$BUILD_TARGET"} -j "$(nproc)"

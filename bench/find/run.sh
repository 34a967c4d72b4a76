#!/usr/bin/env bash
# Builds the editor with its benchmarks, then runs the Find one: ./bench/find/run.sh [occurrences]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${LISTAR_BUILD_DIR:-$root/build}
"$root/scripts/build.sh" -DLISTAR_BENCH=ON
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$build/bench/bench_find" "$@"

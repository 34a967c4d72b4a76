#!/usr/bin/env bash
# Builds the editor with its benchmarks, then runs the Save one: ./bench/save/run.sh [runs]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${LISTAR_BUILD_DIR:-$root/build}
"$root/scripts/build.sh" -DLISTAR_BENCH=ON
"$build/bench/bench_save" "$@"

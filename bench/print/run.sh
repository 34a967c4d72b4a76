#!/usr/bin/env bash
# bench/print/run.sh [pages]: builds the editor with its benchmarks, then runs this one.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${LISTAR_BUILD_DIR:-$root/build}
"$root/scripts/build.sh" -DLISTAR_BENCH=ON >/dev/null
QT_QPA_PLATFORM=offscreen "$build/bench/bench_print" "$@"

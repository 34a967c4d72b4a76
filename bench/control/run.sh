#!/usr/bin/env bash
# Builds the editor with its benchmarks, then runs the control one (typing, adversarial Find): bench/control/run.sh [keys]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${LISTAR_BUILD_DIR:-$root/build}
"$root/scripts/build.sh" -DLISTAR_BENCH=ON
out=$build/bench/bench_control
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$out" "$@"

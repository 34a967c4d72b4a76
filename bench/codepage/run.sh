#!/usr/bin/env bash
# Builds the editor and this benchmark, then runs it: ./bench/codepage/run.sh [megabytes]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${LISTAR_BUILD_DIR:-$root/build}
"$root/scripts/build.sh"
cmake -S "$here" -B "$build/bench-codepage" -DCMAKE_BUILD_TYPE=Release -DLISTAR_BUILD_DIR="$build" >/dev/null
cmake --build "$build/bench-codepage" -j"$(nproc)" >/dev/null
QT_QPA_PLATFORM=offscreen "$build/bench-codepage/bench_codepage" "${1:-100}"

#!/usr/bin/env bash
# Builds and runs the control benchmark (typing, adversarial Find) against the project's build (scripts/build.sh first).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${LISTAR_BUILD_DIR:-$root/build}
out=$build/bench_control
if [ ! -x "$out" ] || [ "$build/liblistarcore.a" -nt "$out" ] || [ "$root/bench/control/bench_control.cpp" -nt "$out" ]; then
  g++ -std=c++20 -O2 -fPIC -I"$root/src" "$root/bench/control/bench_control.cpp" -o "$out" \
    "$build/liblistarcore.a" $(pkg-config --cflags --libs Qt6Widgets Qt6PrintSupport) -lqscintilla2_qt6
fi
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$out" "$@"

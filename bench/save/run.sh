#!/usr/bin/env bash
# Builds bench/save/bench.cpp against build/ and runs it: ./bench/save/run.sh [runs]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${LISTAR_BUILD_DIR:-$root/build}
"$root/scripts/build.sh"
out="$build/bench-save"
inc=$(grep -m1 '^QSCINTILLA_INCLUDE_DIR:' "$build/CMakeCache.txt" | cut -d= -f2)
g++ -std=c++20 -O2 -fPIC -I"$root/src" -I"$inc" $(pkg-config --cflags Qt6Widgets Qt6PrintSupport) \
  "$root/bench/save/bench.cpp" -o "$out" "$build/liblistarcore.a" \
  $(pkg-config --libs Qt6Widgets Qt6PrintSupport) -lqscintilla2_qt6
"$out" "$@"

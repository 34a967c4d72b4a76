#!/usr/bin/env bash
# bench/print/run.sh [pages]: builds the program's library, then this benchmark against it, and runs it.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
"$root/scripts/build.sh" >/dev/null
build=${LISTAR_BUILD_DIR:-$root/build}
out="$build/bench_print"
g++ -std=c++20 -O2 -fPIC -Wall -Wextra -I"$root/src" -DLISTAR_VERSION='"bench"' \
  "$root/bench/print/bench_print.cpp" -o "$out" "$build/liblistarcore.a" \
  $(pkg-config --cflags --libs Qt6Widgets Qt6PrintSupport) -lqscintilla2_qt6
QT_QPA_PLATFORM=offscreen "$out" "$@"

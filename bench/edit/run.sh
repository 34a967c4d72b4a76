#!/usr/bin/env bash
# Builds and runs the editing benchmark under its own Xvfb: bench/edit/run.sh [rounds] [single|selectall]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${LISTAR_BUILD_DIR:-$root/build}
out=$build/bench_edit
if [ ! -x "$out" ] || [ "$build/liblistarcore.a" -nt "$out" ] || [ "$root/bench/edit/bench_edit.cpp" -nt "$out" ]; then
  g++ -std=c++20 -O2 -fPIC -I"$root/src" "$root/bench/edit/bench_edit.cpp" -o "$out" \
    "$build/liblistarcore.a" $(pkg-config --cflags --libs Qt6Widgets Qt6PrintSupport) -lqscintilla2_qt6
fi
# The primary selection is only offered where the platform has one: a real X server.
for n in $(seq 120 199); do [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ] || break; done
Xvfb :$n -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null' EXIT
for _ in $(seq 50); do [ -e /tmp/.X11-unix/X$n ] && break; sleep 0.1; done
DISPLAY=:$n QT_QPA_PLATFORM=xcb "$out" "$@"

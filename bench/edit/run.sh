#!/usr/bin/env bash
# Builds the editor with its benchmarks, then runs the editing one under its own Xvfb: bench/edit/run.sh [rounds] [single|selectall]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${LISTAR_BUILD_DIR:-$root/build}
"$root/scripts/build.sh" -DLISTAR_BENCH=ON
out=$build/bench/bench_edit
# The primary selection is only offered where the platform has one: a real X server.
for n in $(seq 120 199); do [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ] || break; done
Xvfb :$n -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null' EXIT
for _ in $(seq 50); do [ -e /tmp/.X11-unix/X$n ] && break; sleep 0.1; done
DISPLAY=:$n QT_QPA_PLATFORM=xcb "$out" "$@"

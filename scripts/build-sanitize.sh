#!/usr/bin/env bash
# Configures and builds the sanitizer build beside the normal one, in build-asan/ (or
# $LISTAR_BUILD_DIR-asan): AddressSanitizer and UBSan, only the library and the unit tests.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${LISTAR_BUILD_DIR:-$root/build}-asan
"$root/scripts/deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLISTAR_SANITIZE=ON >/dev/null
cmake --build "$build" --target unit_tests -j"$(nproc)" >&2

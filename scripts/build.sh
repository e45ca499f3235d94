#!/usr/bin/env bash
# Configures and builds the whole suite into build/ (or $QVN_BUILD_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${QVN_BUILD_DIR:-build}
JOBS=${QVN_JOBS:-$(nproc)}
GENERATOR=()
if command -v ninja >/dev/null 2>&1; then GENERATOR=(-G Ninja); fi
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
  cmake -S . -B "$BUILD_DIR" "${GENERATOR[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo ${QVN_CMAKE_ARGS:-}
fi
cmake --build "$BUILD_DIR" --parallel "$JOBS"

#!/usr/bin/env bash
# Installs what the suite needs, builds it and runs every test.
# QVN_SANITIZE=1 builds into build-asan/ with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs the same tests there, less the
# benchmarks (their figures mean nothing under the sanitizers).
# Tests that talk over the message bus need a D-Bus session: when none is
# running, the tests run inside one of their own.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${QVN_SKIP_DEPS:-0}" != 1 ]; then bash scripts/install-deps.sh; fi
EXCLUDE=()
if [ "${QVN_SANITIZE:-0}" = 1 ]; then
  export QVN_BUILD_DIR=${QVN_BUILD_DIR:-build-asan}
  export QVN_CMAKE_ARGS="-DQVN_SANITIZE=ON"
  # umockdev-run preloads its own library ahead of the sanitizer runtime.
  export ASAN_OPTIONS="verify_asan_link_order=0:detect_leaks=0:abort_on_error=1"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  EXCLUDE=(-E "Bench")
fi
bash scripts/build.sh
BUILD_DIR=${QVN_BUILD_DIR:-build}
run_tests() {
  ctest --test-dir "$BUILD_DIR" --output-on-failure --parallel "${QVN_JOBS:-$(nproc)}" --timeout 300 "$@"
}
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  export -f run_tests; export BUILD_DIR
  dbus-run-session -- bash -c 'run_tests "$@"' run_tests "${EXCLUDE[@]}"
else
  run_tests "${EXCLUDE[@]}"
fi

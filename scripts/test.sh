#!/usr/bin/env bash
# Installs what the suite needs, builds it and runs every test.
# Tests that talk over the message bus need a D-Bus session: when none is
# running, the tests run inside one of their own.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${QVN_SKIP_DEPS:-0}" != 1 ]; then bash scripts/install-deps.sh; fi
bash scripts/build.sh
BUILD_DIR=${QVN_BUILD_DIR:-build}
run_tests() {
  ctest --test-dir "$BUILD_DIR" --output-on-failure --parallel "${QVN_JOBS:-$(nproc)}" --timeout 300
}
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  export -f run_tests; export BUILD_DIR
  dbus-run-session -- bash -c run_tests
else
  run_tests
fi

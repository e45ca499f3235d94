#!/usr/bin/env bash
# Installs what the suite needs, builds it and starts Caldera.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
exec "${QVN_BUILD_DIR:-build}/bin/caldera" "$@"
